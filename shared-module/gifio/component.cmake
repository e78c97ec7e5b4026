# GIF decoding (and writing) over plain pixel buffers, and the file-backed player.
target_sources(ko_py PRIVATE ${CMAKE_CURRENT_LIST_DIR}/gif_decoder.cpp ${CMAKE_CURRENT_LIST_DIR}/OnDiskGif.cpp)

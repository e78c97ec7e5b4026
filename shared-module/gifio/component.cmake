# GIF decoding and writing over plain pixel buffers, the file-backed player and the writer.
target_sources(ko_py PRIVATE ${CMAKE_CURRENT_LIST_DIR}/gif_decoder.cpp ${CMAKE_CURRENT_LIST_DIR}/gif_encoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OnDiskGif.cpp ${CMAKE_CURRENT_LIST_DIR}/GifWriter.cpp)

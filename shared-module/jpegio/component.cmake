# JPEG decoding over plain pixel buffers, and the decoder object reading files and buffers.
target_sources(ko_py PRIVATE ${CMAKE_CURRENT_LIST_DIR}/jpeg_decoder.cpp ${CMAKE_CURRENT_LIST_DIR}/JpegDecoder.cpp)

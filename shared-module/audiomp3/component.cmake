# The layer III decoder and the MP3Decoder sample source.
target_sources(ko_py PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MP3Decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mp3_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mp3_tables.cpp
)

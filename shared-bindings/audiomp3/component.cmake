# The audiomp3 module's Python API.
target_sources(ko_py PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MP3Decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/__init__.cpp
)

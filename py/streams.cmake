# Streams: the stream protocol and its generic methods, the in-memory streams and the io module.
target_sources(ko_py PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/objstringio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/modio.cpp)

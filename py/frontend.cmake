# The compiler front end: byte readers, the lexer and the table-driven parser with its grammar.
target_sources(ko_py PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lexer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parse.cpp)

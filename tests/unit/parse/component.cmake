# Parser unit tests, built from the front-end sources with stand-ins for the heap, exceptions,
# numbers and objects (frontend_doubles.cpp, shared with the lexer tests).
ko_unit_test(test_parse
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_parse.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frontend_doubles.cpp
    ${CMAKE_SOURCE_DIR}/py/reader.cpp
    ${CMAKE_SOURCE_DIR}/py/lexer.cpp
    ${CMAKE_SOURCE_DIR}/py/unicode.cpp
    ${CMAKE_SOURCE_DIR}/py/parse.cpp
    ${CMAKE_SOURCE_DIR}/py/qstr.cpp
    ${CMAKE_SOURCE_DIR}/py/vstr.cpp
    ${CMAKE_SOURCE_DIR}/py/print.cpp
    ${CMAKE_SOURCE_DIR}/py/formatfloat.cpp
    ${CMAKE_SOURCE_DIR}/py/map.cpp
    ${CMAKE_SOURCE_DIR}/py/message.cpp
    ${CMAKE_SOURCE_DIR}/py/nlr.cpp
    ${CMAKE_SOURCE_DIR}/py/nlrx86.cpp
    ${CMAKE_SOURCE_DIR}/py/nlrfail.cpp
    ${KO_QSTR_POOLS})

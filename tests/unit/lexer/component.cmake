# Lexer unit tests, built from the front-end sources with the stand-ins of tests/unit/parse.
ko_unit_test(test_lexer
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_lexer.cpp
    ${CMAKE_SOURCE_DIR}/tests/unit/parse/frontend_doubles.cpp
    ${CMAKE_SOURCE_DIR}/py/reader.cpp
    ${CMAKE_SOURCE_DIR}/py/lexer.cpp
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

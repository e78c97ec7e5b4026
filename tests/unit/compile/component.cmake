# Compiler tests: source through the real lexer, parser, compiler and emitter, checked as
# disassembly listings and raised syntax errors. Uses the front end's stand-in heap and objects.
ko_unit_test(test_compile
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_compile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/compile_doubles.cpp
    ${CMAKE_SOURCE_DIR}/tests/unit/parse/frontend_doubles.cpp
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
    ${CMAKE_SOURCE_DIR}/py/scope.cpp
    ${CMAKE_SOURCE_DIR}/py/compile.cpp
    ${CMAKE_SOURCE_DIR}/py/emitbc.cpp
    ${CMAKE_SOURCE_DIR}/py/emitglue.cpp
    ${CMAKE_SOURCE_DIR}/py/disasm.cpp
    ${KO_QSTR_POOLS})

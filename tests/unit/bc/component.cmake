# Bytecode format tests: number, jump, prelude and line-table encodings and the opcode table.
ko_unit_test(test_bc SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_bc.cpp)

# libFuzzer target of the lexer, parser and compiler, built by clang++ from its script and run for
# 15 s over seeds from the Python tests (skips without clang).
add_test(NAME fuzz_parse
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/run_fuzz.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}
          ${CMAKE_BINARY_DIR}/fuzz/parse 15)
set_tests_properties(fuzz_parse PROPERTIES TIMEOUT 300 LABELS fuzz)

# libFuzzer target of the JSON reader, built by clang++ from its script and run for 15 s (skips
# without clang).
add_test(NAME fuzz_json
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/run_fuzz.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/fuzz/json 15)
set_tests_properties(fuzz_json PROPERTIES TIMEOUT 300 LABELS fuzz)

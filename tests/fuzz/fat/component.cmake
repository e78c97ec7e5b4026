# libFuzzer target of the FAT engine, built by clang++ from its script and run for 20 s (skips without clang).
add_test(NAME fuzz_fat
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/run_fuzz.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/fuzz/fat 20)
set_tests_properties(fuzz_fat PROPERTIES TIMEOUT 300)

# libFuzzer target of the compiled-module loader, built by clang++ from its script and run for 15 s
# over seeds compiled from the Python tests (skips without clang).
add_test(NAME fuzz_kxb
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/run_fuzz.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}
          ${CMAKE_BINARY_DIR}/fuzz/kxb 15)
set_tests_properties(fuzz_kxb PROPERTIES TIMEOUT 300 LABELS fuzz)

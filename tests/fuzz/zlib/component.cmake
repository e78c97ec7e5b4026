# libFuzzer target of the deflate decoder (and the encoder's round trip), built by clang++ from
# its script and run for 15 s (skips without clang).
add_test(NAME fuzz_zlib
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/run_fuzz.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/fuzz/zlib 15)
set_tests_properties(fuzz_zlib PROPERTIES TIMEOUT 300 LABELS fuzz)

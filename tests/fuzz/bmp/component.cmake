# libFuzzer target of the BMP reader behind on-disk bitmaps, built by clang++ from its script and
# run for 20 s (skips without clang).
add_test(NAME fuzz_bmp
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/run_fuzz.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/fuzz/bmp 20)
set_tests_properties(fuzz_bmp PROPERTIES TIMEOUT 300)

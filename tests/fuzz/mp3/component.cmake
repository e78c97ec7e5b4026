# libFuzzer target of the MP3 decoder, built by clang++ from its script and run for 20 s (skips
# without clang).
add_test(NAME fuzz_mp3
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/run_fuzz.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/fuzz/mp3 20)
set_tests_properties(fuzz_mp3 PROPERTIES TIMEOUT 300)

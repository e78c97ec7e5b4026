# libFuzzer target of the WAVE header reader and the MIDI decoder, built by clang++ from its
# script and run for 20 s (skips without clang).
add_test(NAME fuzz_audio
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/run_fuzz.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/fuzz/audio 20)
set_tests_properties(fuzz_audio PROPERTIES TIMEOUT 300)

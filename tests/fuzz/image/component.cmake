# libFuzzer targets of the image decoders, built by clang++ and run for 20 s each (skip without clang).
add_test(NAME fuzz_gif
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/run_fuzz.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/fuzz/gif gif 20
          shared-module/gifio/gif_decoder.cpp)
set_tests_properties(fuzz_gif PROPERTIES TIMEOUT 300)
add_test(NAME fuzz_jpeg
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/run_fuzz.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/fuzz/jpeg jpeg 20
          shared-module/jpegio/jpeg_decoder.cpp)
set_tests_properties(fuzz_jpeg PROPERTIES TIMEOUT 300)
add_test(NAME fuzz_lvfont
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/run_fuzz.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/fuzz/lvfont lvfont 20
          shared-module/lvfontio/lvfont.cpp)
set_tests_properties(fuzz_lvfont PROPERTIES TIMEOUT 300)

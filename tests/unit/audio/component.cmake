# Unit tests of the audio arithmetic the sound depends on bit for bit (biquad coefficients, the
# saturating shift and soft knee, pitch bends, envelope steps) and of the sample protocol over real
# objects on a real heap.
get_property(KO_AUDIO_TEST_LIBS GLOBAL PROPERTY KO_FIRMWARE_LIBS)
ko_unit_test(test_audio_arith SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_audio_arith.cpp LIBS ${KO_AUDIO_TEST_LIBS})
ko_unit_test(test_sample_protocol SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_sample_protocol.cpp
  LIBS ${KO_AUDIO_TEST_LIBS})

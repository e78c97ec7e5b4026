# Unit tests of the layer III decoder on hand-made streams: headers, the code tables, stream sync,
# the bit reservoir, stereo coding and damaged input.
ko_unit_test(test_mp3_decoder
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_mp3_decoder.cpp
          ${CMAKE_SOURCE_DIR}/shared-module/audiomp3/mp3_decoder.cpp
          ${CMAKE_SOURCE_DIR}/shared-module/audiomp3/mp3_tables.cpp)
target_include_directories(test_mp3_decoder PRIVATE ${CMAKE_SOURCE_DIR})

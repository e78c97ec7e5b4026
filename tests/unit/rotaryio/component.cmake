# Unit tests of the quadrature decoder that IncrementalEncoder feeds from its interrupt.
ko_unit_test(test_rotaryio
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/decoder_test.cpp ${CMAKE_SOURCE_DIR}/shared-module/rotaryio/IncrementalEncoder.cpp
  LIBS ko_host)
target_include_directories(test_rotaryio PRIVATE ${CMAKE_SOURCE_DIR}/ports/zephyr-vl/host/include)

# Unit tests of the microcontroller's port routines: operating-system errors turned into OSError
# with their names on the kernel log.
ko_unit_test(test_zephyr_error
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/zephyr_error_test.cpp
    ${CMAKE_SOURCE_DIR}/ports/zephyr-vl/common-hal/microcontroller/zephyr_error.cpp
  LIBS ko_host)
target_include_directories(test_zephyr_error PRIVATE ${CMAKE_SOURCE_DIR}/ports/zephyr-vl/host/include)

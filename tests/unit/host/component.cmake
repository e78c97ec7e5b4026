# Unit tests of the host layer: kernel primitives, simulated GPIO and NOR flash, system services.
ko_unit_test(test_host
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/kernel_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gpio_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/flash_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/system_test.cpp
  LIBS ko_host)

# Unit tests of the host layer: kernel primitives, simulated GPIO, NOR flash, buses, audio and USB, system services.
ko_unit_test(test_host
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/kernel_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gpio_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/flash_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/system_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bus_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/i2s_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/usb_test.cpp
  LIBS ko_host)

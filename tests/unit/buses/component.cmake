# Unit tests of the bus layer (bus lock, I2C results, serial ports) and of the SD card driver
# against the SD card model, with images checked by fsck.fat and mtools; linked with the firmware.
get_property(KO_BUS_TEST_LIBS GLOBAL PROPERTY KO_FIRMWARE_LIBS)
ko_unit_test(test_buses SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/bus_test_env.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_buses.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_sdcard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_bus_models.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_python_buses.cpp
  LIBS ${KO_BUS_TEST_LIBS})

# The colour panel driven through FourWire and BusDisplay from Python over a test-only SPI bus
# object (this board offers Python no SPI bus), with the firmware and the host layer linked in.
get_property(KO_DISPLAY_TEST_LIBS GLOBAL PROPERTY KO_FIRMWARE_LIBS)
ko_unit_test(test_color_panel SOURCES ${CMAKE_CURRENT_LIST_DIR}/color_panel_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/unit/common/spi_panel_env.cpp LIBS ${KO_DISPLAY_TEST_LIBS})
target_compile_definitions(test_color_panel PRIVATE KO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

# The e-paper panel driven through FourWire and EPaperDisplay from Python over the test-only SPI
# bus object, with the firmware and the host layer linked in.
get_property(KO_EPAPER_TEST_LIBS GLOBAL PROPERTY KO_FIRMWARE_LIBS)
ko_unit_test(test_epaper_panel SOURCES ${CMAKE_CURRENT_LIST_DIR}/epaper_panel_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/unit/common/spi_panel_env.cpp LIBS ${KO_EPAPER_TEST_LIBS})
target_compile_definitions(test_epaper_panel PRIVATE KO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

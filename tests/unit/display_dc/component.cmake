# The colour panel wired for 4-wire SPI (a data/command line) behind FourWire with a command pin,
# driven from Python over the test-only SPI bus object, with the firmware and host layer linked in.
get_property(KO_DC_TEST_LIBS GLOBAL PROPERTY KO_FIRMWARE_LIBS)
ko_unit_test(test_dc_panel SOURCES ${CMAKE_CURRENT_LIST_DIR}/dc_panel_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/unit/common/spi_panel_env.cpp LIBS ${KO_DC_TEST_LIBS})
target_compile_definitions(test_dc_panel PRIVATE KO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

# The memory-in-pixel panel driven through SharpMemoryFramebuffer and FramebufferDisplay from Python
# over a test-only SPI bus object, with the firmware and the host layer linked in.
get_property(KO_SHARP_TEST_LIBS GLOBAL PROPERTY KO_FIRMWARE_LIBS)
ko_unit_test(test_sharp_panel SOURCES ${CMAKE_CURRENT_LIST_DIR}/sharp_panel_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/unit/common/spi_panel_env.cpp LIBS ${KO_SHARP_TEST_LIBS})

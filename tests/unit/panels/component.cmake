# The simulated panels: controller command streams, what the glass shows, the PNG file and the log.
ko_unit_test(test_panels SOURCES ${CMAKE_CURRENT_LIST_DIR}/mono_panel_test.cpp LIBS ko_host)

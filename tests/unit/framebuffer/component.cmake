# The simulated framebuffer device: its glass, PNG and control command.
ko_unit_test(test_framebuffer_device SOURCES ${CMAKE_CURRENT_LIST_DIR}/framebuffer_test.cpp LIBS ko_host)

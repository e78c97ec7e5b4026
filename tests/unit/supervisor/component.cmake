# Unit tests of the supervisor's state machines: safe-mode explanations, auto-reload and the
# status LED, over the whole firmware.
get_property(KO_SUPERVISOR_TEST_LIBS GLOBAL PROPERTY KO_FIRMWARE_LIBS)
ko_unit_test(test_supervisor SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/test_supervisor.cpp
  LIBS ${KO_SUPERVISOR_TEST_LIBS})

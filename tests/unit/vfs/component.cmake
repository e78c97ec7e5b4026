# Unit tests of the generic stream methods over a scripted native stream, linked with the firmware.
get_property(KO_VFS_TEST_LIBS GLOBAL PROPERTY KO_FIRMWARE_LIBS)
ko_unit_test(test_stream_rules SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/test_stream_rules.cpp
  LIBS ${KO_VFS_TEST_LIBS})

# Unit tests of the settings file reader: a table of file contents, keys and readers with the
# values and console reports they give, over the whole firmware with an in-memory settings file.
get_property(KO_SETTINGS_TEST_LIBS GLOBAL PROPERTY KO_FIRMWARE_LIBS)
ko_unit_test(test_settings SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/test_settings.cpp
  LIBS ${KO_SETTINGS_TEST_LIBS})

# Board sessions: `velmora` booted on a terminal with a drive image in a fresh directory, its
# console driven key by key; and unit tests of the drive's block device over the simulated flash.
foreach(scenario first_boot run_cycle boot_py program_names settings_sizes python_writes repl_modes interrupt boot_truncated line_editor)
  add_test(NAME board/${scenario}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/board_session.py $<TARGET_FILE:velmora> ${scenario})
  set_tests_properties(board/${scenario} PROPERTIES TIMEOUT 120 LABELS board SKIP_RETURN_CODE 77)
endforeach()
get_property(KO_BOARD_TEST_LIBS GLOBAL PROPERTY KO_FIRMWARE_LIBS)
ko_unit_test(test_flash_blockdev SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/test_flash_blockdev.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_write_protection.cpp
  LIBS ${KO_BOARD_TEST_LIBS})

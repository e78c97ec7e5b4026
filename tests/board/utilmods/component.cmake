# Board scenarios of the utility modules on the console (getpass).
foreach(scenario getpass)
  add_test(NAME board/utilmods_${scenario}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/board/utilmods_scenarios.py $<TARGET_FILE:velmora> ${scenario})
  set_tests_properties(board/utilmods_${scenario} PROPERTIES TIMEOUT 120 LABELS board SKIP_RETURN_CODE 77)
endforeach()

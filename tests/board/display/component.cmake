# Display scenarios: scenes on the simulated monochrome panel against the reference renderer, and
# refreshes read back from the panel's command log.
foreach(scenario scenes dirty_areas terminal console console_scale_refused auto_refresh backlight i2c_bus rotation_changes)
  add_test(NAME board/display_${scenario}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/display_scenarios.py $<TARGET_FILE:velmora> ${scenario})
  set_tests_properties(board/display_${scenario} PROPERTIES TIMEOUT 300 LABELS board)
endforeach()

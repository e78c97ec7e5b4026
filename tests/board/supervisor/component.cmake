# The supervisor's scenarios on the simulated board: safe mode, the status LED, auto-reload, the
# supervisor module and the console.
foreach(scenario safe_mode interrupts_rebalanced status_led autoreload supervisor_module next_code_sticky console_keys console_end board_ram terminal raw_paste_flood)
  add_test(NAME board/supervisor/${scenario}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/../supervisor_scenarios.py $<TARGET_FILE:velmora> ${scenario})
  set_tests_properties(board/supervisor/${scenario} PROPERTIES TIMEOUT 180 LABELS board SKIP_RETURN_CODE 77)
endforeach()

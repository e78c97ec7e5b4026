# Board scenarios of the pins and the outside world: a button wired in the world file, an encoder
# turned over the control channel, an LED blinking into the pin log, Ctrl-C during a sleep, the ways into safe mode.
foreach(scenario button encoder_both_ways led_blink sleep_interrupt world_refused control_tool interrupt_masking safe_mode)
  add_test(NAME board/hw/${scenario}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/hw_scenarios.py $<TARGET_FILE:velmora> ${scenario})
  set_tests_properties(board/hw/${scenario} PROPERTIES TIMEOUT 120 LABELS board SKIP_RETURN_CODE 77)
endforeach()

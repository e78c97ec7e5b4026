# Bus scenarios: the simulated board with I2C device models and UART wiring from a world file,
# driven over the control channel.
foreach(scenario i2c_sensor world_errors uart_pty bus_survives_reload)
  add_test(NAME board/buses/${scenario}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/bus_scenarios.py $<TARGET_FILE:velmora> ${scenario})
  set_tests_properties(board/buses/${scenario} PROPERTIES TIMEOUT 120 LABELS board)
endforeach()

# A new user's walk through the board: the folder kept on the drive across resets, the messages
# of a start that cannot go ahead, the board and a program run on the host reading a host's lines,
# and imports and the world file of a program run on the host.
foreach(scenario folder_across_reset start_refusals run_reads_host_lines boot_reads_piped_lines
  run_imports_from_lib run_takes_board_world)
  add_test(NAME board/tryout_${scenario}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/../tryout_scenarios.py $<TARGET_FILE:velmora> ${scenario})
  set_tests_properties(board/tryout_${scenario} PROPERTIES TIMEOUT 180 LABELS board)
endforeach()

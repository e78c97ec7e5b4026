# Framebuffer display scenarios: scenes drawn into a framebuffer device of the world file and read
# back from its PNG and memory.
foreach(scenario colour_scene rotations partial_refresh errors world_errors auto_refresh)
  add_test(NAME board/framebuffer_${scenario}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/framebuffer_scenarios.py $<TARGET_FILE:velmora> ${scenario})
  set_tests_properties(board/framebuffer_${scenario} PROPERTIES TIMEOUT 300 LABELS board)
endforeach()

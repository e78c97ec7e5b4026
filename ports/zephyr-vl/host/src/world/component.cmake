# The simulated board's outside world: sim directory, world file, control channel, and the pin and
# encoder wiring of the GPIO lines.
target_sources(ko_host PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/sim_dir.cpp
  ${CMAKE_CURRENT_LIST_DIR}/world_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/control.cpp
  ${CMAKE_CURRENT_LIST_DIR}/world_gpio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/world_init.cpp)

# Unit tests of the simulated board's outside world: the world-file parser, the control channel and
# its socket, the pin and encoder wiring, the pin log.
ko_unit_test(test_world
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/world_test.cpp
  LIBS ko_host)

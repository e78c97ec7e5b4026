# The supervisor's portable parts.
ko_component(ko_supervisor SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/serial.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filesystem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flash.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run_cycle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings.cpp)

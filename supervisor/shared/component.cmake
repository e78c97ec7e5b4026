# The supervisor's portable parts.
ko_component(ko_supervisor SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/serial.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filesystem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flash.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run_cycle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reload.cpp
  ${CMAKE_CURRENT_LIST_DIR}/safe_mode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/status_leds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/status_bar.cpp
  DEPENDS ko_host)

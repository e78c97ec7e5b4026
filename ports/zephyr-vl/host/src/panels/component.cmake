# Simulated display panels: controller models on the host buses, their PNG output and command log.
target_sources(ko_host PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/panels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mono_panel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/color_panel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sharp_panel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/epaper_panel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/png.cpp)

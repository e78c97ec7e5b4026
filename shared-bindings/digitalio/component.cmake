# The digitalio module's Python-facing layer: DigitalInOut, Direction, DriveMode, Pull.
target_sources(ko_py PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/__init__.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DigitalInOut.cpp
  ${CMAKE_CURRENT_LIST_DIR}/enums.cpp)

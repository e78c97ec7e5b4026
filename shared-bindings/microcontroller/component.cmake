# The microcontroller module's Python-facing layer: the module, Pin, Processor, ResetReason, RunMode.
target_sources(ko_py PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/__init__.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Pin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Processor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResetReason.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RunMode.cpp)

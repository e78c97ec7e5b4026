# The supervisor module: functions, RunReason, the Runtime and StatusBar objects.
target_sources(ko_py PRIVATE ${CMAKE_CURRENT_LIST_DIR}/__init__.cpp ${CMAKE_CURRENT_LIST_DIR}/Runtime.cpp)

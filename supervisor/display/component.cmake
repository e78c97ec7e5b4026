# The console on a display: its layout, storage and the hook console output is drawn through.
target_sources(ko_py PRIVATE ${CMAKE_CURRENT_LIST_DIR}/display.cpp)

# The busdisplay module's portable logic: the refresh engine of bus-attached displays.
target_sources(ko_py PRIVATE ${CMAKE_CURRENT_LIST_DIR}/BusDisplay.cpp)

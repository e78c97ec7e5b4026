# Filters on RGB565 bitmaps over plain pixel buffers.
target_sources(ko_py PRIVATE ${CMAKE_CURRENT_LIST_DIR}/filter.cpp)

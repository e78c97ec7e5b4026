# Drawing on bitmaps over plain pixel buffers.
target_sources(ko_py PRIVATE ${CMAKE_CURRENT_LIST_DIR}/draw.cpp ${CMAKE_CURRENT_LIST_DIR}/transform.cpp)

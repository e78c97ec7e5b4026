# The sharpdisplay module's portable logic: the memory-in-pixel panel line protocol.
target_sources(ko_py PRIVATE ${CMAKE_CURRENT_LIST_DIR}/SharpMemoryFramebuffer.cpp)

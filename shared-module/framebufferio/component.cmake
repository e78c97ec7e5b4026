# The framebufferio module's portable logic: the refresh of displays over pixel memory.
target_sources(ko_py PRIVATE ${CMAKE_CURRENT_LIST_DIR}/FramebufferDisplay.cpp)

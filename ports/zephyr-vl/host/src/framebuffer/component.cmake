# Simulated framebuffer devices: pixel memory shown as a PNG in the sim directory.
target_sources(ko_host PRIVATE ${CMAKE_CURRENT_LIST_DIR}/framebuffer.cpp)

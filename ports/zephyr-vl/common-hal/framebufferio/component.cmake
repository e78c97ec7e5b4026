# The board's framebuffer devices as Python objects; part of the interpreter library.
target_sources(ko_py PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Framebuffer.cpp)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/Framebuffer.cpp PROPERTIES
  INCLUDE_DIRECTORIES ${CMAKE_SOURCE_DIR}/ports/zephyr-vl/host/include)

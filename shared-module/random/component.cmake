# The random module's generator, part of the interpreter library. It seeds from the operating
# system's random source, so it sees the host layer's Zephyr headers.
target_sources(ko_py PRIVATE ${CMAKE_CURRENT_LIST_DIR}/__init__.cpp)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/__init__.cpp PROPERTIES
  INCLUDE_DIRECTORIES ${CMAKE_SOURCE_DIR}/ports/zephyr-vl/host/include)

# The rotaryio module's Python-facing layer: IncrementalEncoder. Its record holds the GPIO driver's
# callback records, so it sees the host layer's headers.
target_sources(ko_py PRIVATE ${CMAKE_CURRENT_LIST_DIR}/IncrementalEncoder.cpp)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/IncrementalEncoder.cpp PROPERTIES
  INCLUDE_DIRECTORIES ${CMAKE_SOURCE_DIR}/ports/zephyr-vl/host/include)

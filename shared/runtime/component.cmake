# The console's execution helpers: running files and typed source for the run cycle, and the
# friendly and raw REPL modes.
ko_component(ko_shared_runtime SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/pyexec.cpp)
add_dependencies(ko_shared_runtime ko_genhdr)

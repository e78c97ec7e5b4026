# Heap benchmark: allocation and collection cost on heaps full of small linked objects.
# Not a test: run build/bench_gc by hand. The heap source is compiled in with minimal stand-ins.
add_executable(bench_gc
  ${CMAKE_SOURCE_DIR}/py/gc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bench_gc.cpp)
target_link_libraries(bench_gc PRIVATE ko_fw_flags)

# Benchmark of the FAT engine on a RAM volume: throughput and sector writes per operation (not a test).
add_executable(bench_fat ${CMAKE_CURRENT_LIST_DIR}/bench_fat.cpp)
target_link_libraries(bench_fat PRIVATE ko_test_flags ko_fat)

# The board module's bus functions, part of the interpreter library.
target_sources(ko_py PRIVATE ${CMAKE_CURRENT_LIST_DIR}/buses.cpp)
target_include_directories(ko_py PRIVATE ${CMAKE_SOURCE_DIR}/ports/zephyr-vl/host/include)

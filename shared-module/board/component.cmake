# The board module's bus functions, part of the interpreter library.
target_sources(ko_py PRIVATE ${CMAKE_CURRENT_LIST_DIR}/buses.cpp)

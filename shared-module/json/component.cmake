# The JSON reader behind the json module, part of the interpreter library.
target_sources(ko_py PRIVATE ${CMAKE_CURRENT_LIST_DIR}/parser.cpp)

# The board module's table of names for this board's pins and buses, part of the interpreter library.
target_sources(ko_py PRIVATE ${CMAKE_CURRENT_LIST_DIR}/pins.cpp)

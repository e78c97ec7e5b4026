# The deflate codec and checksums behind the zlib module, part of the interpreter library.
target_sources(ko_py PRIVATE ${CMAKE_CURRENT_LIST_DIR}/inflate.cpp ${CMAKE_CURRENT_LIST_DIR}/deflate.cpp)

# The message digests behind the hashlib module, part of the interpreter library.
target_sources(ko_py PRIVATE ${CMAKE_CURRENT_LIST_DIR}/digest.cpp)

# The AES cipher behind the aesio module, part of the interpreter library.
target_sources(ko_py PRIVATE ${CMAKE_CURRENT_LIST_DIR}/aes.cpp)

# MessagePack encoding and decoding behind the msgpack module, part of the interpreter library.
target_sources(ko_py PRIVATE ${CMAKE_CURRENT_LIST_DIR}/__init__.cpp)

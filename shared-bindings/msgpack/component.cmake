# The msgpack module's Python-facing layer (pack, unpack, ExtType, module table).
target_sources(ko_py PRIVATE ${CMAKE_CURRENT_LIST_DIR}/__init__.cpp)

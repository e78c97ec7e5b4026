# The hashlib module's Python-facing layer (hash objects, constructors, module table).
target_sources(ko_py PRIVATE ${CMAKE_CURRENT_LIST_DIR}/__init__.cpp)

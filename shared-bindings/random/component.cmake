# The random module's Python-facing layer (argument checks, module table).
target_sources(ko_py PRIVATE ${CMAKE_CURRENT_LIST_DIR}/__init__.cpp)

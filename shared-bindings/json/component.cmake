# The json module's Python-facing layer (loads/load building objects, dumps/dump writing text).
target_sources(ko_py PRIVATE ${CMAKE_CURRENT_LIST_DIR}/__init__.cpp)

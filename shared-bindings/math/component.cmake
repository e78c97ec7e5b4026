# The math module's Python-facing layer (the float functions, constants, module table).
target_sources(ko_py PRIVATE ${CMAKE_CURRENT_LIST_DIR}/__init__.cpp)

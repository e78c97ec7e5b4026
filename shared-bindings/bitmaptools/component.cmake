# The bitmaptools module's Python-facing layer (argument tables and validation).
target_sources(ko_py PRIVATE ${CMAKE_CURRENT_LIST_DIR}/__init__.cpp)

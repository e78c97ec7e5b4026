# sdcardio's Python-facing layer: the SDCard class and the module table.
target_sources(ko_py PRIVATE ${CMAKE_CURRENT_LIST_DIR}/__init__.cpp)

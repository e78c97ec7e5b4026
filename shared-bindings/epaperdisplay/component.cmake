# The epaperdisplay module's Python-facing layer.
target_sources(ko_py PRIVATE ${CMAKE_CURRENT_LIST_DIR}/EPaperDisplay.cpp)

# The epaperdisplay module's portable logic: whole-frame refreshes of e-paper panels.
target_sources(ko_py PRIVATE ${CMAKE_CURRENT_LIST_DIR}/EPaperDisplay.cpp)

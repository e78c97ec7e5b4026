# Binary bitmap font files: the table reader and the tile-sheet font built from it.
target_sources(ko_py PRIVATE ${CMAKE_CURRENT_LIST_DIR}/lvfont.cpp ${CMAKE_CURRENT_LIST_DIR}/OnDiskFont.cpp)

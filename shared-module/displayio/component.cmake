# The displayio module's portable logic: colours, bitmaps, tile grids, groups and rectangles.
target_sources(ko_py PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/__init__.cpp
  ${CMAKE_CURRENT_LIST_DIR}/area.cpp
  ${CMAKE_CURRENT_LIST_DIR}/display_core.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Bitmap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ColorConverter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Group.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Palette.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TileGrid.cpp)
target_sources(ko_py PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/bmp_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OnDiskBitmap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Shape.cpp)

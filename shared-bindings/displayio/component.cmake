# The displayio module's Python-facing layer.
target_sources(ko_py PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/__init__.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Bitmap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ColorConverter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Group.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Palette.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TileGrid.cpp)
target_sources(ko_py PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/OnDiskBitmap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Shape.cpp)

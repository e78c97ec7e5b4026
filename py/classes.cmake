# Classes and instances, modules and import, the built-in functions and the sys and kestrix modules.
target_sources(ko_py PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/objtype.cpp)

# Classes and instances, modules and import, the built-in functions and iterators, and the sys and
# kestrix modules.
target_sources(ko_py PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/objtype.cpp
  ${CMAKE_CURRENT_LIST_DIR}/objmodule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/objiter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/modbuiltins.cpp
  ${CMAKE_CURRENT_LIST_DIR}/builtinimport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/builtinevalexec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/builtinhelp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/modsys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/modkestrix.cpp)

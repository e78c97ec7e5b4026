# The garbage-collected heap, its allocation wrappers, the finaliser glue and the gc module.
target_sources(ko_py PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/gc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gcfinaliser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/malloc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/modgc.cpp)

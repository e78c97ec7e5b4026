# Unit tests of the garbage-collected heap and its allocation wrappers. The heap sources are
# compiled in directly with test doubles for the state record, the port heap and the raise helpers.
ko_unit_test(gc_test SOURCES
  ${CMAKE_SOURCE_DIR}/py/gc.cpp
  ${CMAKE_SOURCE_DIR}/py/malloc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gc_test_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gc_alloc_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gc_collect_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gc_finaliser_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gc_area_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gc_model_test.cpp)

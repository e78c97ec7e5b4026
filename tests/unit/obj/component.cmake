# Unit tests of the object layer: word encodings, type lookup, the descriptor macro, truth,
# equality, conversions, indices, printing of the constant types. Built on the real heap.
set(KO_OBJCORE_TEST_SOURCES
  ${KO_OBJCORE_SOURCES}
  ${CMAKE_SOURCE_DIR}/py/gc.cpp
  ${CMAKE_SOURCE_DIR}/py/malloc.cpp
  ${CMAKE_SOURCE_DIR}/py/message.cpp
  ${CMAKE_SOURCE_DIR}/py/formatfloat.cpp
  ${CMAKE_SOURCE_DIR}/tests/unit/common/raise_doubles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/objcore_test_support.cpp)
ko_unit_test(test_obj SOURCES ${KO_OBJCORE_TEST_SOURCES} ${CMAKE_CURRENT_LIST_DIR}/test_obj.cpp)

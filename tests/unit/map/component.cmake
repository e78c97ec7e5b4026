# Unit tests of maps, sets, growable strings and the formatter.
ko_unit_test(test_map SOURCES
  ${KO_OBJCORE_SOURCES}
  ${CMAKE_SOURCE_DIR}/py/gc.cpp
  ${CMAKE_SOURCE_DIR}/py/malloc.cpp
  ${CMAKE_SOURCE_DIR}/py/message.cpp
  ${CMAKE_SOURCE_DIR}/py/formatfloat.cpp
  ${CMAKE_SOURCE_DIR}/tests/unit/obj/objcore_test_support.cpp
  ${CMAKE_SOURCE_DIR}/tests/unit/common/raise_doubles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_map.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_vstr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_print.cpp)

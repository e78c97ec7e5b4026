# Unit tests of interned strings: the generated pools, lookup, interning and pool growth.
ko_unit_test(test_qstr SOURCES
  ${KO_OBJCORE_SOURCES}
  ${CMAKE_SOURCE_DIR}/py/gc.cpp
  ${CMAKE_SOURCE_DIR}/py/malloc.cpp
  ${CMAKE_SOURCE_DIR}/py/message.cpp
  ${CMAKE_SOURCE_DIR}/py/formatfloat.cpp
  ${CMAKE_SOURCE_DIR}/tests/unit/obj/objcore_test_support.cpp
  ${CMAKE_SOURCE_DIR}/tests/unit/common/raise_doubles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_qstr.cpp)
# The generator's naming and ordering rules.
add_test(NAME qstr_generator COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/makeqstrdata.py --selftest)

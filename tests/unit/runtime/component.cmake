# Unit tests of the execution engine's argument services: the arity check, the keyword table
# parser and the validators, over the real object core and heap with doubles for the rest.
ko_unit_test(test_runtime_args SOURCES
  ${KO_OBJCORE_SOURCES}
  ${CMAKE_SOURCE_DIR}/py/gc.cpp
  ${CMAKE_SOURCE_DIR}/py/malloc.cpp
  ${CMAKE_SOURCE_DIR}/py/message.cpp
  ${CMAKE_SOURCE_DIR}/py/formatfloat.cpp
  ${CMAKE_SOURCE_DIR}/tests/unit/common/raise_doubles.cpp
  ${CMAKE_SOURCE_DIR}/py/argcheck.cpp
  ${CMAKE_CURRENT_LIST_DIR}/runtime_test_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_argcheck.cpp)

# Unit tests of the float formatter and the decimal digit reader (layouts, rounding, shortest
# round trip, buffer bounds, saturation); they need only the formatter source.
ko_unit_test(test_float SOURCES
  ${CMAKE_SOURCE_DIR}/py/formatfloat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_formatfloat.cpp)
# The 64-bit fast paths of the formatter and the reader against the long-arithmetic versions kept
# in float_reference.cpp (FLOAT_SWEEP=STRIDE in the environment widens the comparison).
ko_unit_test(test_float_fast SOURCES
  ${CMAKE_SOURCE_DIR}/py/formatfloat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/float_reference.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_float_fast.cpp)

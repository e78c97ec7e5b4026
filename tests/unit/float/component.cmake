# Unit tests of the float formatter and the decimal digit reader (layouts, rounding, shortest
# round trip, buffer bounds, saturation); they need only the formatter source.
ko_unit_test(test_float SOURCES
  ${CMAKE_SOURCE_DIR}/py/formatfloat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_formatfloat.cpp)

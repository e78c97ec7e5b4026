# Floats, complex numbers, the decimal parser, the float formatter and the string formatting
# engines: the sources the float and formatting owners add to ko_py.
target_sources(ko_py PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/formatfloat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parsenum.cpp
  ${CMAKE_CURRENT_LIST_DIR}/objfloat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/objcomplex.cpp)
target_sources(ko_py PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/objstrformat.cpp)

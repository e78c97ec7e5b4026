# Buffer types and binary packing (bytearray, array, memoryview, struct), the iterator objects of
# the built-in functions, named and attribute tuples, collections and the value-and-name enumerations.
target_sources(ko_py PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/binary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/objarray.cpp
  ${CMAKE_CURRENT_LIST_DIR}/modarray.cpp)
target_sources(ko_py PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/modstruct.cpp)
target_sources(ko_py PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/objnamedtuple.cpp
  ${CMAKE_CURRENT_LIST_DIR}/objattrtuple.cpp)
target_sources(ko_py PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/objdeque.cpp
  ${CMAKE_CURRENT_LIST_DIR}/modcollections.cpp)
target_sources(ko_py PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/enum.cpp)

# Built-in sequence, mapping and set types.
target_sources(ko_py PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/objpolyiter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/objslice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/objtuple.cpp
  ${CMAKE_CURRENT_LIST_DIR}/objlist.cpp
  ${CMAKE_CURRENT_LIST_DIR}/objrange.cpp)
target_sources(ko_py PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/objdict.cpp
  ${CMAKE_CURRENT_LIST_DIR}/objset.cpp)
target_sources(ko_py PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/unicode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/objstr.cpp)
target_sources(ko_py PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/mpz.cpp
  ${CMAKE_CURRENT_LIST_DIR}/objint.cpp)

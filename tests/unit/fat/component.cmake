# Unit tests of the FAT engine, checked against dosfstools and mtools where they are installed.
ko_unit_test(test_fat SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/test_fat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fat_test_util.cpp
  LIBS ko_fat)

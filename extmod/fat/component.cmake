# FAT12/16/32 file-system engine with long file names; storage comes from the caller's disk_* functions.
ko_component(ko_fat SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ff.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ff_dir.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ff_mkfs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ff_unicode.cpp)

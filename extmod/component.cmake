# The virtual file system and the FAT glue: mount table, block devices, VfsFat with its files,
# the disk functions of the FAT engine and the source reader.
ko_component(ko_extmod
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/vfs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vfs_blockdev.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vfs_fat.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vfs_fat_diskio.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vfs_fat_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vfs_reader.cpp
    # The port's host-directory volume (host build).
    ${CMAKE_SOURCE_DIR}/ports/zephyr-vl/vfs_host.cpp
  DEPENDS ko_fat)
add_dependencies(ko_extmod ko_genhdr)

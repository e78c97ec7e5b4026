# The cross build for the Cortex-M33: the interpreter core, the file-system stack and the modules
# that need no board peripheral, linked with the port of the emulated board (an Arm MPS2 AN505
# machine under qemu-system-arm, console and program files through semihosting).
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# newlib declares the POSIX string functions (strnlen) only when asked.
add_compile_options(-ffunction-sections -fdata-sections -fno-strict-aliasing -D_DEFAULT_SOURCE)
# The modules with a hardware layer are not built here; the module table leaves them out.
add_compile_definitions(KO_NO_BOARD_MODULES)

add_library(ko_fw_flags INTERFACE)
target_compile_options(ko_fw_flags INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit>
  -Wall -Wextra -Werror)
target_include_directories(ko_fw_flags INTERFACE
  ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/ports/m33-qemu ${CMAKE_BINARY_DIR}/genhdr)
add_library(ko_test_flags INTERFACE)

include(cmake/velmora.cmake)

# Modules with no hardware layer. A module joins the list when it lands and needs no peripheral.
set(KO_M33_MODULES os storage math random json zlib hashlib msgpack aesio rainbowio warnings getpass)

set(KO_M33_FRAGMENTS
  ${CMAKE_SOURCE_DIR}/py/component.cmake
  ${CMAKE_SOURCE_DIR}/extmod/fat/component.cmake)
foreach(m ${KO_M33_MODULES})
  foreach(layer shared-bindings shared-module)
    if(EXISTS ${CMAKE_SOURCE_DIR}/${layer}/${m}/component.cmake)
      list(APPEND KO_M33_FRAGMENTS ${CMAKE_SOURCE_DIR}/${layer}/${m}/component.cmake)
    endif()
  endforeach()
endforeach()
foreach(f ${KO_M33_FRAGMENTS})
  include(${f})
endforeach()

# The virtual file system without the host-directory volume of the simulated board.
ko_component(ko_extmod SOURCES
  ${CMAKE_SOURCE_DIR}/extmod/vfs.cpp
  ${CMAKE_SOURCE_DIR}/extmod/vfs_blockdev.cpp
  ${CMAKE_SOURCE_DIR}/extmod/vfs_fat.cpp
  ${CMAKE_SOURCE_DIR}/extmod/vfs_fat_diskio.cpp
  ${CMAKE_SOURCE_DIR}/extmod/vfs_fat_file.cpp
  ${CMAKE_SOURCE_DIR}/extmod/vfs_reader.cpp
  DEPENDS ko_fat)
add_dependencies(ko_extmod ko_genhdr)

# Not named component.cmake: the host build must not pick it up.
include(${CMAKE_CURRENT_LIST_DIR}/firmware.cmake)

# The microcontroller's hardware layer on Zephyr: the pin objects and hooks, the chip-wide controls
# and the operating-system error routine. Part of the interpreter library; it calls the OS directly.
set(KO_MCU_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Pin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/microcontroller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zephyr_error.cpp)
target_sources(ko_py PRIVATE ${KO_MCU_SOURCES})
set_source_files_properties(${KO_MCU_SOURCES} PROPERTIES
  INCLUDE_DIRECTORIES ${CMAKE_SOURCE_DIR}/ports/zephyr-vl/host/include)

# The emulated board's firmware: start-up, semihosting, port services and the program runner.
add_executable(velmora-m33
  ${CMAKE_CURRENT_LIST_DIR}/startup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/semihost.cpp
  ${CMAKE_CURRENT_LIST_DIR}/port.cpp
  ${CMAKE_CURRENT_LIST_DIR}/semihost_disk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_m33.cpp
  ${CMAKE_SOURCE_DIR}/ports/zephyr-vl/supervisor/tlsf.cpp
  ${CMAKE_SOURCE_DIR}/supervisor/shared/serial.cpp
  ${CMAKE_SOURCE_DIR}/supervisor/shared/settings.cpp)
target_include_directories(velmora-m33 PRIVATE ${CMAKE_SOURCE_DIR}/ports/zephyr-vl
  ${CMAKE_SOURCE_DIR}/ports/zephyr-vl/host/include)
get_property(KO_FW_LIBS GLOBAL PROPERTY KO_FIRMWARE_LIBS)
target_link_libraries(velmora-m33 PRIVATE ko_fw_flags -Wl,--start-group ${KO_FW_LIBS} -Wl,--end-group m)
target_link_options(velmora-m33 PRIVATE -T${CMAKE_CURRENT_LIST_DIR}/m33.ld -Wl,--gc-sections
  -Wl,-Map=${CMAKE_BINARY_DIR}/velmora-m33.map -nostartfiles)
set_target_properties(velmora-m33 PROPERTIES SUFFIX .elf LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/m33.ld)

# The size of every component in the linked image, against the board's flash and RAM.
add_custom_command(TARGET velmora-m33 POST_BUILD
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/m33_size_report.py
          ${CMAKE_BINARY_DIR}/velmora-m33.map $<TARGET_FILE:velmora-m33> ${CMAKE_SOURCE_DIR}
  VERBATIM)

# Host layer: the operating-system operations the port uses, simulated on Linux with pthreads.
ko_component(ko_host
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/src/kcore.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/kernel_thread.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/kernel_timer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/kernel_sync.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/board_ram.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/device.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/gpio.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/flash.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/flash_map.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/system.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/uart.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/i2c.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/spi.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/i2s.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/disk_access.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/usbd.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/usb_msc.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/usb_cdc_acm.cpp
  DEPENDS Threads::Threads)
target_include_directories(ko_host PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)

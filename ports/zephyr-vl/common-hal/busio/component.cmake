# busio's hardware layer: I2C, SPI and serial ports over the operating system's drivers.
target_sources(ko_py PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/I2C.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SPI.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UART.cpp)
# The hardware layers call the operating system; its headers come from the host layer here.
target_include_directories(ko_py PRIVATE ${CMAKE_SOURCE_DIR}/ports/zephyr-vl/host/include)

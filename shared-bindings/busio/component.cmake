# busio's Python-facing layer: the I2C, SPI and UART types and the module table.
target_sources(ko_py PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/__init__.cpp
  ${CMAKE_CURRENT_LIST_DIR}/I2C.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SPI.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UART.cpp)

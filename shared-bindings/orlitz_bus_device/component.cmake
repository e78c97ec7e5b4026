# orlitz_bus_device's Python-facing layer: the package and its i2c_device and spi_device modules.
target_sources(ko_py PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/__init__.cpp
  ${CMAKE_CURRENT_LIST_DIR}/I2CDevice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SPIDevice.cpp)

# orlitz_bus_device's portable logic: I2CDevice and SPIDevice over any bus object's Python methods.
target_sources(ko_py PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/I2CDevice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SPIDevice.cpp)
target_include_directories(ko_py PRIVATE ${CMAKE_SOURCE_DIR}/ports/zephyr-vl/host/include)

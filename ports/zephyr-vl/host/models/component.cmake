# Device models on the simulated buses (I2C devices, serial wiring, SD cards) and their world-file
# kinds and control commands.
target_sources(ko_host PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/i2c_models.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uart_wiring.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdcard_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bus_world.cpp)

# The i2cdisplaybus module's portable logic.
target_sources(ko_py PRIVATE ${CMAKE_CURRENT_LIST_DIR}/I2CDisplayBus.cpp)

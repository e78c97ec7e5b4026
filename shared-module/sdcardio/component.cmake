# sdcardio's portable logic: the SD card driver over a busio SPI bus.
target_sources(ko_py PRIVATE ${CMAKE_CURRENT_LIST_DIR}/SDCard.cpp)
target_include_directories(ko_py PRIVATE ${CMAKE_SOURCE_DIR}/ports/zephyr-vl/host/include)

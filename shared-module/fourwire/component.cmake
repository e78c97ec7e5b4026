# The fourwire module's portable logic.
target_sources(ko_py PRIVATE ${CMAKE_CURRENT_LIST_DIR}/FourWire.cpp)

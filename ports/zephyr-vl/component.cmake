# The port's own pieces that are not port services: the host console channel.
ko_component(ko_port_console SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/host_serial.cpp)

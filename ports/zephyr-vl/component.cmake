# The port's own pieces that are not port services: the host console channel and the
# computer's view of the drive for the control channel.
ko_component(ko_port_console SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/host_serial.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_drive.cpp
  DEPENDS ko_host)

# The board's USB device: identity and functions, the mass-storage disk glue over the internal drive.
ko_component(ko_port_usb SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/usb.cpp
  ${CMAKE_CURRENT_LIST_DIR}/usb_disk.cpp
  DEPENDS ko_host)

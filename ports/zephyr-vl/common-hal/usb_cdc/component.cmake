# usb_cdc's hardware layer: the serial channels over the CDC-ACM serial devices, channel selection.
ko_component(ko_hal_usb_cdc SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/__init__.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Serial.cpp
  DEPENDS ko_host)

# usb_cdc's Python-facing layer: enable/disable, the channel attributes and the Serial type.
target_sources(ko_py PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/__init__.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Serial.cpp)

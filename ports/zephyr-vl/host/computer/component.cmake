# The simulated computer on the USB port: enumeration, serial ptys, the drive through SCSI with the
# FAT engine over a sector cache, and the folder it keeps on the drive.
ko_component(ko_usb_computer SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/computer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/drive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/serial_ptys.cpp
  DEPENDS ko_host)

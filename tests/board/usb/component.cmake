# The board with the simulated computer on its USB port: enumeration, the drive over SCSI, the
# folder kept on the drive, write protection both ways, flash faults during a computer's write,
# the damaged-drive start-up, and the serial ports as ptys.
foreach(scenario enumeration folder_reload write_protection flash_fault damaged_drive serial_ports)
  add_test(NAME board/usb_${scenario}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/../usb_scenarios.py $<TARGET_FILE:velmora> ${scenario})
  set_tests_properties(board/usb_${scenario} PROPERTIES TIMEOUT 180 LABELS board)
endforeach()
get_property(KO_USB_TEST_LIBS GLOBAL PROPERTY KO_FIRMWARE_LIBS)
ko_unit_test(test_usb_disk SOURCES ${CMAKE_CURRENT_LIST_DIR}/usb_disk_test.cpp LIBS ${KO_USB_TEST_LIBS})

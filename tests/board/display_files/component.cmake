# On-disk bitmaps and shapes: BMP files made by ImageMagick decoded on the board and compared with
# ImageMagick's own reading, hostile files refused, scenes on the monochrome panel against the
# reference renderer, and the supervisor's view of the display.
foreach(scenario decode hostile scene runtime_display sh1107_addressing)
  add_test(NAME board/display_files_${scenario}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/file_scenarios.py $<TARGET_FILE:velmora> ${scenario})
  set_tests_properties(board/display_files_${scenario} PROPERTIES TIMEOUT 300 LABELS board)
endforeach()

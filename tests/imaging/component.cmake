# The expected pictures of the drawing programs are those of the python3 reference in ref/.
file(GLOB KO_IMAGING_DRAW_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/py/bitmaptools/*.py)
add_test(NAME imaging/reference
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_reference.py ${KO_IMAGING_DRAW_TESTS})
set_tests_properties(imaging/reference PROPERTIES TIMEOUT 120)

# Decoders against files ImageMagick makes at test time (skipped without ImageMagick).
add_test(NAME imaging/gif COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_gif.py $<TARGET_FILE:velmora>)
set_tests_properties(imaging/gif PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77)
add_test(NAME imaging/jpeg COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_jpeg.py $<TARGET_FILE:velmora>)
set_tests_properties(imaging/jpeg PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77)
add_test(NAME imaging/gif_write COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_gif_write.py $<TARGET_FILE:velmora>)
set_tests_properties(imaging/gif_write PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77)

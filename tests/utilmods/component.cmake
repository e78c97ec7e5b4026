# Cross-checks of the utility modules against python3: our compressed streams decode with its zlib.
add_test(NAME utilmods/zlib_interop
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/zlib_interop.py $<TARGET_FILE:velmora>)
set_tests_properties(utilmods/zlib_interop PROPERTIES TIMEOUT 200)

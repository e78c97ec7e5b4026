# Checks of the utility modules run from outside: our compressed streams decode with python3's zlib.
add_test(NAME utilmods/zlib_interop
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/zlib_interop.py $<TARGET_FILE:velmora>)
set_tests_properties(utilmods/zlib_interop PROPERTIES TIMEOUT 200)
# getpass with the console input piped in.
add_test(NAME utilmods/getpass_stdin
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/getpass_stdin.py $<TARGET_FILE:velmora>)
set_tests_properties(utilmods/getpass_stdin PROPERTIES TIMEOUT 120)

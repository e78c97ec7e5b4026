# Compiled modules: every test program compiled, reloaded and run against its expected output, and
# the scenarios of import order, tracebacks, header checks and damaged files.
add_test(NAME kxb/roundtrip
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/roundtrip.py $<TARGET_FILE:velmora>
          ${CMAKE_SOURCE_DIR}/tests/py)
add_test(NAME kxb/scenarios
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/scenarios.py $<TARGET_FILE:velmora>)
set_tests_properties(kxb/roundtrip kxb/scenarios PROPERTIES TIMEOUT 300 LABELS kxb)

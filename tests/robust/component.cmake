# Deep and self-referencing values and sources, generated at several depths and run under the
# board's heap and a large one: every run must end in its output or a Python exception.
add_test(NAME robust/nesting_fuzz
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/nesting_fuzz.py $<TARGET_FILE:velmora>)
set_tests_properties(robust/nesting_fuzz PROPERTIES TIMEOUT 1200 LABELS robust)

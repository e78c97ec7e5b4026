# Python programs run on `velmora run`, each compared with its checked-in expected output (.exp).
file(GLOB KO_PY_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/py/*/*.py)
list(SORT KO_PY_TESTS)
foreach(t ${KO_PY_TESTS})
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests/py ${t})
  string(REGEX REPLACE "\\.py$" "" name ${rel})
  add_test(NAME py/${name}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/run_pytest.py $<TARGET_FILE:velmora> ${t})
  set_tests_properties(py/${name} PROPERTIES TIMEOUT 120 LABELS py)
endforeach()

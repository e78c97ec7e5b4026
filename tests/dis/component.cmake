# Bytecode snapshots: `velmora dis` of each program compared with its checked-in listing (.dis).
file(GLOB KO_DIS_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.py)
list(SORT KO_DIS_TESTS)
foreach(t ${KO_DIS_TESTS})
  get_filename_component(name ${t} NAME_WE)
  add_test(NAME dis/${name}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/run_dis.py $<TARGET_FILE:velmora> ${t})
  set_tests_properties(dis/${name} PROPERTIES TIMEOUT 60 LABELS dis)
endforeach()

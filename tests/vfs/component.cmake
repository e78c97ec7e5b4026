# Programs that need a prepared directory or the outside FAT tools (dosfstools, mtools): each runs
# in a fresh directory through run_case.py, which also checks what the program left behind.
foreach(case fat_export fat_import fat_errors rel_mounts host_contain)
  add_test(NAME vfs/${case}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/run_case.py $<TARGET_FILE:velmora> ${case})
  set_tests_properties(vfs/${case} PROPERTIES TIMEOUT 120 LABELS vfs SKIP_RETURN_CODE 77)
endforeach()

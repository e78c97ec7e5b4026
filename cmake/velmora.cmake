# Helpers that components use to declare their libraries, tests and benchmarks.

# ko_component(<name> SOURCES <files...> [DEPENDS <libs...>])
# A static library of firmware code; it becomes part of the `velmora` binary.
function(ko_component name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_link_libraries(${name} PUBLIC ko_fw_flags ${A_DEPENDS})
  set_property(GLOBAL APPEND PROPERTY KO_FIRMWARE_LIBS ${name})
endfunction()

# ko_unit_test(<name> SOURCES <files...> [LIBS <libs...>])
# A GoogleTest binary registered with CTest. LIBS are linked as one group, so components that
# call each other resolve in any order.
function(ko_unit_test name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ko_test_flags -Wl,--start-group ${A_LIBS} -Wl,--end-group
    GTest::gtest_main GTest::gmock Threads::Threads m)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
endfunction()

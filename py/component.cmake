# The interpreter core: every source of py/ goes into the one static library ko_py, so that its
# parts may call each other in any order. Owners add their sources from their own fragment
# py/<name>.cmake with target_sources(ko_py PRIVATE ...); every py/*.cmake fragment is included
# below in sorted order, after ko_py and the interned-string generator are defined.

# ---- Interned strings --------------------------------------------------------------------------
# Every KO_QSTR_ token of the firmware sources becomes an entry of the read-only pools. The header
# and the pool source are rewritten only when the set of names changes; the stamp records each run.
set(KO_QSTR_SCAN_DIRS py extmod shared supervisor shared-bindings shared-module ports)
set(KO_QSTR_GLOBS)
foreach(d ${KO_QSTR_SCAN_DIRS})
  foreach(ext h hpp c cpp inc)
    list(APPEND KO_QSTR_GLOBS ${CMAKE_SOURCE_DIR}/${d}/*.${ext})
  endforeach()
endforeach()
file(GLOB_RECURSE KO_QSTR_SCAN_FILES CONFIGURE_DEPENDS ${KO_QSTR_GLOBS})
list(APPEND KO_QSTR_SCAN_FILES ${CMAKE_SOURCE_DIR}/main.cpp)
set(KO_QSTR_SCAN_PATHS)
foreach(d ${KO_QSTR_SCAN_DIRS})
  list(APPEND KO_QSTR_SCAN_PATHS ${CMAKE_SOURCE_DIR}/${d})
endforeach()

set(KO_QSTR_HEADER ${CMAKE_BINARY_DIR}/genhdr/genhdr/qstrdefs.generated.h)
set(KO_QSTR_POOLS ${CMAKE_BINARY_DIR}/genhdr/genhdr/qstrdefs.pools.cpp)
set(KO_QSTR_STAMP ${CMAKE_BINARY_DIR}/genhdr/qstrdefs.stamp)

add_custom_command(
  OUTPUT ${KO_QSTR_STAMP}
  BYPRODUCTS ${KO_QSTR_HEADER} ${KO_QSTR_POOLS}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/makeqstrdata.py
          --header ${KO_QSTR_HEADER} --source ${KO_QSTR_POOLS} --stamp ${KO_QSTR_STAMP}
          ${KO_QSTR_SCAN_PATHS} ${CMAKE_SOURCE_DIR}/main.cpp
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/makeqstrdata.py ${KO_QSTR_SCAN_FILES}
  COMMENT "Generating interned-string pools"
  VERBATIM)
add_custom_target(ko_genhdr DEPENDS ${KO_QSTR_STAMP})

# Every firmware and test library may include py/qstr.h, so all of them wait for the header.
add_dependencies(ko_fw_flags ko_genhdr)
add_dependencies(ko_test_flags ko_genhdr)

# ---- The library ---------------------------------------------------------------------------------
# The object core (object layer, state, interned strings, maps, growable strings, printing); unit
# tests build it from these sources with their own doubles for the rest of the interpreter.
set(KO_OBJCORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/obj.cpp
  ${CMAKE_CURRENT_LIST_DIR}/state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qstr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/map.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vstr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/print.cpp
  ${KO_QSTR_POOLS})
ko_component(ko_py SOURCES ${KO_OBJCORE_SOURCES})
add_dependencies(ko_py ko_genhdr)

file(GLOB KO_PY_FRAGMENTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cmake)
list(FILTER KO_PY_FRAGMENTS EXCLUDE REGEX "/component\\.cmake$")
list(SORT KO_PY_FRAGMENTS)
foreach(f ${KO_PY_FRAGMENTS})
  include(${f})
endforeach()

# Non-local return, exceptions, tracebacks, errno texts and the compressed message texts:
# sources of ko_py plus the generator that compresses every KO_ERROR_TEXT literal of the tree.

set(KO_MSG_SCAN_DIRS py extmod shared supervisor shared-bindings shared-module ports tests main.cpp)
set(KO_MSG_GLOBS)
foreach(d ${KO_MSG_SCAN_DIRS})
  list(APPEND KO_MSG_GLOBS ${CMAKE_SOURCE_DIR}/${d}/*.cpp ${CMAKE_SOURCE_DIR}/${d}/*.h
       ${CMAKE_SOURCE_DIR}/${d}/*.c)
endforeach()
file(GLOB_RECURSE KO_MSG_SCAN_FILES CONFIGURE_DEPENDS ${KO_MSG_GLOBS})
list(APPEND KO_MSG_SCAN_FILES ${CMAKE_SOURCE_DIR}/main.cpp)

set(KO_MSG_DATA_H ${CMAKE_BINARY_DIR}/genhdr/genhdr/compressed.generated.h)
set(KO_MSG_TABLES_H ${CMAKE_BINARY_DIR}/genhdr/genhdr/compressed_tables.generated.h)
set(KO_MSG_STAMP ${CMAKE_BINARY_DIR}/genhdr/compressed.stamp)

# The headers change only when the set of messages does; the stamp records each run.
add_custom_command(
  OUTPUT ${KO_MSG_STAMP}
  BYPRODUCTS ${KO_MSG_DATA_H} ${KO_MSG_TABLES_H}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/makecompressed.py
          --root ${CMAKE_SOURCE_DIR} --scan ${KO_MSG_SCAN_DIRS}
          --out-data ${KO_MSG_DATA_H} --out-tables ${KO_MSG_TABLES_H} --stamp ${KO_MSG_STAMP}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/makecompressed.py ${KO_MSG_SCAN_FILES}
  COMMENT "Compressing message texts"
  VERBATIM)
add_custom_target(ko_genhdr_compressed DEPENDS ${KO_MSG_STAMP})

# Every firmware and test library may include py/message.h, so all of them wait for the tables.
add_dependencies(ko_fw_flags ko_genhdr_compressed)
add_dependencies(ko_test_flags ko_genhdr_compressed)

target_sources(ko_py PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/nlr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/nlrfail.cpp
  ${CMAKE_CURRENT_LIST_DIR}/nlrx86.cpp
  ${CMAKE_CURRENT_LIST_DIR}/nlrthumb.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message.cpp
  ${CMAKE_CURRENT_LIST_DIR}/objexcept.cpp
  ${CMAKE_CURRENT_LIST_DIR}/modtraceback.cpp
  ${CMAKE_CURRENT_LIST_DIR}/moderrno.cpp)

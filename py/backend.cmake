# The compiler back end: scope analysis, code generation, the bytecode emitter, raw-code glue and
# the disassembler.
target_sources(ko_py PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/scope.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/emitbc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/emitglue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/persistentcode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/disasm.cpp)

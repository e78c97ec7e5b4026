# The execution engine: runtime core, bytecode interpreter, function objects and generators,
# argument checking, the Python stack, the machine-stack check and the pending-exception slot.
target_sources(ko_py PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/argcheck.cpp
  ${CMAKE_CURRENT_LIST_DIR}/runtime.cpp
  ${CMAKE_CURRENT_LIST_DIR}/runexec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/objfun.cpp
  ${CMAKE_CURRENT_LIST_DIR}/objclosure.cpp
  ${CMAKE_CURRENT_LIST_DIR}/objboundmeth.cpp
  ${CMAKE_CURRENT_LIST_DIR}/objgenerator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pystack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stackctrl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scheduler.cpp)

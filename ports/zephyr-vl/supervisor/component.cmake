# Port services: ticks, background callbacks, idle and wake-up, the port heap and its allocator.
ko_component(ko_port
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/background_callback.cpp
    ${CMAKE_CURRENT_LIST_DIR}/internal_flash.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tick.cpp
    ${CMAKE_CURRENT_LIST_DIR}/port.cpp
    ${CMAKE_CURRENT_LIST_DIR}/port_heap.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tlsf.cpp
  DEPENDS ko_host)
# The allocator keeps its headers and free lists inside the pools, which the sanitized build
# poisons outside live blocks; it is the one part that may touch them.
if(KO_SANITIZE)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/tlsf.cpp PROPERTIES COMPILE_OPTIONS -fno-sanitize=address)
endif()

# Unit tests of the port services: the allocator and port heap, background callbacks, ticks and idling.
ko_unit_test(test_port
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/heap_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/background_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tick_test.cpp
  LIBS ko_port ko_host)

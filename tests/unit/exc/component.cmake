# Unit tests of non-local return, exceptions and message texts, built from their sources with
# stand-ins for the object layer and the heap so that low-memory paths can be driven.
ko_unit_test(test_exc
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_nlr.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_message.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_exception.cpp
    ${CMAKE_CURRENT_LIST_DIR}/exc_doubles.cpp
    ${CMAKE_SOURCE_DIR}/py/nlr.cpp
    ${CMAKE_SOURCE_DIR}/py/nlrfail.cpp
    ${CMAKE_SOURCE_DIR}/py/nlrx86.cpp
    ${CMAKE_SOURCE_DIR}/py/message.cpp
    ${CMAKE_SOURCE_DIR}/py/objexcept.cpp
    ${CMAKE_SOURCE_DIR}/py/moderrno.cpp
    ${KO_QSTR_POOLS})

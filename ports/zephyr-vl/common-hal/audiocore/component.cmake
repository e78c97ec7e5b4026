# The sample sources' file access on this port: reads from audio threads are served on the
# interpreter's thread.
ko_component(ko_common_hal_audiocore
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/file_access.cpp
  DEPENDS ko_host)

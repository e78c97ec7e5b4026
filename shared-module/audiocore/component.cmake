# Audio sample protocol, RawSample and WaveFile.
target_sources(ko_py PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/RawSample.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WaveFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/audiosample.cpp
  ${CMAKE_CURRENT_LIST_DIR}/effect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wave_header.cpp
)

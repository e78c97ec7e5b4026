# busio's portable logic: the bus lock every shared bus carries and buffer slices for transfers.
target_sources(ko_py PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/bus_lock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/buffer_slice.cpp)

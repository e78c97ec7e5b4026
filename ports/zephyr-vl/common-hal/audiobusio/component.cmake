# I2S output on the SAI controllers, the board's SAI0/SAI1 outputs built on it, and the module's
# binding, which needs this port's output record.
ko_component(ko_common_hal_audiobusio
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/I2SOut.cpp
    ${CMAKE_SOURCE_DIR}/shared-module/board/sai.cpp
    ${CMAKE_SOURCE_DIR}/shared-bindings/audiobusio/__init__.cpp
  DEPENDS ko_host)

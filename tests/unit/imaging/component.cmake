# The image decoders, the GIF writer and the drawing cores on plain pixel buffers.
ko_unit_test(test_imaging SOURCES ${CMAKE_CURRENT_LIST_DIR}/imaging_test.cpp
  ${CMAKE_SOURCE_DIR}/shared-module/gifio/gif_decoder.cpp ${CMAKE_SOURCE_DIR}/shared-module/gifio/gif_encoder.cpp
  ${CMAKE_SOURCE_DIR}/shared-module/jpegio/jpeg_decoder.cpp ${CMAKE_SOURCE_DIR}/shared-module/lvfontio/lvfont.cpp
)

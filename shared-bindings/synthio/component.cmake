# synthio: block inputs, blocks, filters, the synthesizer and MIDI tracks.
target_sources(ko_py PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Note.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Synthesizer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/__init__.cpp
  ${CMAKE_CURRENT_LIST_DIR}/blocks.cpp
)

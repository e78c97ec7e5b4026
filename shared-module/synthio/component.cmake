# synthio: block inputs, tick clock, blocks, filters, the synthesizer and MIDI tracks.
target_sources(ko_py PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/block.cpp
)

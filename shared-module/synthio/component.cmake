# synthio: block inputs, blocks, filters, the synthesizer and MIDI tracks.
target_sources(ko_py PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Biquad.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LFO.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MidiTrack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Note.cpp
  ${CMAKE_CURRENT_LIST_DIR}/block.cpp
)

# Audio on the simulated board: programs play through board.SAI0()/SAI1(), and what the I2S sink
# wrote to the sim directory (i2s<N>.wav, kernel.log) is checked bit for bit or by measurement.
set(KO_AUDIO_SCENARIOS
  rawsample_formats wave_through_mixer mixer_gains mixer_loops_tiny wave_stereo_odd_tail
  i2s_states two_outputs synth_pitch synth_envelope midi_track midi_long_pause
  echo_spacing effects_transparent filter_response reverb_tail pitch_and_chorus blocks_tick
  extremes mixer_8bit wav_from_drive control_i2s)
foreach(scenario ${KO_AUDIO_SCENARIOS})
  add_test(NAME board/audio/${scenario}
    COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/board/audio_scenarios.py $<TARGET_FILE:velmora> ${scenario})
  set_tests_properties(board/audio/${scenario} PROPERTIES TIMEOUT 120 LABELS board SKIP_RETURN_CODE 77)
endforeach()

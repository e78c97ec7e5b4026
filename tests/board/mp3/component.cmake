# MP3 playback on the simulated board: files made by lame from sox-made WAV files are played through
# board.SAI0(), and the I2S capture is measured against the source (skipped without lame).
set(KO_MP3_SCENARIOS tone_mono stereo_channels half_rates against_reference mixer_loop)
foreach(scenario ${KO_MP3_SCENARIOS})
  add_test(NAME board/mp3/${scenario}
    COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/board/mp3_scenarios.py $<TARGET_FILE:velmora> ${scenario})
  set_tests_properties(board/mp3/${scenario} PROPERTIES TIMEOUT 180 LABELS board SKIP_RETURN_CODE 77)
endforeach()

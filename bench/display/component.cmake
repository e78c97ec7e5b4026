# Display benchmarks. bench/display/run: the monochrome I2C panel on `velmora run`, beside
# python3's reference renderer. build/bench_display: the colour SPI panel over a test-only SPI bus
# object (Python has no SPI bus on this board). Neither is a test: run them by hand.
# Defined once every firmware library is known (the port's fragments come after this one).
function(ko_display_bench)
  get_property(libs GLOBAL PROPERTY KO_FIRMWARE_LIBS)
  add_executable(bench_display ${CMAKE_SOURCE_DIR}/bench/display/bench_display.cpp)
  target_link_libraries(bench_display PRIVATE ko_test_flags -Wl,--start-group ${libs} -Wl,--end-group
    Threads::Threads m)
endfunction()
cmake_language(DEFER CALL ko_display_bench)

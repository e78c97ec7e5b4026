// The simulated board's console on the host: starting the reader thread, end of input, and
// powering the board off (the drive flushed, the terminal restored) from any thread.
#pragma once

#include <cstdint>

// Ctrl-]: on a terminal the simulator's quit key, never passed to the board.
constexpr uint8_t HOST_CONSOLE_QUIT_KEY = 0x1D;

// Starts reading the console; with quit_key the quit key powers off, with power_signals SIGINT,
// SIGTERM and SIGHUP do as well from now on.
void host_console_start(bool quit_key, bool power_signals);
// Run just before the process ends on power-off (restores the terminal).
void host_console_set_power_off_hook(void (*hook)());
[[noreturn]] void host_console_power_off(int status);
// The console's input has ended and every byte of it was read.
bool host_console_input_ended();

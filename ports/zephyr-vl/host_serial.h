// The simulated board's console on the host: starting the reader thread, end of input, and
// powering the board off (the drive flushed, the terminal restored) from any thread.
#pragma once

#include <cstdint>

// Ctrl-]: on a terminal the simulator's quit key, never passed to the board.
constexpr uint8_t HOST_CONSOLE_QUIT_KEY = 0x1D;

// Starts reading the console; with quit_key the quit key powers off, with power_signals SIGINT,
// SIGTERM and SIGHUP do as well from now on.
void host_console_start(bool quit_key, bool power_signals);
// Input from a host (a pipe, a terminal in line mode) ends its lines with a line feed: with
// lf_lines, a lone LF reaches the board as the CR a serial terminal's Enter key sends (the LF of
// a CR LF is dropped). With eof_error (a program run on the host, `velmora run`), the end of the
// input raises EOFError in a program waiting for a byte instead of powering the board off.
void host_console_set_host_lines(bool lf_lines, bool eof_error);
// Run just before the process ends on power-off (restores the terminal).
void host_console_set_power_off_hook(void (*hook)());
[[noreturn]] void host_console_power_off(int status);
// The console's input has ended and every byte of it was read.
bool host_console_input_ended();

// Arm semihosting calls of the emulated board: console, the host's files and the exit status.
#pragma once

#include <cstddef>
#include <cstdint>

// Opens a host file; mode is the semihosting mode number (0 "r", 1 "rb", 4 "w", 5 "wb", 8 "a").
// Returns a handle, or -1.
int semihost_open(const char *path, int mode);
int semihost_close(int handle);
// Bytes not transferred (0 when all were).
size_t semihost_write(int handle, const void *data, size_t len);
size_t semihost_read(int handle, void *data, size_t len);
int semihost_seek(int handle, uint32_t pos);
long semihost_flen(int handle);
// The command line qemu was given with -append, into buf; false if there is none.
bool semihost_cmdline(char *buf, size_t size);
// Milliseconds since the emulator started (the host clock in centiseconds).
uint32_t semihost_clock_ms();
[[noreturn]] void semihost_exit(int status);

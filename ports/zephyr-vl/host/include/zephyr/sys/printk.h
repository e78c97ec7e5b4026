// Kernel log output: diagnostic lines of the port layer, never the Python console.
// On the host the log is a file (VELMORA_LOG, default kernel.log in the sim directory) that tests can read.
#pragma once

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

void printk(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void vprintk(const char *fmt, va_list ap);

#ifdef __cplusplus
}
#endif

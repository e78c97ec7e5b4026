// Shared declarations between the host USB device stack and its classes.
// The stack owns the thread the classes run on; classes ask it whether they are part of the configuration.
#pragma once

#include <stdint.h>

namespace host {

// Runs `fn(arg)` on the stack thread and returns once it has run (at once when already on it).
void usbd_run_on_stack(void (*fn)(void *), void *arg);
// True when the device is configured by the host and `name` is a function of that configuration.
bool usbd_function_configured(const char *name);
// Mass-storage class hooks: start its units (at usbd_init) and forget their state (host reset).
void msc_class_init();
void msc_class_reset();

} // namespace host

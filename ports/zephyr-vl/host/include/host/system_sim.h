// Test controls of the host system services: kernel log, reboot, device identifier and random source.
// Tests read the log file, intercept reboots and make the identifier or generator fail.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The kernel log's path: $VELMORA_LOG, else kernel.log in the sim directory. Every printk line is flushed at once.
const char *host_log_path(void);

typedef void (*host_reboot_hook_t)(int type);
// Replaces the reboot action (default: re-execute /proc/self/exe with the same arguments). A hook that
// returns falls through to the default. Null restores the default.
void host_set_reboot_hook(host_reboot_hook_t hook);

// Sets what hwinfo_get_device_id reports: `length` bytes of `id`, or `error` (< 0) when nonzero.
void host_hwinfo_set(const uint8_t *id, size_t length, int error);
// Makes sys_csrand_get fail with `error` (< 0); 0 restores it.
void host_csrand_set_error(int error);

#ifdef __cplusplus
}
#endif

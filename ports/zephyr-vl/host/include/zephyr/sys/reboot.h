// System reboot. A warm reboot starts the firmware again from reset; it never returns.
// On the host it re-executes the firmware process so every static starts fresh.
#pragma once

#include <zephyr/sys/util.h>

#define SYS_REBOOT_WARM 0
#define SYS_REBOOT_COLD 1

#ifdef __cplusplus
extern "C" {
#endif

FUNC_NORETURN void sys_reboot(int type);

#ifdef __cplusplus
}
#endif

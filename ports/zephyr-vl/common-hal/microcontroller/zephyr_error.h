// Turns a negative operating-system error number into a Python OSError, after naming it on the
// kernel log.
#pragma once

// 0 returns; any other value logs its name and raises OSError(-err).
void raise_zephyr_error(int err);

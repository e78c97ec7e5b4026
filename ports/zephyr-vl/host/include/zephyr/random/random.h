// Random numbers: cryptographically secure bytes from the chip's generator, and a fast 32-bit source.
// sys_csrand_get returns 0 or a negative error when the generator fails.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int sys_csrand_get(void *dst, size_t len);
uint32_t sys_rand32_get(void);
void sys_rand_get(void *dst, size_t len);

#ifdef __cplusplus
}
#endif

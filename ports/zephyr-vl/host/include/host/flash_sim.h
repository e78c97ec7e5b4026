// Test controls of the simulated NOR flash devices: image backing, counters and fault injection.
// Device 0 is the chip's internal flash (flash0), device 1 the serial NOR on FlexSPI (w25q64) that holds the drive.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <zephyr/device.h>

#ifdef __cplusplus
extern "C" {
#endif

struct host_flash_counters {
    uint32_t reads;
    uint32_t programs;
    uint32_t erases;          // pages erased
    uint64_t bytes_read;
    uint64_t bytes_programmed;
    uint32_t program_conflicts; // bytes programmed over content that was not erased
};

enum host_flash_op {
    HOST_FLASH_OP_READ = 0,
    HOST_FLASH_OP_PROGRAM = 1,
    HOST_FLASH_OP_ERASE = 2,
};

// Backs the device with an image file (created erased when missing, kept across resets). 0 or -EIO.
// Without it (and without VELMORA_FLASH_IMAGE for the NOR device) the contents live in memory.
int host_flash_attach_file(const struct device *dev, const char *path);
// Direct view of the contents, for checks and for seeding test images.
uint8_t *host_flash_contents(const struct device *dev);
size_t host_flash_size(const struct device *dev);
// Sets every byte to the erased value and clears counters and faults.
void host_flash_reset(const struct device *dev);
struct host_flash_counters host_flash_get_counters(const struct device *dev);
void host_flash_clear_counters(const struct device *dev);
uint32_t host_flash_page_erase_count(const struct device *dev, uint32_t page);
// The next `times` operations of kind `op` that touch `address` fail with `error` (negative); times < 0: always.
void host_flash_inject_fault(const struct device *dev, enum host_flash_op op, off_t address, int error, int times);
void host_flash_clear_faults(const struct device *dev);

#ifdef __cplusplus
}
#endif

// Flash map: the named regions the system reserves on its flash devices (boot loader, firmware images).
// Offsets inside an area are relative to its start; accesses beyond its size are refused.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <zephyr/device.h>

#ifdef __cplusplus
extern "C" {
#endif

struct flash_area {
    uint8_t fa_id;
    uint8_t fa_device_id;
    uint16_t pad16;
    off_t fa_off;
    size_t fa_size;
    const struct device *fa_dev;
    const char *fa_label;
};

struct flash_sector {
    off_t fs_off;
    size_t fs_size;
};

typedef void (*flash_area_cb_t)(const struct flash_area *fa, void *user_data);

#define FIXED_PARTITION_ID(label) DT_HOST_CAT(DT_HOST_PARTITION_ID_, label)
#define DT_HOST_PARTITION_ID_boot_partition 0
#define DT_HOST_PARTITION_ID_slot0_partition 1
#define DT_HOST_PARTITION_ID_slot1_partition 2
#define DT_HOST_PARTITION_ID_scratch_partition 3

void flash_area_foreach(flash_area_cb_t user_cb, void *user_data);
// 0, or -ENOENT for an unknown id.
int flash_area_open(uint8_t id, const struct flash_area **fa);
void flash_area_close(const struct flash_area *fa);
int flash_area_read(const struct flash_area *fa, off_t off, void *dst, size_t len);
int flash_area_write(const struct flash_area *fa, off_t off, const void *src, size_t len);
int flash_area_erase(const struct flash_area *fa, off_t off, size_t len);
const char *flash_area_label(const struct flash_area *fa);
const struct device *flash_area_get_device(const struct flash_area *fa);
uint32_t flash_area_align(const struct flash_area *fa);
// `count`: room in `sectors` on entry, sectors filled on return. -ENOMEM when the area has more sectors.
int flash_area_get_sectors(int fa_id, uint32_t *count, struct flash_sector *sectors);

#ifdef __cplusplus
}
#endif

// The board's flash map: the reserved regions of the internal flash (boot loader, two image slots, scratch).
// The serial NOR device carries no reserved region, which leaves it to the drive.
#include <string.h>

#include <zephyr/drivers/flash.h>
#include <zephyr/storage/flash_map.h>

namespace {

// Serves the flash area calls from a constant table of adjoining regions on one device. A lookup
// by id returns a pointer into that table, and the caller passes it back for reads, writes and
// erases. Those take offsets relative to the area, check them with in_area and add the area's base
// before calling the flash driver. The sector query walks the driver's page layout instead.
// Nothing here is mutable, so closing an area has nothing to release.
const struct flash_area k_areas[] = {
    {FIXED_PARTITION_ID(boot_partition), 0, 0, 0x000000, 0x010000, DEVICE_DT_GET(DT_NODELABEL(flash0)), "mcuboot"},
    {FIXED_PARTITION_ID(slot0_partition), 0, 0, 0x010000, 0x0E0000, DEVICE_DT_GET(DT_NODELABEL(flash0)), "image-0"},
    {FIXED_PARTITION_ID(slot1_partition), 0, 0, 0x0F0000, 0x0E0000, DEVICE_DT_GET(DT_NODELABEL(flash0)), "image-1"},
    {FIXED_PARTITION_ID(scratch_partition), 0, 0, 0x1D0000, 0x030000, DEVICE_DT_GET(DT_NODELABEL(flash0)),
     "image-scratch"},
};
// In KiB this is 64 + 2 * 896 + 192 = 2048. The literals repeat the table rather than read it, so
// a resized area must be changed in both places.
static_assert(0x010000 + 0x0E0000 * 2 + 0x030000 == 2 * 1024 * 1024, "the areas cover the internal flash");

// Subtracting from the size, not adding off and len, keeps a huge len from wrapping past the
// check. In the 0x030000-byte scratch area, off 0x02F000 leaves 0x1000, so len 0x1001 is refused.
bool in_area(const struct flash_area *fa, off_t off, size_t len) {
    return off >= 0 && size_t(off) <= fa->fa_size && len <= fa->fa_size - size_t(off);
}

} // namespace

extern "C" void flash_area_foreach(flash_area_cb_t user_cb, void *user_data) {
    for (const struct flash_area &fa : k_areas) {
        user_cb(&fa, user_data);
    }
}

extern "C" int flash_area_open(uint8_t id, const struct flash_area **fa) {
    for (const struct flash_area &area : k_areas) {
        if (area.fa_id == id) {
            *fa = &area;
            return 0;
        }
    }
    return -ENOENT;
}

extern "C" void flash_area_close(const struct flash_area *fa) { (void)fa; }

extern "C" int flash_area_read(const struct flash_area *fa, off_t off, void *dst, size_t len) {
    return in_area(fa, off, len) ? flash_read(fa->fa_dev, fa->fa_off + off, dst, len) : -EINVAL;
}

extern "C" int flash_area_write(const struct flash_area *fa, off_t off, const void *src, size_t len) {
    return in_area(fa, off, len) ? flash_write(fa->fa_dev, fa->fa_off + off, src, len) : -EINVAL;
}

extern "C" int flash_area_erase(const struct flash_area *fa, off_t off, size_t len) {
    return in_area(fa, off, len) ? flash_erase(fa->fa_dev, fa->fa_off + off, len) : -EINVAL;
}

extern "C" const char *flash_area_label(const struct flash_area *fa) { return fa->fa_label; }

extern "C" const struct device *flash_area_get_device(const struct flash_area *fa) { return fa->fa_dev; }

extern "C" uint32_t flash_area_align(const struct flash_area *fa) {
    return uint32_t(flash_get_write_block_size(fa->fa_dev));
}

extern "C" int flash_area_get_sectors(int fa_id, uint32_t *count, struct flash_sector *sectors) {
    const struct flash_area *fa = nullptr;
    // The range is tested before the cast because 256 would otherwise narrow to id 0.
    if (fa_id < 0 || fa_id > 255 || flash_area_open(uint8_t(fa_id), &fa) != 0) {
        return -EINVAL;
    }
    // On entry *count is the capacity of sectors; on return it is the number of entries written,
    // also on failure.
    uint32_t room = *count;
    uint32_t filled = 0;
    off_t off = 0;
    while (size_t(off) < fa->fa_size) {
        struct flash_pages_info page;
        if (flash_get_page_info_by_offs(fa->fa_dev, fa->fa_off + off, &page) != 0) {
            *count = filled;
            return -EINVAL;
        }
        // Tested only when another page remains, so an array of exactly the right size succeeds.
        if (filled == room) {
            *count = filled;
            return -ENOMEM;
        }
        sectors[filled].fs_off = page.start_offset - fa->fa_off;
        sectors[filled].fs_size = page.size;
        filled++;
        // Steps from the page's own start, not from off, and converts back to an area-relative
        // offset.
        off = page.start_offset + off_t(page.size) - fa->fa_off;
    }
    *count = filled;
    return 0;
}

// The drive's storage on this board: finds the flash region for the volume, and reads and writes
// it in 512-byte blocks through a one-page RAM cache (or the scratch page when memory is short).
#include "supervisor/internal_flash.h"

#include <cstring>

#include <zephyr/device.h>
#include <zephyr/drivers/flash.h>
#include <zephyr/kernel.h>
#include <zephyr/storage/flash_map.h>
#include <zephyr/sys/printk.h>

#include "supervisor/port_heap.h"

namespace {

// All block numbers and cache rows are in units of this size, so a 4096-byte erase page holds
// eight rows.
constexpr uint32_t BLOCK = 512;
// A real page address has its low bits cleared by _page_mask and so can never equal this value;
// comparing any page with it gives "not current".
constexpr uint32_t NO_PAGE = 0xFFFFFFFF;

// The row's newest content is in the RAM cache or, in scratch mode, in the scratch page, so reads
// take it from there instead of from the page. The block named by _spoiled_pos is the exception.
constexpr uint8_t ROW_VALID = 0x01;
// The row holds data that its page in flash does not have yet. In cache mode a page without such a
// row is not written back at all.
constexpr uint8_t ROW_DIRTY = 0x02;
// Set only on rows that write_back_cache read in and found blank. Such a row needs no programming
// after the page erase.
constexpr uint8_t ROW_ERASED = 0x04;

// The board's flash devices that may hold the drive: the serial NOR on FlexSPI.
const struct device *const flashes[] = {DEVICE_DT_GET(DT_NODELABEL(w25q64))};
constexpr size_t FLASH_COUNT = sizeof(flashes) / sizeof(flashes[0]);

const struct flash_area *filesystem_area = nullptr;
// Static because filesystem_area keeps pointing at it after try_device has returned.
struct flash_area _dynamic_area;
size_t _page_size = 0;
size_t _blocks_per_page = 0;
uint32_t _page_mask = 0;
// Offset within the region of its last erase page. It is also where the volume ends, so the
// scratch page is never part of the block numbers callers may use.
uint32_t _scratch_page_address = 0;
uint8_t _erase_value = 0xFF;

uint32_t _current_page_address = NO_PAGE;
// One pointer for each row of the current page. Null while a page is current means scratch mode;
// read, write and flush all choose their path by this pointer.
uint8_t **flash_cache_table = nullptr;
uint8_t *_row_flags = nullptr;
struct k_mutex _mutex = {nullptr, 0};
bool refuse_cache = false;
// Scratch mode: the staged block whose programming failed (its scratch block holds no usable
// data and cannot be programmed again in this cycle; the page still has its old content), or -1.
int _spoiled_pos = -1;

// The kernel mutex may be taken again by the thread that holds it. supervisor_flash_write_blocks
// depends on that: it calls flush_keep_cache, which locks too, while still holding the lock.
void lock() { k_mutex_lock(&_mutex, K_FOREVER); }
void unlock() { k_mutex_unlock(&_mutex); }

// ---- Finding the region --------------------------------------------------------------------------

struct walk_state_t {
    // Indexed like `flashes`: true once some flash area was seen on that device.
    bool covered[FLASH_COUNT];
};

// Called once for each flash area. Besides logging, it marks the devices that partitions already
// use, which try_device then leaves alone.
void log_area(const struct flash_area *fa, void *user) {
    walk_state_t *state = static_cast<walk_state_t *>(user);
    const char *label = flash_area_label(fa);
    printk("%s %p %d dev %p\n", label != nullptr ? label : "-", (const void *)fa, fa->fa_id,
           (const void *)fa->fa_dev);
    for (size_t i = 0; i < FLASH_COUNT; i++) {
        if (flashes[i] == fa->fa_dev) {
            state->covered[i] = true;
        }
    }
    struct flash_sector sectors[10];
    uint32_t count = 10;
    int rc = flash_area_get_sectors(fa->fa_id, &count, sectors);
    // -ENOMEM only says that the area has more sectors than the array takes; the ones that fit are
    // still printed.
    if (rc != 0 && rc != -ENOMEM) {
        printk("Unable to get sectors\n");
        return;
    }
    for (uint32_t i = 0; i < count && i < 10; i++) {
        printk("  0x%lx 0x%x\n", (unsigned long)sectors[i].fs_off, (unsigned)sectors[i].fs_size);
    }
}

// Takes the device for the drive if it is ready, not used by a flash area and has a large enough
// run of equal pages from its start. On success it points filesystem_area at that run; on failure
// the region stays unset and the caller can try the next device.
bool try_device(const struct device *dev, bool covered) {
    printk("flash %p %s\n", (const void *)dev, dev->name);
    if (!device_is_ready(dev)) {
        printk("  not ready\n");
        return false;
    }
    if (covered) {
        printk("  covered by flash area\n");
        return false;
    }
    if (dev->api == nullptr) {
        printk("  no api\n");
        return false;
    }
    size_t pages = flash_get_page_count(dev);
    printk("  %d pages\n", (int)pages);
    if (pages == 0) {
        return false;
    }
    struct flash_pages_info first;
    struct flash_pages_info last;
    if (flash_get_page_info_by_idx(dev, 0, &first) != 0 ||
        flash_get_page_info_by_idx(dev, uint32_t(pages - 1), &last) != 0) {
        return false;
    }
    printk("  page 0: %lx %x\n", (unsigned long)first.start_offset, (unsigned)first.size);
    printk("  page %d: %lx %x\n", (int)(pages - 1), (unsigned long)last.start_offset, (unsigned)last.size);
    size_t uniform = pages;
    // The scan for the first page of another size runs only when the two ends differ. Equal sizes
    // at both ends count as uniform without looking at the pages between.
    if (first.size != last.size) {
        for (uint32_t i = 1; i < pages; i++) {
            struct flash_pages_info info;
            if (flash_get_page_info_by_idx(dev, i, &info) != 0 || info.size != first.size) {
                uniform = i;
                break;
            }
        }
    }
    // The run must reach 64 KiB: with 4096-byte pages, 16 pages are just enough and 15 (0xF000
    // bytes) are refused.
    if (uniform * first.size < 0x10000) {
        printk("Uniform region too small\n");
        return false;
    }
    printk("  %d uniform pages\n", (int)uniform);
    printk("setup flash\n");
    _page_size = first.size;
    std::memset(&_dynamic_area, 0, sizeof _dynamic_area);
    _dynamic_area.fa_id = 0;
    _dynamic_area.fa_off = 0;
    _dynamic_area.fa_size = uniform * first.size;
    _dynamic_area.fa_dev = dev;
    _dynamic_area.fa_label = nullptr;
    filesystem_area = &_dynamic_area;
    return true;
}

// Zero without a region, which makes range_ok refuse every block.
uint32_t block_count() {
    return filesystem_area == nullptr ? 0 : _scratch_page_address / BLOCK;
}

int read_flash(uint32_t offset, void *dest, size_t len) {
    int rc = flash_area_read(filesystem_area, offset, dest, len);
    if (rc != 0) {
        printk("flash read failed: %d\n", rc);
        printk("  address %x length %d\n", (unsigned)offset, (int)len);
    }
    return rc;
}

int write_flash(uint32_t offset, const void *src, size_t len) {
    int rc = flash_area_write(filesystem_area, offset, src, len);
    if (rc != 0) {
        printk("flash write failed: %d\n", rc);
        printk("  address %x length %d\n", (unsigned)offset, (int)len);
    }
    return rc;
}

int erase_page(uint32_t offset) {
    int rc = flash_area_erase(filesystem_area, offset, _page_size);
    if (rc != 0) {
        printk("Erase of %d failed: %d\n", (int)offset, rc);
    }
    return rc;
}

bool all_erased(const uint8_t *data, size_t len) {
    for (size_t i = 0; i < len; i++) {
        if (data[i] != _erase_value) {
            return false;
        }
    }
    return true;
}

// Whether the block's flash content is blank: 4 bytes first, then the whole block.
bool block_is_blank(uint32_t offset) {
    uint8_t head[4];
    // A failed read counts as not blank, so the write takes the longer way through the cache or
    // scratch page instead of programming a block in unknown state.
    if (flash_area_read(filesystem_area, offset, head, sizeof head) != 0 || !all_erased(head, sizeof head)) {
        return false;
    }
    uint8_t whole[BLOCK];
    return flash_area_read(filesystem_area, offset, whole, BLOCK) == 0 && all_erased(whole, BLOCK);
}

void clear_rows() { std::memset(_row_flags, 0, _blocks_per_page); }

// Frees rows without writing them back, so callers that must keep changes flush first. Null
// entries are skipped because allocate_cache may give up halfway.
void free_cache() {
    if (flash_cache_table == nullptr) {
        return;
    }
    for (size_t i = 0; i < _blocks_per_page; i++) {
        if (flash_cache_table[i] != nullptr) {
            port_free(flash_cache_table[i]);
        }
    }
    port_free(flash_cache_table);
    flash_cache_table = nullptr;
}

bool allocate_cache() {
    flash_cache_table = refuse_cache ? nullptr
                                     : static_cast<uint8_t **>(port_malloc(_blocks_per_page * sizeof(uint8_t *), false));
    if (flash_cache_table == nullptr) {
        printk("Unable to allocate ram cache table\n");
        return false;
    }
    // The table is cleared before any row is allocated, so that free_cache can tell the missing
    // rows from the allocated ones when an allocation fails.
    std::memset(flash_cache_table, 0, _blocks_per_page * sizeof(uint8_t *));
    for (size_t i = 0; i < _blocks_per_page; i++) {
        flash_cache_table[i] = static_cast<uint8_t *>(port_malloc(BLOCK, false));
        if (flash_cache_table[i] == nullptr) {
            printk("Unable to allocate ram cache pages\n");
            free_cache();
            return false;
        }
    }
    return true;
}

// Copies one block between two region offsets through a stack buffer.
bool copy_block(uint32_t from, uint32_t to) {
    uint8_t buf[BLOCK];
    return read_flash(from, buf, BLOCK) == 0 && write_flash(to, buf, BLOCK) == 0;
}

bool any_row(uint8_t flag) {
    for (size_t i = 0; i < _blocks_per_page; i++) {
        if (_row_flags[i] & flag) {
            return true;
        }
    }
    return false;
}

// Drops the page state only. It must follow a successful write-back, or staged changes would no
// longer be found.
void forget_page() {
    _current_page_address = NO_PAGE;
    _spoiled_pos = -1;
    clear_rows();
}

// Cache mode: the page is erased only once RAM holds all of it. On any failure the rows stay
// dirty and the cache stays, so the next write-back tries the whole page again.
bool write_back_cache() {
    for (size_t i = 0; i < _blocks_per_page; i++) {
        if (_row_flags[i] & ROW_VALID) {
            continue;
        }
        // Rows nobody wrote exist only in flash, and the erase below would destroy them, so they
        // are read in first.
        if (read_flash(_current_page_address + uint32_t(i) * BLOCK, flash_cache_table[i], BLOCK) != 0) {
            return false;
        }
        _row_flags[i] |= ROW_VALID;
        if (all_erased(flash_cache_table[i], BLOCK)) {
            _row_flags[i] |= ROW_ERASED;
        }
    }
    if (erase_page(_current_page_address) != 0) {
        return false;
    }
    bool ok = true;
    for (size_t i = 0; i < _blocks_per_page; i++) {
        // Blank rows already match the erased page. With eight rows of which three were read as
        // blank, the page is erased and five rows are programmed.
        if ((_row_flags[i] & ROW_ERASED) == 0 &&
            write_flash(_current_page_address + uint32_t(i) * BLOCK, flash_cache_table[i], BLOCK) != 0) {
            ok = false;
        }
    }
    if (!ok) {
        // The page is erased now: every row has to be written again, blank ones included.
        for (size_t i = 0; i < _blocks_per_page; i++) {
            _row_flags[i] &= uint8_t(~ROW_ERASED);
        }
        return false;
    }
    // Only the dirty mark goes. The rows stay valid, so later reads come from RAM and the next
    // write-back of this page reads nothing in again.
    for (size_t i = 0; i < _blocks_per_page; i++) {
        _row_flags[i] &= uint8_t(~ROW_DIRTY);
    }
    return true;
}

// Scratch mode: the new blocks wait in the scratch page; the untouched ones are brought in, the
// page is erased and the scratch page copied back. On failure the staging stays as it is.
bool write_back_scratch() {
    for (size_t i = 0; i < _blocks_per_page; i++) {
        if ((_row_flags[i] & ROW_VALID) == 0) {
            if (!copy_block(_current_page_address + uint32_t(i) * BLOCK, _scratch_page_address + uint32_t(i) * BLOCK)) {
                return false;
            }
            // Marked as soon as it is copied, so a repeated write-back does not fetch it again
            // from a page that may be erased by then.
            _row_flags[i] |= ROW_VALID;
        }
    }
    uint8_t kept[BLOCK];
    if (_spoiled_pos >= 0 && read_flash(_current_page_address + uint32_t(_spoiled_pos) * BLOCK, kept, BLOCK) != 0) {
        return false;
    }
    if (erase_page(_current_page_address) != 0) {
        return false;
    }
    for (size_t i = 0; i < _blocks_per_page; i++) {
        uint32_t to = _current_page_address + uint32_t(i) * BLOCK;
        bool ok = int(i) == _spoiled_pos ? write_flash(to, kept, BLOCK) == 0
                                         : copy_block(_scratch_page_address + uint32_t(i) * BLOCK, to);
        if (!ok) {
            return false;
        }
    }
    // The next staging cycle starts on a blank scratch page.
    if (erase_page(_scratch_page_address) != 0) {
        return false;
    }
    forget_page();
    return true;
}

// Without a current page there is nothing to do and the result is true. In cache mode the page is
// written only if a row is dirty, and the cache is freed only after success, since it may hold the
// sole copy of the changes. In scratch mode the write-back always runs and ends the staging cycle,
// so keep_cache makes no difference there.
bool flush_keep_cache(bool keep_cache) {
    lock();
    bool ok = true;
    if (_current_page_address != NO_PAGE && flash_cache_table != nullptr) {
        if (any_row(ROW_DIRTY)) {
            ok = write_back_cache();
        }
        if (ok && !keep_cache) {
            free_cache();
            forget_page();
        }
    } else if (_current_page_address != NO_PAGE) {
        ok = write_back_scratch();
    }
    if (!ok) {
        printk("write-back of page %x failed\n", (unsigned)_current_page_address);
    }
    unlock();
    return ok;
}

// Makes `page` the current page: the cache, or the scratch page when RAM is short.
bool start_page(uint32_t page) {
    // Each new page tries the allocation again while there is no cache, so the drive returns to
    // cache mode once memory is available. Otherwise the scratch page is erased first, because its
    // blocks can be programmed only when blank.
    if (flash_cache_table == nullptr && !allocate_cache()) {
        if (erase_page(_scratch_page_address) != 0) {
            return false;
        }
    }
    _current_page_address = page;
    clear_rows();
    return true;
}

// Compares with the blocks left instead of adding, so a huge count cannot wrap around. With 120
// blocks, block 118 and count 2 pass, while count 3 fails.
bool range_ok(uint32_t block, uint32_t count) {
    uint32_t total = block_count();
    return block < total && count <= total - block;
}

}  // namespace

void supervisor_flash_lock() { lock(); }

void supervisor_flash_unlock() { unlock(); }

// Does nothing once a region is set. The areas are walked before any device is tried, because
// try_device needs the finished `covered` marks. When a later step fails, filesystem_area goes
// back to null and reads and writes report an error.
void supervisor_flash_init() {
    if (filesystem_area != nullptr) {
        return;
    }
    walk_state_t state = {};
    flash_area_foreach(log_area, &state);
    for (size_t i = 0; i < FLASH_COUNT; i++) {
        if (try_device(flashes[i], state.covered[i])) {
            break;
        }
    }
    if (filesystem_area == nullptr) {
        printk("no flash found for filesystem\n");
        return;
    }
    const struct device *dev = filesystem_area->fa_dev;
    _erase_value = flash_get_parameters(dev)->erase_value;
    struct flash_pages_info first;
    struct flash_pages_info last;
    if (flash_get_page_info_by_offs(dev, filesystem_area->fa_off, &first) != 0 ||
        flash_get_page_info_by_offs(dev, filesystem_area->fa_off + off_t(filesystem_area->fa_size - BLOCK), &last) != 0) {
        filesystem_area = nullptr;
        return;
    }
    _page_size = first.size < BLOCK ? BLOCK : first.size;
    _blocks_per_page = _page_size / BLOCK;
    // Gives the start of a page by clearing low bits, which needs a page size that is a power of
    // two: 4096 gives 0xFFFFF000.
    _page_mask = uint32_t(-int32_t(_page_size));
    printk("  erase page size %d\n", (int)_page_size);
    printk("  blocks per page %d\n", (int)_blocks_per_page);
    _row_flags = static_cast<uint8_t *>(port_malloc(_blocks_per_page, false));
    if (_row_flags == nullptr) {
        printk("Unable to allocate row flags (%d bytes)\n", (int)_blocks_per_page);
        filesystem_area = nullptr;
        return;
    }
    clear_rows();
    // For a region of 0x10000 bytes with 4096-byte pages the scratch page is at 0xF000, which
    // leaves 120 blocks for the volume.
    _scratch_page_address = uint32_t(last.start_offset - filesystem_area->fa_off);
    _current_page_address = NO_PAGE;
}

uint32_t supervisor_flash_get_block_size() { return BLOCK; }

uint32_t supervisor_flash_get_block_count() { return block_count(); }

// Returns the newest data, including changes not yet written back. The lock is held over the whole
// request, so no write or flush comes between its blocks. A count of 0 succeeds for any block
// number.
uint32_t supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t count) {
    if (filesystem_area == nullptr) {
        return 1;
    }
    lock();
    if (count > 0 && !range_ok(block, count)) {
        unlock();
        printk("error reading block %04d\n", (int)block);
        return 1;
    }
    for (uint32_t n = 0; n < count; n++, dest += BLOCK) {
        uint32_t b = block + n;
        uint32_t offset = b * BLOCK;
        uint32_t pos = b % uint32_t(_blocks_per_page);
        int rc;
        // With eight blocks per page, block 19 has offset 0x2600, page 0x2000 and row 3. It comes
        // from the cache or scratch page only if 0x2000 is current and row 3 is valid; a row not
        // brought in yet is read from its own place in flash.
        if ((offset & _page_mask) == _current_page_address && (_row_flags[pos] & ROW_VALID) &&
            int(pos) != _spoiled_pos) {
            if (flash_cache_table != nullptr) {
                std::memcpy(dest, flash_cache_table[pos], BLOCK);
                rc = 0;
            } else {
                rc = read_flash(_scratch_page_address + pos * BLOCK, dest, BLOCK);
            }
        } else {
            rc = read_flash(offset, dest, BLOCK);
        }
        if (rc != 0) {
            unlock();
            printk("error reading block %04d\n", (int)b);
            return 1;
        }
    }
    unlock();
    return 0;
}

// Each block is either programmed directly, when its place in flash is blank, or put in the
// current page's cache or staging. On an error the blocks before the failing one keep their new
// content; nothing is rolled back.
uint32_t supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t count) {
    if (filesystem_area == nullptr) {
        return 1;
    }
    lock();
    if (count > 0 && !range_ok(block, count)) {
        printk("error writing block %04d\n", (int)block);
        unlock();
        return 1;
    }
    for (uint32_t n = 0; n < count; n++, src += BLOCK) {
        uint32_t b = block + n;
        uint32_t offset = b * BLOCK;
        uint32_t page = offset & _page_mask;
        uint32_t pos = b % uint32_t(_blocks_per_page);
        bool fresh = page != _current_page_address;
        if (!fresh && flash_cache_table == nullptr && (_row_flags[pos] & ROW_VALID)) {
            // A staged block cannot be programmed again: finish this staging cycle first.
            if (!flush_keep_cache(true)) {
                printk("error writing block %04d\n", (int)b);
                unlock();
                return 1;
            }
            // In scratch mode a successful flush leaves no current page, so this block has to open
            // a page again.
            fresh = true;
        }
        if (fresh) {
            // A blank block can be programmed without an erase, so it goes straight to flash and
            // the current page keeps its changes. Filling an erased page that is not current, say
            // blocks 16 to 23, takes eight direct writes and no write-back.
            if (page != _current_page_address && block_is_blank(offset)) {
                if (write_flash(offset, src, BLOCK) != 0) {
                    printk("error writing block %04d\n", (int)b);
                    unlock();
                    return 1;
                }
                continue;
            }
            // The page held so far goes back to flash first; if it cannot, it stays current
            // and this write fails.
            if ((_current_page_address != NO_PAGE && !flush_keep_cache(true)) || !start_page(page)) {
                printk("error writing block %04d\n", (int)b);
                unlock();
                return 1;
            }
        }
        if (flash_cache_table != nullptr) {
            // Only RAM changes here. Flash gets the block when another page is needed or someone
            // flushes.
            std::memcpy(flash_cache_table[pos], src, BLOCK);
        } else if (write_flash(_scratch_page_address + pos * BLOCK, src, BLOCK) != 0) {
            // The scratch block may be half programmed: this cycle keeps the page's own block
            // there, and the next write of it starts a new cycle.
            _spoiled_pos = int(pos);
            _row_flags[pos] = ROW_VALID;
            printk("error writing block %04d\n", (int)b);
            unlock();
            return 1;
        }
        // Assigned, not added, so that ROW_ERASED is dropped: a row once read as blank now has
        // data and must be programmed at the next write-back.
        _row_flags[pos] = ROW_VALID | ROW_DIRTY;
    }
    unlock();
    return 0;
}

// host_console_power_off calls this before the process ends, so that changes held only in RAM
// reach flash.
bool port_internal_flash_flush() { return flush_keep_cache(true); }

bool supervisor_flash_release_cache() { return flush_keep_cache(false); }

bool supervisor_flash_cache_allocated() { return flash_cache_table != nullptr; }

// Frees the cache without writing it back, so pending changes are dropped. With filesystem_area
// null, reads and writes fail until supervisor_flash_init finds a region again.
void supervisor_flash_forget() {
    lock();
    free_cache();
    if (_row_flags != nullptr) {
        port_free(_row_flags);
        _row_flags = nullptr;
    }
    _current_page_address = NO_PAGE;
    filesystem_area = nullptr;
    unlock();
}

// Acts on the next allocation only; a cache that already exists stays in use until it is released.
void supervisor_flash_refuse_cache(bool refuse) { refuse_cache = refuse; }

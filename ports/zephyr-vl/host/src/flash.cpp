// Simulated NOR flash: erase sets pages to 0xFF, programming can only clear bits, with counters and faults.
// Contents live in memory or in an mmap-ed image file, so a reset (process re-exec) keeps the drive.
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <host/flash_sim.h>
#include <zephyr/drivers/flash.h>
#include <zephyr/sys/printk.h>

#include "drivers_internal.h"

namespace host {
// Simulates two flash chips behind the driver calls, with test functions to inspect them and make
// them fail. Reads, writes and erases share one path: begin checks the request, takes the device's
// lock and makes sure the contents exist, then fault_for decides whether an injected error
// replaces the operation. Only after that are contents and counters touched, and the caller
// releases the lock. The index in the device's configuration selects the same entry in k_geometry
// and g_flash, so these tables must keep the same order.
const FlashConfig flash_configs[2] = {{0}, {1}};
const FlashApi flash_api = {1};
} // namespace host

namespace {

constexpr int k_max_faults = 8;

// One injected error, which applies when an operation of this kind covers the address.
struct Fault {
    bool armed;
    host_flash_op op;
    off_t address;
    int error;
    // A positive number is the hits left before the fault disarms itself; a negative one keeps it
    // armed until it is cleared.
    int times;
};

struct Geometry {
    const char *name;
    size_t size;
    size_t page_size;
    size_t write_block;
};

// By these sizes flash0 has 256 pages of 8 KiB and w25q64 has 2048 pages of 4 KiB.
constexpr Geometry k_geometry[2] = {
    {"flash0", 2 * 1024 * 1024, 8 * 1024, 16},
    {"w25q64", 8 * 1024 * 1024, 4 * 1024, 1},
};
static_assert(k_geometry[1].size % k_geometry[1].page_size == 0);
// Sized for the chip with the most pages, 2048; a larger or finer-paged chip would need this
// raised.
constexpr size_t k_max_pages = 8 * 1024 * 1024 / (4 * 1024);

struct Flash {
    pthread_mutex_t lock;
    uint8_t *mem;
    // Tells whether mem came from mmap or malloc, and so how it must be released.
    bool mapped;
    flash_parameters params;
    host_flash_counters counters;
    Fault faults[k_max_faults];
    uint32_t page_erases[k_max_pages];
};

// The first number in params repeats write_block from k_geometry, so the two must be changed
// together.
Flash g_flash[2] = {{PTHREAD_MUTEX_INITIALIZER, nullptr, false, {16, 0xFF}, {}, {}, {}},
                    {PTHREAD_MUTEX_INITIALIZER, nullptr, false, {1, 0xFF}, {}, {}, {}}};

// The table address proves that the device is a flash device before its configuration is cast.
// Null and other kinds give -1.
int index_of(const struct device *dev) {
    if (dev == nullptr || dev->api != &host::flash_api) {
        return -1;
    }
    return static_cast<const host::FlashConfig *>(dev->config)->index;
}

// Caller holds the device lock. The old contents are replaced only once the new mapping exists, so
// a failure leaves the device as it was.
int map_file(Flash &f, const Geometry &g, const char *path) {
    int fd = open(path, O_RDWR | O_CREAT, 0644);
    if (fd < 0) {
        return -EIO;
    }
    struct stat st;
    // A file shorter than the chip must be extended, since touching mapped pages beyond the end of
    // a file raises SIGBUS. A longer file is kept, and only its first part is mapped.
    bool fresh = fstat(fd, &st) != 0 || size_t(st.st_size) < g.size;
    if (fresh && ftruncate(fd, off_t(g.size)) != 0) {
        close(fd);
        return -EIO;
    }
    void *mem = mmap(nullptr, g.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The mapping stays valid after the descriptor is closed.
    close(fd);
    if (mem == MAP_FAILED) {
        return -EIO;
    }
    uint8_t *bytes = static_cast<uint8_t *>(mem);
    if (fresh) {
        // A new image is a blank chip; extend only the part that ftruncate filled with zeros.
        size_t old = size_t(st.st_size) < g.size ? size_t(st.st_size) : 0;
        // A 1 MiB file given to the 8 MiB chip keeps its first 1 MiB, and the other 7 MiB become
        // 0xFF.
        memset(bytes + old, 0xFF, g.size - old);
    }
    if (f.mem != nullptr) {
        if (f.mapped) {
            munmap(f.mem, g.size);
        } else {
            free(f.mem);
        }
    }
    f.mem = bytes;
    f.mapped = true;
    return 0;
}

// Caller holds the device lock. Contents appear on first use; the NOR device may come from an image file.
uint8_t *contents(int i) {
    Flash &f = g_flash[i];
    if (f.mem == nullptr) {
        const char *image = getenv("VELMORA_FLASH_IMAGE");
        // Only device 1 reads the environment variable. If the image cannot be mapped, the chip
        // falls back to blank memory.
        if (i == 1 && image != nullptr && image[0] != '\0' && map_file(f, k_geometry[i], image) == 0) {
            printk("flash %s: image %s\n", k_geometry[i].name, image);
        } else {
            f.mem = static_cast<uint8_t *>(malloc(k_geometry[i].size));
            if (f.mem != nullptr) {
                memset(f.mem, 0xFF, k_geometry[i].size);
            }
        }
    }
    return f.mem;
}

// Caller holds the device lock. An armed fault whose address lies in [offset, offset + len) fires.
int fault_for(Flash &f, host_flash_op op, off_t offset, size_t len) {
    for (Fault &fault : f.faults) {
        // A write of 256 bytes at 0x1000 hits a fault at 0x10FF but not one at 0x1100. An empty
        // range hits nothing.
        if (!fault.armed || fault.op != op || fault.address < offset || size_t(fault.address - offset) >= len) {
            continue;
        }
        // With times at 2, the first hit leaves 1 and the second reaches 0 and disarms the fault,
        // though it still returns the error.
        if (fault.times > 0 && --fault.times == 0) {
            fault.armed = false;
        }
        return fault.error;
    }
    return 0;
}

// Common checks, then takes the lock. On success the caller owns the lock and gets the device index.
int begin(const struct device *dev, off_t offset, size_t len, size_t align, int *index) {
    int i = index_of(dev);
    if (i < 0) {
        return -EINVAL;
    }
    if (!device_is_ready(dev)) {
        return -ENODEV;
    }
    const Geometry &g = k_geometry[i];
    // Comparing the length with the space left avoids an overflow in offset + len, and the test
    // before it keeps that subtraction from wrapping. An empty range right at the end is accepted.
    if (offset < 0 || size_t(offset) > g.size || len > g.size - size_t(offset)) {
        return -EINVAL;
    }
    // On flash0 a write of 24 bytes at offset 16 is refused, because 24 is not a multiple of 16.
    if (align > 1 && (size_t(offset) % align != 0 || len % align != 0)) {
        return -EINVAL;
    }
    pthread_mutex_lock(&g_flash[i].lock);
    // Contents are created under the lock, so two first users cannot both allocate them. A failure
    // unlocks here because the caller unlocks only after success.
    if (contents(i) == nullptr) {
        pthread_mutex_unlock(&g_flash[i].lock);
        return -EIO;
    }
    *index = i;
    return 0;
}

} // namespace

extern "C" int flash_read(const struct device *dev, off_t offset, void *data, size_t len) {
    int i;
    int rc = begin(dev, offset, len, 1, &i);
    if (rc != 0) {
        return rc;
    }
    Flash &f = g_flash[i];
    // An injected error leaves the caller's buffer and the counters untouched.
    rc = fault_for(f, HOST_FLASH_OP_READ, offset, len);
    if (rc == 0) {
        memcpy(data, f.mem + offset, len);
        f.counters.reads++;
        f.counters.bytes_read += len;
    }
    pthread_mutex_unlock(&f.lock);
    return rc;
}

extern "C" int flash_write(const struct device *dev, off_t offset, const void *data, size_t len) {
    int i;
    // The alignment is needed before begin has checked the device, so an unknown device passes 1
    // and is then refused by begin.
    int rc = begin(dev, offset, len, index_of(dev) >= 0 ? k_geometry[index_of(dev)].write_block : 1, &i);
    if (rc != 0) {
        return rc;
    }
    Flash &f = g_flash[i];
    rc = fault_for(f, HOST_FLASH_OP_PROGRAM, offset, len);
    if (rc == 0) {
        const uint8_t *src = static_cast<const uint8_t *>(data);
        uint8_t *dst = f.mem + offset;
        uint32_t conflicts = 0;
        off_t first_conflict = 0;
        for (size_t n = 0; n < len; n++) {
            // Writing 0x3C over 0xF0 stores 0x30. That differs from the requested byte, so it
            // counts as a conflict.
            uint8_t merged = uint8_t(dst[n] & src[n]);
            if (merged != src[n]) {
                if (conflicts++ == 0) {
                    first_conflict = offset + off_t(n);
                }
            }
            dst[n] = merged; // a NOR cell can only go from 1 to 0
        }
        f.counters.programs++;
        f.counters.bytes_programmed += len;
        f.counters.program_conflicts += conflicts;
        // Conflicts are logged and counted, but the call still returns 0, so a test has to look at
        // program_conflicts to notice them.
        if (conflicts != 0) {
            printk("flash %s: %u bytes programmed over unerased content, first at 0x%lx\n", k_geometry[i].name,
                   unsigned(conflicts), long(first_conflict));
        }
    }
    pthread_mutex_unlock(&f.lock);
    return rc;
}

extern "C" int flash_erase(const struct device *dev, off_t offset, size_t size) {
    int i = index_of(dev);
    // The fallback of 1 only serves to reach begin, which refuses the unknown device.
    size_t page = i >= 0 ? k_geometry[i].page_size : 1;
    int rc = begin(dev, offset, size, page, &i);
    if (rc != 0) {
        return rc;
    }
    Flash &f = g_flash[i];
    rc = fault_for(f, HOST_FLASH_OP_ERASE, offset, size);
    if (rc == 0) {
        memset(f.mem + offset, f.params.erase_value, size);
        // Counts pages rather than calls: erasing 0x4000 bytes at 0x4000 on flash0 covers pages 2
        // and 3 and adds two erases.
        for (size_t p = size_t(offset) / page; p < (size_t(offset) + size) / page; p++) {
            f.counters.erases++;
            if (p < k_max_pages) {
                f.page_erases[p]++;
            }
        }
    }
    pthread_mutex_unlock(&f.lock);
    return rc;
}

extern "C" const struct flash_parameters *flash_get_parameters(const struct device *dev) {
    int i = index_of(dev);
    // Points into static storage, so the result stays valid for the life of the program.
    return i < 0 ? nullptr : &g_flash[i].params;
}

extern "C" size_t flash_get_write_block_size(const struct device *dev) {
    int i = index_of(dev);
    return i < 0 ? 0 : k_geometry[i].write_block;
}

extern "C" size_t flash_get_page_count(const struct device *dev) {
    int i = index_of(dev);
    return i < 0 ? 0 : k_geometry[i].size / k_geometry[i].page_size;
}

extern "C" int flash_get_page_info_by_idx(const struct device *dev, uint32_t page_index, struct flash_pages_info *info) {
    int i = index_of(dev);
    if (i < 0 || page_index >= k_geometry[i].size / k_geometry[i].page_size) {
        return -EINVAL;
    }
    info->index = page_index;
    info->size = k_geometry[i].page_size;
    // Pages are all the same size, so page 3 of flash0 starts at 24576.
    info->start_offset = off_t(page_index * k_geometry[i].page_size);
    return 0;
}

extern "C" int flash_get_page_info_by_offs(const struct device *dev, off_t offset, struct flash_pages_info *info) {
    int i = index_of(dev);
    if (i < 0 || offset < 0 || size_t(offset) >= k_geometry[i].size) {
        return -EINVAL;
    }
    // Division rounds down to the page holding the offset: 9029 on flash0 gives page 1, which
    // starts at 8192.
    return flash_get_page_info_by_idx(dev, uint32_t(size_t(offset) / k_geometry[i].page_size), info);
}

extern "C" int flash_get_size(const struct device *dev, uint64_t *size) {
    int i = index_of(dev);
    if (i < 0) {
        return -EINVAL;
    }
    *size = k_geometry[i].size;
    return 0;
}

/* Test controls */

extern "C" int host_flash_attach_file(const struct device *dev, const char *path) {
    int i = index_of(dev);
    if (i < 0) {
        return -EINVAL;
    }
    pthread_mutex_lock(&g_flash[i].lock);
    // Works for either chip and discards whatever it held before, which also invalidates pointers
    // obtained from host_flash_contents.
    int rc = map_file(g_flash[i], k_geometry[i], path);
    pthread_mutex_unlock(&g_flash[i].lock);
    return rc;
}

// The lock covers only the lookup. The caller then uses the memory without it, bypassing faults,
// counters and the rule that bits only clear.
extern "C" uint8_t *host_flash_contents(const struct device *dev) {
    int i = index_of(dev);
    if (i < 0) {
        return nullptr;
    }
    pthread_mutex_lock(&g_flash[i].lock);
    uint8_t *mem = contents(i);
    pthread_mutex_unlock(&g_flash[i].lock);
    return mem;
}

extern "C" size_t host_flash_size(const struct device *dev) {
    int i = index_of(dev);
    return i < 0 ? 0 : k_geometry[i].size;
}

// Returns the chip to blank with no faults or counts. If an image file is attached, the mapping is
// shared, so the file is erased too.
extern "C" void host_flash_reset(const struct device *dev) {
    int i = index_of(dev);
    if (i < 0) {
        return;
    }
    Flash &f = g_flash[i];
    pthread_mutex_lock(&f.lock);
    if (uint8_t *mem = contents(i)) {
        memset(mem, f.params.erase_value, k_geometry[i].size);
    }
    f.counters = host_flash_counters{};
    memset(f.faults, 0, sizeof f.faults);
    memset(f.page_erases, 0, sizeof f.page_erases);
    pthread_mutex_unlock(&f.lock);
}

extern "C" struct host_flash_counters host_flash_get_counters(const struct device *dev) {
    int i = index_of(dev);
    if (i < 0) {
        return host_flash_counters{};
    }
    pthread_mutex_lock(&g_flash[i].lock);
    // Copied under the lock, so the values all belong to the same moment.
    host_flash_counters c = g_flash[i].counters;
    pthread_mutex_unlock(&g_flash[i].lock);
    return c;
}

// Leaves contents and armed faults alone, so a test can count from a known point halfway through.
extern "C" void host_flash_clear_counters(const struct device *dev) {
    int i = index_of(dev);
    if (i < 0) {
        return;
    }
    pthread_mutex_lock(&g_flash[i].lock);
    g_flash[i].counters = host_flash_counters{};
    memset(g_flash[i].page_erases, 0, sizeof g_flash[i].page_erases);
    pthread_mutex_unlock(&g_flash[i].lock);
}

extern "C" uint32_t host_flash_page_erase_count(const struct device *dev, uint32_t page) {
    int i = index_of(dev);
    // The bound is the table's size, not the chip's, so page 300 of flash0 is accepted and reads
    // as 0.
    if (i < 0 || page >= k_max_pages) {
        return 0;
    }
    pthread_mutex_lock(&g_flash[i].lock);
    uint32_t n = g_flash[i].page_erases[page];
    pthread_mutex_unlock(&g_flash[i].lock);
    return n;
}

// The error is later returned exactly as given, so it should be negative like the driver's own
// errors. A times of 0 arms nothing.
extern "C" void host_flash_inject_fault(const struct device *dev, enum host_flash_op op, off_t address, int error,
                                        int times) {
    int i = index_of(dev);
    if (i < 0 || times == 0) {
        return;
    }
    pthread_mutex_lock(&g_flash[i].lock);
    // Takes the first free slot, and fault_for searches in the same order. With all eight armed,
    // the request is dropped.
    for (Fault &fault : g_flash[i].faults) {
        if (!fault.armed) {
            fault = Fault{true, op, address, error, times};
            break;
        }
    }
    pthread_mutex_unlock(&g_flash[i].lock);
}

extern "C" void host_flash_clear_faults(const struct device *dev) {
    int i = index_of(dev);
    if (i < 0) {
        return;
    }
    pthread_mutex_lock(&g_flash[i].lock);
    // Zeroed slots are unarmed, so the next operation runs normally.
    memset(g_flash[i].faults, 0, sizeof g_flash[i].faults);
    pthread_mutex_unlock(&g_flash[i].lock);
}

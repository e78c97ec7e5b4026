// Port services of the emulated board: the port heap over the RAM after static data and stack, the
// console through semihosting, the random source, and the few hooks the interpreter expects.
#include <cstring>

#include <zephyr/random/random.h>

#include "semihost.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/serial.h"
#include "supervisor/tlsf.h"

extern "C" char _heap_start[], _heap_end[], _sramx_start[], _sramx_end[];

namespace {

tlsf_t heap = nullptr;
pool_t sramx_pool = nullptr;
size_t heap_used = 0;
int console_out = -1;
int console_in = -1;
uint32_t rand_state = 0;

void note_largest(void *ptr, size_t size, int used, void *user) {
    (void)ptr;
    size_t *largest = static_cast<size_t *>(user);
    if (!used && size > *largest) {
        *largest = size;
    }
}

}  // namespace

void port_heap_init() {
    // The pools the board's port heap has: main SRAM after the image, and SRAMX.
    size_t bytes = (size_t)(_heap_end - _heap_start);
    heap = tlsf_create_with_pool(_heap_start, bytes, bytes);
    sramx_pool = tlsf_add_pool(heap, _sramx_start + 4, (size_t)(_sramx_end - _sramx_start) - 4);
    heap_used = 0;
}

void *port_malloc(size_t size, bool dma_capable) {
    (void)dma_capable;
    void *p = tlsf_malloc(heap, size);
    if (p != nullptr) {
        heap_used += tlsf_block_size(p);
    }
    return p;
}

void port_free(void *ptr) {
    if (ptr == nullptr) {
        return;
    }
    heap_used -= tlsf_block_size(ptr);
    tlsf_free(heap, ptr);
}

void *port_realloc(void *ptr, size_t size, bool dma_capable) {
    (void)dma_capable;
    size_t before = ptr != nullptr ? tlsf_block_size(ptr) : 0;
    void *p = tlsf_realloc(heap, ptr, size);
    if (p != nullptr || size == 0) {
        heap_used -= before;
        heap_used += p != nullptr ? tlsf_block_size(p) : 0;
    }
    return p;
}

size_t port_heap_get_largest_free_size() {
    size_t largest = 0;
    tlsf_walk_pool(tlsf_get_pool(heap), note_largest, &largest);
    if (sramx_pool != nullptr) {
        tlsf_walk_pool(sramx_pool, note_largest, &largest);
    }
    return tlsf_fit_size(heap, largest);
}

size_t port_heap_get_used() { return heap_used; }

bool port_heap_owns(const void *ptr) {
    const char *p = static_cast<const char *>(ptr);
    return (p >= _heap_start && p < _heap_end) || (p >= _sramx_start && p < _sramx_end);
}

int port_heap_check() { return tlsf_check(heap); }

// ---- Console: the emulator's standard streams ------------------------------------------------

void port_serial_write_substring(const char *text, uint32_t length) {
    if (console_out < 0) {
        console_out = semihost_open(":tt", 4);
    }
    semihost_write(console_out, text, length);
}

uint32_t port_serial_bytes_available() { return 0; }

char port_serial_read() {
    if (console_in < 0) {
        console_in = semihost_open(":tt", 0);
    }
    char c = 0;
    return semihost_read(console_in, &c, 1) == 0 ? c : '\x04';
}

bool port_serial_connected() { return true; }

// ---- Random numbers ---------------------------------------------------------------------------
// The emulated machine has no generator of its own: a xorshift source seeded from the host clock.

uint32_t sys_rand32_get(void) {
    if (rand_state == 0) {
        rand_state = semihost_clock_ms() * 2654435761u | 1u;
    }
    rand_state ^= rand_state << 13;
    rand_state ^= rand_state >> 17;
    rand_state ^= rand_state << 5;
    return rand_state;
}

void sys_rand_get(void *dst, size_t len) {
    uint8_t *d = static_cast<uint8_t *>(dst);
    while (len > 0) {
        uint32_t r = sys_rand32_get();
        size_t n = len < 4 ? len : 4;
        std::memcpy(d, &r, n);
        d += n;
        len -= n;
    }
}

int sys_csrand_get(void *dst, size_t len) {
    sys_rand_get(dst, len);
    return 0;
}

// ---- Hooks of the interpreter -----------------------------------------------------------------

// The emulated board has no USB, display or file-system housekeeping to run between bytecodes.
void background_callback_run_all() {}

// The machine stack is checked by the interpreter's own depth limit.
bool stack_ok() { return true; }

// ---- The C library's system calls ---------------------------------------------------------------
// Nothing in the firmware allocates from the C library's heap or sends signals.

extern "C" {
void *_sbrk(int incr) {
    (void)incr;
    return reinterpret_cast<void *>(-1);
}
int _kill(int pid, int sig) {
    (void)pid;
    (void)sig;
    return -1;
}
int _getpid(void) { return 1; }
[[noreturn]] void _exit(int status) { semihost_exit(status); }
}

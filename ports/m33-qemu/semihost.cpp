// Arm semihosting: the emulator traps the breakpoint 0xAB and performs the operation in r0 with the
// parameter block in r1 on the host.
#include "semihost.h"

#include <cstring>

namespace {

// These values go into r0 as the operation code. The wrappers below put their arguments, in order,
// into a block of 32-bit words for call().
enum : uint32_t {
    SYS_OPEN = 0x01,
    SYS_CLOSE = 0x02,
    SYS_WRITE = 0x05,
    SYS_READ = 0x06,
    SYS_SEEK = 0x0A,
    SYS_FLEN = 0x0C,
    SYS_CLOCK = 0x10,
    SYS_GET_CMDLINE = 0x15,
    SYS_EXIT = 0x18,
    SYS_EXIT_EXTENDED = 0x20,
};

// The register variables pin the operands to r0 and r1, and r0 also brings back the result. The
// "memory" clobber is needed because the host reads the block and fills buffers that the compiler
// sees only as addresses.
uint32_t call(uint32_t op, const void *params) {
    register uint32_t r0 __asm__("r0") = op;
    register const void *r1 __asm__("r1") = params;
    __asm__ volatile("bkpt 0xab" : "+r"(r0) : "r"(r1) : "memory");
    return r0;
}

}  // namespace

// The length passed leaves out the terminating zero.
int semihost_open(const char *path, int mode) {
    uint32_t p[3] = {(uint32_t)path, (uint32_t)mode, (uint32_t)std::strlen(path)};
    return (int)call(SYS_OPEN, p);
}

int semihost_close(int handle) {
    uint32_t p[1] = {(uint32_t)handle};
    return (int)call(SYS_CLOSE, p);
}

size_t semihost_write(int handle, const void *data, size_t len) {
    uint32_t p[3] = {(uint32_t)handle, (uint32_t)data, (uint32_t)len};
    return call(SYS_WRITE, p);
}

size_t semihost_read(int handle, void *data, size_t len) {
    uint32_t p[3] = {(uint32_t)handle, (uint32_t)data, (uint32_t)len};
    return call(SYS_READ, p);
}

int semihost_seek(int handle, uint32_t pos) {
    uint32_t p[2] = {(uint32_t)handle, pos};
    return (int)call(SYS_SEEK, p);
}

long semihost_flen(int handle) {
    uint32_t p[1] = {(uint32_t)handle};
    return (long)call(SYS_FLEN, p);
}

bool semihost_cmdline(char *buf, size_t size) {
    uint32_t p[2] = {(uint32_t)buf, (uint32_t)size};
    return call(SYS_GET_CMDLINE, p) == 0;
}

// The host counts hundredths of a second, so 123 becomes 1230 and the result moves in steps of 10.
uint32_t semihost_clock_ms() {
    return call(SYS_CLOCK, nullptr) * 10;
}

void semihost_exit(int status) {
    // ADP_Stopped_ApplicationExit with the status as subcode.
    uint32_t p[2] = {0x20026, (uint32_t)status};
    call(SYS_EXIT_EXTENDED, p);
    // Reached only if the extended call returns; this operation takes the reason code itself in
    // r1, so the status is not carried.
    call(SYS_EXIT, (const void *)0x20026);
    for (;;) {
    }
}

// Block copies for the statically linked simulator.
//
// The 32-bit C library's static archive leaves memcpy and memmove on their plain `rep movs`
// forms (only the shared library picks a processor-specific version at load time), and those
// cost dozens of cycles even for the short copies that string and list code makes all the time.
// Both names are routed to the library's SSE2 copy, which handles overlapping ranges, so one
// routine serves both. Only the static firmware link includes this file.
#include <cstddef>

extern "C" void *__memmove_sse2_unaligned(void *dest, const void *src, size_t n);

extern "C" void *memcpy(void *dest, const void *src, size_t n) {
    return __memmove_sse2_unaligned(dest, src, n);
}

extern "C" void *memmove(void *dest, const void *src, size_t n) {
    return __memmove_sse2_unaligned(dest, src, n);
}

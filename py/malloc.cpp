// Allocation wrappers over the garbage-collected heap: the m_malloc family and the MemoryError
// that the raising variants report when the heap cannot satisfy a request.

#include "py/malloc.h"

#include "py/gc.h"
#include "py/gc_fast.h"
#include "py/message.h"
#include "py/objexcept.h"

namespace {

inline unsigned heap_flags(unsigned flags) {
    return ((flags & KO_MALLOC_WITH_FINALISER) ? GC_ALLOC_FLAG_HAS_FINALISER : 0) |
           ((flags & KO_MALLOC_COLLECT) ? 0 : GC_ALLOC_FLAG_DO_NOT_COLLECT);
}

// Everything the one-block path did not serve.
__attribute__((noinline)) void *alloc_general(size_t num_bytes, unsigned flags) {
    void *p = gc_alloc_general(num_bytes, heap_flags(flags));
    if (p == nullptr && num_bytes != 0 && (flags & KO_MALLOC_RAISE_ERROR)) {
        m_malloc_fail(num_bytes);
    }
    return p;
}

// The wrappers with their flags fixed: the one-block path inline, the rest out of line.
template <unsigned FLAGS>
__attribute__((always_inline)) inline void *alloc(size_t num_bytes) {
    if (void *p = ko_gc::alloc_one_block(num_bytes, heap_flags(FLAGS))) {
        return p;
    }
    return alloc_general(num_bytes, FLAGS);
}

}  // namespace

void *m_malloc_helper(size_t num_bytes, unsigned flags) {
    // Objects (scanned, raising) are nearly every request made through here.
    if (flags == (KO_MALLOC_RAISE_ERROR | KO_MALLOC_COLLECT)) {
        return alloc<KO_MALLOC_RAISE_ERROR | KO_MALLOC_COLLECT>(num_bytes);
    }
    if (void *p = ko_gc::alloc_one_block(num_bytes, heap_flags(flags))) {
        return p;
    }
    return alloc_general(num_bytes, flags);
}

void *m_malloc(size_t num_bytes) { return alloc<KO_MALLOC_RAISE_ERROR | KO_MALLOC_COLLECT>(num_bytes); }

// Every allocation is zeroed already.
void *m_malloc0(size_t num_bytes) { return m_malloc(num_bytes); }

void *m_malloc_maybe(size_t num_bytes) { return alloc<KO_MALLOC_COLLECT>(num_bytes); }

void *m_malloc_without_collect(size_t num_bytes) { return alloc<KO_MALLOC_RAISE_ERROR>(num_bytes); }

void *m_malloc_maybe_without_collect(size_t num_bytes) { return alloc<0>(num_bytes); }

void *m_malloc_with_finaliser(size_t num_bytes) {
    return m_malloc_helper(num_bytes,
                           KO_MALLOC_RAISE_ERROR | KO_MALLOC_COLLECT | KO_MALLOC_WITH_FINALISER);
}

void *m_realloc(void *ptr, size_t num_bytes) {
    void *p = gc_realloc(ptr, num_bytes, true);
    if (p == nullptr && num_bytes != 0) {
        m_malloc_fail(num_bytes);
    }
    return p;
}

// Null can mean failure or a size of 0; the caller tells them apart by num_bytes.
void *m_realloc_maybe(void *ptr, size_t num_bytes, bool allow_move) {
    return gc_realloc(ptr, num_bytes, allow_move);
}

void m_free(void *ptr) { gc_free(ptr); }

void m_malloc_fail(size_t num_bytes) {
    if (gc_is_locked()) {
        ko_raise_msg(&ko_type_MemoryError, KO_ERROR_TEXT("memory allocation failed, heap is locked"));
    }
    // The cast matches %u; SIZE_MAX, passed on size overflow, prints as 4294967295 with 32-bit
    // unsigned.
    ko_raise_msg_varg(&ko_type_MemoryError,
                      KO_ERROR_TEXT("memory allocation failed, allocating %u bytes"),
                      (unsigned)num_bytes);
}

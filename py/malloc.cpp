// Allocation wrappers over the garbage-collected heap: the m_malloc family and the MemoryError
// that the raising variants report when the heap cannot satisfy a request.

#include "py/malloc.h"

#include "py/gc.h"
#include "py/message.h"
#include "py/objexcept.h"

// Shared path of the m_malloc variants: it turns wrapper flags into collector flags, then decides
// whether a null result raises or goes back to the caller.
void *m_malloc_helper(size_t num_bytes, unsigned flags) {
    unsigned gc_flags = 0;
    if (flags & KO_MALLOC_WITH_FINALISER) {
        gc_flags |= GC_ALLOC_FLAG_HAS_FINALISER;
    }
    // The sense flips here: the wrapper flag asks for scanning, while the collector's flag opts
    // out of it.
    if (!(flags & KO_MALLOC_COLLECT)) {
        gc_flags |= GC_ALLOC_FLAG_DO_NOT_COLLECT;
    }
    void *p = gc_alloc(num_bytes, gc_flags);
    if (p == nullptr && num_bytes != 0 && (flags & KO_MALLOC_RAISE_ERROR)) {
        m_malloc_fail(num_bytes);
    }
    return p;
}

void *m_malloc(size_t num_bytes) {
    return m_malloc_helper(num_bytes, KO_MALLOC_RAISE_ERROR | KO_MALLOC_COLLECT);
}

// Every allocation is zeroed already.
void *m_malloc0(size_t num_bytes) { return m_malloc(num_bytes); }

// Without the raise flag, the caller must test for null itself.
void *m_malloc_maybe(size_t num_bytes) { return m_malloc_helper(num_bytes, KO_MALLOC_COLLECT); }

// The block is not scanned, so it must not hold the only pointer to a heap object.
void *m_malloc_without_collect(size_t num_bytes) {
    return m_malloc_helper(num_bytes, KO_MALLOC_RAISE_ERROR);
}

void *m_malloc_maybe_without_collect(size_t num_bytes) { return m_malloc_helper(num_bytes, 0); }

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

// The Python stack: a bump allocator over the region given at start-up, used for bytecode frames
// and temporary argument arrays; freeing resets the point, releasing everything after it.
#include "py/pystack.h"

#include "py/objexcept.h"
#include "py/qstr.h"
#include "py/state.h"

void ko_pystack_init(void *start, void *end) {
    KO_STATE_THREAD(pystack_start) = (uint8_t *)start;
    KO_STATE_THREAD(pystack_end) = (uint8_t *)end;
    KO_STATE_THREAD(pystack_cur) = (uint8_t *)start;
}

void *ko_pystack_alloc(size_t n_bytes) {
    n_bytes = (n_bytes + 7) & ~(size_t)7;
    uint8_t *cur = KO_STATE_THREAD(pystack_cur);
    if (n_bytes > (size_t)(KO_STATE_THREAD(pystack_end) - cur)) {
        // The message is an interned string so that no heap is needed to report it.
        ko_raise_type_arg(&ko_type_RuntimeError, KO_OBJ_NEW_QSTR(KO_QSTR_pystack_space_exhausted));
    }
    KO_STATE_THREAD(pystack_cur) = cur + n_bytes;
    return cur;
}

void ko_pystack_free(void *ptr) { KO_STATE_THREAD(pystack_cur) = (uint8_t *)ptr; }

void ko_pystack_free_all() { KO_STATE_THREAD(pystack_cur) = KO_STATE_THREAD(pystack_start); }

size_t ko_pystack_usage() {
    return (size_t)(KO_STATE_THREAD(pystack_cur) - KO_STATE_THREAD(pystack_start));
}

size_t ko_pystack_limit() {
    return (size_t)(KO_STATE_THREAD(pystack_end) - KO_STATE_THREAD(pystack_start));
}

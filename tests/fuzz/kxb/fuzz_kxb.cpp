// libFuzzer target for the compiled-module loader: the input is a .kxb file, loaded (with its check
// of every function's code) into a fresh interpreter instance and then disassembled, which walks
// every opcode and operand of every function the check let through. A bad file must end in a raised
// ValueError (or MemoryError for sizes the heap cannot hold); any other raise, or a crash, is a fault.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "py/disasm.h"
#include "py/gc.h"
#include "py/malloc.h"
#include "py/objmodule.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/persistentcode.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "supervisor/port_heap.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define FUZZ_UNPOISON_DEAD_STACK 1
#endif
#endif

namespace {

// A raise leaves the loader's frames by the interpreter's own jump, which the address sanitizer
// does not see: the redzones of those frames stay marked below the landing point until cleared.
__attribute__((noinline)) void unpoison_dead_stack() {
#ifdef FUZZ_UNPOISON_DEAD_STACK
    char here;
    __asan_unpoison_memory_region(&here - 128 * 1024, 128 * 1024);
#endif
}

void discard(void *, const char *, size_t) {}
const ko_print_t null_print = {nullptr, discard};

bool port_ready = false;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!port_ready) {
        port_heap_init();
        port_ready = true;
    }
    static uint8_t heap[256 * 1024];
    static uint8_t pystack[4096];
    ko_stack_ctrl_init();
    ko_stack_set_limit(128 * 1024);
    gc_init(heap, heap + sizeof heap);
    ko_pystack_init(pystack, pystack + sizeof pystack);
    ko_init();
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ko_compiled_module_t cm;
        cm.context = m_new_obj(ko_module_context_t);
        cm.context->base.type = &ko_type_module;
        cm.context->globals = ko_globals_get();
        ko_raw_code_load_mem(data, size, &cm);
        ko_disasm_raw_code(&null_print, cm.rc, cm.context);
        nlr_pop();
    } else {
        unpoison_dead_stack();
        ko_obj_t exc = KO_OBJ_FROM_PTR(nlr.ret_val);
        if (!ko_obj_exception_match(exc, &ko_type_ValueError) &&
            !ko_obj_exception_match(exc, &ko_type_MemoryError)) {
            ko_obj_print_exception(&ko_plat_print, exc);
            std::abort();
        }
    }
    ko_deinit();
    gc_deinit();
    return 0;
}

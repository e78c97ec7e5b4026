// Non-local return: the handler buffers and jump callbacks that carry a raised exception from the
// point of raising to the nearest handler, with the machine-context save/restore per architecture.
#pragma once

#include <cstddef>
#include <cstdint>

// Words of machine context kept per buffer: i386 needs 6 (return address, ebp, esp, ebx, edi, esi);
// Thumb-2 needs 10 (r4-r11, sp, lr), plus s16-s31 when floats are passed in VFP registers, because
// those are callee-saved too and a handler must see the values of its push point.
#if defined(__ARM_PCS_VFP)
#define KO_NLR_NUM_REGS (10 + 16)
#else
#define KO_NLR_NUM_REGS (10)
#endif

struct nlr_jump_callback_node_t;

struct nlr_buf_t {
    nlr_buf_t *prev;     // the previously innermost buffer
    void *ret_val;       // the raised object, set by the jump
    void *regs[KO_NLR_NUM_REGS];
    void *pystack;       // Python-stack allocation point at push time
    // The innermost callback at push time: a jump runs exactly the ones registered later.
    // Comparing stack addresses instead fails for a node and a buffer in the same frame, whose
    // order the compiler chooses.
    nlr_jump_callback_node_t *jump_callback_top;
};
// The register save code addresses the fields by these offsets.
static_assert(offsetof(nlr_buf_t, ret_val) == 4);
static_assert(offsetof(nlr_buf_t, regs) == 8);

typedef void (*nlr_jump_callback_fun_t)(void *ctx);

// Lives in the frame of the function that registered it, usually embedded at the start of a larger
// record carrying the callback's data; fun receives the node's address.
struct nlr_jump_callback_node_t {
    nlr_jump_callback_node_t *prev;
    nlr_jump_callback_fun_t fun;
};

// Returns 0 after saving the context; returns again, nonzero, when a jump targets buf.
// Locals changed after the push and read after a jump must be volatile.
extern "C" __attribute__((returns_twice)) unsigned int nlr_push(nlr_buf_t *buf);
void nlr_pop();
[[noreturn]] void nlr_jump(void *val);
// Called when a jump finds no handler; the supervisor replaces this with its safe-mode reset.
[[noreturn]] void nlr_jump_fail(void *val);

void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun);
void nlr_pop_jump_callback(bool run_callback);
void nlr_call_jump_callbacks(nlr_buf_t *buf);

// The innermost buffer and callback of this thread (fields of the thread state).
nlr_buf_t *nlr_get_top();
nlr_jump_callback_node_t *nlr_get_jump_callback_top();

#define nlr_raise(val) (nlr_jump(KO_OBJ_TO_PTR(val)))

// Non-local return, portable part: linking and unlinking handler buffers and jump callbacks, and
// the jump itself up to the architecture's context restore (nlrx86.cpp, nlrthumb.cpp).
#include "py/nlr.h"

#include "py/state.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KO_NLR_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KO_NLR_ASAN 1
#endif
#if defined(KO_NLR_ASAN)
#include <sanitizer/asan_interface.h>
#endif

// Architecture parts: the push saves the context and tail-calls nlr_push_tail; the restore
// resumes at the push point so that nlr_push returns 1.
extern "C" {
__attribute__((visibility("hidden"))) unsigned int nlr_push_tail(nlr_buf_t *buf);
[[noreturn]] __attribute__((visibility("hidden"))) void nlr_jump_restore(nlr_buf_t *buf);
}

extern "C" unsigned int nlr_push_tail(nlr_buf_t *buf) {
    buf->prev = ko_state_ctx.thread.nlr_top;
    buf->pystack = ko_state_ctx.thread.pystack_cur;
    buf->jump_callback_top = ko_state_ctx.thread.nlr_jump_callback_top;
    ko_state_ctx.thread.nlr_top = buf;
    return 0;
}

void nlr_pop() {
    ko_state_ctx.thread.nlr_top = ko_state_ctx.thread.nlr_top->prev;
}

nlr_buf_t *nlr_get_top() {
    return ko_state_ctx.thread.nlr_top;
}

nlr_jump_callback_node_t *nlr_get_jump_callback_top() {
    return ko_state_ctx.thread.nlr_jump_callback_top;
}

void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun) {
    node->prev = ko_state_ctx.thread.nlr_jump_callback_top;
    node->fun = fun;
    ko_state_ctx.thread.nlr_jump_callback_top = node;
}

void nlr_pop_jump_callback(bool run_callback) {
    nlr_jump_callback_node_t *node = ko_state_ctx.thread.nlr_jump_callback_top;
    ko_state_ctx.thread.nlr_jump_callback_top = node->prev;
    if (run_callback) {
        node->fun(node);
    }
}

// Each node is unlinked before its function runs, so a callback that raises does not see itself
// again; its jump then goes to the same buffer and runs the remaining ones.
void nlr_call_jump_callbacks(nlr_buf_t *buf) {
    for (;;) {
        nlr_jump_callback_node_t *node = ko_state_ctx.thread.nlr_jump_callback_top;
        if (node == nullptr || node == buf->jump_callback_top) {
            return;
        }
        ko_state_ctx.thread.nlr_jump_callback_top = node->prev;
        node->fun(node);
    }
}

void nlr_jump(void *val) {
    nlr_buf_t *top = ko_state_ctx.thread.nlr_top;
    if (top == nullptr) {
        nlr_jump_fail(val);
    }
    top->ret_val = val;
    nlr_call_jump_callbacks(top);
    // Frames and argument arrays of the abandoned calls are released in one step.
    ko_state_ctx.thread.pystack_cur = (uint8_t *)top->pystack;
    ko_state_ctx.thread.nlr_top = top->prev;
#if defined(KO_NLR_ASAN)
    // The frames being skipped still have poisoned locals; the sanitizer must forget them before
    // the stack pointer moves up, or later calls reusing that stack would be reported.
    __asan_handle_no_return();
#endif
    nlr_jump_restore(top);
}

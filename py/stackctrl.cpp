// Machine-stack depth control: records the top of the stack and the allowed depth, and raises
// RuntimeError before recursion can overrun the thread's stack.
#include "py/stackctrl.h"

#include "py/objexcept.h"
#include "py/state.h"

void ko_stack_ctrl_init() {
    volatile int stack_dummy;
    KO_STATE_THREAD(stack_top) = (char *)&stack_dummy;
}

void ko_stack_set_top(void *top) { KO_STATE_THREAD(stack_top) = (char *)top; }

void ko_stack_set_limit(size_t limit) { KO_STATE_THREAD(stack_limit) = limit; }

size_t ko_stack_usage() {
    volatile int stack_dummy;
    return (size_t)(KO_STATE_THREAD(stack_top) - (char *)&stack_dummy);
}

void ko_cstack_check() {
    if (ko_stack_usage() >= KO_STATE_THREAD(stack_limit)) {
        ko_raise_recursion_depth();
    }
}

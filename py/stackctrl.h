// Machine-stack depth control: the recorded stack top and allowed depth, and the check every
// recursive path of the interpreter runs before it goes deeper.
#pragma once

#include <cstddef>

#include "py/state.h"

void ko_stack_ctrl_init();
void ko_stack_set_top(void *top);
// Bytes of machine stack the interpreter may use below the top.
void ko_stack_set_limit(size_t limit);
size_t ko_stack_usage();
// RuntimeError "maximum recursion depth exceeded" when the usage reaches the limit.
void ko_cstack_check();
// Whether the usage has reached the limit, for a recursive path that records its error instead
// of raising at once (the compiler).
inline bool ko_cstack_exhausted() {
    char probe;
    return (size_t)(KO_STATE_THREAD(stack_top) - &probe) >= KO_STATE_THREAD(stack_limit);
}
// The same check with its common case written out, for the paths every Python call and generator
// resume passes; only a usage that looks over the limit goes on to ko_cstack_check.
inline void ko_cstack_check_inline() {
    char probe;
    if ((size_t)(KO_STATE_THREAD(stack_top) - &probe) >= KO_STATE_THREAD(stack_limit)) {
        ko_cstack_check();
    }
}

// The jump-without-handler fallback: a weak definition in a file of its own, so that the
// supervisor's safe-mode version replaces it and test programs still link without one.
#include "py/nlr.h"

__attribute__((weak)) void nlr_jump_fail(void *val) {
    (void)val;
    __builtin_trap();
}

// The one interpreter state record of the Python thread.
// Owns its static definition; the runtime and the heap re-initialise its fields for every run.
#include "py/state.h"

// Interned-string lookups work even before the first qstr_init: the chain starts at the read-only
// pools. Every other field starts as zero.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
ko_state_ctx_t ko_state_ctx = {
    .thread = {},
    .vm = {.last_pool = &ko_qstr_const_pool},
    .mem = {},
};
#pragma GCC diagnostic pop

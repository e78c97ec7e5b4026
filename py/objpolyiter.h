// The polymorphic iterator: a native iterator built in the caller's iteration buffer (or on the
// heap) whose next step is a function pointer stored right after the header.
#pragma once

#include "py/obj.h"

struct ko_obj_polymorph_iter_t {
    ko_obj_base_t base;  // ko_type_polymorph_iter
    ko_iternext_fun_t iternext;
};

// The common shape: an iterated object and an index.
struct ko_obj_polymorph_index_iter_t {
    ko_obj_base_t base;
    ko_iternext_fun_t iternext;
    ko_obj_t obj;
    size_t cur;
};
static_assert(sizeof(ko_obj_polymorph_index_iter_t) <= sizeof(ko_obj_iter_buf_t));

// Builds an index iterator in iter_buf when given, else on the heap.
ko_obj_t ko_obj_new_polymorph_index_iter(ko_iternext_fun_t iternext, ko_obj_t obj, size_t cur,
                                         ko_obj_iter_buf_t *iter_buf);

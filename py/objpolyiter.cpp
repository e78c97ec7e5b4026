// The polymorphic iterator type: it is its own iterator and delegates each step to the function
// stored in the object, so native types iterate without a type of their own.
#include "py/objpolyiter.h"

#include "py/qstr.h"

static ko_obj_t polymorph_it_iternext(ko_obj_t self_in) {
    ko_obj_polymorph_iter_t *self = (ko_obj_polymorph_iter_t *)KO_OBJ_TO_PTR(self_in);
    return self->iternext(self_in);
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_polymorph_iter, KO_QSTR_iterator, KO_TYPE_FLAG_ITER_IS_ITERNEXT,
    iter, (const void *)polymorph_it_iternext);

ko_obj_t ko_obj_new_polymorph_index_iter(ko_iternext_fun_t iternext, ko_obj_t obj, size_t cur,
                                         ko_obj_iter_buf_t *iter_buf) {
    ko_obj_polymorph_index_iter_t *o;
    if (iter_buf != nullptr) {
        o = (ko_obj_polymorph_index_iter_t *)iter_buf;
        o->base.type = &ko_type_polymorph_iter;
    } else {
        o = ko_obj_malloc(ko_obj_polymorph_index_iter_t, &ko_type_polymorph_iter);
    }
    o->iternext = iternext;
    o->obj = obj;
    o->cur = cur;
    return KO_OBJ_FROM_PTR(o);
}

// Closures and cells: a function wrapped with the cells of its free variables, which are passed
// in front of the call's positional arguments; a cell is a one-word box.
#include "py/malloc.h"
#include "py/objfun.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"

// ---- Cells -------------------------------------------------------------------------------------

KO_DEFINE_CONST_OBJ_TYPE_EMPTY(ko_type_cell, KO_QSTRnull, KO_TYPE_FLAG_NONE);

ko_obj_t ko_obj_new_cell(ko_obj_t obj) {
    ko_obj_cell_t *o = ko_obj_malloc(ko_obj_cell_t, &ko_type_cell);
    o->obj = obj;
    return KO_OBJ_FROM_PTR(o);
}

// ---- Closures -------------------------------------------------------------------------------------

// Argument arrays up to this many words live on the machine stack.
constexpr size_t CLOSURE_STACK_ARGS = 5;

static ko_obj_t closure_call(ko_obj_t self_in, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    ko_obj_closure_t *self = (ko_obj_closure_t *)KO_OBJ_TO_PTR(self_in);
    size_t n_closed = self->n_closed;
    size_t n_total = n_closed + n_args + 2 * n_kw;
    if (n_total <= CLOSURE_STACK_ARGS) {
        ko_obj_t args2[CLOSURE_STACK_ARGS];
        memcpy(args2, self->closed, n_closed * sizeof(ko_obj_t));
        memcpy(args2 + n_closed, args, (n_args + 2 * n_kw) * sizeof(ko_obj_t));
        return ko_call_function_n_kw(self->fun, n_closed + n_args, n_kw, args2);
    }
    ko_obj_t *args2 = m_new(ko_obj_t, n_total);
    memcpy(args2, self->closed, n_closed * sizeof(ko_obj_t));
    memcpy(args2 + n_closed, args, (n_args + 2 * n_kw) * sizeof(ko_obj_t));
    ko_obj_t res = ko_call_function_n_kw(self->fun, n_closed + n_args, n_kw, args2);
    m_del(ko_obj_t, args2, n_total);
    return res;
}

static void closure_print(const ko_print_t *print, ko_obj_t o_in, ko_print_kind_t kind) {
    (void)kind;
    ko_obj_closure_t *o = (ko_obj_closure_t *)KO_OBJ_TO_PTR(o_in);
    ko_printf(print, "<closure %q at %p>", ko_obj_fun_get_name(o->fun), o_in);
}

// Loads go to the function; stores and deletes are forwarded there too and have no effect.
static void closure_attr(ko_obj_t self_in, qstr attr, ko_obj_t *dest) {
    if (dest[0] == KO_OBJ_NULL) {
        ko_obj_closure_t *o = (ko_obj_closure_t *)KO_OBJ_TO_PTR(self_in);
        ko_load_method_maybe(o->fun, attr, dest);
    }
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_closure, KO_QSTR_closure, KO_TYPE_FLAG_BINDS_SELF,
                         call, closure_call, print, closure_print, attr, closure_attr);

ko_obj_t ko_obj_new_closure(ko_obj_t fun, size_t n_closed, const ko_obj_t *closed) {
    ko_obj_closure_t *o = (ko_obj_closure_t *)ko_obj_malloc_helper(
        ko_obj_var_size(sizeof(ko_obj_closure_t), sizeof(ko_obj_t), n_closed), &ko_type_closure);
    o->fun = fun;
    o->n_closed = n_closed;
    memcpy(o->closed, closed, n_closed * sizeof(ko_obj_t));
    return KO_OBJ_FROM_PTR(o);
}

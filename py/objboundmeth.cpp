// Bound methods: a method paired with the object it is called on; calling one passes the object
// in front of the arguments through an array on the Python stack.
#include "py/objfun.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"

// Turns a call on a method and object pair into a plain function call with the object as first
// positional argument. The call slot unpacks the pair and hands it to this function, which builds
// the longer argument array, calls, and releases the array afterwards. Hashing and equality go by
// the identity of the two parts, and attribute loads are passed to the wrapped method.
ko_obj_t ko_call_method_self_n_kw(ko_obj_t meth, ko_obj_t self, size_t n_args, size_t n_kw,
                                  const ko_obj_t *args) {
    // A keyword argument takes two words, its name and its value. Two positional and one keyword
    // argument give n_total = 4, so five words are allocated with self.
    size_t n_total = n_args + 2 * n_kw;
    ko_obj_t *args2 = (ko_obj_t *)ko_pystack_alloc((n_total + 1) * sizeof(ko_obj_t));
    args2[0] = self;
    if (n_total != 0) {  // args may be null when there are none, and memcpy forbids that
        memcpy(args2 + 1, args, n_total * sizeof(ko_obj_t));
    }
    // Only the positional count grows by one; the keyword pairs still follow the positionals. The
    // array must stay allocated until the call returns, because the callee reads its arguments
    // from it.
    ko_obj_t res = ko_call_function_n_kw(meth, n_args + 1, n_kw, args2);
    ko_pystack_free(args2);
    return res;
}

static ko_obj_t bound_meth_call(ko_obj_t self_in, size_t n_args, size_t n_kw,
                                const ko_obj_t *args) {
    ko_obj_bound_meth_t *self = (ko_obj_bound_meth_t *)KO_OBJ_TO_PTR(self_in);
    return ko_call_method_self_n_kw(self->meth, self->self, n_args, n_kw, args);
}

static void bound_meth_print(const ko_print_t *print, ko_obj_t o_in, ko_print_kind_t kind) {
    (void)kind;
    ko_obj_bound_meth_t *o = (ko_obj_bound_meth_t *)KO_OBJ_TO_PTR(o_in);
    ko_printf(print, "<bound_method %p ", o_in);
    ko_obj_print_helper(print, o->self, PRINT_REPR);
    ko_print_str(print, ".");
    ko_obj_print_helper(print, o->meth, PRINT_REPR);
    ko_print_str(print, ">");
}

static ko_obj_t bound_meth_unary_op(ko_unary_op_t op, ko_obj_t self_in) {
    ko_obj_bound_meth_t *self = (ko_obj_bound_meth_t *)KO_OBJ_TO_PTR(self_in);
    if (op == KO_UNARY_OP_HASH) {
        // Built from the same two words that equality compares, so equal bound methods hash alike.
        return KO_OBJ_NEW_SMALL_INT(
            (ko_int_t)(ko_obj_word(self->meth) ^ ko_obj_word(self->self)));
    }
    return KO_OBJ_NULL;
}

// Two separately created pairs are equal when both parts are the same objects. Receivers that
// merely compare equal do not count, which keeps this in step with the hash.
static ko_obj_t bound_meth_binary_op(ko_binary_op_t op, ko_obj_t lhs_in, ko_obj_t rhs_in) {
    if (op != KO_BINARY_OP_EQUAL || !ko_obj_is_exact_type(rhs_in, &ko_type_bound_meth)) {
        return KO_OBJ_NULL;
    }
    ko_obj_bound_meth_t *lhs = (ko_obj_bound_meth_t *)KO_OBJ_TO_PTR(lhs_in);
    ko_obj_bound_meth_t *rhs = (ko_obj_bound_meth_t *)KO_OBJ_TO_PTR(rhs_in);
    return ko_obj_new_bool(lhs->self == rhs->self && lhs->meth == rhs->meth);
}

static void bound_meth_attr(ko_obj_t self_in, qstr attr, ko_obj_t *dest) {
    if (dest[0] != KO_OBJ_NULL) {
        return;  // stores fail
    }
    ko_obj_bound_meth_t *o = (ko_obj_bound_meth_t *)KO_OBJ_TO_PTR(self_in);
    // The lookup is made on the wrapped method, not on the receiver.
    ko_load_method_maybe(o->meth, attr, dest);
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_bound_meth, KO_QSTR_bound_method, KO_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE,
                         call, bound_meth_call, print, bound_meth_print, unary_op,
                         bound_meth_unary_op, binary_op, bound_meth_binary_op, attr,
                         bound_meth_attr);

ko_obj_t ko_obj_new_bound_meth(ko_obj_t meth, ko_obj_t self) {
    ko_obj_bound_meth_t *o = ko_obj_malloc(ko_obj_bound_meth_t, &ko_type_bound_meth);
    o->meth = meth;
    o->self = self;
    return KO_OBJ_FROM_PTR(o);
}

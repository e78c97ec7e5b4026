// The generic operations of the object layer (type lookup, printing, truth, equality, length,
// subscription, number conversions, buffers) and the NoneType, bool and singleton types.
#include "py/obj.h"

#include "py/argcheck.h"
#include "py/malloc.h"
#include "py/objexcept.h"
#include "py/objfloat.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objpolyiter.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/state.h"

// Provided by the supervisor: USB, display and audio housekeeping between long operations.
void background_callback_run_all();


// ---- Type lookup ---------------------------------------------------------------------------------

// Interned strings and immediates, by bits 4..3: bit 3 separates strings from immediates,
// bit 4 is the low bit of the immediate number (odd for False and True).
static const ko_obj_type_t *const immediate_types[4] = {
    &ko_type_str, &ko_type_NoneType, &ko_type_str, &ko_type_bool,
};

// Sorts the word by its low bits. Bit 0 set is a small int, and low bits 00 are a pointer. Low
// bits 110 with bits 31..23 clear are an interned string or an immediate. What remains is a float.
// For example 0x0E gives index 1 in the table, NoneType, and 0x1E gives index 3, bool.
const ko_obj_type_t *ko_obj_get_type_of_immediate(ko_const_obj_t o) {
    uintptr_t w = ko_obj_word(o);
    if (w & 1) {
        return &ko_type_int;
    }
    // The zero word passes this test too and would be dereferenced, so o must be a real object.
    // The cast relies on the type pointer being the first field of each heap object.
    if ((w & 3) == 0) {
        return ((const ko_obj_base_t *)o)->type;
    }
    if ((w & 0xFF800007u) == 0x6) {
        return immediate_types[(w >> 3) & 3];
    }
    // Reached by elimination: the low bits are 10, and either bit 2 is clear or one of bits 31..23
    // is set. The tests above must therefore stay in front of this return.
    return &ko_type_float;
}

const char *ko_obj_get_type_str(ko_const_obj_t o) { return qstr_str(ko_obj_get_type_qstr(o)); }

// ---- Allocation ----------------------------------------------------------------------------------

ko_obj_t ko_obj_malloc_helper(size_t num_bytes, const ko_obj_type_t *type) {
    // The result is used without a null check, which relies on the raise flag turning a failed
    // allocation into an exception. num_bytes covers the whole object, header included. Only the
    // type is set here, so the caller fills in the other fields.
    ko_obj_base_t *base = (ko_obj_base_t *)m_malloc_helper(num_bytes, KO_MALLOC_RAISE_ERROR | KO_MALLOC_COLLECT);
    base->type = type;
    return KO_OBJ_FROM_PTR(base);
}

ko_obj_t ko_obj_malloc_with_finaliser_helper(size_t num_bytes, const ko_obj_type_t *type) {
    ko_obj_base_t *base = (ko_obj_base_t *)m_malloc_helper(
        num_bytes, KO_MALLOC_RAISE_ERROR | KO_MALLOC_COLLECT | KO_MALLOC_WITH_FINALISER);
    base->type = type;
    return KO_OBJ_FROM_PTR(base);
}

// Note the order: this function takes the item size before the count, while m_var_bytes takes the
// count first.
size_t ko_obj_var_size(size_t header, size_t item_size, size_t n) {
    return m_var_bytes(header, n, item_size);
}

// ---- Printing ------------------------------------------------------------------------------------

void ko_obj_print_helper(const ko_print_t *print, ko_obj_t o, ko_print_kind_t kind) {
    // Containers print their items by coming back here, so the depth is checked at each level
    // before anything else is done.
    ko_cstack_check();
    // Runs once per printed object, so a long container does not hold up housekeeping until its
    // end. The pending-exception test comes after it, so that an exception set during this call
    // stops the print at once.
    background_callback_run_all();
    // Ctrl-C or a reload: stop printing at once; the exception is raised at the next check.
    if (KO_STATE_THREAD(ko_pending_exception) != KO_OBJ_NULL) {
        return;
    }
    const ko_obj_type_t *type = ko_obj_get_type(o);
    // Types must opt in to JSON through the flag. The check is made per object, so text written
    // before an unsupported item is reached has already gone out when the TypeError is raised.
    if (kind == PRINT_JSON && !(type->flags & KO_TYPE_FLAG_PRINT_JSON)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("can't convert %q to %q"), (qstr)type->name, (qstr)KO_QSTR_json);
    }
    if (KO_OBJ_TYPE_HAS_SLOT(type, print)) {
        KO_OBJ_TYPE_GET_SLOT(type, print)(print, o, kind);
    } else {
        ko_printf(print, "<%q>", (qstr)type->name);
    }
}

void ko_obj_print(ko_obj_t o, ko_print_kind_t kind) { ko_obj_print_helper(&ko_sys_stdout_print, o, kind); }

// ---- Truth, callability, equality ----------------------------------------------------------------

bool ko_obj_is_true(ko_obj_t arg) {
    // The constants and small ints are settled from the word alone. Other objects are asked for
    // their truth first and for their length second.
    if (arg == ko_const_false || arg == ko_const_none) {
        return false;
    }
    if (arg == ko_const_true) {
        return true;
    }
    if (KO_OBJ_IS_SMALL_INT(arg)) {
        return KO_OBJ_SMALL_INT_VALUE(arg) != 0;
    }
    const ko_obj_type_t *type = ko_obj_get_type(arg);
    if (KO_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        ko_obj_t result = KO_OBJ_TYPE_GET_SLOT(type, unary_op)(KO_UNARY_OP_BOOL, arg);
        if (result != KO_OBJ_NULL) {
            // Only the True constant counts. A slot that returned the small int 1 would be taken
            // as false, so it must answer with a bool or with KO_OBJ_NULL to pass the question on
            // to the length.
            return result == ko_const_true;
        }
    }
    ko_obj_t len = ko_obj_len_maybe(arg);
    if (len != KO_OBJ_NULL) {
        // Compares words, not values, which works because a zero length comes back as the small
        // int 0.
        return len != KO_OBJ_NEW_SMALL_INT(0);
    }
    // An object with neither a truth value nor a length is true.
    return true;
}

bool ko_obj_is_callable(ko_obj_t o_in) {
    const ko_obj_type_t *type = ko_obj_get_type(o_in);
    if (!KO_OBJ_TYPE_HAS_SLOT(type, call)) {
        return false;
    }
    // For these types a filled call slot proves nothing about the particular class, so the method
    // itself has to be looked up.
    if (type->flags & KO_TYPE_FLAG_INSTANCE_TYPE) {
        // Instances of run-time classes are callable only through __call__.
        ko_obj_t dest[2];
        // A missing method is reported through dest[0]. A method that is found is not called here.
        ko_load_method_maybe(o_in, KO_QSTR___call__, dest);
        return dest[0] != KO_OBJ_NULL;
    }
    return true;
}

// A string is either an interned word or a heap object of type str. Both forms must count, since
// one can be compared with the other.
static bool is_str(ko_obj_t o) { return KO_OBJ_IS_QSTR(o) || ko_obj_is_exact_type(o, &ko_type_str); }

// Asks the type of x about y; NULL when that type does not answer.
static ko_obj_t ask_equal(ko_binary_op_t op, ko_obj_t x, ko_obj_t y) {
    const ko_obj_type_t *type = ko_obj_get_type(x);
    if (!KO_OBJ_TYPE_HAS_SLOT(type, binary_op)) {
        return KO_OBJ_NULL;
    }
    // Containers compare their items through here: one that holds itself, or one nested very
    // deeply, must end in RuntimeError rather than overrun the machine stack.
    ko_cstack_check_inline();
    // Unless a type carries the flag, its slot sees only operands of exactly its own type and may
    // cast y without checking it.
    if (!(type->flags & KO_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE) && ko_obj_get_type(y) != type) {
        return KO_OBJ_NULL;
    }
    ko_binary_op_fun_t fun = KO_OBJ_TYPE_GET_SLOT(type, binary_op);
    // Types with a separate inequality test are asked for it directly. If they decline, the
    // equality question below still gets its turn.
    if (op == KO_BINARY_OP_NOT_EQUAL && (type->flags & KO_TYPE_FLAG_EQ_HAS_NEQ_TEST)) {
        ko_obj_t r = fun(KO_BINARY_OP_NOT_EQUAL, x, y);
        if (r != KO_OBJ_NULL) {
            return r;
        }
    }
    ko_obj_t r = fun(KO_BINARY_OP_EQUAL, x, y);
    // A missing answer is handed back before the inversion below; otherwise "don't know" would
    // turn into a definite result for !=.
    if (r == KO_OBJ_NULL || op == KO_BINARY_OP_EQUAL) {
        return r;
    }
    return ko_obj_new_bool(!ko_obj_is_true(r));
}

// Tries identity, then string contents, then the operand types, and falls back to identity. The
// result is an object rather than a C bool because a slot may answer with any object. Any op other
// than KO_BINARY_OP_EQUAL is treated as inequality when eq and ne are chosen.
ko_obj_t ko_obj_equal_not_equal(ko_binary_op_t op, ko_obj_t o1, ko_obj_t o2) {
    ko_obj_t eq = op == KO_BINARY_OP_EQUAL ? ko_const_true : ko_const_false;
    ko_obj_t ne = op == KO_BINARY_OP_EQUAL ? ko_const_false : ko_const_true;
    // The same object equals itself without asking its type, unless the type is flagged as not
    // reflexive. That leaves room for values such as a NaN, which differs from itself.
    if (o1 == o2 &&
        (KO_OBJ_IS_SMALL_INT(o1) || !(ko_obj_get_type(o1)->flags & KO_TYPE_FLAG_EQ_NOT_REFLEXIVE))) {
        return eq;
    }
    if (is_str(o1) && is_str(o2)) {
        return ko_obj_str_equal(o1, o2) ? eq : ne;
    }
    ko_obj_t r;
    if (KO_OBJ_IS_SMALL_INT(o1)) {
        if (KO_OBJ_IS_SMALL_INT(o2)) {
            // A small int is held in the word itself, so two different words mean two different
            // values.
            return ne;
        }
        // Only the other side is asked, with the operands swapped. For 1 == True this calls the
        // bool slot with (True, 1), which compares 1 with 1. For 1 != True the same equality
        // answer is inverted by ask_equal.
        r = ask_equal(op, o2, o1);
    } else if (is_str(o1)) {
        // o2 is not a string here, so only its type could claim to equal one.
        r = ask_equal(op, o2, o1);
    } else {
        // The left operand's type has the first say. The right one is asked only if the left
        // declines, and swapping is harmless because equality and inequality are symmetric.
        r = ask_equal(op, o1, o2);
        if (r == KO_OBJ_NULL) {
            r = ask_equal(op, o2, o1);
        }
    }
    if (r != KO_OBJ_NULL) {
        return r;
    }
    // Neither type answered, so identity decides. The operands can still be the same object here
    // if its type is flagged as not reflexive.
    return o1 == o2 ? eq : ne;
}

bool ko_obj_equal(ko_obj_t o1, ko_obj_t o2) {
    return ko_obj_is_true(ko_obj_equal_not_equal(KO_BINARY_OP_EQUAL, o1, o2));
}

// ---- Numbers -------------------------------------------------------------------------------------

bool ko_obj_get_int_maybe(ko_const_obj_t arg, ko_int_t *value) {
    // Returns false only for an object with no integer form, and then leaves *value unset. A wide
    // int goes to the checked getter instead, so its range is not reported through the return
    // value.
    if (arg == ko_const_false) {
        *value = 0;
    } else if (arg == ko_const_true) {
        *value = 1;
    } else if (KO_OBJ_IS_SMALL_INT(arg)) {
        *value = KO_OBJ_SMALL_INT_VALUE(arg);
    } else if (ko_obj_is_exact_type(arg, &ko_type_int)) {
        *value = ko_obj_int_get_checked(arg);
    } else {
        ko_obj_t o = (ko_obj_t)arg;
        const ko_obj_type_t *type = ko_obj_get_type(o);
        ko_obj_t r = KO_OBJ_TYPE_HAS_SLOT(type, unary_op)
                         ? KO_OBJ_TYPE_GET_SLOT(type, unary_op)(KO_UNARY_OP_INT_MAYBE, o)
                         : KO_OBJ_NULL;
        // A non-null answer that is not a small int is read as a heap int without a type test, so
        // the slot must return an int or KO_OBJ_NULL.
        if (r == KO_OBJ_NULL) {
            return false;
        }
        *value = KO_OBJ_IS_SMALL_INT(r) ? KO_OBJ_SMALL_INT_VALUE(r) : ko_obj_int_get_checked(r);
    }
    return true;
}

ko_int_t ko_obj_get_int(ko_const_obj_t arg) {
    ko_int_t v;
    if (!ko_obj_get_int_maybe(arg, &v)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("can't convert %s to int"), ko_obj_get_type_str(arg));
    }
    return v;
}

// Only an exact int is cut to the word size. Other objects take the ordinary path, so a wide int
// returned by their slot still goes through the checked getter.
ko_int_t ko_obj_get_int_truncated(ko_const_obj_t arg) {
    if (KO_OBJ_IS_SMALL_INT(arg)) {
        return KO_OBJ_SMALL_INT_VALUE(arg);
    }
    if (ko_obj_is_exact_type(arg, &ko_type_int)) {
        return ko_obj_int_get_truncated(arg);
    }
    return ko_obj_get_int(arg);
}

bool ko_obj_get_float_maybe(ko_obj_t arg, ko_float_t *value) {
    if (arg == ko_const_false) {
        *value = 0;
    } else if (arg == ko_const_true) {
        *value = 1;
    } else if (KO_OBJ_IS_SMALL_INT(arg)) {
        *value = (ko_float_t)KO_OBJ_SMALL_INT_VALUE(arg);
    } else if (KO_OBJ_IS_FLOAT(arg)) {
        *value = ko_obj_float_get(arg);
    } else if (ko_obj_is_exact_type(arg, &ko_type_int)) {
        *value = ko_obj_int_as_float_impl(arg);
    } else {
        const ko_obj_type_t *type = ko_obj_get_type(arg);
        ko_obj_t r = KO_OBJ_TYPE_HAS_SLOT(type, unary_op)
                         ? KO_OBJ_TYPE_GET_SLOT(type, unary_op)(KO_UNARY_OP_FLOAT_MAYBE, arg)
                         : KO_OBJ_NULL;
        // Unlike the integer version, the type of the answer is tested, and anything but a float
        // counts as no conversion.
        if (r == KO_OBJ_NULL || !KO_OBJ_IS_FLOAT(r)) {
            return false;
        }
        *value = ko_obj_float_get(r);
    }
    return true;
}

ko_float_t ko_obj_get_float(ko_obj_t arg) {
    ko_float_t v;
    if (!ko_obj_get_float_maybe(arg, &v)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("can't convert %s to float"), ko_obj_get_type_str(arg));
    }
    return v;
}

// Whatever converts to float is taken as a real number with a zero imaginary part. Only then are
// the complex type and the type's own conversion tried.
bool ko_obj_get_complex_maybe(ko_obj_t arg, ko_float_t *real, ko_float_t *imag) {
    if (ko_obj_get_float_maybe(arg, real)) {
        *imag = 0;
        return true;
    }
    if (ko_obj_is_exact_type(arg, &ko_type_complex)) {
        ko_obj_complex_get(arg, real, imag);
        return true;
    }
    const ko_obj_type_t *type = ko_obj_get_type(arg);
    ko_obj_t r = KO_OBJ_TYPE_HAS_SLOT(type, unary_op)
                     ? KO_OBJ_TYPE_GET_SLOT(type, unary_op)(KO_UNARY_OP_COMPLEX_MAYBE, arg)
                     : KO_OBJ_NULL;
    if (r != KO_OBJ_NULL && ko_obj_is_exact_type(r, &ko_type_complex)) {
        ko_obj_complex_get(r, real, imag);
        return true;
    }
    return false;
}

void ko_obj_get_complex(ko_obj_t arg, ko_float_t *real, ko_float_t *imag) {
    if (!ko_obj_get_complex_maybe(arg, real, imag)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("can't convert %s to complex"), ko_obj_get_type_str(arg));
    }
}

// ---- Sequences and indices -----------------------------------------------------------------------

void ko_obj_get_array(ko_obj_t o, size_t *len, ko_obj_t **items) {
    const ko_obj_type_t *type = ko_obj_get_type(o);
    // Tuples are recognised by their iterator function instead of their type, so other types that
    // use the same function are accepted as well. Such types must keep a layout that
    // ko_obj_tuple_get can read.
    if (KO_OBJ_TYPE_HAS_SLOT(type, iter) && KO_OBJ_TYPE_GET_SLOT(type, iter) == (const void *)ko_obj_tuple_getiter) {
        ko_obj_tuple_get(o, len, items);
    } else if (type == &ko_type_list) {
        // The caller gets the list's own storage, not a copy. The pointer and length go stale once
        // the list is resized.
        ko_obj_list_t *list = (ko_obj_list_t *)KO_OBJ_TO_PTR(o);
        *len = list->len;
        *items = list->items;
    } else {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("object '%s' isn't a tuple or list"), ko_obj_get_type_str(o));
    }
}

void ko_obj_get_array_fixed_n(ko_obj_t o, size_t len, ko_obj_t **items) {
    size_t seq_len;
    ko_obj_get_array(o, &seq_len, items);
    if (seq_len != len) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("requested length %d but object has length %d"), (int)len,
                                 (int)seq_len);
    }
}

// Turns a Python index into an offset. With len 5, index -1 gives 4 in both modes. Index -6
// becomes -1, which raises IndexError for an item and gives 0 for a slice. Index 5 is out of range
// for an item but is a valid slice bound, and 7 is cut to 5.
size_t ko_get_index(const ko_obj_type_t *type, size_t len, ko_obj_t index, bool is_slice) {
    ko_int_t i;
    if (KO_OBJ_IS_SMALL_INT(index)) {
        i = KO_OBJ_SMALL_INT_VALUE(index);
    } else if (!ko_obj_get_int_maybe(index, &i)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q indices must be integers, not %s"), (qstr)type->name,
                                ko_obj_get_type_str(index));
    }
    // Widened so that adding a length near the top of the word cannot wrap.
    long long v = i;
    if (v < 0) {
        v += (long long)len;
    }
    if (is_slice) {
        if (v < 0) {
            v = 0;
        } else if (v > (long long)len) {
            v = (long long)len;
        }
    } else if (v < 0 || v >= (long long)len) {
        ko_raise_msg_varg(&ko_type_IndexError, KO_ERROR_TEXT("%q out of range"), (qstr)KO_QSTR_index);
    }
    return (size_t)v;
}

// The id is the object's word. A heap address with the top bit set would be negative as a signed
// number, so it is converted as unsigned. Immediates keep the signed value.
ko_obj_t ko_obj_id(ko_obj_t o_in) {
    ko_int_t id = (ko_int_t)ko_obj_word(o_in);
    if (!KO_OBJ_IS_OBJ(o_in)) {
        return ko_obj_new_int(id);
    }
    if (id >= 0) {
        return ko_obj_new_int(id);
    }
    return ko_obj_new_int_from_uint((ko_uint_t)id);
}

// ---- Length and subscription ---------------------------------------------------------------------

ko_obj_t ko_obj_len_maybe(ko_obj_t o_in) {
    if (ko_obj_is_exact_type(o_in, &ko_type_bytes)) {
        size_t len;
        ko_obj_str_get_data(o_in, &len);
        return KO_OBJ_NEW_SMALL_INT((ko_int_t)len);
    }
    const ko_obj_type_t *type = ko_obj_get_type(o_in);
    if (KO_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        // KO_OBJ_NULL can come from here too, when the slot exists but declines, so callers need a
        // single test for both cases.
        return KO_OBJ_TYPE_GET_SLOT(type, unary_op)(KO_UNARY_OP_LEN, o_in);
    }
    return KO_OBJ_NULL;
}

ko_obj_t ko_obj_len(ko_obj_t o_in) {
    ko_obj_t len = ko_obj_len_maybe(o_in);
    // For example len(True) ends here: the bool type has a unary_op slot, but that slot declines
    // the length question.
    if (len == KO_OBJ_NULL) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("object of type '%s' has no len()"), ko_obj_get_type_str(o_in));
    }
    return len;
}

// One entry point for three operations, chosen by value: KO_OBJ_NULL deletes, KO_OBJ_SENTINEL
// loads, and anything else is stored. The slot must return non-null even for a successful store or
// deletion, because KO_OBJ_NULL is taken as "not supported" and raises below.
ko_obj_t ko_obj_subscr(ko_obj_t base, ko_obj_t index, ko_obj_t value) {
    const ko_obj_type_t *type = ko_obj_get_type(base);
    if (KO_OBJ_TYPE_HAS_SLOT(type, subscr)) {
        ko_obj_t ret = KO_OBJ_TYPE_GET_SLOT(type, subscr)(base, index, value);
        if (ret != KO_OBJ_NULL) {
            return ret;
        }
    }
    const char *name = ko_obj_get_type_str(base);
    if (value == KO_OBJ_NULL) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("'%s' object doesn't support item deletion"), name);
    } else if (value == KO_OBJ_SENTINEL) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("'%s' object isn't subscriptable"), name);
    } else {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("'%s' object doesn't support item assignment"), name);
    }
}

// Length recomputed at every step, so a sequence that shrinks while iterated stops cleanly.
static ko_obj_t generic_subscript_iternext(ko_obj_t self_in) {
    ko_obj_polymorph_index_iter_t *self = (ko_obj_polymorph_index_iter_t *)KO_OBJ_TO_PTR(self_in);
    ko_obj_t obj = self->obj;
    const ko_obj_type_t *type = ko_obj_get_type(obj);
    // Both slots are called without checking that they exist, so this iterator suits only types
    // that have unary_op with a small int length, and subscr.
    ko_obj_t len = KO_OBJ_TYPE_GET_SLOT(type, unary_op)(KO_UNARY_OP_LEN, obj);
    if (self->cur >= (size_t)KO_OBJ_SMALL_INT_VALUE(len)) {
        return KO_OBJ_STOP_ITERATION;
    }
    ko_obj_t item = KO_OBJ_TYPE_GET_SLOT(type, subscr)(obj, KO_OBJ_NEW_SMALL_INT((ko_int_t)self->cur),
                                                       KO_OBJ_SENTINEL);
    // Advanced only after the item was fetched, so a subscript that raises leaves the position
    // where it was.
    self->cur += 1;
    return item;
}

// The iteration state goes into the iter_buf supplied by the caller, which must stay in place as
// long as the iterator is used.
ko_obj_t ko_obj_generic_subscript_getiter(ko_obj_t self_in, ko_obj_iter_buf_t *iter_buf) {
    return ko_obj_new_polymorph_index_iter(generic_subscript_iternext, self_in, 0, iter_buf);
}

// ---- Buffers and protocols -----------------------------------------------------------------------

bool ko_get_buffer(ko_obj_t obj, ko_buffer_info_t *bufinfo, ko_uint_t flags) {
    const ko_obj_type_t *type = ko_obj_get_type(obj);
    // The slot returns 0 on success. It is given only the read/write bits; the raise flag is dealt
    // with here.
    if (KO_OBJ_TYPE_HAS_SLOT(type, buffer) &&
        KO_OBJ_TYPE_GET_SLOT(type, buffer)(obj, bufinfo, flags & KO_BUFFER_RW) == 0) {
        return true;
    }
    if (flags & KO_BUFFER_RAISE_IF_UNSUPPORTED) {
        ko_raise_TypeError(KO_ERROR_TEXT("object with buffer protocol required"));
    }
    return false;
}

void ko_get_buffer_raise(ko_obj_t obj, ko_buffer_info_t *bufinfo, ko_uint_t flags) {
    // The result can be ignored, because with the flag added a failure leaves by exception.
    ko_get_buffer(obj, bufinfo, flags | KO_BUFFER_RAISE_IF_UNSUPPORTED);
}

// A type holds one protocol table, whose first 16-bit field must be the protocol's name. That name
// is compared before the pointer is handed out, since the caller will cast it to the matching
// structure.
const void *ko_proto_get(qstr name, ko_obj_t obj) {
    const ko_obj_type_t *type = ko_obj_get_type(obj);
    if (!KO_OBJ_TYPE_HAS_SLOT(type, protocol)) {
        return nullptr;
    }
    const uint16_t *proto = (const uint16_t *)KO_OBJ_TYPE_GET_SLOT(type, protocol);
    if (proto == nullptr || *proto != name) {
        return nullptr;
    }
    return proto;
}

const void *ko_proto_get_or_throw(qstr name, ko_obj_t obj) {
    const void *proto = ko_proto_get(name, obj);
    if (proto == nullptr) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("'%q' object does not support '%q'"),
                                (qstr)ko_obj_get_type(obj)->name, name);
    }
    return proto;
}

ko_obj_t ko_identity(ko_obj_t self) { return self; }

// ---- NoneType, bool, Ellipsis and NotImplemented -------------------------------------------------

static void none_print(const ko_print_t *print, ko_obj_t self, ko_print_kind_t kind) {
    (void)self;
    ko_print_str(print, kind == PRINT_JSON ? "null" : "None");
}

// Without the JSON flag ko_obj_print_helper would raise before none_print could write "null". No
// unary_op or binary_op is needed: ko_obj_is_true tests for None by identity, and equality falls
// back to identity.
KO_DEFINE_CONST_OBJ_TYPE(ko_type_NoneType, KO_QSTR_NoneType, KO_TYPE_FLAG_PRINT_JSON,
                         print, none_print);

static void bool_print(const ko_print_t *print, ko_obj_t self, ko_print_kind_t kind) {
    bool v = self == ko_const_true;
    if (kind == PRINT_JSON) {
        ko_print_str(print, v ? "true" : "false");
    } else {
        ko_print_str(print, v ? "True" : "False");
    }
}

static ko_obj_t bool_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    (void)type;
    ko_arg_check_num(n_args, n_kw, 0, 1, false);
    return n_args == 0 ? ko_const_false : ko_obj_new_bool(ko_obj_is_true(args[0]));
}

static ko_obj_t bool_as_int(ko_obj_t o) { return KO_OBJ_NEW_SMALL_INT(o == ko_const_true ? 1 : 0); }

// Bools behave as the ints 0 and 1, so -True is computed as -1. Length is declined here so that
// the error from ko_obj_len names bool.
static ko_obj_t bool_unary_op(ko_unary_op_t op, ko_obj_t o_in) {
    if (op == KO_UNARY_OP_LEN) {
        return KO_OBJ_NULL;
    }
    return ko_unary_op(op, bool_as_int(o_in));
}

// A reflected operation arrives as (reverse op, self, other): it is performed as the plain
// operation other <op> int(self), so it cannot come back to bool.
static ko_obj_t bool_binary_op(ko_binary_op_t op, ko_obj_t lhs, ko_obj_t rhs) {
    // The subtraction maps a reflected operator to its plain one, so both groups of enumerators
    // must keep the same order. With REVERSE_OR + 2 as op, the result is OR + 2. A reflected 1.5 -
    // True arrives as (True, 1.5) and becomes 1.5 - 1.
    if (op >= KO_BINARY_OP_REVERSE_OR && op <= KO_BINARY_OP_REVERSE_POWER) {
        return ko_binary_op((ko_binary_op_t)(op - (KO_BINARY_OP_REVERSE_OR - KO_BINARY_OP_OR)), rhs,
                            bool_as_int(lhs));
    }
    // Only the left side is converted. If rhs is a bool as well, handling it is left to
    // ko_binary_op.
    return ko_binary_op(op, bool_as_int(lhs), rhs);
}

// The equality flag lets ask_equal pass in operands that are not bools. Without it 1 == True would
// fall through to identity and be false.
KO_DEFINE_CONST_OBJ_TYPE(ko_type_bool, KO_QSTR_bool,
                         KO_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | KO_TYPE_FLAG_PRINT_JSON,
                         make_new, bool_make_new,
                         print, bool_print,
                         unary_op, bool_unary_op,
                         binary_op, bool_binary_op);

// The name is read from the object because several singletons share this type. The kind can be
// ignored: the type lacks the JSON flag, so ko_obj_print_helper refuses JSON beforehand.
static void singleton_print(const ko_print_t *print, ko_obj_t self, ko_print_kind_t kind) {
    (void)kind;
    ko_printf(print, "%q", ((const ko_obj_singleton_t *)KO_OBJ_TO_PTR(self))->name);
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_singleton, KO_QSTR_, KO_TYPE_FLAG_NONE,
                         print, singleton_print);

// The type pointer comes first, as in a heap object, so the type lookup treats the address of this
// static object like any other pointer.
const ko_obj_singleton_t ko_const_ellipsis_obj = {{&ko_type_singleton}, KO_QSTR_Ellipsis};
const ko_obj_singleton_t ko_const_notimplemented_obj = {{&ko_type_singleton}, KO_QSTR_NotImplemented};

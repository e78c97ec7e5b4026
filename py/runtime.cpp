// The runtime core: names, the attribute protocol and member binding, unary and binary operators
// with the small-integer fast paths, calls (star-args too), iteration, unpacking and raising.
#include "py/runtime.h"

#include <cmath>
#include <cstring>

#include "py/malloc.h"
#include "py/map.h"
#include "py/message.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/state.h"

// Optional parts: when a component is not linked in, its symbol is null and the path that needs
// it is not taken.
ko_obj_t ko_stream_unbuffered_iter(ko_obj_t self) __attribute__((weak));
// In ko_getiter this function's address is compared with a type's getiter. When the symbol is null
// it equals no real getiter, so the comparison still works without the instance type linked in.
ko_obj_t ko_obj_instance_getiter(ko_obj_t self_in, ko_obj_iter_buf_t *iter_buf) __attribute__((weak));
extern const ko_obj_fun_builtin_var_t ko_builtin___build_class___obj __attribute__((weak));
ko_obj_t ko_builtin___import___default(size_t n_args, const ko_obj_t *args) __attribute__((weak));

// ---- Instance lifecycle ---------------------------------------------------------------------------

void ko_init() {
    qstr_init();
    // Names are numbered afresh: nothing remembered about them from an earlier run holds.
    ko_attr_sites_reset();
    ko_map_instance_keys_seen = false;  // no map of an earlier run survives
    KO_STATE_THREAD(ko_pending_exception) = KO_OBJ_NULL;
    KO_STATE_THREAD(stop_iteration_arg) = KO_OBJ_NULL;
    ko_obj_exception_initialize0(&KO_STATE_VM(ko_kbd_exception), &ko_type_KeyboardInterrupt);
    ko_obj_exception_initialize0(&KO_STATE_VM(ko_reload_exception), &ko_type_ReloadException);
    ko_obj_exception_reset_preallocated(&ko_static_GeneratorExit_obj);
    KO_STATE_VM(ko_optimise_value) = 0;
    ko_obj_dict_init(&KO_STATE_VM(ko_loaded_modules_dict), 3);
    ko_obj_dict_init(&KO_STATE_VM(dict_main), 1);
    ko_obj_dict_store(KO_OBJ_FROM_PTR(&KO_STATE_VM(dict_main)), KO_OBJ_NEW_QSTR(KO_QSTR___name__),
                      KO_OBJ_NEW_QSTR(KO_QSTR___main__));
    // Locals and globals start as the same dict. ko_load_name relies on comparing the two
    // pointers: while they are equal, as at module level, it skips the separate search of the
    // locals.
    KO_STATE_THREAD(dict_locals) = &KO_STATE_VM(dict_main);
    KO_STATE_THREAD(dict_globals) = &KO_STATE_VM(dict_main);
    KO_STATE_VM(ko_module_builtins_override_dict) = nullptr;
    ko_obj_t path_item = KO_OBJ_NEW_QSTR(KO_QSTR_);
    KO_STATE_VM(sys_mutable)[KO_SYS_MUTABLE_PATH] = ko_obj_new_list(1, &path_item);
    // A real empty list (with its slots), so that sys.argv.append() can grow it.
    ko_obj_list_init(&KO_STATE_VM(ko_sys_argv_obj), 0);
}

// There is nothing to undo here, because ko_init sets the shared state up afresh at the start of
// the next run.
void ko_deinit() {}

// ---- Names ------------------------------------------------------------------------------------------

ko_obj_dict_t *ko_locals_get() { return KO_STATE_THREAD(dict_locals); }
// This only swaps the pointer, and so does ko_globals_set. Code that needs the old namespaces back
// must read both first and restore them on the exception path too, as ko_parse_compile_execute
// does with its jump callback.
void ko_locals_set(ko_obj_dict_t *d) { KO_STATE_THREAD(dict_locals) = d; }
ko_obj_dict_t *ko_globals_get() { return KO_STATE_THREAD(dict_globals); }
void ko_globals_set(ko_obj_dict_t *d) { KO_STATE_THREAD(dict_globals) = d; }

// The search order is locals, globals, the override dict of the builtins, then the builtins table.
// Each stage hands over to the next only on a miss, and load_builtin at the end raises the
// NameError, so a null never reaches the caller.
ko_obj_t ko_load_name(qstr qst) {
    if (KO_STATE_THREAD(dict_locals) != KO_STATE_THREAD(dict_globals)) {
        ko_map_elem_t *elem = ko_map_lookup(&KO_STATE_THREAD(dict_locals)->map, KO_OBJ_NEW_QSTR(qst),
                                            KO_MAP_LOOKUP);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    return ko_load_global(qst);
}

// A name from the built-in namespace (a read-only table: its found slots are cached).
static ko_obj_t load_builtin(qstr qst) {
    const ko_map_elem_t *elem = ko_map_lookup_fixed_name(&ko_module_builtins.globals->map, qst);
    if (elem == nullptr) {
        ko_raise_msg_varg(&ko_type_NameError, KO_ERROR_TEXT("name '%q' isn't defined"), qst);
    }
    return elem->value;
}

// This is the part of ko_load_global that follows a miss in the globals, split off so that a
// caller that has already searched them need not do it twice. The override dict comes first, so a
// builtin that a program replaced hides the one in the read-only table.
ko_obj_t ko_load_global_not_in_globals(qstr qst) {
    ko_obj_dict_t *override = KO_STATE_VM(ko_module_builtins_override_dict);
    if (override != nullptr) {
        ko_map_elem_t *elem = ko_map_lookup(&override->map, KO_OBJ_NEW_QSTR(qst), KO_MAP_LOOKUP);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    return load_builtin(qst);
}

ko_obj_t ko_load_global(qstr qst) {
    ko_map_elem_t *elem =
        ko_map_lookup(&KO_STATE_THREAD(dict_globals)->map, KO_OBJ_NEW_QSTR(qst), KO_MAP_LOOKUP);
    if (elem == nullptr) {
        return ko_load_global_not_in_globals(qst);
    }
    return elem->value;
}

// The store goes to the current locals. While locals and globals are the same dict this defines a
// global; inside a class body or an exec with its own locals it does not touch the globals.
void ko_store_name(qstr qst, ko_obj_t obj) {
    ko_obj_dict_store(KO_OBJ_FROM_PTR(KO_STATE_THREAD(dict_locals)), KO_OBJ_NEW_QSTR(qst), obj);
}

void ko_store_global(qstr qst, ko_obj_t obj) {
    ko_obj_dict_store(KO_OBJ_FROM_PTR(KO_STATE_THREAD(dict_globals)), KO_OBJ_NEW_QSTR(qst), obj);
}

void ko_delete_name(qstr qst) {
    ko_obj_dict_delete(KO_OBJ_FROM_PTR(KO_STATE_THREAD(dict_locals)), KO_OBJ_NEW_QSTR(qst));
}

void ko_delete_global(qstr qst) {
    ko_obj_dict_delete(KO_OBJ_FROM_PTR(KO_STATE_THREAD(dict_globals)), KO_OBJ_NEW_QSTR(qst));
}

// The override dict is asked first, so a program can replace __build_class__ as it can any other
// builtin. After that the native object is returned directly, without a name lookup.
ko_obj_t ko_load_build_class() {
    ko_obj_dict_t *override = KO_STATE_VM(ko_module_builtins_override_dict);
    if (override != nullptr) {
        ko_map_elem_t *elem = ko_map_lookup(&override->map, KO_OBJ_NEW_QSTR(KO_QSTR___build_class__),
                                            KO_MAP_LOOKUP);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    // The address of a weak symbol is tested here, not its contents. With the native object absent
    // the name is looked up like any other, which ends in a NameError when nothing defines it.
    if (&ko_builtin___build_class___obj == nullptr) {
        return ko_load_global(KO_QSTR___build_class__);
    }
    return KO_OBJ_FROM_PTR(&ko_builtin___build_class___obj);
}

// ---- Raising ----------------------------------------------------------------------------------------

ko_obj_t ko_make_raise_obj(ko_obj_t o) {
    // The result is returned and not raised, so the caller decides when to jump. An exception
    // class is called without arguments to make an instance, an instance passes through unchanged,
    // and for anything else the TypeError that describes the mistake is itself the object to
    // raise.
    if (ko_obj_is_exception_type(o)) {
        // A user __new__ may hand back anything; only an exception instance can be raised.
        ko_obj_t exc = ko_call_function_n_kw(o, 0, 0, nullptr);
        if (ko_obj_is_exception_instance(exc)) {
            return exc;
        }
    } else if (ko_obj_is_exception_instance(o)) {
        return o;
    }
    return ko_obj_new_exception_msg(&ko_type_TypeError,
                                    KO_ERROR_TEXT("exceptions must derive from BaseException"));
}

// ---- Unary operators ------------------------------------------------------------------------------

static qstr unary_op_name(ko_unary_op_t op) {
    // The bound check keeps an operator number beyond the name table from reading past its end
    // while an error message is being built.
    return op < KO_UNARY_OP_NUM ? (qstr)ko_unary_op_method_name[op] : (qstr)KO_QSTR_;
}

static ko_obj_t small_int_negate(ko_int_t v) {
    // The small range has one more negative value than positive ones, so negating its minimum,
    // -2^30, gives 2^30, which no small int can hold. That one value becomes a long integer; every
    // other negation stays small.
    if (v == KO_SMALL_INT_MIN) {
        return ko_obj_new_int_from_ll(-(long long)v);
    }
    return KO_OBJ_NEW_SMALL_INT(-v);
}

ko_obj_t ko_unary_op(ko_unary_op_t op, ko_obj_t arg) {
    // NOT is settled by truth testing before any type is asked, so no type's unary_op slot is
    // called with it from here. The rest goes from the cheapest answer to the most general: small
    // ints, string hashes, the type's slot, then the defaults at the end.
    if (op == KO_UNARY_OP_NOT) {
        return ko_obj_new_bool(!ko_obj_is_true(arg));
    }
    if (KO_OBJ_IS_SMALL_INT(arg)) {
        ko_int_t v = KO_OBJ_SMALL_INT_VALUE(arg);
        switch (op) {
            case KO_UNARY_OP_POSITIVE:
            case KO_UNARY_OP_HASH:
            case KO_UNARY_OP_INT_MAYBE:
                // A small int is its own hash and its own integer value, so the same object word
                // goes back and nothing is allocated: hash(5) is 5.
                return arg;
            case KO_UNARY_OP_BOOL:
                return ko_obj_new_bool(v != 0);
            case KO_UNARY_OP_NEGATIVE:
                return small_int_negate(v);
            case KO_UNARY_OP_ABS:
                return v >= 0 ? arg : small_int_negate(v);
            case KO_UNARY_OP_INVERT:
                // Inversion maps the small range onto itself, so no overflow check is needed:
                // ~(-2^30) is 2^30 - 1, and ~(2^30 - 1) is -2^30.
                return KO_OBJ_NEW_SMALL_INT(~v);
            default:
                // LEN, SIZEOF and the float/complex queries are not answered by an int: they go
                // through the int type (which answers what it can) and otherwise fail below.
                break;
        }
    } else if (op == KO_UNARY_OP_HASH &&
               (KO_OBJ_IS_QSTR(arg) || ko_obj_is_exact_type(arg, &ko_type_str) ||
                ko_obj_is_exact_type(arg, &ko_type_bytes))) {
        if (KO_OBJ_IS_QSTR(arg)) {
            return KO_OBJ_NEW_SMALL_INT(qstr_hash(KO_OBJ_QSTR_VALUE(arg)));
        }
        // The stored hash, computed when missing (and then kept only by heap objects: the
        // shared empty bytes object is read-only).
        return KO_OBJ_NEW_SMALL_INT((ko_int_t)ko_obj_str_get_hash(arg));
    }
    const ko_obj_type_t *type = ko_obj_get_type(arg);
    if (KO_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        ko_obj_t result = KO_OBJ_TYPE_GET_SLOT(type, unary_op)(op, arg);
        // A null from the slot means that the type does not handle this operator, and the defaults
        // below get their turn. The identity hash belongs only to types without a unary_op slot: a
        // type that has the slot but answers null to HASH ends in the TypeError, which is how an
        // object becomes unhashable.
        if (result != KO_OBJ_NULL) {
            return result;
        }
    } else if (op == KO_UNARY_OP_HASH) {
        // Identity hash: the object word itself as a small int (None hashes to 14).
        return KO_OBJ_NEW_SMALL_INT((ko_int_t)ko_obj_word(arg));
    }
    // An object that says nothing about its truth counts as true. The MAYBE queries return null
    // instead of raising, so that the caller can try another conversion or word its own error.
    switch (op) {
        case KO_UNARY_OP_BOOL:
            return ko_const_true;
        case KO_UNARY_OP_INT_MAYBE:
        case KO_UNARY_OP_FLOAT_MAYBE:
        case KO_UNARY_OP_COMPLEX_MAYBE:
            return KO_OBJ_NULL;
        default:
            ko_raise_TypeError_varg(KO_ERROR_TEXT("unsupported type for %q: '%s'"),
                                    unary_op_name(op), ko_obj_get_type_str(arg));
    }
}

// ---- Binary operators -----------------------------------------------------------------------------

static qstr binary_op_name(ko_binary_op_t op) {
    return op < KO_BINARY_OP_NUM ? (qstr)ko_binary_op_method_name[op] : (qstr)KO_QSTR_;
}

[[noreturn]] static void unsupported_types(ko_binary_op_t op, ko_obj_t lhs, ko_obj_t rhs) {
    ko_raise_TypeError_varg(KO_ERROR_TEXT("unsupported types for %q: '%q', '%q'"),
                            binary_op_name(op), (qstr)ko_obj_get_type_qstr(lhs),
                            (qstr)ko_obj_get_type_qstr(rhs));
}

// The argument must already be the exact result, computed in 64 bits or known to fit. For example
// 2^30 - 1 plus 1 arrives as 2^30, fails the range test and becomes a long integer.
static inline ko_obj_t new_int_from_32(int64_t v) {
    if (v >= KO_SMALL_INT_MIN && v <= KO_SMALL_INT_MAX) {
        return KO_OBJ_NEW_SMALL_INT((ko_int_t)v);
    }
    return ko_obj_new_int_from_ll(v);
}

static ko_int_t floor_div(ko_int_t a, ko_int_t b) {
    // C++ division cuts toward zero, while Python rounds down. The two differ only when there is a
    // remainder and the signs differ: -7 / 2 gives -3 with remainder -1, so the quotient is
    // lowered to -4. The divisor must not be zero; the callers check that first.
    ko_int_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        q -= 1;
    }
    return q;
}

static ko_int_t floor_mod(ko_int_t a, ko_int_t b) {
    // The result takes the sign of the divisor, to match floor_div: -7 % 2 is -1 in C++, and
    // adding 2 gives 1, so that -4 * 2 + 1 is -7 again. Its size stays below that of the divisor,
    // which is why callers can store it as a small int without a range check.
    ko_int_t r = a % b;
    if (r != 0 && ((r < 0) != (b < 0))) {
        r += b;
    }
    return r;
}

static inline bool is_exact_str(ko_obj_t o) {
    // A string is either an interned name held in the object word itself or a heap object of type
    // str. Both forms must be accepted, as either side of an operation can have either form.
    return KO_OBJ_IS_QSTR(o) || ko_obj_is_exact_type(o, &ko_type_str);
}

// Order comparisons (EQUAL is never passed here) between two exact strings or two exact tuples,
// answered as the str and tuple slots answer them but without the dispatch; null for every
// other pair. Subclass instances are not exact and keep the full path, where their own methods
// are found.
static ko_obj_t order_fast(ko_binary_op_t op, ko_obj_t lhs, ko_obj_t rhs) {
    if (is_exact_str(lhs) && is_exact_str(rhs)) {
        size_t lhs_len, rhs_len;
        const uint8_t *lhs_data = (const uint8_t *)ko_obj_str_get_data_no_check(lhs, &lhs_len);
        const uint8_t *rhs_data = (const uint8_t *)ko_obj_str_get_data_no_check(rhs, &rhs_len);
        return ko_obj_new_bool(ko_seq_cmp_bytes(op, lhs_data, lhs_len, rhs_data, rhs_len));
    }
    if (ko_obj_is_exact_type(lhs, &ko_type_tuple) && ko_obj_is_exact_type(rhs, &ko_type_tuple)) {
        const ko_obj_tuple_t *a = (const ko_obj_tuple_t *)KO_OBJ_TO_PTR(lhs);
        const ko_obj_tuple_t *b = (const ko_obj_tuple_t *)KO_OBJ_TO_PTR(rhs);
        return ko_obj_new_bool(ko_seq_cmp_objs(op, a->items, a->len, b->items, b->len));
    }
    return KO_OBJ_NULL;
}

// Every binary operation but the 64-bit answers of ko_binary_op for long integers.
__attribute__((noinline)) ko_obj_t ko_binary_op_general(ko_binary_op_t op, ko_obj_t lhs, ko_obj_t rhs) {
    // The test relies on the numbering of the operators, with the order comparisons at or below
    // MORE_EQUAL. EQUAL is left out by name because order_fast must not be given it;
    // ko_obj_equal_not_equal answers it further down.
    if (op <= KO_BINARY_OP_MORE_EQUAL && op != KO_BINARY_OP_EQUAL) {
        // Small ints and floats in any mix: ko_binary_op_order answers them all without calling
        // back here.
        if ((KO_OBJ_IS_SMALL_INT(lhs) || KO_OBJ_IS_FLOAT(lhs)) &&
            (KO_OBJ_IS_SMALL_INT(rhs) || KO_OBJ_IS_FLOAT(rhs))) {
            return ko_binary_op_order(op, lhs, rhs);
        }
        ko_obj_t res = order_fast(op, lhs, rhs);
        if (res != KO_OBJ_NULL) {
            return res;
        }
    }
    if (op == KO_BINARY_OP_EQUAL || op == KO_BINARY_OP_NOT_EQUAL) {
        return ko_obj_equal_not_equal(op, lhs, rhs);
    }
    if (op == KO_BINARY_OP_IS) {
        // Identity compares the object words. A small int carries its value in the word, so two
        // equal small ints are also identical, while two separate heap objects with equal contents
        // are not.
        return ko_obj_new_bool(lhs == rhs);
    }
    if (op == KO_BINARY_OP_EXCEPTION_MATCH) {
        if (ko_obj_is_exception_type(rhs)) {
            return ko_obj_new_bool(ko_obj_exception_match(lhs, (const ko_obj_type_t *)rhs));
        }
        // The items are tried from left to right and each is checked just before it is matched. An
        // item that is no exception class therefore raises the TypeError only when no earlier item
        // matched. An empty tuple matches nothing and gives False.
        if (ko_obj_is_exact_type(rhs, &ko_type_tuple)) {
            size_t n;
            ko_obj_t *items;
            ko_obj_tuple_get(rhs, &n, &items);
            for (size_t i = 0; i < n; i++) {
                if (!ko_obj_is_exception_type(items[i])) {
                    unsupported_types(op, lhs, rhs);
                }
                if (ko_obj_exception_match(lhs, (const ko_obj_type_t *)items[i])) {
                    return ko_const_true;
                }
            }
            return ko_const_false;
        }
        unsupported_types(op, lhs, rhs);
    }

    if (KO_OBJ_IS_SMALL_INT(lhs)) {
        ko_int_t a = KO_OBJ_SMALL_INT_VALUE(lhs);
        if (KO_OBJ_IS_SMALL_INT(rhs)) {
            ko_int_t b = KO_OBJ_SMALL_INT_VALUE(rhs);
            switch (op) {
                case KO_BINARY_OP_LESS:
                    return ko_obj_new_bool(a < b);
                case KO_BINARY_OP_MORE:
                    return ko_obj_new_bool(a > b);
                case KO_BINARY_OP_LESS_EQUAL:
                    return ko_obj_new_bool(a <= b);
                case KO_BINARY_OP_MORE_EQUAL:
                    return ko_obj_new_bool(a >= b);
                case KO_BINARY_OP_OR:
                case KO_BINARY_OP_INPLACE_OR:
                    return KO_OBJ_NEW_SMALL_INT(a | b);
                case KO_BINARY_OP_XOR:
                case KO_BINARY_OP_INPLACE_XOR:
                    return KO_OBJ_NEW_SMALL_INT(a ^ b);
                case KO_BINARY_OP_AND:
                case KO_BINARY_OP_INPLACE_AND:
                    return KO_OBJ_NEW_SMALL_INT(a & b);
                case KO_BINARY_OP_LSHIFT:
                case KO_BINARY_OP_INPLACE_LSHIFT:
                    if (b < 0) {
                        ko_raise_ValueError(KO_ERROR_TEXT("negative shift count"));
                    }
                    // With the value within +-2^30 and a count of at most 31, the product stays
                    // within 2^61 and fits 64 bits. Multiplying by the power of two also works for
                    // negative values. 3 << 4 gives 48 at once, while 1 << 30 leaves the small
                    // range and falls through to the long path.
                    if (b <= 31) {
                        int64_t r = (int64_t)a * ((int64_t)1 << b);
                        if (r >= KO_SMALL_INT_MIN && r <= KO_SMALL_INT_MAX) {
                            return KO_OBJ_NEW_SMALL_INT((ko_int_t)r);
                        }
                    }
                    // The left operand is rebuilt as a long integer object before the jump, so
                    // that the int type's slot does the shift at full width. The right operand
                    // stays the small int it was.
                    lhs = ko_obj_new_int_from_ll(a);
                    goto generic;
                case KO_BINARY_OP_RSHIFT:
                case KO_BINARY_OP_INPLACE_RSHIFT:
                    if (b < 0) {
                        ko_raise_ValueError(KO_ERROR_TEXT("negative shift count"));
                    }
                    // Shifting by the width of the type or more is undefined in C++, so the count
                    // is capped. At 31 all value bits are already gone and only the sign is left:
                    // 5 >> 40 gives 0 and -5 >> 40 gives -1, as Python expects.
                    return KO_OBJ_NEW_SMALL_INT(a >> (b > 31 ? 31 : b));
                case KO_BINARY_OP_ADD:
                case KO_BINARY_OP_INPLACE_ADD:
                    return new_int_from_32((int64_t)a + b);
                case KO_BINARY_OP_SUBTRACT:
                case KO_BINARY_OP_INPLACE_SUBTRACT:
                    return new_int_from_32((int64_t)a - b);
                case KO_BINARY_OP_MULTIPLY:
                case KO_BINARY_OP_INPLACE_MULTIPLY: {
                    ko_int_t r;
                    if (__builtin_mul_overflow(a, b, &r)) {
                        // Both factors lie within +-2^30, so the exact product fits 64 bits:
                        // the long integer the long multiplication would give, made directly.
                        return ko_obj_new_int_from_ll((long long)a * b);
                    }
                    // A product can fit ko_int_t and still be too big for a small int: 40000 *
                    // 40000 is 1600000000, above 2^30, so the range is checked again here.
                    return new_int_from_32(r);
                }
                case KO_BINARY_OP_FLOOR_DIVIDE:
                case KO_BINARY_OP_INPLACE_FLOOR_DIVIDE:
                    if (b == 0) {
                        ko_raise_ZeroDivisionError();
                    }
                    // -2^30 // -1 leaves the small range.
                    return new_int_from_32(floor_div(a, b));
                case KO_BINARY_OP_MODULO:
                case KO_BINARY_OP_INPLACE_MODULO:
                    if (b == 0) {
                        ko_raise_ZeroDivisionError();
                    }
                    return KO_OBJ_NEW_SMALL_INT(floor_mod(a, b));
                case KO_BINARY_OP_TRUE_DIVIDE:
                case KO_BINARY_OP_INPLACE_TRUE_DIVIDE:
                    if (b == 0) {
                        ko_raise_ZeroDivisionError();
                    }
                    // The result is a float even when the division has no remainder: 6 / 3 gives
                    // 2.0.
                    return ko_obj_new_float((ko_float_t)a / (ko_float_t)b);
                case KO_BINARY_OP_POWER:
                case KO_BINARY_OP_INPLACE_POWER: {
                    // A negative exponent gives a fraction, so the float type computes it: 2 ** -1
                    // becomes 2.0 ** -1 and gives 0.5. The slot is called directly, and its null
                    // answer has to be turned into the TypeError here.
                    if (b < 0) {
                        ko_obj_t res = KO_OBJ_TYPE_GET_SLOT(&ko_type_float, binary_op)(
                            KO_BINARY_OP_POWER, ko_obj_new_float((ko_float_t)a), rhs);
                        if (res == KO_OBJ_NULL) {
                            unsupported_types(op, lhs, rhs);
                        }
                        return res;
                    }
                    // This is exponentiation by repeated squaring. For 3 ** 5, the lowest bit is
                    // set and result becomes 3; base becomes 9, whose bit is clear; base becomes
                    // 81, whose bit is set, and result becomes 243. An exponent of 0 skips the
                    // loop and gives 1, also for 0 ** 0.
                    ko_int_t result = 1;
                    ko_int_t base = a;
                    ko_int_t e = b;
                    while (e > 0) {
                        if (e & 1) {
                            if (__builtin_mul_overflow(result, base, &result)) {
                                // On overflow the partial result is dropped and the whole power is
                                // computed again from the original base by the int type's slot, in
                                // long integers. The values of result and base are not usable
                                // after a failed multiplication.
                                lhs = ko_obj_new_int_from_ll(a);
                                goto generic;
                            }
                        }
                        e >>= 1;
                        // Leaving before the last squaring matters: that square would never be
                        // used, yet it could overflow and send a result that fits down the slow
                        // path.
                        if (e == 0) {
                            break;
                        }
                        if (__builtin_mul_overflow(base, base, &base)) {
                            lhs = ko_obj_new_int_from_ll(a);
                            goto generic;
                        }
                    }
                    return new_int_from_32(result);
                }
                case KO_BINARY_OP_DIVMOD: {
                    if (b == 0) {
                        ko_raise_ZeroDivisionError();
                    }
                    // Only the quotient needs the range check, for -2^30 divided by -1; the
                    // remainder is always smaller than the divisor. divmod(-7, 2) gives (-4, 1).
                    ko_obj_t items[2] = {new_int_from_32(floor_div(a, b)),
                                         KO_OBJ_NEW_SMALL_INT(floor_mod(a, b))};
                    return ko_obj_new_tuple(2, items);
                }
                default:
                    unsupported_types(op, lhs, rhs);
            }
        } else if (KO_OBJ_IS_FLOAT(rhs)) {
            // The int is turned into a float and the float slot takes over. The opposite mix, a
            // float on the left, needs no case of its own, because the float type is then found
            // through the left operand below.
            ko_obj_t res = KO_OBJ_TYPE_GET_SLOT(&ko_type_float, binary_op)(
                op, ko_obj_new_float((ko_float_t)a), rhs);
            if (res == KO_OBJ_NULL) {
                unsupported_types(op, lhs, rhs);
            }
            return res;
        }
    }

    // "x in box" is answered by the box, so the operands change places and the container's type
    // gets the question as CONTAINS. From here on lhs is the container and rhs the value looked
    // for.
    if (op == KO_BINARY_OP_IN) {
        op = KO_BINARY_OP_CONTAINS;
        ko_obj_t t = lhs;
        lhs = rhs;
        rhs = t;
    }

// The steps for an in-place add show the order: the left type's slot is asked for the in-place
// form, then for the plain form, and then the right type's slot for the reversed form. A null
// answer means "not handled" and moves on to the next step; an exception leaves at once.
generic: {
    const ko_obj_type_t *type = ko_obj_get_type(lhs);
    if (KO_OBJ_TYPE_HAS_SLOT(type, binary_op)) {
        ko_obj_t res = KO_OBJ_TYPE_GET_SLOT(type, binary_op)(op, lhs, rhs);
        if (res != KO_OBJ_NULL) {
            return res;
        }
    }
    if (op >= KO_BINARY_OP_INPLACE_OR && op <= KO_BINARY_OP_INPLACE_POWER) {
        // The in-place, plain and reversed operators must be numbered in the same sequence, since
        // one constant offset turns each into its partner. An operator added to one group has to
        // be added at the same place in the others.
        op = (ko_binary_op_t)(op + (KO_BINARY_OP_OR - KO_BINARY_OP_INPLACE_OR));
        goto generic;
    }
    if (op >= KO_BINARY_OP_OR && op <= KO_BINARY_OP_POWER) {
        ko_binary_op_t rop = (ko_binary_op_t)(op + (KO_BINARY_OP_REVERSE_OR - KO_BINARY_OP_OR));
        const ko_obj_type_t *rtype = ko_obj_get_type(rhs);
        if (KO_OBJ_TYPE_HAS_SLOT(rtype, binary_op)) {
            // The reversed operator comes with the operands swapped, so the right operand's type
            // sees its own object first, as every slot expects.
            ko_obj_t res = KO_OBJ_TYPE_GET_SLOT(rtype, binary_op)(rop, rhs, lhs);
            if (res != KO_OBJ_NULL) {
                return res;
            }
        }
    }
    if (op == KO_BINARY_OP_CONTAINS) {
        // A container without an answer of its own is searched item by item, which uses up an
        // iterator as far as the match. The iterator may live in this stack buffer, so it must not
        // be kept after the return. An operand that cannot be iterated raises in ko_getiter.
        ko_obj_iter_buf_t iter_buf;
        ko_obj_t iter = ko_getiter(lhs, &iter_buf);
        ko_obj_t next;
        while ((next = ko_iternext(iter)) != KO_OBJ_STOP_ITERATION) {
            if (ko_obj_equal(next, rhs)) {
                return ko_const_true;
            }
        }
        return ko_const_false;
    }
    // The message uses the operator and operands as they stand now. An in-place operator has
    // become the plain one, and a membership test has become CONTAINS with the container named
    // first.
    unsupported_types(op, lhs, rhs);
}
}

// Only the operand check, and both ways on are jumps, so other pairs pay no frame here: a long
// integer with another int is answered in 64-bit arithmetic when its values allow (the int
// type's own answers, found sooner), which hands anything else back to ko_binary_op_general.
ko_obj_t ko_binary_op(ko_binary_op_t op, ko_obj_t lhs, ko_obj_t rhs) {
    if (ko_obj_int_pair_has_long(lhs, rhs)) {
        return ko_obj_int_binary_op_long_pair(op, lhs, rhs);
    }
    return ko_binary_op_general(op, lhs, rhs);
}

// ---- Attributes -------------------------------------------------------------------------------------

static ko_obj_t checked_fun_call(ko_obj_t self_in, size_t n_args, size_t n_kw,
                                 const ko_obj_t *args) {
    // This guards a built-in method taken from its class, as in list.append(x, 1), whose native
    // code relies on the layout of its first argument. The comparison is by exact type, so an
    // instance of a subclass is refused as well. A call without arguments has nothing to check and
    // goes straight on.
    ko_obj_checked_fun_t *self = (ko_obj_checked_fun_t *)KO_OBJ_TO_PTR(self_in);
    if (n_args > 0) {
        const ko_obj_type_t *arg0_type = ko_obj_get_type(args[0]);
        if (arg0_type != self->type) {
            ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q, not %q"),
                                    (qstr)KO_QSTR_self, (qstr)self->type->name,
                                    (qstr)arg0_type->name);
        }
    }
    return ko_call_function_n_kw(self->fun, n_args, n_kw, args);
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_checked_fun, KO_QSTR_function, KO_TYPE_FLAG_BINDS_SELF,
                         call, checked_fun_call);

static ko_obj_t new_checked_fun(const ko_obj_type_t *type, ko_obj_t fun) {
    ko_obj_checked_fun_t *o = ko_obj_malloc(ko_obj_checked_fun_t, &ko_type_checked_fun);
    o->type = type;
    o->fun = fun;
    return KO_OBJ_FROM_PTR(o);
}

// The answer is a pair: dest[0] is the value or function, and dest[1] the object to pass as first
// argument. Only the entries that are needed get written, so the caller must set both to null
// beforehand. A null self means that the member was read from the class and not from an instance.
void ko_convert_member_lookup(ko_obj_t self, const ko_obj_type_t *type, ko_obj_t member,
                              ko_obj_t *dest) {
    // Small ints, interned names and other immediate words have no object header, so their type
    // flags cannot be read through a pointer. None of them binds to an instance.
    if (!KO_OBJ_IS_OBJ(member)) {
        dest[0] = member;
        return;
    }
    const ko_obj_type_t *m_type = ((ko_obj_base_t *)KO_OBJ_TO_PTR(member))->type;
    if (m_type->flags & KO_TYPE_FLAG_BINDS_SELF) {
        if (m_type->flags & KO_TYPE_FLAG_BUILTIN_FUN) {
            if (type->flags & KO_TYPE_FLAG_INSTANCE_TYPE) {
                // A built-in stored in a class body (x = len) is not a method.
                dest[0] = member;
            } else if (self == KO_OBJ_NULL && type != &ko_type_object) {
                // Reading the method from the class leaves nothing to bind, so it is wrapped to
                // have its first argument checked at the call. Methods of object are exempt,
                // because any value is a fitting first argument for them.
                dest[0] = new_checked_fun(type, member);
            } else {
                dest[0] = member;
                dest[1] = self;
            }
        } else {
            dest[0] = member;
            dest[1] = self;
        }
    } else if (m_type == &ko_type_staticmethod) {
        dest[0] = ((ko_obj_static_class_method_t *)KO_OBJ_TO_PTR(member))->fun;
    } else if (m_type == &ko_type_classmethod) {
        ko_obj_t cls = KO_OBJ_FROM_PTR(type);
        // The class handed to the function is the one the lookup started from, not the one that
        // defines the method. With D derived from C and the classmethod in C, an instance of D
        // passes D. When self is itself a class it is passed as it is, and without self the type
        // argument is used.
        if (self != KO_OBJ_NULL) {
            cls = ko_obj_get_type(self) == &ko_type_type ? self : KO_OBJ_FROM_PTR(ko_obj_get_type(self));
        }
        dest[0] = ((ko_obj_static_class_method_t *)KO_OBJ_TO_PTR(member))->fun;
        dest[1] = cls;
    } else if (m_type == &ko_type_property && !(type->flags & KO_TYPE_FLAG_INSTANCE_TYPE) &&
               self != KO_OBJ_NULL) {
        // For a native type the getter runs during the lookup and its result is the attribute, so
        // dest[1] stays null and nothing is bound. In a run-time class the property object itself
        // comes back through the last branch, for the instance code to act on.
        ko_obj_t getter = ((ko_obj_property_t *)KO_OBJ_TO_PTR(member))->proxy[0];
        if (getter == ko_const_none) {
            ko_raise_AttributeError(KO_ERROR_TEXT("unreadable attribute"));
        }
        dest[0] = ko_call_function_1(getter, self);
    } else {
        dest[0] = member;
    }
}

// A missing attribute leaves both entries null and does not raise, which lets callers probe for
// optional methods. An attr slot or a property getter that runs during the lookup can still raise.
void ko_load_method_maybe(ko_obj_t obj, qstr attr, ko_obj_t *dest) {
    dest[0] = KO_OBJ_NULL;
    dest[1] = KO_OBJ_NULL;
    const ko_obj_type_t *type = ko_obj_get_type(obj);

    if (attr == KO_QSTR___class__) {
        dest[0] = KO_OBJ_FROM_PTR(type);
        return;
    }
    // A native iterator has no __next__ in its table. The built-in next is bound to it instead, so
    // that an explicit call raises StopIteration at the end where the native function only returns
    // a marker.
    if (attr == KO_QSTR___next__ &&
        (type->flags & (KO_TYPE_FLAG_ITER_IS_ITERNEXT | KO_TYPE_FLAG_ITER_IS_CUSTOM)) != 0) {
        dest[0] = KO_OBJ_FROM_PTR(&ko_builtin_next_obj);
        dest[1] = obj;
        return;
    }
    if (KO_OBJ_TYPE_HAS_SLOT(type, attr)) {
        KO_OBJ_TYPE_GET_SLOT(type, attr)(obj, attr, dest);
        // After an attr slot has run, its answer is final, even when that is "not found". Only by
        // putting the sentinel into dest[1] does it ask for the search to go on in the type's
        // locals_dict; the marker is then cleared so that it cannot pass for a self.
        if (dest[1] != KO_OBJ_SENTINEL) {
            return;
        }
        dest[1] = KO_OBJ_NULL;
    }
    if (KO_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        const ko_map_t *locals_map = &KO_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
        const ko_map_elem_t *elem = ko_map_lookup_fixed_name(locals_map, attr);
        if (elem != nullptr) {
            // A property on a type without special accessors is treated as absent, so dest keeps
            // its nulls. native_load declines the same case, to make both paths agree.
            if (ko_obj_is_exact_type(elem->value, &ko_type_property) &&
                !(type->flags & KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS)) {
                return;
            }
            ko_convert_member_lookup(obj, type, elem->value, dest);
        }
    }
}

[[noreturn]] static void no_such_attribute(ko_obj_t obj, qstr attr) {
    if (ko_obj_get_type(obj) == &ko_type_type) {
        ko_raise_msg_varg(&ko_type_AttributeError,
                          KO_ERROR_TEXT("type object '%q' has no attribute '%q'"),
                          (qstr)((const ko_obj_type_t *)KO_OBJ_TO_PTR(obj))->name, attr);
    }
    ko_raise_msg_varg(&ko_type_AttributeError, KO_ERROR_TEXT("'%s' object has no attribute '%q'"),
                      ko_obj_get_type_str(obj), attr);
}

void ko_load_method(ko_obj_t obj, qstr attr, ko_obj_t *dest) {
    ko_load_method_maybe(obj, attr, dest);
    if (dest[0] == KO_OBJ_NULL) {
        no_such_attribute(obj, attr);
    }
}

void ko_load_method_protected(ko_obj_t obj, qstr attr, ko_obj_t *dest, bool catch_all_exc) {
    nlr_buf_t nlr;
    // nlr_push returns zero when the buffer is set and a nonzero value when an exception lands
    // here. The normal path must pop the buffer before returning, or a later exception would jump
    // into a stack frame that is gone; after a jump it has already been taken off.
    if (nlr_push(&nlr) == 0) {
        ko_load_method_maybe(obj, attr, dest);
        nlr_pop();
    } else {
        ko_obj_t exc = KO_OBJ_FROM_PTR(nlr.ret_val);
        // With catch_all_exc false, only an AttributeError counts as "not there" and anything else
        // is raised again. dest was set to null before the lookup could raise, so a swallowed
        // exception normally reads as a missing attribute.
        if (!catch_all_exc && !ko_obj_exception_match(exc, &ko_type_AttributeError)) {
            nlr_jump(nlr.ret_val);
        }
    }
}

ko_obj_t ko_load_attr(ko_obj_t obj, qstr attr) {
    ko_obj_t dest[2];
    ko_load_method(obj, attr, dest);
    // With no self the value stands alone. Otherwise function and self are joined in a new heap
    // object, a cost that callers avoid by using ko_load_method when they are about to call the
    // result.
    if (dest[1] == KO_OBJ_NULL) {
        return dest[0];
    }
    return ko_obj_new_bound_meth(dest[0], dest[1]);
}

void ko_store_attr(ko_obj_t obj, qstr attr, ko_obj_t value) {
    const ko_obj_type_t *type = ko_obj_get_type(obj);
    if (KO_OBJ_TYPE_HAS_SLOT(type, attr)) {
        // This is the store form of the attr slot protocol: the sentinel in dest[0] asks for a
        // store, and dest[1] holds the value, or null to delete. The slot reports success by
        // setting dest[0] to null. If it leaves the sentinel, the AttributeError below is raised.
        ko_obj_t dest[2] = {KO_OBJ_SENTINEL, value};
        KO_OBJ_TYPE_GET_SLOT(type, attr)(obj, attr, dest);
        if (dest[0] == KO_OBJ_NULL) {
            return;
        }
    } else if (KO_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        const ko_map_t *locals_map = &KO_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
        const ko_map_elem_t *elem = ko_map_lookup_fixed_name(locals_map, attr);
        if (elem != nullptr && ko_obj_is_exact_type(elem->value, &ko_type_property) &&
            obj != KO_OBJ_NULL) {
            // The three proxy entries are getter, setter and deleter, in that order. A None entry
            // means that the operation was not defined, and control then falls to the "can't set"
            // error, for a deletion too.
            const ko_obj_t *proxy = ((ko_obj_property_t *)KO_OBJ_TO_PTR(elem->value))->proxy;
            if (value != KO_OBJ_NULL) {
                if (proxy[1] != ko_const_none) {
                    ko_call_function_2(proxy[1], obj, value);
                    return;
                }
            } else if (proxy[2] != ko_const_none) {
                ko_call_function_1(proxy[2], obj);
                return;
            }
        }
    }
    ko_raise_msg_varg(&ko_type_AttributeError, KO_ERROR_TEXT("can't set attribute '%q'"), attr);
}

// ---- Attribute sites ---------------------------------------------------------------------------------
//
// The attribute opcodes look names up on objects of the same few types over and over. Two small
// direct-mapped tables remember where names were found:
// - per site (indexed by the opcode's address): where the name sat in the last instance's
//   members (instances built alike keep their attributes in the same slots). A slot holding
//   exactly the name word is the answer, as keys are unique within a table;
// - per (class, name): where the class-level search found it. For a run-time class, the class
//   and slot of the dict holding it, trusted while ko_map_watched_version is unchanged (any key
//   added to or removed from a class dict, and any new class, advances it); for a native class,
//   the slot of its read-only table. Values are read from the slot each time, so rebinding a
//   class attribute needs no invalidation.
// Everything is checked against the live objects; the tables hold no references (a dead class
// cannot match: only a new class could take its address, and that advances the version).
ko_attr_site_t ko_attr_sites[1u << KO_ATTR_SITE_BITS];

namespace {
typedef ko_attr_site_t attr_site_t;

struct class_attr_t {
    const ko_obj_type_t *type;   // receiver's class, null: nothing recorded
    qstr attr;
    uint32_t version;            // ko_map_watched_version of the search (run-time classes)
    const ko_obj_type_t *owner;  // the class whose dict holds the member; null: the general
                                 // lookup answers (no class has it, or a native base is searched)
    size_t owner_slot;
};
constexpr size_t CLASS_ATTR_BITS = 7;
class_attr_t class_attrs[1u << CLASS_ATTR_BITS];

inline attr_site_t *attr_site_for(const uint8_t *ip) { return ko_attr_site_for(ip); }

inline class_attr_t *class_attr_for(const ko_obj_type_t *type, qstr attr) {
    uint32_t h = ((uint32_t)(uintptr_t)type >> 3) ^ ((uint32_t)attr * 0x9E3779B9u);
    // The product wraps at 32 bits and the shift by 25 keeps its top seven, so the index is always
    // 0 to 127 and needs no bound check. Two pairs that meet in one entry simply overwrite each
    // other, which costs a new search but never gives a wrong answer, since type and name are
    // compared on use.
    return &class_attrs[(h * 2654435761u) >> (32 - CLASS_ATTR_BITS)];
}

// Takes the site for attr. False for names whose lookup never reaches the instance or class
// dicts the plain way (answered before the attr slot, or by a special path).
__attribute__((noinline)) bool attr_site_claim_slow(attr_site_t *site, qstr attr) {
    if (attr == KO_QSTR___class__ || attr == KO_QSTR___next__ || attr == KO_QSTR___dict__ ||
        attr == KO_QSTR___cause__ || attr == KO_QSTR___context__ ||
        attr == KO_QSTR___suppress_context__ || attr == KO_QSTR___traceback__) {
        return false;
    }
    // Opcodes that share a site take it from each other here. The hash is kept so that
    // members_find can probe without fetching it again, and the slot restarts at 0 as a mere guess
    // that is checked on use.
    site->attr = attr;
    site->hash = qstr_hash(attr);
    site->member_slot = 0;
    return true;
}

inline bool attr_site_claim(attr_site_t *site, qstr attr) {
    // The special names are never recorded in a site, so a site that already holds attr has passed
    // that check and needs no second one.
    return site->attr == attr || attr_site_claim_slow(site, attr);
}

// The members slot holding key, searched from the site's slot; null when absent. *general:
// the map may hold an equal key that is not the same word, so only the full lookup can answer.
inline ko_map_elem_t *members_find(ko_map_t *m, ko_obj_t key, attr_site_t *site, bool *general) {
    const size_t alloc = m->alloc;
    ko_map_elem_t *const table = m->table;
    // The remembered slot may come from another instance with a bigger table, so it is tested
    // against this table's size before the read. An empty table fails that test too.
    if (site->member_slot < alloc && table[site->member_slot].key == key) {
        return &table[site->member_slot];
    }
    if (alloc == 0) {
        return nullptr;
    }
    // Only when all keys are interned names does comparing words settle equality. Otherwise a
    // string object with the same text could be the matching key.
    if (!m->all_keys_are_qstrs) {
        *general = true;
        return nullptr;
    }
    // The filter can say "maybe" for a name that is absent, but its "no" is definite. Method
    // names, which instances rarely hold as members, can thus be dismissed without probing.
    if (!ko_member_name_maybe_used(KO_OBJ_QSTR_VALUE(key))) {
        return nullptr;
    }
    // The probe must follow the same path as the map's own insertion: start at hash % alloc and
    // step by one with wraparound. With alloc 4 and hash 7 it visits slots 3, 0, 1 and 2. A null
    // key ends the chain, other keys are passed over, and the count stops the loop in a full
    // table.
    size_t pos = site->hash % alloc;
    for (size_t n = alloc; n != 0; --n) {
        ko_obj_t k = table[pos].key;
        if (k == key) {
            // The site stores the slot in 16 bits. A member further along is still returned, but
            // it is not remembered and will be probed for each time.
            if (pos <= UINT16_MAX) {
                site->member_slot = (uint16_t)pos;
            }
            return &table[pos];
        }
        if (k == KO_OBJ_NULL) {
            return nullptr;
        }
        pos = pos + 1 == alloc ? 0 : pos + 1;
    }
    return nullptr;
}

// Binds a member found on a class as ko_convert_member_lookup does; functions of either sort,
// the usual case, are handled here.
inline void bind_member(ko_obj_t obj, const ko_obj_type_t *owner, ko_obj_t member, ko_obj_t *dest) {
    if (KO_OBJ_IS_OBJ(member)) {
        const unsigned flags = ((const ko_obj_base_t *)KO_OBJ_TO_PTR(member))->type->flags;
        // A function that is not built in binds to any instance; a built-in one binds only when a
        // native class owns it. With an instance at hand this gives the same pair as
        // ko_convert_member_lookup, so the two must be changed together.
        if ((flags & KO_TYPE_FLAG_BINDS_SELF) &&
            (!(flags & KO_TYPE_FLAG_BUILTIN_FUN) || !(owner->flags & KO_TYPE_FLAG_INSTANCE_TYPE))) {
            dest[0] = member;
            dest[1] = obj;
            return;
        }
    }
    dest[0] = KO_OBJ_NULL;
    dest[1] = KO_OBJ_NULL;
    ko_convert_member_lookup(obj, owner, member, dest);
}

// Records the class-level search for a run-time class.
__attribute__((noinline)) void class_attr_fill(class_attr_t *ca, const ko_obj_type_t *type,
                                               qstr attr) {
    const ko_obj_type_t *owner;
    size_t slot;
    // A failed search is recorded as well, with a null owner. The next load of the same name then
    // goes straight to the general path without walking the classes again, until the version
    // changes.
    if (!ko_obj_class_find_plain(type, attr, &owner, &slot)) {
        owner = nullptr;
        slot = 0;
    }
    ca->type = type;
    ca->attr = attr;
    ca->version = ko_map_watched_version;
    ca->owner = owner;
    ca->owner_slot = slot;
}

// A module's global, from the slot of its globals map where this site found it last time (a slot
// holding exactly the name word is the entry), else from a lookup.
inline bool module_load(ko_obj_t obj, qstr attr, ko_obj_t *dest, attr_site_t *site) {
    ko_map_t *map = &ko_obj_module_get_globals(obj)->map;
    const ko_obj_t key = KO_OBJ_NEW_QSTR(attr);
    const ko_map_elem_t *elem;
    // The slot number is shared with instance lookups at the same site. It is only a hint: the
    // bound and the key are checked against this map, so a number left by another object does no
    // harm.
    if (site->member_slot < map->alloc && map->table[site->member_slot].key == key) {
        elem = &map->table[site->member_slot];
    } else {
        elem = ko_map_lookup_const(map, key);
        if (elem == nullptr) {
            return false;
        }
        if ((size_t)(elem - map->table) <= UINT16_MAX) {
            site->member_slot = (uint16_t)(elem - map->table);
        }
    }
    // An entry without a value does not count as found. Returning false leaves dest untouched and
    // lets the general lookup decide.
    if (elem->value == KO_OBJ_NULL) {
        return false;
    }
    dest[0] = elem->value;
    dest[1] = KO_OBJ_NULL;
    return true;
}

// A run-time class read as an object (C.attr): the class-level search of its instances, with
// members bound to no instance. Its own names (__name__ and the like) take the general path.
inline bool class_object_load(ko_obj_t obj, qstr attr, ko_obj_t *dest) {
    const ko_obj_type_t *cls = (const ko_obj_type_t *)KO_OBJ_TO_PTR(obj);
    if (!(cls->flags & KO_TYPE_FLAG_INSTANCE_TYPE) || attr == KO_QSTR___name__ ||
        attr == KO_QSTR___bases__) {
        return false;
    }
    // The entry is keyed by the class itself, the same key its instances use, so C.attr and
    // C().attr share one recorded search.
    class_attr_t *ca = class_attr_for(cls, attr);
    if (ca->type != cls || ca->attr != attr || ca->version != ko_map_watched_version) {
        class_attr_fill(ca, cls, attr);
    }
    if (ca->owner == nullptr) {
        return false;
    }
    dest[0] = KO_OBJ_NULL;
    dest[1] = KO_OBJ_NULL;
    // With no self, the class passed here is the one a classmethod receives. It must be the class
    // that was read and not the owner of the slot, so that a classmethod inherited by D still gets
    // D.
    ko_convert_member_lookup(
        KO_OBJ_NULL, cls,
        KO_OBJ_TYPE_GET_SLOT(ca->owner, locals_dict)->map.table[ca->owner_slot].value, dest);
    return true;
}

// A native class answering from its read-only table alone, a module or a run-time class itself.
__attribute__((noinline)) bool native_load(ko_obj_t obj, const ko_obj_type_t *type, qstr attr,
                                           ko_obj_t *dest, attr_site_t *site) {
    if (type == &ko_type_module) {
        return module_load(obj, attr, dest, site);
    }
    if (type == &ko_type_type) {
        return class_object_load(obj, attr, dest);
    }
    // A type with an attr slot may compute its answer, which a recorded table slot could not
    // reproduce, so it always takes the general path.
    if (KO_OBJ_TYPE_HAS_SLOT(type, attr) || !KO_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        return false;
    }
    const ko_map_t *map = &KO_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
    class_attr_t *ca = class_attr_for(type, attr);
    // The version is neither compared nor recorded for native classes. An entry is made only for a
    // fixed, ordered table, whose slots do not move, so type and name are enough to trust it.
    if (ca->type != type || ca->attr != attr) {
        if (!(map->is_fixed && map->is_ordered)) {
            return false;
        }
        const ko_map_elem_t *elem = ko_map_lookup_fixed_name(map, attr);
        if (elem == nullptr) {
            return false;
        }
        ca->type = type;
        ca->attr = attr;
        ca->owner = type;
        ca->owner_slot = (size_t)(elem - map->table);
    }
    ko_obj_t member = map->table[ca->owner_slot].value;
    if (ko_obj_is_exact_type(member, &ko_type_property) &&
        !(type->flags & KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS)) {
        return false;
    }
    bind_member(obj, type, member, dest);
    return true;
}

// The general instance load once the members are known not to have attr; raises when nothing
// has it.
__attribute__((noinline)) void load_not_member(ko_obj_t obj, qstr attr, ko_obj_t *dest) {
    dest[0] = KO_OBJ_NULL;
    dest[1] = KO_OBJ_NULL;
    // The members have already been searched, so this enters the instance lookup after that step
    // and avoids a second probe.
    ko_obj_instance_load_not_member(obj, attr, dest);
    if (dest[0] == KO_OBJ_NULL) {
        no_such_attribute(obj, attr);
    }
}

// obj.attr as ko_load_method would find it, into dest (raising when nothing has it); false when
// the site cannot answer (dest untouched) and the general lookup must run.
inline __attribute__((always_inline)) bool load_from_site(ko_obj_t obj, qstr attr, ko_obj_t *dest,
                                                          attr_site_t *site) {
    // The order here has to give the results of ko_load_method: the instance's own members, then
    // the class dicts, then the special cases. A return of true means that dest is complete,
    // because the branch that finds nothing raises instead of returning.
    if (!attr_site_claim(site, attr)) {
        return false;
    }
    const ko_obj_type_t *type = KO_OBJ_IS_OBJ(obj)
                                    ? ((const ko_obj_base_t *)KO_OBJ_TO_PTR(obj))->type
                                    : ko_obj_get_type(obj);
    if (!(type->flags & KO_TYPE_FLAG_INSTANCE_TYPE)) {
        return native_load(obj, type, attr, dest, site);
    }
    // Members first, then the class search; descriptors, properties and __getattr__ are left to
    // the general path.
    bool general = false;
    ko_map_elem_t *elem = members_find(&((ko_obj_instance_t *)KO_OBJ_TO_PTR(obj))->members,
                                       KO_OBJ_NEW_QSTR(attr), site, &general);
    if (elem != nullptr) {
        dest[0] = elem->value;
        dest[1] = KO_OBJ_NULL;
        return true;
    }
    if (general) {
        return false;
    }
    // A class with special accessors may have descriptors or properties that must run code on a
    // read, so the recorded class search is not used for it.
    if (!(type->flags & KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS)) {
        class_attr_t *ca = class_attr_for(type, attr);
        if (ca->type != type || ca->attr != attr || ca->version != ko_map_watched_version) {
            class_attr_fill(ca, type, attr);
        }
        if (ca->owner != nullptr) {
            // A property comes back as itself here: without special accessors nothing runs it.
            const ko_map_t *owner_map = &KO_OBJ_TYPE_GET_SLOT(ca->owner, locals_dict)->map;
            bind_member(obj, ca->owner, owner_map->table[ca->owner_slot].value, dest);
            return true;
        }
    }
    // The classes decide: descriptors and properties, native bases, __getattr__.
    load_not_member(obj, attr, dest);
    return true;
}
}  // namespace

void ko_attr_sites_clear() {
    // Zeroed entries are harmless: a class entry with a null type matches no receiver, and a
    // site's slot is checked against the key before it is used. Clearing therefore costs only new
    // searches and can be done while objects are alive.
    std::memset(ko_attr_sites, 0, sizeof(ko_attr_sites));
    std::memset(class_attrs, 0, sizeof(class_attrs));
    ko_vm_hints_clear();
}

// Unlike ko_attr_sites_clear, this must not run while instances or classes exist. With an emptied
// name filter, members_find would report attributes that live instances do hold as absent.
void ko_attr_sites_reset() {
    ko_attr_sites_clear();
    // No instance or class outlives the run: no name is in any instance's members and no map
    // is a class dict.
    std::memset(ko_member_name_filter, 0, sizeof(ko_member_name_filter));
    std::memset(ko_map_watch_filter, 0, sizeof(ko_map_watch_filter));
}

void ko_load_method_at(ko_obj_t obj, qstr attr, ko_obj_t *dest, const uint8_t *site) {
    if (!load_from_site(obj, attr, dest, attr_site_for(site))) {
        ko_load_method(obj, attr, dest);
    }
}

ko_obj_t ko_load_attr_at(ko_obj_t obj, qstr attr, const uint8_t *site) {
    ko_obj_t dest[2];
    if (!load_from_site(obj, attr, dest, attr_site_for(site))) {
        ko_load_method(obj, attr, dest);
    }
    if (dest[1] == KO_OBJ_NULL) {
        return dest[0];
    }
    return ko_obj_new_bound_meth(dest[0], dest[1]);
}

void ko_store_attr_at(ko_obj_t obj, qstr attr, ko_obj_t value, const uint8_t *site_ip) {
    // Rebinding an existing member of an instance whose class has no special accessors (a null
    // value deletes: left to the general path).
    if (KO_OBJ_IS_OBJ(obj) && value != KO_OBJ_NULL) {
        const ko_obj_type_t *type = ((const ko_obj_base_t *)KO_OBJ_TO_PTR(obj))->type;
        attr_site_t *site = attr_site_for(site_ip);
        // One masked comparison tests two things: the class is a run-time class, and no special
        // accessor could have to take part in the store.
        if ((type->flags & (KO_TYPE_FLAG_INSTANCE_TYPE | KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS)) ==
                KO_TYPE_FLAG_INSTANCE_TYPE &&
            attr_site_claim(site, attr)) {
            bool general = false;
            ko_map_elem_t *elem = members_find(&((ko_obj_instance_t *)KO_OBJ_TO_PTR(obj))->members,
                                               KO_OBJ_NEW_QSTR(attr), site, &general);
            if (elem != nullptr) {
                // Only the value changes, while the key and its slot stay, so neither the sites
                // nor the name filter needs an update. A new attribute, or a map that needs the
                // full lookup, finds no slot here and goes through ko_store_attr.
                elem->value = value;
                return;
            }
        }
    }
    ko_store_attr(obj, attr, value);
}

// ---- Calls -------------------------------------------------------------------------------------------

ko_obj_t ko_call_function_n_kw(ko_obj_t fun, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    // args holds n_args positional values followed by n_kw pairs of name and value, so n_args + 2
    // * n_kw words in all. Every call helper in this section ends up here.
    const ko_obj_type_t *type = ko_obj_get_type(fun);
    if (KO_OBJ_TYPE_HAS_SLOT(type, call)) {
        return KO_OBJ_TYPE_GET_SLOT(type, call)(fun, n_args, n_kw, args);
    }
    ko_raise_TypeError_varg(KO_ERROR_TEXT("'%q' object isn't callable"), (qstr)type->name);
}

ko_obj_t ko_call_function_0(ko_obj_t fun) { return ko_call_function_n_kw(fun, 0, 0, nullptr); }

ko_obj_t ko_call_function_1(ko_obj_t fun, ko_obj_t arg) {
    return ko_call_function_n_kw(fun, 1, 0, &arg);
}

ko_obj_t ko_call_function_2(ko_obj_t fun, ko_obj_t arg1, ko_obj_t arg2) {
    ko_obj_t args[2] = {arg1, arg2};
    return ko_call_function_n_kw(fun, 2, 0, args);
}

ko_obj_t ko_call_method_n_kw(size_t n_args, size_t n_kw, const ko_obj_t *args) {
    // args starts with the pair from ko_load_method, followed by the arguments. With a null self
    // the pair is skipped; otherwise self already lies in front of the arguments and is counted as
    // one more, with no copying. For {append, lst, x} and n_args 1 the call gets two arguments,
    // lst and x.
    if (args[1] == KO_OBJ_NULL) {
        return ko_call_function_n_kw(args[0], n_args, n_kw, args + 2);
    }
    return ko_call_function_n_kw(args[0], n_args + 1, n_kw, args + 1);
}

// Grows a Python-stack array in place (it is the newest block, so re-allocating at the same
// address keeps its contents).
static ko_obj_t *pystack_grow(ko_obj_t *array, size_t *alloc, size_t need) {
    size_t new_alloc = *alloc;
    // The size doubles and adds four, so that even a tiny array gets room quickly: from 3 with a
    // need of 10, one step gives exactly 10. The caller has to use the returned pointer and the
    // updated size.
    while (new_alloc < need) {
        new_alloc = new_alloc * 2 + 4;
    }
    ko_pystack_free(array);
    ko_obj_t *a = (ko_obj_t *)ko_pystack_alloc(m_array_bytes(new_alloc, sizeof(ko_obj_t)));
    *alloc = new_alloc;
    return a;
}

ko_obj_t ko_call_method_n_kw_var(bool have_self, size_t n_args_n_kw, const ko_obj_t *args) {
    // The low byte counts the positional arguments and the next byte the keyword pairs: 0x0102
    // means two positional and one pair. In args come the function, self if have_self is set, the
    // positional values, the pairs, and one last small int. A pair with a null key stands for a **
    // mapping.
    size_t n_args = n_args_n_kw & 0xff;
    size_t n_kw = (n_args_n_kw >> 8) & 0xff;
    ko_obj_t fun = *args++;
    ko_obj_t self = KO_OBJ_NULL;
    if (have_self) {
        self = *args++;
    }
    // Bit i of this last word marks positional argument i as a starred iterable. For f(a, *b) the
    // word is 2, so a is copied as it is and b is expanded.
    uintptr_t star_args = (uintptr_t)KO_OBJ_SMALL_INT_VALUE(args[n_args + 2 * n_kw]);

    // Estimate the room needed.
    size_t alloc = 1 + n_args + 2 * n_kw;
    if (star_args != 0) {
        for (size_t i = 0; i < n_args; i++) {
            if (star_args & ((uintptr_t)1 << i)) {
                // A null length means that the iterable cannot tell its size in advance. It then
                // adds nothing to the estimate, and the array grows while the items are copied, so
                // the estimate saves work but correctness does not depend on it.
                ko_obj_t len = ko_obj_len_maybe(args[i]);
                if (len != KO_OBJ_NULL) {
                    alloc += (size_t)KO_OBJ_SMALL_INT_VALUE(len);
                }
            }
        }
    }
    for (size_t i = 0; i < n_kw; i++) {
        ko_obj_t key = args[n_args + 2 * i];
        ko_obj_t value = args[n_args + 2 * i + 1];
        if (key == KO_OBJ_NULL && ko_obj_is_exact_type(value, &ko_type_dict)) {
            alloc += 2 * ko_obj_dict_len(value);
        }
    }

    ko_obj_t *arr = (ko_obj_t *)ko_pystack_alloc(m_array_bytes(alloc, sizeof(ko_obj_t)));
    size_t pos = 0;
    if (self != KO_OBJ_NULL) {
        arr[pos++] = self;
    }

    for (size_t i = 0; i < n_args; i++) {
        ko_obj_t arg = args[i];
        if (!(star_args & ((uintptr_t)1 << i))) {
            if (pos + 1 > alloc) {
                arr = pystack_grow(arr, &alloc, pos + 1 + (n_args - i) + 2 * n_kw);
            }
            arr[pos++] = arg;
        } else if (ko_obj_is_exact_type(arg, &ko_type_tuple) ||
                   ko_obj_is_exact_type(arg, &ko_type_list)) {
            size_t len;
            ko_obj_t *items;
            ko_obj_get_array(arg, &len, &items);
            // Besides the items of this sequence, one place is kept for each positional argument
            // still to come. A starred argument among them checks again for its own length.
            if (pos + len + (n_args - i - 1) > alloc) {
                arr = pystack_grow(arr, &alloc, pos + len + (n_args - i - 1) + 2 * n_kw);
            }
            for (size_t k = 0; k < len; k++) {
                arr[pos++] = items[k];
            }
        } else {
            ko_obj_iter_buf_t iter_buf;
            ko_obj_t iterable = ko_getiter(arg, &iter_buf);
            ko_obj_t item;
            while ((item = ko_iternext(iterable)) != KO_OBJ_STOP_ITERATION) {
                // The number of items is unknown, so the room is checked before each one, and the
                // size more than doubles to keep the number of re-allocations low.
                if (pos + 1 + (n_args - i - 1) > alloc) {
                    arr = pystack_grow(arr, &alloc, alloc * 2 + 4);
                }
                arr[pos++] = item;
            }
        }
    }

    size_t n_pos = pos - 0;
    size_t kw_start = pos;
    if (pos + 2 * n_kw > alloc) {
        arr = pystack_grow(arr, &alloc, pos + 2 * n_kw);
    }
    for (size_t i = 0; i < n_kw; i++) {
        ko_obj_t key = args[n_args + 2 * i];
        ko_obj_t value = args[n_args + 2 * i + 1];
        if (key != KO_OBJ_NULL) {
            if (pos + 2 > alloc) {
                arr = pystack_grow(arr, &alloc, pos + 2 + 2 * (n_kw - i - 1));
            }
            arr[pos++] = key;
            arr[pos++] = value;
        } else if (ko_obj_is_exact_type(value, &ko_type_dict)) {
            ko_map_t *map = ko_obj_dict_get_map(value);
            // The table is walked by slot, and unused slots in between have to be skipped. Keys
            // that are string objects are interned on the way, since keyword names are passed as
            // interned names. A name that occurs twice is passed on twice.
            for (size_t j = 0; j < map->alloc; j++) {
                if (!ko_map_slot_is_filled(map, j)) {
                    continue;
                }
                if (pos + 2 > alloc) {
                    arr = pystack_grow(arr, &alloc, pos + 2 + 2 * (n_kw - i - 1));
                }
                ko_obj_t k = map->table[j].key;
                if (!KO_OBJ_IS_QSTR(k)) {
                    k = KO_OBJ_NEW_QSTR(ko_obj_str_get_qstr(k));
                }
                arr[pos++] = k;
                arr[pos++] = map->table[j].value;
            }
        } else {
            // Any other mapping: keys() then __getitem__.
            ko_obj_t dest[3];
            // dest is used for two methods in turn. keys() is called and its iterator made first;
            // only then is the pair overwritten with __getitem__, whose argument goes into
            // dest[2].
            ko_load_method(value, KO_QSTR_keys, dest);
            ko_obj_t keys = ko_call_method_n_kw(0, 0, dest);
            ko_obj_iter_buf_t iter_buf;
            ko_obj_t iterable = ko_getiter(keys, &iter_buf);
            ko_load_method(value, KO_QSTR___getitem__, dest);
            ko_obj_t k;
            while ((k = ko_iternext(iterable)) != KO_OBJ_STOP_ITERATION) {
                if (pos + 2 > alloc) {
                    arr = pystack_grow(arr, &alloc, pos + 2 + 2 * (n_kw - i - 1));
                }
                // The mapping is asked with the key object it supplied; only afterwards is the key
                // replaced by its interned form for the call.
                dest[2] = k;
                ko_obj_t v = ko_call_method_n_kw(1, 0, dest);
                if (!KO_OBJ_IS_QSTR(k)) {
                    k = KO_OBJ_NEW_QSTR(ko_obj_str_get_qstr(k));
                }
                arr[pos++] = k;
                arr[pos++] = v;
            }
        }
    }

    // The keyword count is taken from what was written, not from n_kw, because one ** mapping can
    // add any number of pairs, including none. n_pos includes self. The array is released only
    // after the call, as the callee reads its arguments from it.
    ko_obj_t res = ko_call_function_n_kw(fun, n_pos, (pos - kw_start) / 2, arr);
    ko_pystack_free(arr);
    return res;
}

// An exception is printed and dropped, and so is the return value. This suits calls whose caller
// has no way to pass an error on.
void ko_call_function_1_protected(ko_obj_t fun, ko_obj_t arg) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ko_call_function_1(fun, arg);
        nlr_pop();
    } else {
        ko_obj_print_exception(&ko_plat_print, KO_OBJ_FROM_PTR(nlr.ret_val));
    }
}

// ---- Iteration -----------------------------------------------------------------------------------

static ko_iternext_fun_t type_get_iternext(const ko_obj_type_t *type) {
    // The stream flag covers both iterator bits, so it serves as the mask for all the cases. The
    // iter slot holds the next function itself in one case and a record with both functions in
    // another. Null tells the caller to look for a __next__ method.
    switch (type->flags & KO_TYPE_FLAG_ITER_IS_STREAM) {
        case KO_TYPE_FLAG_ITER_IS_STREAM:
            return ko_stream_unbuffered_iter;
        case KO_TYPE_FLAG_ITER_IS_ITERNEXT:
            return (ko_iternext_fun_t)KO_OBJ_TYPE_GET_SLOT(type, iter);
        case KO_TYPE_FLAG_ITER_IS_CUSTOM:
            return ((const ko_getiter_iternext_custom_t *)KO_OBJ_TYPE_GET_SLOT(type, iter))->iternext;
        default:
            return nullptr;
    }
}

// The sequence iterator over o[0], o[1], ... for objects with __getitem__ only.
struct ko_obj_getitem_iter_t {
    // ko_getiter lays this record over the caller's ko_obj_iter_buf_t, so it must not grow beyond
    // that buffer. args has the layout ko_call_method_n_kw expects and can be passed on without
    // copying.
    ko_obj_base_t base;
    ko_obj_t args[3];  // method, self, index
};

static ko_obj_t getitem_iter_next(ko_obj_t self_in) {
    ko_obj_getitem_iter_t *self = (ko_obj_getitem_iter_t *)KO_OBJ_TO_PTR(self_in);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ko_obj_t value = ko_call_method_n_kw(1, 0, self->args);
        // The index advances only after a successful call. An object with two items is asked for
        // 0, 1 and 2, and the IndexError for 2 ends the loop. The exception type is compared
        // exactly, so a subclass of IndexError is raised on to the caller.
        self->args[2] = KO_OBJ_NEW_SMALL_INT(KO_OBJ_SMALL_INT_VALUE(self->args[2]) + 1);
        nlr_pop();
        return value;
    }
    ko_obj_t exc = KO_OBJ_FROM_PTR(nlr.ret_val);
    const ko_obj_type_t *t = ko_obj_get_type(exc);
    if (t == &ko_type_IndexError || t == &ko_type_StopIteration) {
        return KO_OBJ_STOP_ITERATION;
    }
    nlr_jump(nlr.ret_val);
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_it, KO_QSTR_iterator, KO_TYPE_FLAG_ITER_IS_ITERNEXT,
                         iter, (const void *)getitem_iter_next);

ko_obj_t ko_getiter(ko_obj_t o, ko_obj_iter_buf_t *iter_buf) {
    const ko_obj_type_t *type = ko_obj_get_type(o);
    // Types with a native next function, streams included, are their own iterators, so the object
    // itself is returned and the buffer stays unused.
    if ((type->flags & KO_TYPE_FLAG_ITER_IS_STREAM) == KO_TYPE_FLAG_ITER_IS_ITERNEXT ||
        (type->flags & KO_TYPE_FLAG_ITER_IS_STREAM) == KO_TYPE_FLAG_ITER_IS_STREAM) {
        return o;
    }
    if (KO_OBJ_TYPE_HAS_SLOT(type, iter)) {
        ko_getiter_fun_t getiter;
        if (type->flags & KO_TYPE_FLAG_ITER_IS_CUSTOM) {
            getiter = ((const ko_getiter_iternext_custom_t *)KO_OBJ_TYPE_GET_SLOT(type, iter))->getiter;
        } else {
            getiter = (ko_getiter_fun_t)KO_OBJ_TYPE_GET_SLOT(type, iter);
        }
        // A null buffer means that the iterator has to outlive the caller's frame, so it is put on
        // the heap. The getiter of instances is the exception and receives the null itself.
        if (iter_buf == nullptr && getiter != &ko_obj_instance_getiter) {
            iter_buf = m_new_obj(ko_obj_iter_buf_t);
        }
        ko_obj_t iter = getiter(o, iter_buf);
        if (iter != KO_OBJ_NULL) {
            return iter;
        }
    }
    ko_obj_t dest[2];
    ko_load_method_maybe(o, KO_QSTR___getitem__, dest);
    if (dest[0] != KO_OBJ_NULL) {
        // The buffer can still be null here, when the type has no iter slot or its instance
        // getiter was given the null and found no answer.
        if (iter_buf == nullptr) {
            iter_buf = m_new_obj(ko_obj_iter_buf_t);
        }
        ko_obj_getitem_iter_t *it = (ko_obj_getitem_iter_t *)iter_buf;
        it->base.type = &ko_type_it;
        it->args[0] = dest[0];
        it->args[1] = dest[1];
        it->args[2] = KO_OBJ_NEW_SMALL_INT(0);
        return KO_OBJ_FROM_PTR(it);
    }
    ko_raise_TypeError_varg(KO_ERROR_TEXT("'%q' object isn't iterable"), (qstr)type->name);
}

ko_obj_t ko_iternext_allow_raise(ko_obj_t it) {
    const ko_obj_type_t *type = ko_obj_get_type(it);
    ko_iternext_fun_t iternext = type_get_iternext(type);
    if (iternext != nullptr) {
        // The value left by an earlier iterator is cleared first. Otherwise an iterator that ends
        // without a value would seem to return the old one.
        KO_STATE_THREAD(stop_iteration_arg) = KO_OBJ_NULL;
        return iternext(it);
    }
    ko_obj_t dest[2];
    ko_load_method_maybe(it, KO_QSTR___next__, dest);
    if (dest[0] != KO_OBJ_NULL) {
        // Here a StopIteration from a Python-level __next__ goes on to the caller as an exception,
        // while a native iterator ends with the marker. Callers must be ready for both;
        // ko_iternext is the variant that turns both into the marker.
        return ko_call_method_n_kw(0, 0, dest);
    }
    ko_raise_TypeError_varg(KO_ERROR_TEXT("'%q' object isn't an iterator"), (qstr)type->name);
}

ko_obj_t ko_iternext(ko_obj_t it) {
    // An iterator can draw on another one and so nest calls of this function deeply, which makes
    // the C stack worth checking on every step.
    ko_cstack_check();
    const ko_obj_type_t *type = ko_obj_get_type(it);
    ko_iternext_fun_t iternext = type_get_iternext(type);
    if (iternext != nullptr) {
        KO_STATE_THREAD(stop_iteration_arg) = KO_OBJ_NULL;
        return iternext(it);
    }
    ko_obj_t dest[2];
    ko_load_method_maybe(it, KO_QSTR___next__, dest);
    if (dest[0] == KO_OBJ_NULL) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("'%q' object isn't an iterator"), (qstr)type->name);
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ko_obj_t ret = ko_call_method_n_kw(0, 0, dest);
        nlr_pop();
        return ret;
    }
    ko_obj_t exc = KO_OBJ_FROM_PTR(nlr.ret_val);
    if (ko_obj_exception_match(exc, &ko_type_StopIteration)) {
        // The exception's value is kept for code such as ko_resume and the built-in next, which
        // read it after seeing the marker. The method lookup stands before the nlr_push, so only a
        // StopIteration raised by the call itself ends the iteration.
        KO_STATE_THREAD(stop_iteration_arg) = ko_obj_exception_get_value(exc);
        return KO_OBJ_STOP_ITERATION;
    }
    nlr_jump(nlr.ret_val);
}

ko_vm_return_kind_t ko_resume(ko_obj_t self_in, ko_obj_t send_value, ko_obj_t throw_value,
                              ko_obj_t *ret_val) {
    const ko_obj_type_t *type = ko_obj_get_type(self_in);
    // A null send_value means that throw_value is to be thrown; otherwise the value is sent, with
    // None standing for a plain next. Generators and coroutines handle all of this themselves. The
    // rest of the function imitates it for other iterators.
    if (type == &ko_type_gen_instance || type == &ko_type_coro_instance) {
        return ko_obj_gen_resume(self_in, send_value, throw_value, ret_val);
    }
    ko_iternext_fun_t iternext = type_get_iternext(type);
    if (iternext != nullptr && send_value == ko_const_none) {
        KO_STATE_THREAD(stop_iteration_arg) = KO_OBJ_NULL;
        ko_obj_t ret = iternext(self_in);
        if (ret != KO_OBJ_STOP_ITERATION) {
            *ret_val = ret;
            return KO_VM_RETURN_YIELD;
        }
        *ret_val = KO_STATE_THREAD(stop_iteration_arg) != KO_OBJ_NULL
                       ? KO_STATE_THREAD(stop_iteration_arg)
                       : ko_const_none;
        return KO_VM_RETURN_NORMAL;
    }
    ko_obj_t dest[3];
    if (send_value == ko_const_none) {
        ko_load_method_maybe(self_in, KO_QSTR___next__, dest);
        // Nothing is caught here, so a StopIteration raised by __next__, send or throw leaves as
        // an exception. Only the native branch above reports the end as a normal return.
        if (dest[0] != KO_OBJ_NULL) {
            *ret_val = ko_call_method_n_kw(0, 0, dest);
            return KO_VM_RETURN_YIELD;
        }
    }
    if (send_value != KO_OBJ_NULL) {
        // This is reached with a real value, or with None when the object has no __next__.
        // ko_load_method raises the AttributeError when there is no send either.
        ko_load_method(self_in, KO_QSTR_send, dest);
        dest[2] = send_value;
        *ret_val = ko_call_method_n_kw(1, 0, dest);
        return KO_VM_RETURN_YIELD;
    }
    // A throw.
    if (ko_obj_is_exception_instance(throw_value) &&
        ko_obj_exception_match(throw_value, &ko_type_GeneratorExit)) {
        // GeneratorExit asks the iterator to finish, so it calls close() and counts as a normal
        // end. Without a close method the exception is handed back to the caller below. Only an
        // instance is recognised here; anything else is given to throw().
        ko_load_method_maybe(self_in, KO_QSTR_close, dest);
        if (dest[0] != KO_OBJ_NULL) {
            *ret_val = ko_call_method_n_kw(0, 0, dest);
            return KO_VM_RETURN_NORMAL;
        }
    } else {
        ko_load_method_maybe(self_in, KO_QSTR_throw, dest);
        if (dest[0] != KO_OBJ_NULL) {
            dest[2] = throw_value;
            *ret_val = ko_call_method_n_kw(1, 0, dest);
            return KO_VM_RETURN_YIELD;
        }
    }
    if (ko_obj_is_exception_instance(throw_value) &&
        ko_obj_exception_match(throw_value, &ko_type_StopIteration)) {
        *ret_val = ko_obj_new_exception_msg(&ko_type_RuntimeError,
                                            KO_ERROR_TEXT("generator raised StopIteration"));
    } else {
        *ret_val = ko_make_raise_obj(throw_value);
    }
    // The exception is stored in *ret_val and not raised, so the caller has to raise it. A
    // StopIteration was replaced by a RuntimeError above, as it could otherwise pass for an
    // ordinary end of iteration.
    return KO_VM_RETURN_EXCEPTION;
}

// ---- Unpacking ------------------------------------------------------------------------------------

[[noreturn]] static void too_few(size_t n) {
    // The number is the count of values that were there: unpacking [1] into two names reports
    // "more than 1". too_many reports the count that was expected instead.
    ko_raise_ValueError_varg(KO_ERROR_TEXT("need more than %d values to unpack"), (int)n);
}
[[noreturn]] static void too_many(size_t n) {
    ko_raise_ValueError_varg(KO_ERROR_TEXT("too many values to unpack (expected %d)"), (int)n);
}

void ko_unpack_sequence(ko_obj_t seq, size_t num, ko_obj_t *items) {
    if (ko_obj_is_exact_type(seq, &ko_type_tuple) || ko_obj_is_exact_type(seq, &ko_type_list)) {
        size_t len;
        ko_obj_t *seq_items;
        ko_obj_get_array(seq, &len, &seq_items);
        // The length is checked before anything is written. The values are then stored in reverse:
        // unpacking (1, 2, 3) fills items with 3, 2, 1, so the first value lies at the highest
        // index. The iterator path below keeps the same order.
        if (len < num) {
            too_few(len);
        } else if (len > num) {
            too_many(num);
        }
        for (size_t i = 0; i < num; i++) {
            items[i] = seq_items[num - 1 - i];
        }
        return;
    }
    ko_obj_iter_buf_t iter_buf;
    ko_obj_t iterable = ko_getiter(seq, &iter_buf);
    for (size_t i = 0; i < num; i++) {
        ko_obj_t item = ko_iternext(iterable);
        if (item == KO_OBJ_STOP_ITERATION) {
            too_few(i);
        }
        items[num - 1 - i] = item;
    }
    // One more item is fetched to find out whether too many are there. An endless iterator thus
    // stops after num + 1 items, and that extra item is used up.
    if (ko_iternext(iterable) != KO_OBJ_STOP_ITERATION) {
        too_many(num);
    }
}

void ko_unpack_ex(ko_obj_t seq_in, size_t num_in, ko_obj_t *items) {
    // The low byte counts the names before the starred one and the next byte those after it. items
    // receives num_left + num_right + 1 values in reverse order: "a, *b, c = [1, 2, 3, 4]" comes
    // with 0x0101 and fills items with 4, [2, 3], 1.
    size_t num_left = num_in & 0xff;
    size_t num_right = (num_in >> 8) & 0xff;
    if (ko_obj_is_exact_type(seq_in, &ko_type_tuple) || ko_obj_is_exact_type(seq_in, &ko_type_list)) {
        size_t len;
        ko_obj_t *seq_items;
        ko_obj_get_array(seq_in, &len, &seq_items);
        if (len < num_left + num_right) {
            too_few(len);
        }
        for (size_t i = 0; i < num_right; i++) {
            items[i] = seq_items[len - 1 - i];
        }
        items[num_right] = ko_obj_new_list(len - num_left - num_right, seq_items + num_left);
        for (size_t i = 0; i < num_left; i++) {
            items[num_right + 1 + i] = seq_items[num_left - 1 - i];
        }
        return;
    }
    ko_obj_t iterable = ko_getiter(seq_in, nullptr);
    ko_obj_t item;
    for (size_t i = 0; i < num_left; i++) {
        item = ko_iternext(iterable);
        if (item == KO_OBJ_STOP_ITERATION) {
            too_few(i);
        }
        items[num_left + num_right + 1 - 1 - i] = item;
    }
    // Where the starred part ends is known only once the iterator is used up. Everything after the
    // left-hand names is therefore collected first, and the right-hand values are then taken from
    // the tail.
    ko_obj_t rest = ko_obj_new_list(0, nullptr);
    while ((item = ko_iternext(iterable)) != KO_OBJ_STOP_ITERATION) {
        ko_obj_list_append(rest, item);
    }
    ko_obj_list_t *list = (ko_obj_list_t *)KO_OBJ_TO_PTR(rest);
    if (list->len < num_right) {
        too_few(num_left);
    }
    items[num_right] = rest;
    for (size_t i = 0; i < num_right; i++) {
        // With rest holding [2, 3, 4] and one name on the right, the 4 goes to items[0] and the
        // list is cut to [2, 3].
        items[num_right - 1 - i] = list->items[list->len - num_right + i];
    }
    // Shorten the list by the items moved out.
    for (size_t i = 0; i < num_right; i++) {
        // The vacated slots are set to null so that the list keeps no reference to values it no
        // longer contains. The length must be reduced after this loop, since the indexes count
        // from the old end.
        list->items[list->len - 1 - i] = KO_OBJ_NULL;
    }
    list->len -= num_right;
}

// ---- Import helpers -------------------------------------------------------------------------------

ko_obj_t ko_import_name(qstr name, ko_obj_t fromlist, ko_obj_t level) {
    // These are the five arguments of __import__: name, globals, locals, fromlist and level.
    // Locals are always passed as None. An override from the program goes before the native
    // function, as with the other builtins.
    ko_obj_t args[5] = {
        KO_OBJ_NEW_QSTR(name),
        KO_STATE_THREAD(dict_globals) != nullptr ? KO_OBJ_FROM_PTR(KO_STATE_THREAD(dict_globals))
                                                 : ko_const_none,
        ko_const_none,
        fromlist,
        level,
    };
    ko_obj_dict_t *override = KO_STATE_VM(ko_module_builtins_override_dict);
    if (override != nullptr) {
        ko_map_elem_t *elem = ko_map_lookup(&override->map, KO_OBJ_NEW_QSTR(KO_QSTR___import__),
                                            KO_MAP_LOOKUP);
        if (elem != nullptr) {
            return ko_call_function_n_kw(elem->value, 5, 0, args);
        }
    }
    if (ko_builtin___import___default) {
        return ko_builtin___import___default(5, args);
    }
    // Without the import machinery linked in, whatever the builtins offer.
    ko_map_elem_t *elem = ko_map_lookup(&ko_module_builtins.globals->map,
                                        KO_OBJ_NEW_QSTR(KO_QSTR___import__), KO_MAP_LOOKUP);
    if (elem == nullptr) {
        ko_raise_msg(&ko_type_ImportError, nullptr);
    }
    return ko_call_function_n_kw(elem->value, 5, 0, args);
}

ko_obj_t ko_import_from(ko_obj_t module, qstr name) {
    ko_obj_t dest[2];
    ko_load_method_maybe(module, name, dest);
    // An attribute that needs a self is turned into a bound method, since the imported name has to
    // work alone, without the module at hand.
    if (dest[1] != KO_OBJ_NULL) {
        return ko_obj_new_bound_meth(dest[0], dest[1]);
    }
    if (dest[0] != KO_OBJ_NULL) {
        return dest[0];
    }
    // A package: import the submodule.
    ko_load_method_maybe(module, KO_QSTR___path__, dest);
    if (dest[0] != KO_OBJ_NULL) {
        ko_obj_t mod_name = ko_load_attr(module, KO_QSTR___name__);
        size_t pkg_len;
        const char *pkg = ko_obj_str_get_data(mod_name, &pkg_len);
        size_t n_len;
        const char *n = qstr_data(name, &n_len);
        // The dotted name is the package, one dot and the name: "a.b" and "c" make 3 + 1 + 1 = 5
        // bytes. No terminating zero is added, because the length is passed along with the bytes.
        size_t total = pkg_len + 1 + n_len;
        char *buf = (char *)ko_pystack_alloc(total);
        memcpy(buf, pkg, pkg_len);
        buf[pkg_len] = '.';
        memcpy(buf + pkg_len + 1, n, n_len);
        qstr dotted = qstr_from_strn(buf, total);
        ko_pystack_free(buf);
        // By the rules of __import__ a true fromlist makes it return the submodule itself and not
        // the top package. Level 0 makes the import absolute, which fits because the full dotted
        // name has been built.
        return ko_import_name(dotted, ko_const_true, KO_OBJ_NEW_SMALL_INT(0));
    }
    ko_raise_msg_varg(&ko_type_ImportError, KO_ERROR_TEXT("can't import name %q"), name);
}

void ko_import_all(ko_obj_t module) {
    ko_map_t *map = &ko_obj_module_get_globals(module)->map;
    for (size_t i = 0; i < map->alloc; i++) {
        if (!ko_map_slot_is_filled(map, i)) {
            continue;
        }
        ko_obj_t key = map->table[i].key;
        qstr name = KO_OBJ_IS_QSTR(key) ? KO_OBJ_QSTR_VALUE(key) : ko_obj_str_get_qstr(key);
        // Names that begin with an underscore stay private to the module. Nothing else is
        // consulted, __all__ included. The rest is stored through ko_store_name and lands in the
        // importing code's current locals.
        if (*qstr_str(name) != '_') {
            ko_store_name(name, map->table[i].value);
        }
    }
}

// ---- Operator method objects ------------------------------------------------------------------------

static ko_obj_t op_getitem(ko_obj_t self_in, ko_obj_t key_in) {
    // The third argument of the subscr slot selects the action: the sentinel reads, null deletes
    // and any other value is stored. The three functions here differ only in that. They call the
    // dict type's slot whatever self is, so self must be laid out as a dict.
    return KO_OBJ_TYPE_GET_SLOT(&ko_type_dict, subscr)(self_in, key_in, KO_OBJ_SENTINEL);
}
KO_DEFINE_CONST_FUN_OBJ_2(ko_op_getitem_obj, op_getitem);

static ko_obj_t op_setitem(ko_obj_t self_in, ko_obj_t key_in, ko_obj_t value_in) {
    return KO_OBJ_TYPE_GET_SLOT(&ko_type_dict, subscr)(self_in, key_in, value_in);
}
KO_DEFINE_CONST_FUN_OBJ_3(ko_op_setitem_obj, op_setitem);

static ko_obj_t op_delitem(ko_obj_t self_in, ko_obj_t key_in) {
    return KO_OBJ_TYPE_GET_SLOT(&ko_type_dict, subscr)(self_in, key_in, KO_OBJ_NULL);
}
KO_DEFINE_CONST_FUN_OBJ_2(ko_op_delitem_obj, op_delitem);

static ko_obj_t op_contains(ko_obj_t lhs_in, ko_obj_t rhs_in) {
    const ko_obj_type_t *type = ko_obj_get_type(lhs_in);
    // The slot is called directly, without the fallback to iteration that ko_binary_op_general
    // has, so the type of the left operand must provide a binary_op slot.
    return KO_OBJ_TYPE_GET_SLOT(type, binary_op)(KO_BINARY_OP_CONTAINS, lhs_in, rhs_in);
}
KO_DEFINE_CONST_FUN_OBJ_2(ko_op_contains_obj, op_contains);

// next(iterator[, default])
static ko_obj_t builtin_next(size_t n_args, const ko_obj_t *args) {
    if (n_args == 1) {
        // Without a default the end must show as an exception. A StopIteration from a Python-level
        // __next__ passes through unchanged, and the marker of a native iterator is turned into
        // one that carries the saved value.
        ko_obj_t ret = ko_iternext_allow_raise(args[0]);
        if (ret == KO_OBJ_STOP_ITERATION) {
            ko_raise_StopIteration(KO_STATE_THREAD(stop_iteration_arg));
        }
        return ret;
    }
    ko_obj_t ret = ko_iternext(args[0]);
    // With a default, ko_iternext has reduced both ways of ending to the marker, so the default
    // replaces only the end of the iteration; other exceptions still reach the caller.
    return ret == KO_OBJ_STOP_ITERATION ? args[1] : ret;
}
// ko_load_method_maybe also hands this object out as the __next__ of native iterators, with the
// iterator bound as self, so that it arrives here as args[0].
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ko_builtin_next_obj, 1, 2, builtin_next);

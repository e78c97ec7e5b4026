// Test doubles for the argument services: port heap, raise helpers that throw, and the types
// and conversions the object core refers to, plus the heap fixture.
#include "tests/unit/runtime/runtime_test_support.h"

#include <cstdarg>
#include <cstdlib>
#include <vector>

#include "py/gc.h"
#include "py/malloc.h"
#include "py/message.h"
#include "py/objexcept.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/state.h"

// ---- Port and console ------------------------------------------------------------------------

void *port_malloc(size_t, bool) { return nullptr; }
void port_free(void *p) { std::free(p); }
// With port_malloc answering null and no free size reported, the collected heap cannot gain memory
// beyond the block the fixture gives it.
size_t port_heap_get_largest_free_size() { return 0; }
void gc_call_finaliser(void *) {}
void background_callback_run_all() {}
void ko_hal_stdout_tx_strn_cooked(const char *, size_t) {}
// Discards its output. The lambda has no captures, so it converts to the plain function pointer
// the struct holds.
const ko_print_t ko_sys_stdout_print = {nullptr, [](void *, const char *, size_t) {}};
void ko_cstack_check() {}

// ---- Raising (the common helpers are in tests/unit/common) ----------------------------------------------------------------------------------

void ko_raise_ValueError(ko_rom_error_text_t msg) { ko_raise_msg(&ko_type_ValueError, msg); }
void ko_raise_NotImplementedError(ko_rom_error_text_t msg) {
    ko_raise_msg(&ko_type_NotImplementedError, msg);
}
void ko_raise_TypeError_int_conversion(ko_const_obj_t arg) {
    ko_raise_msg_varg(&ko_type_TypeError, KO_ERROR_TEXT("can't convert %s to int"),
                      ko_obj_get_type_str(arg));
}
// Allocated with new and not from the collected heap, so an exception can be created even when
// that heap is full. It carries its type and nothing else.
ko_obj_t ko_obj_new_exception(const ko_obj_type_t *type) {
    return KO_OBJ_FROM_PTR(new ko_obj_base_t{type});
}
// Turns a jump into a C++ throw that ko_test_catch can report. The value must begin with an object
// base, from which the type is read; the text is empty on this path.
void nlr_jump(void *val) { throw raised_t{static_cast<ko_obj_base_t *>(val)->type, ""}; }

// ---- Types and conversions the object core refers to -----------------------------------------

KO_DEFINE_CONST_OBJ_TYPE_EMPTY(ko_type_type, KO_QSTR_type, 0);
// These types have no slots. Code under test can compare their addresses and print their names,
// but finds no behaviour in them.
KO_DEFINE_CONST_OBJ_TYPE_EMPTY(ko_type_TypeError, KO_QSTR_TypeError, 0);
KO_DEFINE_CONST_OBJ_TYPE_EMPTY(ko_type_ValueError, KO_QSTR_ValueError, 0);
KO_DEFINE_CONST_OBJ_TYPE_EMPTY(ko_type_IndexError, KO_QSTR_IndexError, 0);
KO_DEFINE_CONST_OBJ_TYPE_EMPTY(ko_type_OverflowError, KO_QSTR_OverflowError, 0);
KO_DEFINE_CONST_OBJ_TYPE_EMPTY(ko_type_RuntimeError, KO_QSTR_RuntimeError, 0);
KO_DEFINE_CONST_OBJ_TYPE_EMPTY(ko_type_MemoryError, KO_QSTR_MemoryError, 0);
KO_DEFINE_CONST_OBJ_TYPE_EMPTY(ko_type_NotImplementedError, KO_QSTR_NotImplementedError, 0);
KO_DEFINE_CONST_OBJ_TYPE_EMPTY(ko_type_KeyboardInterrupt, KO_QSTR_KeyboardInterrupt, 0);
KO_DEFINE_CONST_OBJ_TYPE_EMPTY(ko_type_int, KO_QSTR_int, 0);
KO_DEFINE_CONST_OBJ_TYPE_EMPTY(ko_type_str, KO_QSTR_str, 0);
KO_DEFINE_CONST_OBJ_TYPE_EMPTY(ko_type_bytes, KO_QSTR_bytes, 0);
KO_DEFINE_CONST_OBJ_TYPE_EMPTY(ko_type_float, KO_QSTR_float, 0);
// Prints as "object", the same name test_type_thing has, so the two can be told apart by address
// but not by message text.
KO_DEFINE_CONST_OBJ_TYPE_EMPTY(ko_type_complex, KO_QSTR_object, 0);
KO_DEFINE_CONST_OBJ_TYPE_EMPTY(ko_type_list, KO_QSTR_list, 0);
KO_DEFINE_CONST_OBJ_TYPE_EMPTY(ko_type_dict, KO_QSTR_dict, 0);
KO_DEFINE_CONST_OBJ_TYPE_EMPTY(ko_type_tuple, KO_QSTR_tuple, 0);
KO_DEFINE_CONST_OBJ_TYPE_EMPTY(ko_type_polymorph_iter, KO_QSTR_iterator, KO_TYPE_FLAG_ITER_IS_ITERNEXT);
KO_DEFINE_CONST_OBJ_TYPE_EMPTY(test_type_thing, KO_QSTR_object, 0);

// Takes its memory from the collected heap, so the fixture must have set that up first.
ko_obj_t test_new_thing() { return KO_OBJ_FROM_PTR(ko_obj_malloc(ko_obj_base_t, &test_type_thing)); }

// Only what the parser and validators reach: hashes of interned strings, no other operators.
ko_obj_t ko_unary_op(ko_unary_op_t op, ko_obj_t arg) {
    if (op == KO_UNARY_OP_BOOL && KO_OBJ_IS_SMALL_INT(arg)) {
        return ko_obj_new_bool(KO_OBJ_SMALL_INT_VALUE(arg) != 0);
    }
    // Uses the hash stored with the interned string instead of computing it again.
    if (op == KO_UNARY_OP_HASH && KO_OBJ_IS_QSTR(arg)) {
        return KO_OBJ_NEW_SMALL_INT(qstr_hash(KO_OBJ_QSTR_VALUE(arg)));
    }
    // Small integers were handled above, so everything else counts as true here, even an empty
    // string.
    if (op == KO_UNARY_OP_BOOL) {
        return ko_const_true;
    }
    // Null stands for an unsupported operator, for example the hash of a small integer.
    return KO_OBJ_NULL;
}
ko_obj_t ko_binary_op(ko_binary_op_t, ko_obj_t, ko_obj_t) { return KO_OBJ_NULL; }
// Both slots are cleared, which tells the caller that no method was found.
void ko_load_method_maybe(ko_obj_t, qstr, ko_obj_t *dest) { dest[0] = dest[1] = KO_OBJ_NULL; }

// Integers stay small here; the rest of the object core's helpers are never reached.
ko_obj_t ko_obj_new_int(ko_int_t v) { return KO_OBJ_NEW_SMALL_INT(v); }
// Values must fit a small integer, as there is no larger representation to fall back on.
ko_obj_t ko_obj_new_int_from_uint(ko_uint_t v) { return KO_OBJ_NEW_SMALL_INT((ko_int_t)v); }
// Raises whatever the argument is, so a test that gets here sees an OverflowError and not a
// made-up number.
ko_int_t ko_obj_int_get_checked(ko_const_obj_t) { throw raised_t{&ko_type_OverflowError, "long"}; }
ko_int_t ko_obj_int_get_truncated(ko_const_obj_t) { return 0; }
ko_float_t ko_obj_int_as_float_impl(ko_obj_t) { return 0; }
void ko_obj_complex_get(ko_obj_t, ko_float_t *real, ko_float_t *imag) { *real = *imag = 0; }
// Reports size 0 and hands back the caller's own buffer without writing any digits.
char *ko_obj_int_formatted(char **buf, size_t *, size_t *fmt_size, ko_const_obj_t, int,
                           const char *, char, char) {
    *fmt_size = 0;
    return *buf;
}
// Accepts interned strings only: the argument is decoded as a qstr without a check.
const char *ko_obj_str_get_data(ko_obj_t self_in, size_t *len) {
    return qstr_data(KO_OBJ_QSTR_VALUE(self_in), len);
}
// Comparing identity is enough for interned strings, because equal texts share one number. It
// would not hold for strings stored as heap objects.
bool ko_obj_str_equal(ko_obj_t s1, ko_obj_t s2) { return s1 == s2; }
ko_obj_t ko_obj_tuple_getiter(ko_obj_t, ko_obj_iter_buf_t *) { return KO_OBJ_NULL; }
void ko_obj_tuple_get(ko_obj_t, size_t *len, ko_obj_t **items) {
    *len = 0;
    *items = nullptr;
}
ko_obj_t ko_obj_new_polymorph_index_iter(ko_iternext_fun_t, ko_obj_t, size_t, ko_obj_iter_buf_t *) {
    return KO_OBJ_NULL;
}

// ---- Fixture -----------------------------------------------------------------------------------

void RuntimeTest::SetUp() {
    // aligned_alloc wants a size that is a multiple of the alignment: 131072 is 8192 * 16.
    heap_ = static_cast<uint8_t *>(std::aligned_alloc(16, kHeapBytes));
    // The heap comes before the strings, because run-time names are stored in it.
    gc_init(heap_, heap_ + kHeapBytes);
    qstr_init();
}

void RuntimeTest::TearDown() {
    // The collector is shut down while its memory still exists; only then is the block released.
    gc_deinit();
    std::free(heap_);
}

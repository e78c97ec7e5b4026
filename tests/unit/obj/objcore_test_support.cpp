// Test doubles for the object core: port heap, raise helpers, the runtime's operators and the
// built-in types the object layer refers to, plus the heap fixture shared by its tests.
#include "tests/unit/obj/objcore_test_support.h"

#include <cstdlib>
#include <cstring>

#include "py/gc.h"
#include "py/malloc.h"
#include "py/message.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objpolyiter.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"

// Both console paths, the cooked stdout call and the ko_sys_stdout_print object, append here, so
// text from either appears in one string in the order written. CoreTest::SetUp empties it before
// each test.
std::string test_console;
int test_background_runs = 0;

// ---- Port, supervisor and console ------------------------------------------------------------

void *port_malloc(size_t, bool) { return nullptr; }  // the test heap never grows
// Passing the null pointer from port_malloc is harmless, because free ignores null.
void port_free(void *p) { std::free(p); }
size_t port_heap_get_largest_free_size() { return 0; }
void gc_call_finaliser(void *) {}
void background_callback_run_all() { ++test_background_runs; }
// The length decides how much is kept, so embedded zero bytes survive, and newlines are stored
// unchanged.
void ko_hal_stdout_tx_strn_cooked(const char *str, size_t len) { test_console.append(str, len); }
const ko_print_t ko_sys_stdout_print = {nullptr, [](void *, const char *s, size_t n) {
                                            test_console.append(s, n);
                                        }};
void ko_cstack_check() {}

void test_fail_nth_alloc(size_t nth) { gc_test_fail_nth_alloc(nth); }

// ---- Raising -------------------------------------------------------------------------------------

// An exception object without arguments: only its type matters to the tests.
ko_obj_t ko_obj_new_exception(const ko_obj_type_t *type) {
    // Allocated with plain new rather than from the heap under test, so an exception can still be
    // made when that heap is full. nlr_jump takes ownership and deletes it.
    ko_obj_base_t *o = new ko_obj_base_t{type};
    return KO_OBJ_FROM_PTR(o);
}

// Turns the core's raise into a C++ throw that a test can catch by type. The value must come from
// ko_obj_new_exception, since it is released with delete here.
void nlr_jump(void *val) {
    ko_obj_base_t *o = static_cast<ko_obj_base_t *>(val);
    // The type pointer is copied out first because the object is gone by the time the throw uses
    // it.
    const ko_obj_type_t *type = o->type;
    delete o;
    throw test_raised{type, ""};
}

void ko_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig) {
    // The signature packs the minimum count from bit 17 up, the maximum in bits 1 to 16 and the
    // keywords-allowed flag in bit 0. For example, 131076 is (1 << 17) | (2 << 1): one or two
    // positional arguments and no keywords.
    size_t min = sig >> 17;
    size_t max = (sig >> 1) & 0xFFFF;
    if (n_args < min || n_args > max || (n_kw > 0 && !(sig & 1))) {
        throw test_raised{&ko_type_TypeError, "arity"};
    }
}

// ---- Types -------------------------------------------------------------------------------------

KO_DEFINE_CONST_OBJ_TYPE_EMPTY(ko_type_type, KO_QSTR_type, 0);
// Exception classes only need distinct addresses here.
KO_DEFINE_CONST_OBJ_TYPE_EMPTY(ko_type_TypeError, KO_QSTR_TypeError, 0);
KO_DEFINE_CONST_OBJ_TYPE_EMPTY(ko_type_ValueError, KO_QSTR_ValueError, 0);
KO_DEFINE_CONST_OBJ_TYPE_EMPTY(ko_type_OverflowError, KO_QSTR_OverflowError, 0);
KO_DEFINE_CONST_OBJ_TYPE_EMPTY(ko_type_RuntimeError, KO_QSTR_RuntimeError, 0);
KO_DEFINE_CONST_OBJ_TYPE_EMPTY(ko_type_MemoryError, KO_QSTR_MemoryError, 0);
KO_DEFINE_CONST_OBJ_TYPE_EMPTY(ko_type_IndexError, KO_QSTR_IndexError, 0);
KO_DEFINE_CONST_OBJ_TYPE_EMPTY(ko_type_KeyboardInterrupt, KO_QSTR_KeyboardInterrupt, 0);
KO_DEFINE_CONST_OBJ_TYPE_EMPTY(ko_type_int, KO_QSTR_int, KO_TYPE_FLAG_PRINT_JSON);
KO_DEFINE_CONST_OBJ_TYPE_EMPTY(ko_type_str, KO_QSTR_str, KO_TYPE_FLAG_PRINT_JSON);
KO_DEFINE_CONST_OBJ_TYPE_EMPTY(ko_type_bytes, KO_QSTR_bytes, 0);
KO_DEFINE_CONST_OBJ_TYPE_EMPTY(ko_type_complex, KO_QSTR_object, KO_TYPE_FLAG_EQ_NOT_REFLEXIVE);
KO_DEFINE_CONST_OBJ_TYPE_EMPTY(ko_type_list, KO_QSTR_list, 0);
KO_DEFINE_CONST_OBJ_TYPE_EMPTY(ko_type_tuple, KO_QSTR_tuple, 0);
KO_DEFINE_CONST_OBJ_TYPE_EMPTY(ko_type_dict, KO_QSTR_dict, 0);
KO_DEFINE_CONST_OBJ_TYPE_EMPTY(ko_type_polymorph_iter, KO_QSTR_iterator, KO_TYPE_FLAG_ITER_IS_ITERNEXT);

// Floats compare by value and are not reflexive (NaN).
static ko_obj_t float_binary_op(ko_binary_op_t op, ko_obj_t lhs, ko_obj_t rhs) {
    ko_float_t a;
    ko_float_t b;
    // A null result means the operation is not supported, which covers every operator except
    // equality and operands that do not convert to a float.
    if (op != KO_BINARY_OP_EQUAL || !ko_obj_get_float_maybe(lhs, &a) || !ko_obj_get_float_maybe(rhs, &b)) {
        return KO_OBJ_NULL;
    }
    return ko_obj_new_bool(a == b);
}
KO_DEFINE_CONST_OBJ_TYPE(ko_type_float, KO_QSTR_float,
                         KO_TYPE_FLAG_EQ_NOT_REFLEXIVE | KO_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE,
                         binary_op, float_binary_op);

static ko_obj_t hashable_unary_op(ko_unary_op_t op, ko_obj_t self) {
    if (op == KO_UNARY_OP_HASH) {
        // The hash comes straight from the test object's field, so a test can pick equal hashes to
        // force collisions.
        return KO_OBJ_NEW_SMALL_INT(((test_obj_t *)self)->hash);
    }
    return KO_OBJ_NULL;
}
KO_DEFINE_CONST_OBJ_TYPE(test_type_hashable, KO_QSTR_object, 0, unary_op, hashable_unary_op);

// The small part of the runtime the core calls: hashing and integer arithmetic for bool.
ko_obj_t ko_unary_op(ko_unary_op_t op, ko_obj_t arg) {
    // Small integers carry their value in the object word and have no type header to read a slot
    // from, so they are handled before the other kinds. An operator not listed gives null here,
    // whereas other objects end in a TypeError.
    if (KO_OBJ_IS_SMALL_INT(arg)) {
        ko_int_t v = KO_OBJ_SMALL_INT_VALUE(arg);
        switch (op) {
            case KO_UNARY_OP_HASH:
            case KO_UNARY_OP_POSITIVE:
                return arg;
            case KO_UNARY_OP_NEGATIVE:
                return KO_OBJ_NEW_SMALL_INT(-v);
            case KO_UNARY_OP_BOOL:
                return ko_obj_new_bool(v != 0);
            default:
                return KO_OBJ_NULL;
        }
    }
    // ko_type_str is defined above without a unary_op slot, so strings need this branch. Hashing
    // the bytes makes an interned string and a heap string with the same text hash alike.
    if (op == KO_UNARY_OP_HASH && ko_obj_is_exact_type(arg, &ko_type_str)) {
        size_t len;
        const char *data = ko_obj_str_get_data(arg, &len);
        return KO_OBJ_NEW_SMALL_INT(qstr_compute_hash(data, len));
    }
    const ko_obj_type_t *type = ko_obj_get_type(arg);
    if (KO_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        ko_obj_t r = KO_OBJ_TYPE_GET_SLOT(type, unary_op)(op, arg);
        // Null from the slot means the type declined the operator, and control falls through to
        // the TypeError.
        if (r != KO_OBJ_NULL) {
            return r;
        }
    }
    throw test_raised{&ko_type_TypeError, "unsupported unary op"};
}

ko_obj_t ko_binary_op(ko_binary_op_t op, ko_obj_t lhs, ko_obj_t rhs) {
    if (KO_OBJ_IS_SMALL_INT(lhs) && KO_OBJ_IS_SMALL_INT(rhs)) {
        ko_int_t a = KO_OBJ_SMALL_INT_VALUE(lhs);
        ko_int_t b = KO_OBJ_SMALL_INT_VALUE(rhs);
        switch (op) {
            case KO_BINARY_OP_ADD:
                return KO_OBJ_NEW_SMALL_INT(a + b);
            case KO_BINARY_OP_EQUAL:
                return ko_obj_new_bool(a == b);
            default:
                break;
        }
    }
    // Equality involving anything but two small integers is answered with null, not an exception.
    // Other unsupported operators raise, including subtraction of two small integers, which leaves
    // the switch through its default.
    if (op == KO_BINARY_OP_EQUAL) {
        return KO_OBJ_NULL;
    }
    throw test_raised{&ko_type_TypeError, "unsupported binary op"};
}

// Two null entries report that no method was found, whatever the object or name.
void ko_load_method_maybe(ko_obj_t, qstr, ko_obj_t *dest) { dest[0] = dest[1] = KO_OBJ_NULL; }

// ---- Integers, strings, tuples -----------------------------------------------------------------

// Long integers are heap objects of type int holding a 64-bit value.
struct test_long_t {
    ko_obj_base_t base;
    long long v;
};

static ko_obj_t new_long(long long v) {
    test_long_t *o = ko_obj_malloc(test_long_t, &ko_type_int);
    o->v = v;
    return KO_OBJ_FROM_PTR(o);
}

// Only values too wide for a small integer are boxed. The accessors below cast straight to
// test_long_t, so they must be given boxed integers, not small ones.
ko_obj_t ko_obj_new_int(ko_int_t v) { return KO_SMALL_INT_FITS(v) ? KO_OBJ_NEW_SMALL_INT(v) : new_long(v); }
ko_obj_t ko_obj_new_int_from_uint(ko_uint_t v) {
    return KO_SMALL_UINT_FITS(v) ? KO_OBJ_NEW_SMALL_INT((ko_int_t)v) : new_long(v);
}
ko_int_t ko_obj_int_get_checked(ko_const_obj_t self_in) {
    long long v = ((const test_long_t *)self_in)->v;
    // Accepts -2147483647 to 2147483647 and raises OverflowError outside that range.
    if (v > INT32_MAX || v < -INT32_MAX) {
        throw test_raised{&ko_type_OverflowError, "overflow converting long int to machine word"};
    }
    return (ko_int_t)v;
}
ko_int_t ko_obj_int_get_truncated(ko_const_obj_t self_in) {
    // Keeps the low 32 bits without raising: 4294967301, which is 2^32 + 5, gives 5.
    return (ko_int_t)(uint32_t)((const test_long_t *)self_in)->v;
}
ko_float_t ko_obj_int_as_float_impl(ko_obj_t self_in) { return (ko_float_t)((test_long_t *)self_in)->v; }
void ko_obj_complex_get(ko_obj_t, ko_float_t *real, ko_float_t *imag) { *real = *imag = 0; }

char *ko_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, ko_const_obj_t self_in, int base,
                           const char *prefix, char base_char, char comma) {
    // Only decimal without separators is needed by the tests that print long integers.
    EXPECT_EQ(base, 10);
    // A failed EXPECT only records the failure, so the decimal text is still produced.
    EXPECT_EQ(comma, 0);
    (void)base_char;
    long long v = ((const test_long_t *)self_in)->v;
    // The sign goes before the prefix. The prefix must not be null, since a std::string is built
    // from it.
    std::string s = (v < 0 ? "-" : "") + std::string(prefix) + std::to_string(v < 0 ? -v : v);
    // The caller's buffer is reused when the text and its terminator fit. "-5000000000" has 11
    // characters and needs 12 bytes, so an 11-byte buffer is replaced and both buf and buf_size
    // are updated; the reported length stays 11.
    if (s.size() + 1 > *buf_size) {
        *buf_size = s.size() + 1;
        *buf = (char *)m_malloc(*buf_size);
    }
    std::memcpy(*buf, s.c_str(), s.size() + 1);
    *fmt_size = s.size();
    return *buf;
}

const char *ko_obj_str_get_data(ko_obj_t self_in, size_t *len) {
    // An interned string is an encoded value, not a pointer to a ko_obj_str_t, so this test has to
    // precede the cast.
    if (KO_OBJ_IS_QSTR(self_in)) {
        return qstr_data(KO_OBJ_QSTR_VALUE(self_in), len);
    }
    const ko_obj_str_t *s = (const ko_obj_str_t *)self_in;
    *len = s->len;
    return (const char *)s->data;
}

bool ko_obj_str_equal(ko_obj_t s1, ko_obj_t s2) {
    size_t l1;
    size_t l2;
    const char *d1 = ko_obj_str_get_data(s1, &l1);
    const char *d2 = ko_obj_str_get_data(s2, &l2);
    // Comparing lengths first keeps memcmp within both strings.
    return l1 == l2 && std::memcmp(d1, d2, l1) == 0;
}

ko_obj_t ko_obj_tuple_getiter(ko_obj_t, ko_obj_iter_buf_t *) { return KO_OBJ_NULL; }
void ko_obj_tuple_get(ko_obj_t self_in, size_t *len, ko_obj_t **items) {
    // The caller receives the tuple's own item storage, not a copy, so it is valid only while the
    // tuple lives.
    ko_obj_tuple_t *t = (ko_obj_tuple_t *)self_in;
    *len = t->len;
    *items = t->items;
}

ko_obj_t ko_obj_new_polymorph_index_iter(ko_iternext_fun_t iternext, ko_obj_t obj, size_t cur,
                                         ko_obj_iter_buf_t *iter_buf) {
    // The iterator is built inside the caller's buffer with no heap allocation. The buffer must be
    // large enough for this struct and outlive the returned object.
    ko_obj_polymorph_index_iter_t *o = (ko_obj_polymorph_index_iter_t *)iter_buf;
    o->base.type = &ko_type_polymorph_iter;
    o->iternext = iternext;
    o->obj = obj;
    o->cur = cur;
    return KO_OBJ_FROM_PTR(o);
}

// ---- Fixture -------------------------------------------------------------------------------------

void CoreTest::SetUp() {
    // The state is zeroed before gc_init, which would otherwise have its heap setup wiped.
    std::memset(&ko_state_ctx, 0, sizeof ko_state_ctx);
    buffer_ = (uint8_t *)std::aligned_alloc(16, kHeapBytes);
    gc_init(buffer_, buffer_ + kHeapBytes);
    ko_state_ctx.mem.gc_auto_collect_enabled = 0;
    // Clears a failure count left by an earlier test before the string table is set up.
    gc_test_fail_nth_alloc(0);
    qstr_init();
    test_console.clear();
    test_background_runs = 0;
}

void CoreTest::TearDown() {
    // Teardown runs in reverse: strings, then the collector, and last the memory both were using.
    qstr_reset();
    gc_deinit();
    std::free(buffer_);
    buffer_ = nullptr;
}

// The object word and type descriptors: how every Python value is encoded in one 32-bit word,
// the layout of type descriptors with their slot tables, and the generic object operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// ---- Machine types -------------------------------------------------------------------------

typedef int32_t ko_int_t;
typedef uint32_t ko_uint_t;
typedef float ko_float_t;
typedef size_t qstr;

static_assert(sizeof(void *) == 4, "the object word is 32 bits: build with -m32");
static_assert(sizeof(ko_float_t) == 4, "floats are single precision");

// A Python value. It is a pointer type so that word kinds and machine integers are not confused
// by overloads; all bit tests go through ko_obj_word().
typedef void *ko_obj_t;
typedef const void *ko_const_obj_t;

constexpr uintptr_t ko_obj_word(ko_const_obj_t o) { return (uintptr_t)o; }
inline ko_obj_t ko_obj_from_word(uintptr_t w) { return (ko_obj_t)w; }

#define KO_OBJ_FROM_PTR(p) ((ko_obj_t)(p))
#define KO_OBJ_TO_PTR(o) ((void *)(o))

// Special words that are never Python values.
#define KO_OBJ_NULL ((ko_obj_t)0)
#define KO_OBJ_STOP_ITERATION ((ko_obj_t)0)
#define KO_OBJ_SENTINEL ((ko_obj_t)4)

// ---- Small integers: iiii...iii1 ----------------------------------------------------------

#define KO_SMALL_INT_MIN ((ko_int_t)(-1073741824))
#define KO_SMALL_INT_MAX ((ko_int_t)1073741823)

inline bool KO_OBJ_IS_SMALL_INT(ko_const_obj_t o) { return (ko_obj_word(o) & 1) != 0; }
inline ko_int_t KO_OBJ_SMALL_INT_VALUE(ko_const_obj_t o) { return (ko_int_t)ko_obj_word(o) >> 1; }
inline ko_obj_t KO_OBJ_NEW_SMALL_INT(ko_int_t v) {
    return ko_obj_from_word(((uintptr_t)v << 1) | 1);
}
// A signed value fits when bits 31 and 30 agree.
inline bool KO_SMALL_INT_FITS(ko_int_t v) { return ((v ^ (v << 1)) & 0x80000000u) == 0; }
inline bool KO_SMALL_UINT_FITS(ko_uint_t v) { return v < 0x40000000u; }

// ---- Interned strings: 0000 0000 0qqq ... qqqq 0110 ----------------------------------------

inline bool KO_OBJ_IS_QSTR(ko_const_obj_t o) { return (ko_obj_word(o) & 0xFF80000Fu) == 0x6; }
inline qstr KO_OBJ_QSTR_VALUE(ko_const_obj_t o) { return ko_obj_word(o) >> 4; }
inline ko_obj_t KO_OBJ_NEW_QSTR(qstr q) { return ko_obj_from_word(((uintptr_t)q << 4) | 0x6); }

// ---- Immediates: None, False, True --------------------------------------------------------

inline bool KO_OBJ_IS_IMMEDIATE_OBJ(ko_const_obj_t o) {
    return (ko_obj_word(o) & 0xFF80000Fu) == 0xE;
}
inline uintptr_t KO_OBJ_IMMEDIATE_OBJ_VALUE(ko_const_obj_t o) { return ko_obj_word(o) >> 4; }
#define KO_OBJ_NEW_IMMEDIATE_OBJ(n) ((ko_obj_t)(((uintptr_t)(n) << 4) | 0xE))

#define ko_const_none ((ko_obj_t)0x0000000E)
#define ko_const_false ((ko_obj_t)0x0000001E)
#define ko_const_true ((ko_obj_t)0x0000003E)

inline ko_obj_t ko_obj_new_bool(bool b) { return b ? ko_const_true : ko_const_false; }

// ---- Floats: the IEEE bits offset by 0x80800000 with the low two bits replaced by 10 ------------

#define KO_OBJ_FLOAT_NAN_WORD 0x00400002u
#define KO_OBJ_FLOAT_OFFSET 0x80800000u

inline bool KO_OBJ_IS_FLOAT(ko_const_obj_t o) {
    uintptr_t w = ko_obj_word(o);
    return (w & 3) == 2 && (w & 0xFF800007u) != 0x6;
}

inline uint32_t ko_float_bits(ko_float_t f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}
inline ko_float_t ko_float_from_bits(uint32_t b) {
    ko_float_t f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

// Every NaN becomes one word: payloads would otherwise collide with the qstr and immediate
// patterns, which lie in the NaN space of the offset encoding.
inline ko_obj_t ko_obj_new_float(ko_float_t f) {
    if (f != f) {
        return ko_obj_from_word(KO_OBJ_FLOAT_NAN_WORD);
    }
    uint32_t b = ko_float_bits(f);
    return ko_obj_from_word(((b & ~3u) | 2u) + KO_OBJ_FLOAT_OFFSET);
}
inline ko_float_t ko_obj_float_get(ko_const_obj_t o) {
    uint32_t u = (ko_obj_word(o) - KO_OBJ_FLOAT_OFFSET) & ~3u;
    u |= (u >> 2) & 3u;
    return ko_float_from_bits(u);
}

// ---- Pointers: pppp ... pp00 ---------------------------------------------------------------

inline bool KO_OBJ_IS_OBJ(ko_const_obj_t o) { return (ko_obj_word(o) & 3) == 0; }

// ROM table entries: words built at compile time.
#define KO_ROM_INT(i) ((ko_obj_t)((((uintptr_t)(i)) << 1) | 1))
#define KO_ROM_QSTR(q) ((ko_obj_t)((((uintptr_t)(q)) << 4) | 0x6))
#define KO_ROM_PTR(p) ((ko_obj_t)(p))
#define KO_ROM_NONE ko_const_none
#define KO_ROM_FALSE ko_const_false
#define KO_ROM_TRUE ko_const_true

// ---- Object header and type descriptor -------------------------------------------------------

struct ko_obj_type_t;
struct ko_print_t;
struct ko_obj_dict_t;

struct ko_obj_base_t {
    const ko_obj_type_t *type;
};

// Operation codes passed to the unary-op slot.
enum ko_unary_op_t : uint8_t {
    KO_UNARY_OP_POSITIVE = 0,
    KO_UNARY_OP_NEGATIVE = 1,
    KO_UNARY_OP_INVERT = 2,
    KO_UNARY_OP_NOT = 3,
    KO_UNARY_OP_BOOL = 4,
    KO_UNARY_OP_LEN = 5,
    KO_UNARY_OP_HASH = 6,
    KO_UNARY_OP_ABS = 7,
    KO_UNARY_OP_INT_MAYBE = 8,
    KO_UNARY_OP_FLOAT_MAYBE = 9,
    KO_UNARY_OP_COMPLEX_MAYBE = 10,
    KO_UNARY_OP_SIZEOF = 11,
    KO_UNARY_OP_NUM = 12,
};

// Operation codes passed to the binary-op slot; 0 to 34 are encoded in bytecode.
// In-place codes are the plain codes minus 13, reflected codes the plain codes plus 15.
enum ko_binary_op_t : uint8_t {
    KO_BINARY_OP_LESS = 0,
    KO_BINARY_OP_MORE,
    KO_BINARY_OP_EQUAL,
    KO_BINARY_OP_LESS_EQUAL,
    KO_BINARY_OP_MORE_EQUAL,
    KO_BINARY_OP_NOT_EQUAL,
    KO_BINARY_OP_IN,
    KO_BINARY_OP_IS,
    KO_BINARY_OP_EXCEPTION_MATCH,
    KO_BINARY_OP_INPLACE_OR,
    KO_BINARY_OP_INPLACE_XOR,
    KO_BINARY_OP_INPLACE_AND,
    KO_BINARY_OP_INPLACE_LSHIFT,
    KO_BINARY_OP_INPLACE_RSHIFT,
    KO_BINARY_OP_INPLACE_ADD,
    KO_BINARY_OP_INPLACE_SUBTRACT,
    KO_BINARY_OP_INPLACE_MULTIPLY,
    KO_BINARY_OP_INPLACE_MAT_MULTIPLY,
    KO_BINARY_OP_INPLACE_FLOOR_DIVIDE,
    KO_BINARY_OP_INPLACE_TRUE_DIVIDE,
    KO_BINARY_OP_INPLACE_MODULO,
    KO_BINARY_OP_INPLACE_POWER,
    KO_BINARY_OP_OR,
    KO_BINARY_OP_XOR,
    KO_BINARY_OP_AND,
    KO_BINARY_OP_LSHIFT,
    KO_BINARY_OP_RSHIFT,
    KO_BINARY_OP_ADD,
    KO_BINARY_OP_SUBTRACT,
    KO_BINARY_OP_MULTIPLY,
    KO_BINARY_OP_MAT_MULTIPLY,
    KO_BINARY_OP_FLOOR_DIVIDE,
    KO_BINARY_OP_TRUE_DIVIDE,
    KO_BINARY_OP_MODULO,
    KO_BINARY_OP_POWER,
    KO_BINARY_OP_DIVMOD,
    KO_BINARY_OP_CONTAINS,
    KO_BINARY_OP_REVERSE_OR,
    KO_BINARY_OP_REVERSE_XOR,
    KO_BINARY_OP_REVERSE_AND,
    KO_BINARY_OP_REVERSE_LSHIFT,
    KO_BINARY_OP_REVERSE_RSHIFT,
    KO_BINARY_OP_REVERSE_ADD,
    KO_BINARY_OP_REVERSE_SUBTRACT,
    KO_BINARY_OP_REVERSE_MULTIPLY,
    KO_BINARY_OP_REVERSE_MAT_MULTIPLY,
    KO_BINARY_OP_REVERSE_FLOOR_DIVIDE,
    KO_BINARY_OP_REVERSE_TRUE_DIVIDE,
    KO_BINARY_OP_REVERSE_MODULO,
    KO_BINARY_OP_REVERSE_POWER,
    KO_BINARY_OP_NOT_IN,
    KO_BINARY_OP_IS_NOT,
    KO_BINARY_OP_NUM,
};
static_assert(KO_BINARY_OP_POWER == 34 && KO_BINARY_OP_IS_NOT == 51 && KO_BINARY_OP_NUM == 52);
static_assert(KO_BINARY_OP_INPLACE_ADD == KO_BINARY_OP_ADD - 13);
static_assert(KO_BINARY_OP_REVERSE_ADD == KO_BINARY_OP_ADD + 15);
static_assert(KO_BINARY_OP_REVERSE_POWER == KO_BINARY_OP_POWER + 15);

enum ko_print_kind_t : int {
    PRINT_STR = 0,
    PRINT_REPR = 1,
    PRINT_EXC = 2,
    PRINT_JSON = 3,
    PRINT_RAW = 4,
    PRINT_EXC_SUBCLASS = 0x80,
};

// Type flags.
enum : uint16_t {
    KO_TYPE_FLAG_NONE = 0x000,
    KO_TYPE_FLAG_IS_SUBCLASSED = 0x001,
    KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS = 0x002,
    KO_TYPE_FLAG_EQ_NOT_REFLEXIVE = 0x004,
    KO_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE = 0x008,
    KO_TYPE_FLAG_EQ_HAS_NEQ_TEST = 0x010,
    KO_TYPE_FLAG_BINDS_SELF = 0x020,
    KO_TYPE_FLAG_BUILTIN_FUN = 0x040,
    KO_TYPE_FLAG_ITER_IS_GETITER = 0x000,
    KO_TYPE_FLAG_ITER_IS_ITERNEXT = 0x080,
    KO_TYPE_FLAG_ITER_IS_CUSTOM = 0x100,
    KO_TYPE_FLAG_ITER_IS_STREAM = 0x180,
    KO_TYPE_FLAG_INSTANCE_TYPE = 0x200,
    KO_TYPE_FLAG_ACCEPTS_STACK_SLICE = 0x400,
    KO_TYPE_FLAG_PRINT_JSON = 0x800,
};

// Buffers.
struct ko_buffer_info_t {
    void *buf;
    size_t len;
    int typecode;
};
enum : int {
    KO_BUFFER_READ = 1,
    KO_BUFFER_WRITE = 2,
    KO_BUFFER_RW = 3,
    KO_BUFFER_RAISE_IF_UNSUPPORTED = 4,
};

// Four words in which a getiter function may build a small iterator instead of allocating it.
struct ko_obj_iter_buf_t {
    ko_obj_base_t base;
    ko_obj_t buf[3];
};
static_assert(sizeof(ko_obj_iter_buf_t) == 16);

// Slot signatures.
typedef ko_obj_t (*ko_make_new_fun_t)(const ko_obj_type_t *type, size_t n_args, size_t n_kw,
                                      const ko_obj_t *args);
typedef void (*ko_print_fun_t)(const ko_print_t *print, ko_obj_t self, ko_print_kind_t kind);
typedef ko_obj_t (*ko_call_fun_t)(ko_obj_t self, size_t n_args, size_t n_kw, const ko_obj_t *args);
typedef ko_obj_t (*ko_unary_op_fun_t)(ko_unary_op_t op, ko_obj_t self);
typedef ko_obj_t (*ko_binary_op_fun_t)(ko_binary_op_t op, ko_obj_t lhs, ko_obj_t rhs);
typedef void (*ko_attr_fun_t)(ko_obj_t self, qstr attr, ko_obj_t *dest);
typedef ko_obj_t (*ko_subscr_fun_t)(ko_obj_t self, ko_obj_t index, ko_obj_t value);
typedef ko_obj_t (*ko_getiter_fun_t)(ko_obj_t self, ko_obj_iter_buf_t *iter_buf);
typedef ko_obj_t (*ko_fun_1_t)(ko_obj_t);
typedef ko_fun_1_t ko_iternext_fun_t;
typedef ko_int_t (*ko_buffer_fun_t)(ko_obj_t self, ko_buffer_info_t *bufinfo, ko_uint_t flags);

// The iter slot with KO_TYPE_FLAG_ITER_IS_CUSTOM points to one of these.
struct ko_getiter_iternext_custom_t {
    ko_getiter_fun_t getiter;
    ko_iternext_fun_t iternext;
};

// One slot entry: the member that is read is the one the slot's position says.
union ko_type_slot_u {
    ko_make_new_fun_t make_new;
    ko_print_fun_t print;
    ko_call_fun_t call;
    ko_unary_op_fun_t unary_op;
    ko_binary_op_fun_t binary_op;
    ko_attr_fun_t attr;
    ko_subscr_fun_t subscr;
    const void *iter;  // getiter, iternext or a custom record, by the type's flags
    ko_buffer_fun_t buffer;
    const void *protocol;
    const void *parent;  // a type, or a tuple of types
    const ko_obj_dict_t *locals_dict;
    const void *ptr;
};

// Slot identities; run-time classes number their slots in exactly this order.
enum ko_slot_id_t : uint8_t {
    KO_SLOT_ID_make_new = 1,
    KO_SLOT_ID_print = 2,
    KO_SLOT_ID_call = 3,
    KO_SLOT_ID_unary_op = 4,
    KO_SLOT_ID_binary_op = 5,
    KO_SLOT_ID_attr = 6,
    KO_SLOT_ID_subscr = 7,
    KO_SLOT_ID_iter = 8,
    KO_SLOT_ID_buffer = 9,
    KO_SLOT_ID_locals_dict = 10,
    KO_SLOT_ID_parent = 11,
    KO_SLOT_ID_protocol = 12,
};
constexpr int KO_TYPE_NUM_SLOTS = 12;

struct ko_obj_type_t {
    ko_obj_base_t base;  // ko_type_type
    uint16_t flags;
    uint16_t name;  // qstr
    uint8_t slot_index_make_new;
    uint8_t slot_index_print;
    uint8_t slot_index_call;
    uint8_t slot_index_unary_op;
    uint8_t slot_index_binary_op;
    uint8_t slot_index_attr;
    uint8_t slot_index_subscr;
    uint8_t slot_index_iter;
    uint8_t slot_index_buffer;
    uint8_t slot_index_protocol;
    uint8_t slot_index_parent;
    uint8_t slot_index_locals_dict;
    ko_type_slot_u slots[];  // only the slots the type has, densely packed
};
// A type with no slots at all is the bare header.
typedef ko_obj_type_t ko_obj_empty_type_t;
static_assert(sizeof(ko_obj_type_t) == 20, "a type descriptor header is 20 bytes");
static_assert(offsetof(ko_obj_type_t, slot_index_make_new) == 8);
static_assert(offsetof(ko_obj_type_t, slot_index_locals_dict) == 19);

// Slot access: index 0 means absent, index k designates slots[k - 1].
#define KO_OBJ_TYPE_HAS_SLOT(t, f) ((t)->slot_index_##f != 0)
#define KO_OBJ_TYPE_GET_SLOT(t, f) ((t)->slots[(t)->slot_index_##f - 1].f)
#define KO_OBJ_TYPE_GET_SLOT_OR_NULL(t, f) \
    (KO_OBJ_TYPE_HAS_SLOT(t, f) ? KO_OBJ_TYPE_GET_SLOT(t, f) : decltype(KO_OBJ_TYPE_GET_SLOT(t, f))(nullptr))
// Only for run-time classes, whose slot table has room for every slot in the fixed numbering.
#define KO_OBJ_TYPE_SET_SLOT(t, f, v, n) ((t)->slot_index_##f = (n), (t)->slots[(n) - 1].f = (v))

// ---- The descriptor-definition macro ---------------------------------------------------------
//
//   KO_DEFINE_CONST_OBJ_TYPE(ko_type_list, KO_QSTR_list, KO_TYPE_FLAG_PRINT_JSON,
//       make_new, list_make_new,
//       print, list_print,
//       locals_dict, &list_locals_dict);
//
// Slots are numbered in the order listed; the index bytes are computed at compile time. The iter
// slot holds a getiter function, an iternext function or a custom record by the type's flags, so
// it is given as `iter, (const void *)fn`.

template <ko_slot_id_t S, ko_slot_id_t... Ids>
constexpr uint8_t ko_slot_index_of() {
    constexpr ko_slot_id_t ids[] = {Ids...};
    for (size_t i = 0; i < sizeof...(Ids); ++i) {
        if (ids[i] == S) {
            return (uint8_t)(i + 1);
        }
    }
    return 0;
}
template <ko_slot_id_t... Ids>
constexpr bool ko_slot_ids_unique() {
    constexpr ko_slot_id_t ids[] = {Ids...};
    for (size_t i = 0; i < sizeof...(Ids); ++i) {
        for (size_t j = i + 1; j < sizeof...(Ids); ++j) {
            if (ids[i] == ids[j]) {
                return false;
            }
        }
    }
    return true;
}

#define KO_NARG_(...) KO_NARG_I_(__VA_ARGS__, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, \
                                 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define KO_NARG_I_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, \
                   _18, _19, _20, _21, _22, _23, _24, N, ...)                                  \
    N
#define KO_CAT_(a, b) KO_CAT_I_(a, b)
#define KO_CAT_I_(a, b) a##b

#define KO_TS_ID_2(s, f) KO_SLOT_ID_##s
#define KO_TS_ID_4(s, f, ...) KO_SLOT_ID_##s, KO_TS_ID_2(__VA_ARGS__)
#define KO_TS_ID_6(s, f, ...) KO_SLOT_ID_##s, KO_TS_ID_4(__VA_ARGS__)
#define KO_TS_ID_8(s, f, ...) KO_SLOT_ID_##s, KO_TS_ID_6(__VA_ARGS__)
#define KO_TS_ID_10(s, f, ...) KO_SLOT_ID_##s, KO_TS_ID_8(__VA_ARGS__)
#define KO_TS_ID_12(s, f, ...) KO_SLOT_ID_##s, KO_TS_ID_10(__VA_ARGS__)
#define KO_TS_ID_14(s, f, ...) KO_SLOT_ID_##s, KO_TS_ID_12(__VA_ARGS__)
#define KO_TS_ID_16(s, f, ...) KO_SLOT_ID_##s, KO_TS_ID_14(__VA_ARGS__)
#define KO_TS_ID_18(s, f, ...) KO_SLOT_ID_##s, KO_TS_ID_16(__VA_ARGS__)
#define KO_TS_ID_20(s, f, ...) KO_SLOT_ID_##s, KO_TS_ID_18(__VA_ARGS__)
#define KO_TS_ID_22(s, f, ...) KO_SLOT_ID_##s, KO_TS_ID_20(__VA_ARGS__)
#define KO_TS_ID_24(s, f, ...) KO_SLOT_ID_##s, KO_TS_ID_22(__VA_ARGS__)

#define KO_TS_VAL_2(s, f) {.s = f}
#define KO_TS_VAL_4(s, f, ...) {.s = f}, KO_TS_VAL_2(__VA_ARGS__)
#define KO_TS_VAL_6(s, f, ...) {.s = f}, KO_TS_VAL_4(__VA_ARGS__)
#define KO_TS_VAL_8(s, f, ...) {.s = f}, KO_TS_VAL_6(__VA_ARGS__)
#define KO_TS_VAL_10(s, f, ...) {.s = f}, KO_TS_VAL_8(__VA_ARGS__)
#define KO_TS_VAL_12(s, f, ...) {.s = f}, KO_TS_VAL_10(__VA_ARGS__)
#define KO_TS_VAL_14(s, f, ...) {.s = f}, KO_TS_VAL_12(__VA_ARGS__)
#define KO_TS_VAL_16(s, f, ...) {.s = f}, KO_TS_VAL_14(__VA_ARGS__)
#define KO_TS_VAL_18(s, f, ...) {.s = f}, KO_TS_VAL_16(__VA_ARGS__)
#define KO_TS_VAL_20(s, f, ...) {.s = f}, KO_TS_VAL_18(__VA_ARGS__)
#define KO_TS_VAL_22(s, f, ...) {.s = f}, KO_TS_VAL_20(__VA_ARGS__)
#define KO_TS_VAL_24(s, f, ...) {.s = f}, KO_TS_VAL_22(__VA_ARGS__)

#define KO_TS_IDS_(...) KO_CAT_(KO_TS_ID_, KO_NARG_(__VA_ARGS__))(__VA_ARGS__)
#define KO_TS_VALS_(...) KO_CAT_(KO_TS_VAL_, KO_NARG_(__VA_ARGS__))(__VA_ARGS__)
#define KO_TS_IDX_(slot, ...) ko_slot_index_of<KO_SLOT_ID_##slot, KO_TS_IDS_(__VA_ARGS__)>()

// A type with at least one slot. The symbol gets external linkage (declare it `extern` in a header).
#define KO_DEFINE_CONST_OBJ_TYPE(sym, name_, flags_, ...)                                       \
    static_assert(ko_slot_ids_unique<KO_TS_IDS_(__VA_ARGS__)>(), "a slot is listed twice");    \
    extern const ko_obj_type_t sym;                                                            \
    const ko_obj_type_t sym = {                                                                \
        {&ko_type_type}, (uint16_t)(flags_), (uint16_t)(name_), KO_TS_IDX_(make_new, __VA_ARGS__), \
        KO_TS_IDX_(print, __VA_ARGS__), KO_TS_IDX_(call, __VA_ARGS__),                          \
        KO_TS_IDX_(unary_op, __VA_ARGS__), KO_TS_IDX_(binary_op, __VA_ARGS__),                  \
        KO_TS_IDX_(attr, __VA_ARGS__), KO_TS_IDX_(subscr, __VA_ARGS__),                         \
        KO_TS_IDX_(iter, __VA_ARGS__), KO_TS_IDX_(buffer, __VA_ARGS__),                         \
        KO_TS_IDX_(protocol, __VA_ARGS__), KO_TS_IDX_(parent, __VA_ARGS__),                     \
        KO_TS_IDX_(locals_dict, __VA_ARGS__), {KO_TS_VALS_(__VA_ARGS__)}}

// A type with no slots (only a name and flags).
#define KO_DEFINE_CONST_OBJ_TYPE_EMPTY(sym, name_, flags_) \
    extern const ko_obj_type_t sym;                        \
    const ko_obj_type_t sym = {{&ko_type_type}, (uint16_t)(flags_), (uint16_t)(name_), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {}}

// ---- Well-known types and constant objects ----------------------------------------------------

extern const ko_obj_type_t ko_type_type;
extern const ko_obj_type_t ko_type_object;
extern const ko_obj_type_t ko_type_NoneType;
extern const ko_obj_type_t ko_type_bool;
extern const ko_obj_type_t ko_type_int;
extern const ko_obj_type_t ko_type_str;
extern const ko_obj_type_t ko_type_bytes;
extern const ko_obj_type_t ko_type_bytearray;
extern const ko_obj_type_t ko_type_memoryview;
extern const ko_obj_type_t ko_type_float;
extern const ko_obj_type_t ko_type_complex;
extern const ko_obj_type_t ko_type_tuple;
extern const ko_obj_type_t ko_type_list;
extern const ko_obj_type_t ko_type_dict;
extern const ko_obj_type_t ko_type_set;
extern const ko_obj_type_t ko_type_frozenset;
extern const ko_obj_type_t ko_type_range;
extern const ko_obj_type_t ko_type_slice;
extern const ko_obj_type_t ko_type_singleton;
extern const ko_obj_type_t ko_type_polymorph_iter;
extern const ko_obj_type_t ko_type_module;

// Ellipsis and NotImplemented: a type pointer followed by the qstr of the name.
struct ko_obj_singleton_t {
    ko_obj_base_t base;
    qstr name;
};
extern const ko_obj_singleton_t ko_const_ellipsis_obj;
extern const ko_obj_singleton_t ko_const_notimplemented_obj;
#define ko_const_ellipsis (KO_OBJ_FROM_PTR(&ko_const_ellipsis_obj))
#define ko_const_notimplemented (KO_OBJ_FROM_PTR(&ko_const_notimplemented_obj))

// ---- Generic operations ---------------------------------------------------------------------

// The type of an immediate word (small int, interned string, float, the immediate constants).
const ko_obj_type_t *ko_obj_get_type_of_immediate(ko_const_obj_t o);
// A pointer word names its type in its header; the other kinds are decoded out of line.
inline const ko_obj_type_t *ko_obj_get_type(ko_const_obj_t o) {
    if ((ko_obj_word(o) & 3) == 0) {
        return ((const ko_obj_base_t *)o)->type;
    }
    return ko_obj_get_type_of_immediate(o);
}
const char *ko_obj_get_type_str(ko_const_obj_t o);
inline qstr ko_obj_get_type_qstr(ko_const_obj_t o);

// Exact type test for heap/ROM objects (false for every immediate word).
inline bool ko_obj_is_exact_type(ko_const_obj_t o, const ko_obj_type_t *t) {
    return KO_OBJ_IS_OBJ(o) && o != nullptr && ((const ko_obj_base_t *)o)->type == t;
}
inline bool ko_obj_is_type(ko_const_obj_t o, const ko_obj_type_t *t) {
    return ko_obj_get_type(o) == t;
}
inline qstr ko_obj_get_type_qstr(ko_const_obj_t o) { return ko_obj_get_type(o)->name; }

ko_obj_t ko_obj_malloc_helper(size_t num_bytes, const ko_obj_type_t *type);
ko_obj_t ko_obj_malloc_with_finaliser_helper(size_t num_bytes, const ko_obj_type_t *type);
#define ko_obj_malloc(struct_type, obj_type) \
    ((struct_type *)ko_obj_malloc_helper(sizeof(struct_type), obj_type))
#define ko_obj_malloc_var(struct_type, var_field, var_type, var_num, obj_type)                   \
    ((struct_type *)ko_obj_malloc_helper(                                                       \
        ko_obj_var_size(offsetof(struct_type, var_field), sizeof(var_type), (var_num)), obj_type))
#define ko_obj_malloc_with_finaliser(struct_type, obj_type) \
    ((struct_type *)ko_obj_malloc_with_finaliser_helper(sizeof(struct_type), obj_type))
// header + n * item size, raising MemoryError when it does not fit in a machine word.
size_t ko_obj_var_size(size_t header, size_t item_size, size_t n);

void ko_obj_print_helper(const ko_print_t *print, ko_obj_t o, ko_print_kind_t kind);
void ko_obj_print(ko_obj_t o, ko_print_kind_t kind);
void ko_obj_print_exception(const ko_print_t *print, ko_obj_t exc);
void ko_obj_print_exception_with_limit(const ko_print_t *print, ko_obj_t exc, ko_int_t limit);
// The same, leaving out the exceptions it was chained to when chain is false.
void ko_obj_print_exception_chain(const ko_print_t *print, ko_obj_t exc, ko_int_t limit, bool chain);

bool ko_obj_is_true(ko_obj_t arg);
bool ko_obj_is_callable(ko_obj_t o_in);
ko_obj_t ko_obj_equal_not_equal(ko_binary_op_t op, ko_obj_t o1, ko_obj_t o2);
bool ko_obj_equal(ko_obj_t o1, ko_obj_t o2);

ko_obj_t ko_obj_len_maybe(ko_obj_t o_in);
ko_obj_t ko_obj_len(ko_obj_t o_in);
ko_obj_t ko_obj_subscr(ko_obj_t base, ko_obj_t index, ko_obj_t val);
ko_obj_t ko_obj_generic_subscript_getiter(ko_obj_t self_in, ko_obj_iter_buf_t *iter_buf);

ko_int_t ko_obj_get_int(ko_const_obj_t arg);
ko_int_t ko_obj_get_int_truncated(ko_const_obj_t arg);
bool ko_obj_get_int_maybe(ko_const_obj_t arg, ko_int_t *value);
ko_float_t ko_obj_get_float(ko_obj_t self_in);
bool ko_obj_get_float_maybe(ko_obj_t arg, ko_float_t *value);
void ko_obj_get_complex(ko_obj_t self_in, ko_float_t *real, ko_float_t *imag);
bool ko_obj_get_complex_maybe(ko_obj_t self_in, ko_float_t *real, ko_float_t *imag);

void ko_obj_get_array(ko_obj_t o, size_t *len, ko_obj_t **items);
void ko_obj_get_array_fixed_n(ko_obj_t o, size_t len, ko_obj_t **items);
size_t ko_get_index(const ko_obj_type_t *type, size_t len, ko_obj_t index, bool is_slice);
ko_obj_t ko_obj_id(ko_obj_t o_in);

bool ko_get_buffer(ko_obj_t obj, ko_buffer_info_t *bufinfo, ko_uint_t flags);
void ko_get_buffer_raise(ko_obj_t obj, ko_buffer_info_t *bufinfo, ko_uint_t flags);

const void *ko_proto_get(qstr name, ko_obj_t obj);
const void *ko_proto_get_or_throw(qstr name, ko_obj_t obj);

ko_obj_t ko_identity(ko_obj_t self);

// The random module: seed, getrandbits, randrange, randint, choice, random, uniform, shuffle and
// sample over the module's xoshiro128** generator.
#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/vstr.h"
#include "py/runtime.h"
#include "shared-module/random/__init__.h"

namespace {

// Builds Python's random functions on a 32-bit generator kept in the shared module. Seeding
// reduces the argument to one 64-bit number. getrandbits joins raw words, randbelow turns them
// into unbiased bounded ints, and randrange, randint and choice rest on randbelow, while shuffle
// and sample call the shared bounded draw directly. Ints that may outgrow a small int stay Python
// objects and are computed through op. Every function draws from the same state, so changing how
// many draws one makes changes what later calls return for a given seed.
ko_obj_t small(ko_int_t v) { return KO_OBJ_NEW_SMALL_INT(v); }
ko_obj_t op(ko_binary_op_t o, ko_obj_t a, ko_obj_t b) { return ko_binary_op(o, a, b); }
// True and False are not covered by intent of the callers: random_seed and int_arg test for them
// separately.
bool is_int(ko_obj_t o) { return KO_OBJ_IS_SMALL_INT(o) || ko_obj_is_type(o, &ko_type_int); }
// Sees zero only in small-int form, so the loop in fold_int relies on shifts giving a small 0 at
// the end.
bool is_zero(ko_obj_t o) { return KO_OBJ_IS_SMALL_INT(o) && KO_OBJ_SMALL_INT_VALUE(o) == 0; }

// An int's absolute value folded into 64 bits, 32 bits at a time from the low end.
uint64_t fold_int(ko_obj_t v) {
    // Dropping the sign makes seed(5) and seed(-5) equal. It also lets the loop end, since
    // right-shifting a negative int settles at -1, not 0.
    v = ko_unary_op(KO_UNARY_OP_ABS, v);
    uint64_t h = 0;
    // The body runs once even for 0, so a zero seed is mixed like the others.
    do {
        uint32_t limb = (uint32_t)ko_obj_get_int_truncated(v);
        // Feeding h back in makes the order of limbs count. For 2**32 + 7 the limbs are 7 and then
        // 1.
        h = common_hal_random_mix64(h ^ limb);
        v = op(KO_BINARY_OP_RSHIFT, v, small(32));
    } while (!is_zero(v));
    return h;
}

// seed(a=None)
ko_obj_t random_seed(size_t n_args, const ko_obj_t *args) {
    ko_obj_t a = n_args > 0 ? args[0] : ko_const_none;
    if (a == ko_const_none) {
        common_hal_random_seed_from_board();
    } else if (is_int(a) || a == ko_const_true || a == ko_const_false) {
        // Booleans are mapped to small ints first, so seed(True) equals seed(1).
        common_hal_random_seed(fold_int(a == ko_const_true ? small(1) : a == ko_const_false ? small(0) : a));
    } else if (KO_OBJ_IS_FLOAT(a)) {
        ko_float_t f = ko_obj_get_float(a);
        // The bit pattern is folded, not the numeric value, so seed(1.0) and seed(1) fold
        // different ints.
        common_hal_random_seed(fold_int(ko_obj_new_int_from_uint(ko_float_bits(f))));
    } else if (ko_obj_is_type(a, &ko_type_str) || ko_obj_is_type(a, &ko_type_bytes) ||
               ko_obj_is_type(a, &ko_type_bytearray)) {
        // FNV-1a over the bytes (the UTF-8 text of a str).
        ko_buffer_info_t buf;
        size_t len;
        const uint8_t *p;
        // No type marker enters the hash: "ab" and b"ab" give the same seed.
        if (ko_obj_is_type(a, &ko_type_str)) {
            p = (const uint8_t *)ko_obj_str_get_data(a, &len);
        } else {
            ko_get_buffer_raise(a, &buf, KO_BUFFER_READ);
            p = (const uint8_t *)buf.buf;
            len = buf.len;
        }
        // Empty input skips the loop and seeds from this starting value, so it is still
        // repeatable.
        uint64_t h = 0xCBF29CE484222325ull;
        for (size_t i = 0; i < len; i++) {
            // XOR comes before the multiplication, as FNV-1a requires, and the product is meant to
            // wrap at 64 bits.
            h = (h ^ p[i]) * 0x100000001B3ull;
        }
        common_hal_random_seed(common_hal_random_mix64(h));
    } else {
        ko_raise_TypeError(KO_ERROR_TEXT(
            "The only supported seed types are: None,\nint, float, str, bytes, and bytearray."));
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(random_seed_obj, 0, 1, random_seed);

// k random bits as an int: 32-bit words from the least significant end, the last one cut to the
// bits still wanted by dropping its low bits.
ko_obj_t getrandbits(size_t k) {
    // Up to 30 bits come from the top of a single draw, without object arithmetic; k = 8 shifts
    // right by 24. Zero is split off because shifting a 32-bit value by 32 is undefined, and it
    // consumes no draw.
    if (k <= 30) {
        return small(k == 0 ? 0 : (ko_int_t)(common_hal_random_next32() >> (32 - k)));
    }
    ko_obj_t result = small(0);
    for (size_t shift = 0; shift < k; shift += 32) {
        // For k = 40 the first pass takes 32 bits at shift 0 and the second takes 8 bits at shift
        // 32. bits is at least 1, so the right shift stays below 32.
        size_t bits = k - shift < 32 ? k - shift : 32;
        uint32_t w = common_hal_random_next32() >> (32 - bits);
        result = op(KO_BINARY_OP_OR, result,
                    op(KO_BINARY_OP_LSHIFT, ko_obj_new_int_from_uint(w), small((ko_int_t)shift)));
    }
    return result;
}

ko_obj_t random_getrandbits(ko_obj_t k_in) {
    ko_int_t k = ko_arg_validate_type_int(k_in, KO_QSTR_k);
    // Must precede the cast to size_t, which would turn a negative count into an enormous one.
    if (k < 0) {
        ko_raise_ValueError(KO_ERROR_TEXT("number of bits must be non-negative"));
    }
    return getrandbits((size_t)k);
}
KO_DEFINE_CONST_FUN_OBJ_1(random_getrandbits_obj, random_getrandbits);

// Expects a non-negative n. If 2**40 is not a small int, one shift leaves 2**24 with 16 bits
// counted, and the second loop adds 25 for a total of 41.
size_t bit_length(ko_obj_t n) {
    size_t bits = 0;
    while (!KO_OBJ_IS_SMALL_INT(n)) {
        n = op(KO_BINARY_OP_RSHIFT, n, small(16));
        bits += 16;
    }
    ko_uint_t v = (ko_uint_t)KO_OBJ_SMALL_INT_VALUE(n);
    while (v != 0) {
        v >>= 1;
        bits++;
    }
    return bits;
}

// Uniform in [0, n) for an int n > 0.
ko_obj_t randbelow(ko_obj_t n) {
    if (KO_OBJ_IS_SMALL_INT(n)) {
        return small((ko_int_t)common_hal_random_below((uint32_t)KO_OBJ_SMALL_INT_VALUE(n)));
    }
    size_t bits = bit_length(n);
    // Rejection sampling: draws of n's own bit length are repeated until one falls below n. As n
    // is at least half of that range, a try succeeds at least half the time, and there is no bias
    // as a modulo would bring.
    for (;;) {
        ko_obj_t r = getrandbits(bits);
        if (ko_obj_is_true(op(KO_BINARY_OP_LESS, r, n))) {
            return r;
        }
    }
}

// Booleans become 0 or 1; floats are refused even when whole. which is the argument position and
// serves only the message.
ko_obj_t int_arg(ko_obj_t o, int which) {
    if (o == ko_const_true || o == ko_const_false) {
        return small(o == ko_const_true);
    }
    if (!is_int(o)) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("non-integer arg %d for randrange()"), which);
    }
    return o;
}

// ValueError "empty range for randrange() (start, stop, width)", ints of any size.
[[noreturn]] void empty_range_with(ko_obj_t start, ko_obj_t stop, ko_obj_t width) {
    vstr_t text;
    ko_print_t print;
    vstr_init_print(&text, 48, &print);
    ko_print_str(&print, "empty range for randrange() (");
    // Printing the objects themselves avoids a fixed-width number format. randrange(5, 3) ends its
    // message with (5, 3, -2).
    ko_obj_print_helper(&print, start, PRINT_REPR);
    ko_print_str(&print, ", ");
    ko_obj_print_helper(&print, stop, PRINT_REPR);
    ko_print_str(&print, ", ");
    ko_obj_print_helper(&print, width, PRINT_REPR);
    ko_print_str(&print, ")");
    ko_raise_msg_str(&ko_type_ValueError, vstr_null_terminated_str(&text));
}

ko_obj_t randrange(ko_obj_t start, ko_obj_t stop, ko_obj_t step) {
    // KO_OBJ_NULL marks the one-argument form. It differs from Python's None, which int_arg would
    // refuse as argument 2.
    if (stop == KO_OBJ_NULL) {
        start = int_arg(start, 1);
        // randbelow needs a bound above zero, so 0 and negative stops are refused first.
        if (!ko_obj_is_true(op(KO_BINARY_OP_MORE, start, small(0)))) {
            ko_raise_ValueError(KO_ERROR_TEXT("empty range for randrange()"));
        }
        return randbelow(start);
    }
    start = int_arg(start, 1);
    stop = int_arg(stop, 2);
    ko_obj_t width = op(KO_BINARY_OP_SUBTRACT, stop, start);
    step = int_arg(step, 3);
    // A step of 1 needs no division and gets the more detailed error. randint arrives here too.
    if (KO_OBJ_IS_SMALL_INT(step) && KO_OBJ_SMALL_INT_VALUE(step) == 1) {
        if (!ko_obj_is_true(op(KO_BINARY_OP_MORE, width, small(0)))) {
            empty_range_with(start, stop, width);
        }
        return op(KO_BINARY_OP_ADD, start, randbelow(width));
    }
    // Caught before the floor division below, which would divide by zero.
    if (is_zero(step)) {
        ko_raise_ValueError(KO_ERROR_TEXT("zero step for randrange()"));
    }
    // The number of values: ceil(width / step), by floor division of the negation.
    ko_obj_t n;
    // The correction by 1 follows the sign of step. Range (0, 10, 3) gives (10 + 3 - 1) // 3 = 4
    // values; range (10, 0, -3) gives (-10 - 3 + 1) // -3 = 4 as well.
    if (ko_obj_is_true(op(KO_BINARY_OP_MORE, step, small(0)))) {
        n = op(KO_BINARY_OP_FLOOR_DIVIDE, op(KO_BINARY_OP_SUBTRACT, op(KO_BINARY_OP_ADD, width, step), small(1)), step);
    } else {
        n = op(KO_BINARY_OP_FLOOR_DIVIDE, op(KO_BINARY_OP_ADD, op(KO_BINARY_OP_ADD, width, step), small(1)), step);
    }
    // Also catches a step pointing away from stop: (0, 10, -1) yields n = -10.
    if (!ko_obj_is_true(op(KO_BINARY_OP_MORE, n, small(0)))) {
        ko_raise_ValueError(KO_ERROR_TEXT("empty range for randrange()"));
    }
    // With (0, 10, 3) the draw is 0 to 3, so the result is 0, 3, 6 or 9.
    return op(KO_BINARY_OP_ADD, start, op(KO_BINARY_OP_MULTIPLY, step, randbelow(n)));
}

// randrange(stop) or randrange(start, stop[, step])
ko_obj_t random_randrange(size_t n_args, const ko_obj_t *args) {
    return randrange(args[0], n_args > 1 ? args[1] : KO_OBJ_NULL, n_args > 2 ? args[2] : small(1));
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(random_randrange_obj, 1, 3, random_randrange);

ko_obj_t random_randint(ko_obj_t a, ko_obj_t b) {
    // b is included, hence the added 1: randint(1, 6) has width 6. b is checked before the
    // addition so that a wrong type is reported as argument 2; randrange checks a.
    return randrange(a, op(KO_BINARY_OP_ADD, int_arg(b, 2), small(1)), small(1));
}
KO_DEFINE_CONST_FUN_OBJ_2(random_randint_obj, random_randint);

// A float in [0, 1) from the top 24 bits of one draw.
ko_float_t random_float() {
    // 24 bits fit a single-precision significand exactly, so the largest result is
    // 16777215/16777216 and nothing rounds up to 1.
    return (ko_float_t)(common_hal_random_next32() >> 8) * (1.0f / 16777216.0f);
}

ko_obj_t random_random() { return ko_obj_new_float(random_float()); }
KO_DEFINE_CONST_FUN_OBJ_0(random_random_obj, random_random);

ko_obj_t random_uniform(ko_obj_t a_in, ko_obj_t b_in) {
    ko_float_t a = ko_obj_get_float(a_in);
    ko_float_t b = ko_obj_get_float(b_in);
    // b may be smaller than a, in which case the result moves downward from a. Rounding can make
    // it land on b.
    return ko_obj_new_float(a + (b - a) * random_float());
}
KO_DEFINE_CONST_FUN_OBJ_2(random_uniform_obj, random_uniform);

ko_obj_t random_choice(ko_obj_t seq) {
    ko_obj_t len = ko_obj_len(seq);
    // Checked first because randbelow requires a positive bound.
    if (is_zero(len)) {
        ko_raise_IndexError(KO_ERROR_TEXT("Cannot choose from an empty sequence"));
    }
    return ko_obj_subscr(seq, randbelow(len), KO_OBJ_SENTINEL);
}
KO_DEFINE_CONST_FUN_OBJ_1(random_choice_obj, random_choice);

// Fisher-Yates from the end, through the sequence's own item access.
ko_obj_t random_shuffle(ko_obj_t seq) {
    ko_int_t n = ko_obj_get_int(ko_obj_len(seq));
    // Lengths 0 and 1 skip the loop and draw nothing.
    for (ko_int_t i = n - 1; i > 0; i--) {
        // The bound i + 1 lets an item stay where it is; leaving i out would make some orders
        // impossible.
        ko_obj_t j = small((ko_int_t)common_hal_random_below((uint32_t)(i + 1)));
        ko_obj_t ii = small(i);
        // Both items are read before either is stored, or one would be lost.
        ko_obj_t a = ko_obj_subscr(seq, ii, KO_OBJ_SENTINEL);
        ko_obj_t b = ko_obj_subscr(seq, j, KO_OBJ_SENTINEL);
        ko_obj_subscr(seq, ii, b);
        ko_obj_subscr(seq, j, a);
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(random_shuffle_obj, random_shuffle);

// sample(population, k): k distinct positions, each drawn from the ones not yet taken.
ko_obj_t random_sample(ko_obj_t population, ko_obj_t k_in) {
    // These types can be iterated, so without this test the copy below would accept them.
    if (ko_obj_is_type(population, &ko_type_set) || ko_obj_is_type(population, &ko_type_frozenset) ||
        ko_obj_is_type(population, &ko_type_dict)) {
        ko_raise_TypeError(KO_ERROR_TEXT("Population must be a sequence.  For dicts or sets, use sorted(d)."));
    }
    // A private copy is needed because drawing overwrites entries; it also lets an iterable
    // without indexing serve as the population.
    ko_obj_t pool = ko_obj_new_list(0, nullptr);
    ko_obj_iter_buf_t buf;
    ko_obj_t it = ko_getiter(population, &buf);
    ko_obj_t item;
    while ((item = ko_iternext(it)) != KO_OBJ_STOP_ITERATION) {
        ko_obj_list_append(pool, item);
    }
    size_t n;
    ko_obj_t *items;
    // items points into the pool's storage, so nothing may be appended to pool from here on.
    ko_obj_list_get(pool, &n, &items);
    ko_int_t k = ko_arg_validate_type_int(k_in, KO_QSTR_k);
    // The sign test comes first, which keeps the cast valid. k equal to n is allowed and returns
    // the whole population in random order.
    if (k < 0 || (size_t)k > n) {
        ko_raise_ValueError(KO_ERROR_TEXT("Sample larger than population or is negative"));
    }
    // Created with k slots, each of which the loop below fills through out.
    ko_obj_t result = ko_obj_new_list((size_t)k, nullptr);
    size_t rn;
    ko_obj_t *out;
    ko_obj_list_get(result, &rn, &out);
    for (size_t i = 0; i < (size_t)k; i++) {
        size_t left = n - i;
        size_t j = common_hal_random_below((uint32_t)left);
        out[i] = items[j];
        // The last untaken item fills the gap, keeping untaken ones at the front. From [A, B, C]
        // with j = 0, A is taken, the pool becomes [C, B, C], and the next draw covers only the
        // first two.
        items[j] = items[left - 1];
    }
    return result;
}
KO_DEFINE_CONST_FUN_OBJ_2(random_sample_obj, random_sample);

const ko_rom_map_elem_t random_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_random)},
    {KO_ROM_QSTR(KO_QSTR_seed), KO_ROM_PTR(&random_seed_obj)},
    {KO_ROM_QSTR(KO_QSTR_getrandbits), KO_ROM_PTR(&random_getrandbits_obj)},
    {KO_ROM_QSTR(KO_QSTR_randrange), KO_ROM_PTR(&random_randrange_obj)},
    {KO_ROM_QSTR(KO_QSTR_randint), KO_ROM_PTR(&random_randint_obj)},
    {KO_ROM_QSTR(KO_QSTR_choice), KO_ROM_PTR(&random_choice_obj)},
    {KO_ROM_QSTR(KO_QSTR_random), KO_ROM_PTR(&random_random_obj)},
    {KO_ROM_QSTR(KO_QSTR_uniform), KO_ROM_PTR(&random_uniform_obj)},
    {KO_ROM_QSTR(KO_QSTR_shuffle), KO_ROM_PTR(&random_shuffle_obj)},
    {KO_ROM_QSTR(KO_QSTR_sample), KO_ROM_PTR(&random_sample_obj)},
};
KO_DEFINE_CONST_DICT(random_module_globals, random_module_globals_table);

}  // namespace

// Gives the const module object external linkage.
extern const ko_obj_module_t ko_module_random;
const ko_obj_module_t ko_module_random = {{&ko_type_module}, (ko_obj_dict_t *)&random_module_globals};

// The int type: small ints in the object word and long integers on the heap, with parsing,
// formatting, the operators of long values, conversions and the int methods.
#include "py/objint.h"

#include <climits>
#include <cstring>

#include "py/argcheck.h"
#include "py/lexer.h"
#include "py/malloc.h"
#include "py/message.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/unicode.h"

// Carries out integer work on two representations: a value inside the object word when it fits,
// otherwise an mpz of 16-bit digits in a heap object. Binary operators first try 64-bit arithmetic
// in int_binary_op_ll; a KO_OBJ_NULL from it means the case is left to the mpz routines, which
// build a result object and pass it through narrow. Text and byte input likewise accumulate in a
// machine word and start again as an mpz once the value outgrows a small int. Small operands
// meeting mpz code are wrapped in fixed digit arrays on the stack, so those wrappers must not
// outlive the call.
static constexpr uint8_t log_base2_floor[] = {0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4};

// ---- Construction ---------------------------------------------------------------------------

static inline ko_obj_int_t *ko_obj_int_new_mpz() {
    // The new object already reads as a valid zero: len is 0 and there is no digit block, so code
    // must test len before touching dig.
    ko_obj_int_t *o = ko_obj_malloc(ko_obj_int_t, &ko_type_int);
    // mpz_init_zero, written out: the fields of a new object.
    o->mpz.neg = 0;
    o->mpz.fixed_dig = 0;
    o->mpz.alloc = 0;
    o->mpz.len = 0;
    o->mpz.dig = nullptr;
    return o;
}

// A long integer of magnitude u: the object first, then its block of four digits (room for any
// 64-bit value), the two allocations and the contents mpz_set_from_ll gives, without its
// digit loop.
__attribute__((noinline)) static ko_obj_t new_long_from_u64(unsigned long long u, bool neg) {
    ko_obj_int_t *o = ko_obj_int_new_mpz();
    static_assert(MPZ_NUM_DIG_FOR_LL == 4 && MPZ_DIG_SIZE == 16);
    mpz_dig_t *d = m_new(mpz_dig_t, MPZ_NUM_DIG_FOR_LL);
    o->mpz.dig = d;
    o->mpz.alloc = MPZ_NUM_DIG_FOR_LL;
    // Digits are stored lowest first, 16 bits each. For u = 0x100000002 they are 2, 0, 1, 0 and
    // the length below becomes 3.
    const uint32_t lo = (uint32_t)u, hi = (uint32_t)(u >> 32);
    // Digits above the top one are zero, as the block's cleared contents are.
    d[0] = (mpz_dig_t)lo;
    d[1] = (mpz_dig_t)(lo >> 16);
    d[2] = (mpz_dig_t)hi;
    d[3] = (mpz_dig_t)(hi >> 16);
    // The length counts digits up to the highest non-zero one. Other code reads the top digit as
    // dig[len - 1] and expects it to be non-zero, so zero gets length 0.
    size_t len = hi != 0 ? (hi >> 16 != 0 ? 4 : 3) : lo != 0 ? (lo >> 16 != 0 ? 2 : 1) : 0;
    o->mpz.len = len;
    // Zero never carries a sign, so it has a single form.
    o->mpz.neg = neg && len != 0;
    return KO_OBJ_FROM_PTR(o);
}

// Always builds a heap object, even for a value that would fit a small int, so callers test for
// that first. The negation is done in unsigned arithmetic because -LLONG_MIN does not exist as a
// long long; here it becomes the magnitude 2^63.
ko_obj_t ko_obj_new_int_from_ll(long long v) {
    return v < 0 ? new_long_from_u64(0ull - (unsigned long long)v, true)
                 : new_long_from_u64((unsigned long long)v, false);
}

ko_obj_t ko_obj_new_int_from_ull(unsigned long long v) {
    return new_long_from_u64(v, false);
}

// Picks the representation: the object word when the value fits, otherwise a heap object.
ko_obj_t ko_obj_new_int(ko_int_t v) {
    if (KO_SMALL_INT_FITS(v)) {
        return KO_OBJ_NEW_SMALL_INT(v);
    }
    return ko_obj_new_int_from_ll(v);
}

// Needs its own fit test, since an unsigned value with the top bit set would look negative to the
// signed one.
ko_obj_t ko_obj_new_int_from_uint(ko_uint_t v) {
    if (KO_SMALL_UINT_FITS(v)) {
        return KO_OBJ_NEW_SMALL_INT((ko_int_t)v);
    }
    return ko_obj_new_int_from_ull(v);
}

// A float of magnitude 2^30 or more, as a long integer.
__attribute__((noinline)) static ko_obj_t new_long_from_float(ko_float_t f) {
    ko_obj_int_t *o = ko_obj_int_new_mpz();
    mpz_set_from_float(&o->mpz, f);
    return KO_OBJ_FROM_PTR(o);
}

ko_obj_t ko_obj_new_int_from_float(ko_float_t f) {
    uint32_t bits = ko_float_bits(f);
    // An exponent field of all ones marks infinity or NaN, and neither has an integer value. Only
    // NaN differs from itself, which tells the two apart; infinity of either sign is reported as
    // "inf".
    if (((bits >> 23) & 0xFF) == 0xFF) {
        if (f != f) {
            ko_raise_ValueError_varg(KO_ERROR_TEXT("can't convert %s to int"), "NaN");
        }
        ko_raise_msg_varg(&ko_type_OverflowError, KO_ERROR_TEXT("can't convert %s to int"), "inf");
    }
    // The small range is not symmetric: -2^30 belongs to it and 2^30 does not, hence the separate
    // equality test. The cast drops the fraction toward zero, so -2.7 becomes -2.
    if ((f < (ko_float_t)1073741824.0f && f > (ko_float_t)-1073741824.0f) || f == (ko_float_t)-1073741824.0f) {
        return KO_OBJ_NEW_SMALL_INT((ko_int_t)f);
    }
    return new_long_from_float(f);
}

// Parses digits only, the sign having been read by the caller, and moves *str past the characters
// consumed so that the caller can see where parsing stopped. The result is always a long object.
ko_obj_t ko_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned int base) {
    ko_obj_int_t *o = ko_obj_int_new_mpz();
    size_t n = mpz_set_from_str(&o->mpz, *str, len, neg, base);
    *str += n;
    return KO_OBJ_FROM_PTR(o);
}

// Narrows a long result to a small int when it fits.
// The value of z when its magnitude is below 2^63.
static inline bool mpz_as_ll_if_fits(const mpz_t *z, long long *out) {
    // Four digits hold 64 bits, so a set top bit in the fourth means a magnitude of 2^63 or more.
    // This also turns away -2^63, which keeps every accepted value negatable in a long long.
    if (z->len > MPZ_NUM_DIG_FOR_LL || (z->len == MPZ_NUM_DIG_FOR_LL && (z->dig[3] & 0x8000))) {
        return false;
    }
    static_assert(MPZ_NUM_DIG_FOR_LL == 4 && MPZ_DIG_SIZE == 16);
    const mpz_dig_t *d = z->dig;
    unsigned long long u;
    // Only the digits counted by len are read. That matters for zero, whose dig may be null.
    switch (z->len) {
        case 0:
            u = 0;
            break;
        case 1:
            u = d[0];
            break;
        case 2:
            u = (uint32_t)d[0] | (uint32_t)d[1] << 16;
            break;
        case 3:
            u = ((uint32_t)d[0] | (uint32_t)d[1] << 16) | (unsigned long long)d[2] << 32;
            break;
        default:
            u = ((uint32_t)d[0] | (uint32_t)d[1] << 16) |
                (unsigned long long)((uint32_t)d[2] | (uint32_t)d[3] << 16) << 32;
            break;
    }
    *out = mpz_is_neg(z) ? -(long long)u : (long long)u;
    return true;
}

// Gives mpz results the small form whenever their value allows it; the heap object is then simply
// dropped.
static ko_obj_t narrow(ko_obj_int_t *o) {
    ko_int_t v;
    if (mpz_as_int_checked(&o->mpz, &v) && KO_SMALL_INT_FITS(v)) {
        return KO_OBJ_NEW_SMALL_INT(v);
    }
    return KO_OBJ_FROM_PTR(o);
}

// ---- Conversions -------------------------------------------------------------------------

ko_int_t ko_obj_int_get_truncated(ko_const_obj_t self_in) {
    // Unlike ko_obj_int_get_checked, this never raises for a long value: it returns the word that
    // mpz_hash derives from it.
    if (KO_OBJ_IS_SMALL_INT(self_in)) {
        return KO_OBJ_SMALL_INT_VALUE(self_in);
    }
    return mpz_hash(&((const ko_obj_int_t *)self_in)->mpz);
}

// Use this where a wrong value would do harm, such as a shift count: a long value that does not
// fit a machine word raises OverflowError.
ko_int_t ko_obj_int_get_checked(ko_const_obj_t self_in) {
    if (KO_OBJ_IS_SMALL_INT(self_in)) {
        return KO_OBJ_SMALL_INT_VALUE(self_in);
    }
    ko_int_t value;
    if (mpz_as_int_checked(&((const ko_obj_int_t *)self_in)->mpz, &value)) {
        return value;
    }
    ko_raise_msg(&ko_type_OverflowError, KO_ERROR_TEXT("overflow converting long int to machine word"));
}

int ko_obj_int_sign(ko_obj_t self_in) {
    if (KO_OBJ_IS_SMALL_INT(self_in)) {
        ko_int_t v = KO_OBJ_SMALL_INT_VALUE(self_in);
        return v < 0 ? -1 : v > 0 ? 1 : 0;
    }
    const mpz_t *z = &((ko_obj_int_t *)KO_OBJ_TO_PTR(self_in))->mpz;
    return z->len == 0 ? 0 : z->neg ? -1 : 1;
}

ko_float_t ko_obj_int_as_float_impl(ko_obj_t self_in) {
    if (KO_OBJ_IS_SMALL_INT(self_in)) {
        return (ko_float_t)KO_OBJ_SMALL_INT_VALUE(self_in);
    }
    return mpz_as_float(&((ko_obj_int_t *)KO_OBJ_TO_PTR(self_in))->mpz);
}

// C++ division truncates toward zero, so when the signs differ the numerator is first pushed away
// from zero by |denom| - 1. For -7 and 2 it becomes -8, giving -4; for -6 and 2 it becomes -7,
// which still gives -3. The denominator must not be zero, and with small int operands the adjusted
// numerator stays within 32 bits.
ko_int_t ko_small_int_floor_divide(ko_int_t num, ko_int_t denom) {
    if (num < 0 && denom >= 0) {
        num += 1 - denom;
    } else if (num >= 0 && denom < 0) {
        num += -denom - 1;
    }
    if (denom == -1) {
        return -num;
    }
    return num / denom;
}

ko_int_t ko_small_int_modulo(ko_int_t dividend, ko_int_t divisor) {
    // The remainder is 0 for any dividend, and the shortcut avoids the most negative word % -1,
    // which is undefined in C++.
    if (divisor == -1) {
        return 0;
    }
    ko_int_t r = dividend % divisor;
    // Moves the remainder to the sign of the divisor, as floor division requires. For -7 and 3, %
    // gives -1 and the result is 2; for 7 and -3, % gives 1 and the result is -2.
    if (r != 0 && ((r < 0) != (divisor < 0))) {
        r += divisor;
    }
    return r;
}

// ---- Formatting -----------------------------------------------------------------------------

size_t ko_int_format_size(size_t num_bits, int base, const char *prefix, char comma) {
    if (base < 2 || base > 16) {
        return 0;
    }
    // An upper bound, not the exact length: the table holds log2 of the base rounded down, at
    // index base - 1, so digits are over-counted. For 32 bits in base 10 the entry is 3, giving 32
    // / 3 + 1 = 11 digits and, with the two spare bytes and no prefix or commas, 13 in total.
    size_t num_digits = num_bits / log_base2_floor[base - 1] + 1;
    // Separators go between groups of three digits in base 10 and of four in other bases.
    size_t num_commas = comma ? (base == 10 ? num_digits / 3 : num_digits / 4) : 0;
    size_t prefix_len = prefix ? std::strlen(prefix) : 0;
    return num_digits + num_commas + prefix_len + 2;
}

// The caller lends a buffer through buf and buf_size. If it is too small, both are replaced by a
// heap block and its size, and the old buffer is not freed. The caller must therefore compare *buf
// with its own buffer afterwards and release the block if they differ.
char *ko_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, ko_const_obj_t self_in,
                           int base, const char *prefix, char base_char, char comma) {
    if (base < 2 || base > 16) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("%q must be %d-%d"), (qstr)KO_QSTR_base, 2, 16);
    }
    if (prefix == nullptr) {
        prefix = "";
    }
    // A small int is given a temporary mpz over z_dig so that one formatter serves both
    // representations. Both locals must live until the string is written.
    mpz_t z;
    mpz_dig_t z_dig[MPZ_NUM_DIG_FOR_INT];
    const mpz_t *zp;
    if (KO_OBJ_IS_SMALL_INT(self_in)) {
        mpz_init_fixed_from_int(&z, z_dig, MPZ_NUM_DIG_FOR_INT, KO_OBJ_SMALL_INT_VALUE(self_in));
        zp = &z;
    } else {
        zp = &((const ko_obj_int_t *)self_in)->mpz;
    }
    size_t bits = KO_OBJ_IS_SMALL_INT(self_in) ? 32 : mpz_max_num_bits(zp);
    size_t needed = ko_int_format_size(bits, base, prefix, comma);
    if (needed > *buf_size) {
        *buf = m_new(char, needed);
        *buf_size = needed;
    }
    *fmt_size = mpz_as_str_inpl(zp, (unsigned)base, prefix, base_char, comma, *buf);
    return *buf;
}

void ko_obj_int_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    (void)kind;
    // Sixteen bytes are enough for any small int in base 10, which asks for 13, so only long
    // values can cause an allocation.
    char stack_buf[16];
    char *buf = stack_buf;
    size_t buf_size = sizeof(stack_buf);
    size_t fmt_size;
    char *str = ko_obj_int_formatted(&buf, &buf_size, &fmt_size, self_in, 10, nullptr, 'a', 0);
    print->print_strn(print->data, str, fmt_size);
    // By now buf_size holds the size of the heap block, which is what m_del needs.
    if (buf != stack_buf) {
        m_del(char, buf, buf_size);
    }
}

// ---- Parsing -------------------------------------------------------------------------------

size_t ko_parse_num_base(const char *str, size_t len, int *base) {
    // Returns how many characters the base prefix takes, and settles *base when it is 0. For
    // "0x1f" with base 0 the result is 2 and base 16; for "12" it is 0 and base 10. A prefix is
    // skipped under an explicit base only if it matches that base.
    const uint8_t *p = (const uint8_t *)str;
    // A prefix needs two characters, so a lone "0" is a plain digit; this test also keeps the
    // second read below inside the text.
    if (len <= 1) {
        goto no_prefix;
    }
    {
        unichar c = *(p++);
        if ((*base == 0 || *base == 16) && c == '0') {
            c = *(p++);
            if ((c | 32) == 'x') {
                *base = 16;
            } else if (*base == 0 && (c | 32) == 'o') {
                *base = 8;
            } else if (*base == 0 && (c | 32) == 'b') {
                *base = 2;
            } else {
                if (*base == 0) {
                    *base = 1;  // leading zeros: only the digit 0 may follow
                }
                // The two characters were not a prefix, so both go back to be parsed as digits.
                p -= 2;
            }
        } else if (*base == 8 && c == '0') {
            c = *(p++);
            if ((c | 32) != 'o') {
                p -= 2;
            }
        } else if (*base == 2 && c == '0') {
            c = *(p++);
            if ((c | 32) != 'b') {
                p -= 2;
            }
        } else {
            p--;
        }
    }
    if (*base == 0) {
    no_prefix:
        if (*base == 0) {
            *base = 10;
        }
        return (size_t)(p - (const uint8_t *)str);
    }
    return (size_t)(p - (const uint8_t *)str);
}

// The lexer decides the kind of error: source text gets a SyntaxError with file name and line, a
// runtime conversion a ValueError. The internal base 1 is shown as 0, the base the caller asked
// for.
[[noreturn]] static void raise_invalid_int(int base, ko_lexer_t *lex) {
    ko_obj_t exc = ko_obj_new_exception_msg_varg(&ko_type_ValueError,
                                                 KO_ERROR_TEXT("invalid syntax for integer with base %d"),
                                                 base == 1 ? 0 : base);
    if (lex != nullptr) {
        ((ko_obj_base_t *)KO_OBJ_TO_PTR(exc))->type = &ko_type_SyntaxError;
        ko_obj_exception_add_traceback(exc, lex->source_name, lex->tok_line, KO_QSTRnull);
    }
    nlr_raise(exc);
}

// Accepts surrounding white space, one sign, an optional base prefix and digits with underscores,
// in that order. The text need not end in a null, since top bounds every read.
ko_obj_t ko_parse_num_integer(const char *str_, size_t len, int base, ko_lexer_t *lex) {
    const char *top = str_ + len;
    if (base != 0 && (base < 2 || base > 36)) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("%q must be %d-%d"), (qstr)KO_QSTR_base, 2, 36);
    }
    const char *str = str_;
    while (str < top && unichar_isspace((uint8_t)*str)) {
        str++;
    }
    bool neg = false;
    if (str < top) {
        if (*str == '+') {
            str++;
        } else if (*str == '-') {
            str++;
            neg = true;
        }
    }
    str += ko_parse_num_base(str, (size_t)(top - str), &base);
    const char *digits_start = str;
    ko_obj_t ret_val;
    ko_int_t int_val = 0;
    for (; str < top; str++) {
        unsigned dig = (uint8_t)*str;
        if (dig == '_') {
            continue;
        }
        if (dig >= '0' && dig <= '9') {
            dig -= '0';
        } else if ((dig | 0x20) >= 'a' && (dig | 0x20) <= 'z') {
            dig = (dig | 0x20) - 'a' + 10;
        } else {
            break;
        }
        // Base 1 is the marker ko_parse_num_base sets for a leading zero without a prefix: only
        // the digit 0 passes. "00" is therefore 0, while "012" stops at the 1 and is rejected
        // below as unparsed text.
        if (dig >= (unsigned)(base == 1 ? 1 : base)) {
            break;
        }
        // Computed in 64 bits because a 30-bit value times a base of up to 36 can exceed a machine
        // word. Base 1 multiplies by 10, but its value stays 0, so it never reaches the long path.
        long long next = (long long)int_val * (base == 1 ? 10 : base) + dig;
        if (next > KO_SMALL_INT_MAX) {
            // Too big for a small int: parse the whole digit text again as a long integer.
            const char *s = digits_start;
            ret_val = ko_obj_new_int_from_str_len(&s, (size_t)(top - digits_start), neg, (unsigned)base);
            str = s;
            goto have_ret_val;
        }
        int_val = (ko_int_t)next;
    }
    // The loop gathers the magnitude only. It is at most KO_SMALL_INT_MAX here, so negating it
    // cannot overflow.
    if (neg) {
        int_val = -int_val;
    }
    ret_val = KO_OBJ_NEW_SMALL_INT(int_val);
have_ret_val:
    // Nothing was consumed after the sign and prefix, as with "", "-" or "0x".
    if (str == digits_start) {
        raise_invalid_int(base, lex);
    }
    while (str < top && unichar_isspace((uint8_t)*str)) {
        str++;
    }
    // Only white space may follow the digits, so "12 " is accepted and "12x" is not.
    if (str != top) {
        raise_invalid_int(base, lex);
    }
    return ret_val;
}

// ---- The int type ---------------------------------------------------------------------------

ko_obj_t ko_obj_int_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw,
                             const ko_obj_t *args) {
    (void)type;
    ko_arg_check_num(n_args, n_kw, 0, 2, false);
    if (n_args == 0) {
        return KO_OBJ_NEW_SMALL_INT(0);
    }
    if (n_args == 1) {
        // The sources are tried in order: the type's own integer conversion, then text in a buffer
        // parsed in base 10, then a float. KO_OBJ_NULL from the unary slot means that the type
        // offers no conversion and the next source is tried.
        ko_obj_t o = KO_OBJ_NULL;
        if (KO_OBJ_IS_SMALL_INT(args[0])) {
            o = args[0];
        } else {
            const ko_obj_type_t *t = ko_obj_get_type(args[0]);
            if (KO_OBJ_TYPE_HAS_SLOT(t, unary_op)) {
                o = KO_OBJ_TYPE_GET_SLOT(t, unary_op)(KO_UNARY_OP_INT_MAYBE, args[0]);
            }
        }
        if (o != KO_OBJ_NULL) {
            return o;
        }
        ko_buffer_info_t bufinfo;
        if (ko_get_buffer(args[0], &bufinfo, KO_BUFFER_READ)) {
            return ko_parse_num_integer((const char *)bufinfo.buf, bufinfo.len, 10, nullptr);
        }
        if (KO_OBJ_IS_FLOAT(args[0])) {
            return ko_obj_new_int_from_float(ko_obj_float_get(args[0]));
        }
        ko_raise_TypeError_int_conversion(args[0]);
    }
    // With an explicit base the first argument is read as string data, so the conversions of the
    // one-argument form do not apply.
    size_t l;
    const char *s = ko_obj_str_get_data(args[0], &l);
    return ko_parse_num_integer(s, l, ko_obj_get_int(args[1]), nullptr);
}

// Expects a long object: the operand is dereferenced without a small int test. Operations that
// leave the value unchanged return the operand itself; the others write into a fresh object and
// leave the operand untouched.
ko_obj_t ko_obj_int_unary_op(ko_unary_op_t op, ko_obj_t o_in) {
    ko_obj_int_t *o = (ko_obj_int_t *)KO_OBJ_TO_PTR(o_in);
    switch (op) {
        case KO_UNARY_OP_BOOL:
            return ko_obj_new_bool(!mpz_is_zero(&o->mpz));
        case KO_UNARY_OP_HASH:
            // Shifting left and back drops the top bit and copies bit 30 into its place, so that
            // the hash fits a small int. For example 0x40000000 becomes -2^30.
            return KO_OBJ_NEW_SMALL_INT((ko_int_t)((ko_uint_t)mpz_hash(&o->mpz) << 1) >> 1);
        case KO_UNARY_OP_POSITIVE:
        case KO_UNARY_OP_INT_MAYBE:
            return o_in;
        case KO_UNARY_OP_NEGATIVE: {
            ko_obj_int_t *o2 = ko_obj_int_new_mpz();
            mpz_neg_inpl(&o2->mpz, &o->mpz);
            return KO_OBJ_FROM_PTR(o2);
        }
        case KO_UNARY_OP_INVERT: {
            ko_obj_int_t *o2 = ko_obj_int_new_mpz();
            mpz_not_inpl(&o2->mpz, &o->mpz);
            return KO_OBJ_FROM_PTR(o2);
        }
        case KO_UNARY_OP_ABS: {
            if (!mpz_is_neg(&o->mpz)) {
                return o_in;
            }
            ko_obj_int_t *o2 = ko_obj_int_new_mpz();
            mpz_abs_inpl(&o2->mpz, &o->mpz);
            return KO_OBJ_FROM_PTR(o2);
        }
        default:
            return KO_OBJ_NULL;
    }
}

ko_obj_t ko_obj_int_binary_op_extra_cases(ko_binary_op_t op, ko_obj_t lhs_in, ko_obj_t rhs_in) {
    // A bool on the right counts as 0 or 1 and the operation is dispatched again with that small
    // int.
    if (rhs_in == ko_const_false) {
        return ko_binary_op(op, lhs_in, KO_OBJ_NEW_SMALL_INT(0));
    }
    if (rhs_in == ko_const_true) {
        return ko_binary_op(op, lhs_in, KO_OBJ_NEW_SMALL_INT(1));
    }
    // Repetition is implemented by the sequence types, so the operands are swapped: 3 * "ab" is
    // run as "ab" * 3.
    if (op == KO_BINARY_OP_MULTIPLY) {
        if (ko_obj_is_str_or_bytes(rhs_in) || ko_obj_is_exact_type(rhs_in, &ko_type_tuple) ||
            ko_obj_is_exact_type(rhs_in, &ko_type_list)) {
            return ko_binary_op(KO_BINARY_OP_MULTIPLY, rhs_in, lhs_in);
        }
    }
    return KO_OBJ_NULL;
}

// The value of an int operand (small or long) when its magnitude is below 2^63.
static inline bool int_operand_as_ll(ko_obj_t o, long long *out) {
    // On false, *out is not set. The exact type test sends bools, floats and everything else to
    // the general path.
    if (KO_OBJ_IS_SMALL_INT(o)) {
        *out = KO_OBJ_SMALL_INT_VALUE(o);
        return true;
    }
    return ko_obj_is_exact_type(o, &ko_type_int) &&
           mpz_as_ll_if_fits(&((const ko_obj_int_t *)KO_OBJ_TO_PTR(o))->mpz, out);
}

// +, -, *, //, %, bitwise operations, shifts and comparisons of two ints of a machine double
// word, in 64-bit arithmetic; a long result is built only when it does not fit a small int. KO_OBJ_NULL: the general path decides.
static ko_obj_t int_binary_op_ll(ko_binary_op_t op, long long a, long long b) {
    long long v;
    switch (op) {
        case KO_BINARY_OP_ADD:
        case KO_BINARY_OP_INPLACE_ADD:
            if (__builtin_add_overflow(a, b, &v)) {
                return KO_OBJ_NULL;
            }
            break;
        case KO_BINARY_OP_SUBTRACT:
        case KO_BINARY_OP_INPLACE_SUBTRACT:
            if (__builtin_sub_overflow(a, b, &v)) {
                return KO_OBJ_NULL;
            }
            break;
        case KO_BINARY_OP_MULTIPLY:
        case KO_BINARY_OP_INPLACE_MULTIPLY:
            if (__builtin_mul_overflow(a, b, &v)) {
                return KO_OBJ_NULL;
            }
            break;
        case KO_BINARY_OP_FLOOR_DIVIDE:
        case KO_BINARY_OP_INPLACE_FLOOR_DIVIDE:
        case KO_BINARY_OP_MODULO:
        case KO_BINARY_OP_INPLACE_MODULO: {
            // A zero divisor is left to the general path, which raises the exception.
            if (b == 0) {
                return KO_OBJ_NULL;
            }
            // Neither operand can be LLONG_MIN, since mpz_as_ll_if_fits rejects it, so dividing by
            // -1 cannot overflow. Truncated results are then corrected to floor form: for -7 and
            // 2, q = -3 and r = -1 become -4 and 1.
            long long q = a / b, r = a % b;
            if (r != 0 && ((r < 0) != (b < 0))) {
                q -= 1;
                r += b;
            }
            v = op == KO_BINARY_OP_MODULO || op == KO_BINARY_OP_INPLACE_MODULO ? r : q;
            break;
        }
        // Two's complement in 64 bits agrees with the unbounded form on values of this range.
        case KO_BINARY_OP_AND:
        case KO_BINARY_OP_INPLACE_AND:
            v = a & b;
            break;
        case KO_BINARY_OP_OR:
        case KO_BINARY_OP_INPLACE_OR:
            v = a | b;
            break;
        case KO_BINARY_OP_XOR:
        case KO_BINARY_OP_INPLACE_XOR:
            v = a ^ b;
            break;
        case KO_BINARY_OP_RSHIFT:
        case KO_BINARY_OP_INPLACE_RSHIFT:
            if (b < 0) {
                return KO_OBJ_NULL;  // the general path reports the negative count
            }
            // C++ leaves shifts of 64 or more undefined. From 63 on only the sign is left anyway,
            // so the answer is -1 or 0.
            v = b >= 63 ? (a < 0 ? -1 : 0) : a >> b;
            break;
        case KO_BINARY_OP_LSHIFT:
        case KO_BINARY_OP_INPLACE_LSHIFT:
            if (b < 0 || b >= 63) {
                return KO_OBJ_NULL;
            }
            // Shifts as unsigned and then shifts back to see whether anything was lost. For 3 <<
            // 62 the way back gives -1 instead of 3, so the general path takes over.
            v = (long long)((unsigned long long)a << b);
            if ((v >> b) != a) {
                return KO_OBJ_NULL;  // bits shifted out: a long result
            }
            break;
        case KO_BINARY_OP_LESS:
            return a < b ? ko_const_true : ko_const_false;
        case KO_BINARY_OP_MORE:
            return a > b ? ko_const_true : ko_const_false;
        case KO_BINARY_OP_LESS_EQUAL:
            return a <= b ? ko_const_true : ko_const_false;
        case KO_BINARY_OP_MORE_EQUAL:
            return a >= b ? ko_const_true : ko_const_false;
        case KO_BINARY_OP_EQUAL:
            return a == b ? ko_const_true : ko_const_false;
        // True division, power, divmod and not-equal end up here, among others.
        default:
            return KO_OBJ_NULL;
    }
    // A small result: the low word holds it, and the high word is its sign extension.
    const ko_int_t lo = (ko_int_t)(uint32_t)v;
    // Both tests are needed: for v = 2^32 the low word is 0 and looks small, but the high word is
    // 1 instead of the sign extension 0.
    if (KO_SMALL_INT_FITS(lo) && (int32_t)((unsigned long long)v >> 32) == (lo >> 31)) {
        return KO_OBJ_NEW_SMALL_INT(lo);
    }
    // Arithmetic can land here too: -(2^63 - 1) - 1 does not overflow, yet gives this value.
    if (v == LLONG_MIN) {
        return KO_OBJ_NULL;  // (a bitwise result) outside the range the operands came from
    }
    return ko_obj_new_int_from_ll(v);
}

// The value of an operand known to be a small int or a long integer, when it fits the range.
static inline bool known_int_as_ll(ko_obj_t o, long long *out) {
    if (KO_OBJ_IS_SMALL_INT(o)) {
        *out = KO_OBJ_SMALL_INT_VALUE(o);
        return true;
    }
    return mpz_as_ll_if_fits(&((const ko_obj_int_t *)KO_OBJ_TO_PTR(o))->mpz, out);
}

// Both operands must already be ints, small or long, because known_int_as_ll reads anything that
// is not small as a long object. What 64-bit arithmetic cannot settle goes to the general
// dispatcher.
ko_obj_t ko_obj_int_binary_op_long_pair(ko_binary_op_t op, ko_obj_t lhs_in, ko_obj_t rhs_in) {
    long long a, b;
    if (known_int_as_ll(lhs_in, &a) && known_int_as_ll(rhs_in, &b)) {
        ko_obj_t r = int_binary_op_ll(op, a, b);
        if (r != KO_OBJ_NULL) {
            return r;
        }
    }
    return ko_binary_op_general(op, lhs_in, rhs_in);
}

// The left operand must be an int, small or long; only the right one is checked for other types.
// The 64-bit attempt comes first because it needs no mpz work.
ko_obj_t ko_obj_int_binary_op(ko_binary_op_t op, ko_obj_t lhs_in, ko_obj_t rhs_in) {
    {
        long long a, b;
        if (int_operand_as_ll(lhs_in, &a) && int_operand_as_ll(rhs_in, &b)) {
            ko_obj_t r = int_binary_op_ll(op, a, b);
            if (r != KO_OBJ_NULL) {
                return r;
            }
        }
    }
    // Small operands get their digits from these stack arrays, one per side, since both sides can
    // be small at once, as in a power.
    mpz_t z_int;
    mpz_dig_t z_int_dig[MPZ_NUM_DIG_FOR_INT];
    const mpz_t *zlhs, *zrhs;
    mpz_t z_rhs_int;
    mpz_dig_t z_rhs_dig[MPZ_NUM_DIG_FOR_INT];

    if (KO_OBJ_IS_SMALL_INT(lhs_in)) {
        mpz_init_fixed_from_int(&z_int, z_int_dig, MPZ_NUM_DIG_FOR_INT, KO_OBJ_SMALL_INT_VALUE(lhs_in));
        zlhs = &z_int;
    } else {
        zlhs = &((ko_obj_int_t *)KO_OBJ_TO_PTR(lhs_in))->mpz;
    }
    if (KO_OBJ_IS_SMALL_INT(rhs_in)) {
        mpz_init_fixed_from_int(&z_rhs_int, z_rhs_dig, MPZ_NUM_DIG_FOR_INT, KO_OBJ_SMALL_INT_VALUE(rhs_in));
        zrhs = &z_rhs_int;
    } else if (ko_obj_is_exact_type(rhs_in, &ko_type_int)) {
        zrhs = &((ko_obj_int_t *)KO_OBJ_TO_PTR(rhs_in))->mpz;
    } else if (KO_OBJ_IS_FLOAT(rhs_in) || ko_obj_is_exact_type(rhs_in, &ko_type_complex)) {
        // With a float or complex on the right, the left side becomes a float and the operation is
        // dispatched again on the new pair.
        return ko_binary_op(op, ko_obj_new_float(mpz_as_float(zlhs)), rhs_in);
    } else {
        return ko_obj_int_binary_op_extra_cases(op, lhs_in, rhs_in);
    }

    if (op == KO_BINARY_OP_TRUE_DIVIDE || op == KO_BINARY_OP_INPLACE_TRUE_DIVIDE) {
        // Checked before the conversion to float, so that dividing by zero raises an exception
        // instead of giving an infinity.
        if (mpz_is_zero(zrhs)) {
            ko_raise_ZeroDivisionError();
        }
        return ko_obj_new_float(mpz_as_float(zlhs) / mpz_as_float(zrhs));
    }
    // Relies on the comparison operators having the lowest numbers, up to KO_BINARY_OP_MORE_EQUAL.
    // Those without a case below, not-equal among them, return KO_OBJ_NULL.
    if (op <= KO_BINARY_OP_MORE_EQUAL || op == KO_BINARY_OP_NOT_EQUAL) {
        int cmp = mpz_cmp(zlhs, zrhs);
        switch (op) {
            case KO_BINARY_OP_LESS:
                return ko_obj_new_bool(cmp < 0);
            case KO_BINARY_OP_MORE:
                return ko_obj_new_bool(cmp > 0);
            case KO_BINARY_OP_EQUAL:
                return ko_obj_new_bool(cmp == 0);
            case KO_BINARY_OP_LESS_EQUAL:
                return ko_obj_new_bool(cmp <= 0);
            case KO_BINARY_OP_MORE_EQUAL:
                return ko_obj_new_bool(cmp >= 0);
            default:
                return KO_OBJ_NULL;
        }
    }

    ko_int_t d;
    // Zero is excluded here so that it reaches the division case below, which raises the
    // exception.
    if ((op == KO_BINARY_OP_MODULO || op == KO_BINARY_OP_INPLACE_MODULO) && !mpz_is_zero(zrhs) &&
        mpz_as_int_checked(zrhs, &d)) {
        // A long value modulo a machine word: no quotient and no long result are built.
        return ko_obj_new_int(mpz_mod_int(zlhs, d));
    }

    // Created only after the early returns above, so that comparisons, true division and
    // word-sized modulo allocate no result object.
    ko_obj_int_t *res = ko_obj_int_new_mpz();
    switch (op) {
        case KO_BINARY_OP_ADD:
        case KO_BINARY_OP_INPLACE_ADD:
            mpz_add_inpl(&res->mpz, zlhs, zrhs);
            break;
        case KO_BINARY_OP_SUBTRACT:
        case KO_BINARY_OP_INPLACE_SUBTRACT:
            mpz_sub_inpl(&res->mpz, zlhs, zrhs);
            break;
        case KO_BINARY_OP_MULTIPLY:
        case KO_BINARY_OP_INPLACE_MULTIPLY:
            mpz_mul_inpl(&res->mpz, zlhs, zrhs);
            break;
        case KO_BINARY_OP_FLOOR_DIVIDE:
        case KO_BINARY_OP_INPLACE_FLOOR_DIVIDE:
        case KO_BINARY_OP_MODULO:
        case KO_BINARY_OP_INPLACE_MODULO: {
            if (mpz_is_zero(zrhs)) {
                ko_raise_ZeroDivisionError();
            }
            // The wanted part goes straight into the result; only the other needs a temporary.
            bool want_quo = op == KO_BINARY_OP_FLOOR_DIVIDE || op == KO_BINARY_OP_INPLACE_FLOOR_DIVIDE;
            mpz_t other;
            mpz_init_zero(&other);
            if (want_quo) {
                mpz_divmod_inpl(&res->mpz, &other, zlhs, zrhs);
            } else {
                mpz_divmod_inpl(&other, &res->mpz, zlhs, zrhs);
            }
            mpz_deinit(&other);
            break;
        }
        case KO_BINARY_OP_AND:
        case KO_BINARY_OP_INPLACE_AND:
            mpz_and_inpl(&res->mpz, zlhs, zrhs);
            break;
        case KO_BINARY_OP_OR:
        case KO_BINARY_OP_INPLACE_OR:
            mpz_or_inpl(&res->mpz, zlhs, zrhs);
            break;
        case KO_BINARY_OP_XOR:
        case KO_BINARY_OP_INPLACE_XOR:
            mpz_xor_inpl(&res->mpz, zlhs, zrhs);
            break;
        case KO_BINARY_OP_LSHIFT:
        case KO_BINARY_OP_INPLACE_LSHIFT:
        case KO_BINARY_OP_RSHIFT:
        case KO_BINARY_OP_INPLACE_RSHIFT: {
            // Raises OverflowError when the count does not fit a machine word. The sign test must
            // come before the casts to size_t, which would turn a negative count into a huge one.
            ko_int_t irhs = ko_obj_int_get_checked(rhs_in);
            if (irhs < 0) {
                ko_raise_ValueError(KO_ERROR_TEXT("negative shift count"));
            }
            if (op == KO_BINARY_OP_LSHIFT || op == KO_BINARY_OP_INPLACE_LSHIFT) {
                mpz_shl_inpl(&res->mpz, zlhs, (size_t)irhs);
            } else {
                mpz_shr_inpl(&res->mpz, zlhs, (size_t)irhs);
            }
            break;
        }
        case KO_BINARY_OP_POWER:
        case KO_BINARY_OP_INPLACE_POWER:
            // A negative exponent gives a fraction, so the power is computed again with the base
            // as a float: 2 ** -1 goes through 2.0.
            if (mpz_is_neg(zrhs)) {
                return ko_binary_op(op, ko_obj_new_float(mpz_as_float(zlhs)), rhs_in);
            }
            mpz_pow_inpl(&res->mpz, zlhs, zrhs);
            break;
        case KO_BINARY_OP_DIVMOD: {
            if (mpz_is_zero(zrhs)) {
                ko_raise_ZeroDivisionError();
            }
            // Both parts are wanted here, so each gets an object of its own; the tuple holds the
            // quotient first, then the remainder.
            ko_obj_int_t *quo = ko_obj_int_new_mpz();
            mpz_divmod_inpl(&quo->mpz, &res->mpz, zlhs, zrhs);
            ko_obj_t tuple[2] = {KO_OBJ_FROM_PTR(quo), KO_OBJ_FROM_PTR(res)};
            return ko_obj_new_tuple(2, tuple);
        }
        default:
            return KO_OBJ_NULL;
    }
    return narrow(res);
}

// ---- Methods ----------------------------------------------------------------------------------

static ko_obj_t int_bit_length(ko_obj_t self_in) {
    if (KO_OBJ_IS_SMALL_INT(self_in)) {
        ko_int_t v = KO_OBJ_SMALL_INT_VALUE(self_in);
        // The magnitude is taken in unsigned arithmetic, so the sign plays no part: -8 gives 4, as
        // 8 does. Zero is handled apart because __builtin_clz(0) is undefined.
        ko_uint_t u = v < 0 ? 0u - (ko_uint_t)v : (ko_uint_t)v;
        return KO_OBJ_NEW_SMALL_INT(u == 0 ? 0 : 32 - __builtin_clz(u));
    }
    const mpz_t *z = &((ko_obj_int_t *)KO_OBJ_TO_PTR(self_in))->mpz;
    if (z->len == 0) {
        return KO_OBJ_NEW_SMALL_INT(0);
    }
    // Full digits below the top one count 16 bits each, and the top digit adds its own width. 2^32
    // has three digits with 1 on top: 2 * 16 + 1 = 33.
    size_t bits = (z->len - 1) * MPZ_DIG_SIZE + (32 - __builtin_clz(z->dig[z->len - 1]));
    return ko_obj_new_int_from_uint((ko_uint_t)bits);
}
static KO_DEFINE_CONST_FUN_OBJ_1(int_bit_length_obj, int_bit_length);

static ko_obj_t int_from_bytes(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_bytes, ARG_byteorder, ARG_signed };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_bytes, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_rom_obj = nullptr}},
        {KO_QSTR_byteorder, KO_ARG_OBJ, {.u_rom_obj = KO_ROM_QSTR(KO_QSTR_big)}},
        {KO_QSTR_signed, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = false}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    // The first positional argument is the class, as this is a class method, so parsing starts
    // after it.
    ko_arg_parse_all(n_args - 1, pos_args + 1, kw_args, allowed_args, args);
    if (args[ARG_signed].u_bool) {
        ko_raise_NotImplementedError_varg(KO_ERROR_TEXT("%q=%q"), (qstr)KO_QSTR_signed, (qstr)KO_QSTR_True);
    }
    ko_buffer_info_t bufinfo;
    ko_get_buffer_raise(args[ARG_bytes].u_obj, &bufinfo, KO_BUFFER_READ);
    ko_obj_t order = args[ARG_byteorder].u_obj;
    bool big;
    if (order == KO_OBJ_NEW_QSTR(KO_QSTR_little)) {
        big = false;
    } else if (order == KO_OBJ_NEW_QSTR(KO_QSTR_big)) {
        big = true;
    } else {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("Invalid %q"), (qstr)KO_QSTR_byteorder);
    }
    const uint8_t *buf = (const uint8_t *)bufinfo.buf;
    ko_uint_t value = 0;
    for (size_t i = 0; i < bufinfo.len; i++) {
        // The limit is 2^22 - 1: one more byte turns it into at most 2^30 - 1, still a small int.
        // Anything larger with a byte yet to come is read again as a whole by the mpz code.
        // Leading zero bytes keep value at 0 and do not trigger this, and an empty buffer gives 0.
        if (value > 0x3FFFFF) {
            ko_obj_int_t *o = ko_obj_int_new_mpz();
            mpz_set_from_bytes(&o->mpz, big, bufinfo.len, buf);
            return narrow(o);
        }
        // Bytes are taken from the most significant down, so little-endian input is read from its
        // end.
        value = (value << 8) | (big ? buf[i] : buf[bufinfo.len - 1 - i]);
    }
    return ko_obj_new_int_from_uint(value);
}
static KO_DEFINE_CONST_FUN_OBJ_KW(int_from_bytes_fun_obj, 2, int_from_bytes);
// The classmethod wrapper is what puts the class in front of the arguments, matching the skip in
// int_from_bytes and the minimum of two.
static const ko_obj_static_class_method_t int_from_bytes_obj = {{&ko_type_classmethod},
                                                                KO_ROM_PTR(&int_from_bytes_fun_obj)};

static ko_obj_t int_to_bytes(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_length, ARG_byteorder, ARG_signed };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_length, KO_ARG_INT, {.u_int = 1}},
        {KO_QSTR_byteorder, KO_ARG_OBJ, {.u_rom_obj = KO_ROM_QSTR(KO_QSTR_big)}},
        {KO_QSTR_signed, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = false}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args - 1, pos_args + 1, kw_args, allowed_args, args);
    ko_obj_t self = pos_args[0];
    ko_int_t len = args[ARG_length].u_int;
    if (len < 0) {
        ko_raise_ValueError(nullptr);
    }
    // Every byte order other than "little" is treated as big, whereas int_from_bytes rejects
    // unknown ones.
    bool big = args[ARG_byteorder].u_obj != KO_OBJ_NEW_QSTR(KO_QSTR_little);
    bool is_signed = args[ARG_signed].u_bool;

    // The range check with integer operations, so it holds for any length.
    bool fits = true;
    // A negative value has no unsigned form at any length. The next test skips the range check for
    // a small zero and for small ints given four bytes or more, where the value is sure to fit.
    if (ko_obj_int_sign(self) < 0 && !is_signed) {
        fits = false;
    } else if (!(KO_OBJ_IS_SMALL_INT(self) && (KO_OBJ_SMALL_INT_VALUE(self) == 0 || len >= 4))) {
        // Widened: 8 * len overflows a machine word for lengths from 2^28 on.
        long long bits = 8LL * len - (is_signed ? 1 : 0);
        // No bytes can represent only zero. It is handled first because a signed length of 0 would
        // otherwise give -1 bits.
        if (len == 0) {
            fits = ko_obj_int_sign(self) == 0;
        } else if (!KO_OBJ_IS_SMALL_INT(self) &&
                   bits > 16LL * (long long)((ko_obj_int_t *)KO_OBJ_TO_PTR(self))->mpz.len) {
            // The magnitude is below 2^(16 * digits), so it fits without building the limit.
        } else {
            // The limit is 2^bits and the value must be below it, and not below -limit when
            // signed. For one signed byte bits is 7 and the limit 128, which allows -128 to 127.
            ko_obj_t one = KO_OBJ_NEW_SMALL_INT(1);
            ko_obj_t limit = ko_binary_op(KO_BINARY_OP_LSHIFT, one, ko_obj_new_int((ko_int_t)bits));
            if (ko_binary_op(KO_BINARY_OP_MORE_EQUAL, self, limit) == ko_const_true) {
                fits = false;
            } else if (is_signed &&
                       ko_binary_op(KO_BINARY_OP_LESS, self, ko_unary_op(KO_UNARY_OP_NEGATIVE, limit)) ==
                           ko_const_true) {
                fits = false;
            }
        }
    }
    if (!fits) {
        ko_raise_msg_varg(&ko_type_OverflowError, KO_ERROR_TEXT("value must fit in %d byte(s)"), (int)len);
    }
    vstr_t vstr;
    vstr_init_len(&vstr, (size_t)len);
    uint8_t *data = (uint8_t *)vstr.buf;
    if (KO_OBJ_IS_SMALL_INT(self)) {
        ko_int_t v = KO_OBJ_SMALL_INT_VALUE(self);
        // Fills with the sign first, so that bytes beyond the four of a machine word are already
        // right when len is larger.
        std::memset(data, v < 0 ? 0xFF : 0, (size_t)len);
        size_t n = len < 4 ? (size_t)len : 4;
        for (size_t i = 0; i < n; i++) {
            uint8_t b = (uint8_t)((ko_uint_t)v >> (8 * i));
            // Bytes come out lowest first, so big-endian output is filled from the end. For 258 in
            // 3 bytes, 2 goes to data[2], 1 to data[1], and data[0] keeps the fill.
            data[big ? (size_t)len - 1 - i : i] = b;
        }
    } else if (len > 0) {
        mpz_as_bytes(&((ko_obj_int_t *)KO_OBJ_TO_PTR(self))->mpz, big, is_signed, (size_t)len, data);
    }
    return ko_obj_new_bytes_from_vstr(&vstr);
}
static KO_DEFINE_CONST_FUN_OBJ_KW(int_to_bytes_obj, 1, int_to_bytes);

static const ko_rom_map_elem_t int_locals_dict_table[] = {
    {KO_ROM_QSTR(KO_QSTR_bit_length), KO_ROM_PTR(&int_bit_length_obj)},
    {KO_ROM_QSTR(KO_QSTR_from_bytes), KO_ROM_PTR(&int_from_bytes_obj)},
    {KO_ROM_QSTR(KO_QSTR_to_bytes), KO_ROM_PTR(&int_to_bytes_obj)},
};
static KO_DEFINE_CONST_DICT(int_locals_dict, int_locals_dict_table);

// The unary_op entry serves long objects only, while printing, construction and binary_op also
// accept small ints.
KO_DEFINE_CONST_OBJ_TYPE(ko_type_int, KO_QSTR_int, KO_TYPE_FLAG_PRINT_JSON | KO_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE,
    make_new, ko_obj_int_make_new,
    print, ko_obj_int_print,
    unary_op, ko_obj_int_unary_op,
    binary_op, ko_obj_int_binary_op,
    locals_dict, &int_locals_dict);

// Multi-precision integer arithmetic on 16-bit digits: add, subtract, schoolbook and half-split
// (Karatsuba) multiply, long division, two's-complement bitwise operations, shifts, powers and conversions.
#include "py/mpz.h"

#include <cstring>

#include "py/malloc.h"

// The port runs its queued work from here when it is linked in.
void background_callback_run_all() __attribute__((weak));

// ---- Digit arrays ------------------------------------------------------------------------------

static size_t mpn_remove_trailing_zeros(const mpz_dig_t *dig, size_t len) {
    while (len > 0 && dig[len - 1] == 0) {
        len--;
    }
    return len;
}

static int mpn_cmp(const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    if (alen != blen) {
        return alen > blen ? 1 : -1;
    }
    for (size_t i = alen; i-- > 0;) {
        if (a[i] != b[i]) {
            return a[i] > b[i] ? 1 : -1;
        }
    }
    return 0;
}

// dst = a + b with alen >= blen; dst has room for alen + 1 digits.
static size_t mpn_add(mpz_dig_t *dst, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    mpz_dbl_dig_t carry = 0;
    size_t i = 0;
    for (; i < blen; i++) {
        carry += (mpz_dbl_dig_t)a[i] + b[i];
        dst[i] = (mpz_dig_t)carry;
        carry >>= MPZ_DIG_SIZE;
    }
    for (; i < alen; i++) {
        carry += a[i];
        dst[i] = (mpz_dig_t)carry;
        carry >>= MPZ_DIG_SIZE;
    }
    if (carry) {
        dst[i++] = (mpz_dig_t)carry;
    }
    return i;
}

// dst = a - b with a >= b.
static size_t mpn_sub(mpz_dig_t *dst, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    mpz_dbl_dig_signed_t borrow = 0;
    size_t i = 0;
    for (; i < blen; i++) {
        borrow += (mpz_dbl_dig_signed_t)a[i] - (mpz_dbl_dig_signed_t)b[i];
        dst[i] = (mpz_dig_t)borrow;
        borrow >>= MPZ_DIG_SIZE;  // arithmetic: 0 or -1
    }
    for (; i < alen; i++) {
        borrow += a[i];
        dst[i] = (mpz_dig_t)borrow;
        borrow >>= MPZ_DIG_SIZE;
    }
    return mpn_remove_trailing_zeros(dst, alen);
}

// ---- 32-bit limbs ------------------------------------------------------------------------------
// The long loops treat each pair of digits as one little-endian 32-bit limb: the digit layout stays
// as it is, and the multiplier does four digit products in one.

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "limbs are read straight from digit pairs");

// Operands shorter than this (in digits) multiply faster digit by digit.
constexpr size_t MUL_LIMB_MIN_LEN = 4;

static inline uint32_t limb_get(const mpz_dig_t *d, size_t i) {
    uint32_t w;
    std::memcpy(&w, d + 2 * i, sizeof(w));
    return w;
}

static inline void limb_put(mpz_dig_t *d, size_t i, uint32_t w) { std::memcpy(d + 2 * i, &w, sizeof(w)); }

// Limb i of z; the top limb of an odd-length value has only its low half.
static inline uint32_t limb_at(const mpz_t *z, size_t i) {
    return 2 * i + 1 < z->len ? limb_get(z->dig, i) : z->dig[2 * i];
}

// ---- Limb kernels ------------------------------------------------------------------------------
// The inner loops of multiplication and division, on arrays of n 32-bit limbs (n may be zero).
// The i386 build has them in assembly: there the compiler keeps the 64-bit product and carry in
// spilled registers, which doubles the instructions per limb. Limb arrays are heap blocks or
// digit blocks, so they are always word-aligned.

// MPZ_PORTABLE_KERNELS selects the C versions on i386 too (to test them there); the sanitizer
// build uses them as well, as its instrumentation leaves too few registers for the loops.
#if defined(__i386__) && !defined(MPZ_PORTABLE_KERNELS) && !defined(__SANITIZE_ADDRESS__)
#define MPZ_I386_ASM 1
#endif

// r[0..n) = a[0..n) * b; returns the carry limb.
static inline uint32_t mpn32_mul_1(uint32_t *r, const uint32_t *a, size_t n, uint32_t b) {
    uint32_t carry = 0;
#ifdef MPZ_I386_ASM
    if (n != 0) {
        size_t i = 0u - n;
        __asm__ volatile(
            "1:\n\t"
            "movl (%[a],%[i],4), %%eax\n\t"
            "mull %[b]\n\t"
            "addl %[c], %%eax\n\t"
            "adcl $0, %%edx\n\t"
            "movl %%eax, (%[r],%[i],4)\n\t"
            "movl %%edx, %[c]\n\t"
            "incl %[i]\n\t"
            "jnz 1b"
            : [c] "+&r"(carry), [i] "+&r"(i)
            : [a] "r"(a + n), [r] "r"(r + n), [b] "m"(b)
            : "eax", "edx", "cc", "memory");
    }
#else
    for (size_t i = 0; i < n; i++) {
        uint64_t t = (uint64_t)a[i] * b + carry;
        r[i] = (uint32_t)t;
        carry = (uint32_t)(t >> 32);
    }
#endif
    return carry;
}

#ifdef MPZ_I386_ASM
// r[0..n) op= a[0..n) * b two limbs a turn, for op "addl" or "subl" (the carry limb then carries
// the borrow); an odd count enters at the second half with the index one lower. Expects carry,
// i (0 - n - (n & 1)), a, r, n and b in scope.
#define MPN32_MUL_ACC_LOOP(op)                                                                     \
    __asm__ volatile("testl $1, %[n]\n\t"                                                          \
                     "jnz 2f\n\t"                                                                  \
                     "1:\n\t"                                                                      \
                     "movl (%[a],%[i],4), %%eax\n\t"                                               \
                     "mull %[b]\n\t"                                                               \
                     "addl %[c], %%eax\n\t"                                                        \
                     "adcl $0, %%edx\n\t" op " %%eax, (%[r],%[i],4)\n\t"                          \
                     "adcl $0, %%edx\n\t"                                                          \
                     "movl %%edx, %[c]\n\t"                                                        \
                     "2:\n\t"                                                                      \
                     "movl 4(%[a],%[i],4), %%eax\n\t"                                              \
                     "mull %[b]\n\t"                                                               \
                     "addl %[c], %%eax\n\t"                                                        \
                     "adcl $0, %%edx\n\t" op " %%eax, 4(%[r],%[i],4)\n\t"                         \
                     "adcl $0, %%edx\n\t"                                                          \
                     "movl %%edx, %[c]\n\t"                                                        \
                     "addl $2, %[i]\n\t"                                                           \
                     "jnz 1b"                                                                      \
                     : [c] "+&r"(carry), [i] "+&r"(i)                                              \
                     : [a] "r"(a + n), [r] "r"(r + n), [b] "m"(b), [n] "m"(n)                      \
                     : "eax", "edx", "cc", "memory")
#endif

// r[0..n) += a[0..n) * b; returns the carry limb.
static inline uint32_t mpn32_addmul_1(uint32_t *r, const uint32_t *a, size_t n, uint32_t b) {
    uint32_t carry = 0;
#ifdef MPZ_I386_ASM
    if (n != 0) {
        size_t i = 0u - n - (n & 1);
        MPN32_MUL_ACC_LOOP("addl");
    }
#else
    for (size_t i = 0; i < n; i++) {
        uint64_t t = (uint64_t)a[i] * b + r[i] + carry;
        r[i] = (uint32_t)t;
        carry = (uint32_t)(t >> 32);
    }
#endif
    return carry;
}

// r[0..n) -= a[0..n) * b; returns the borrow limb.
static inline uint32_t mpn32_submul_1(uint32_t *r, const uint32_t *a, size_t n, uint32_t b) {
    uint32_t carry = 0;
#ifdef MPZ_I386_ASM
    if (n != 0) {
        size_t i = 0u - n - (n & 1);
        MPN32_MUL_ACC_LOOP("subl");
    }
#else
    // The borrow rides in the product's carry: a product high limb of 2^32 - 1 comes with a zero
    // low limb, so the two never overflow a limb together.
    for (size_t i = 0; i < n; i++) {
        uint64_t p = (uint64_t)a[i] * b + carry;
        uint32_t lo = (uint32_t)p, ri = r[i];
        r[i] = ri - lo;
        carry = (uint32_t)(p >> 32) + (ri < lo);
    }
#endif
    return carry;
}

// (hi:lo) / d with hi < d, so the quotient fits a limb; *rem gets the remainder.
static inline uint32_t mpn32_div_2by1(uint32_t hi, uint32_t lo, uint32_t d, uint32_t *rem) {
#ifdef MPZ_I386_ASM
    uint32_t q, r;
    __asm__("divl %[d]" : "=a"(q), "=d"(r) : "0"(lo), "1"(hi), [d] "rm"(d) : "cc");
    *rem = r;
    return q;
#else
    uint64_t num = ((uint64_t)hi << 32) | lo;
    uint32_t q = (uint32_t)(num / d);
    *rem = (uint32_t)(num - (uint64_t)q * d);
    return q;
#endif
}

#ifdef MPZ_I386_ASM
// r[0..n) = a[0..n) op b[0..n) for op "adcl" or "sbbl"; c gets the final carry or borrow. The carry
// stays in the flags from limb to limb: incl leaves CF alone. Expects c, i (0 - n), w, a, b, r
// and n in scope.
#define MPN32_CARRY_LOOP(op)                                                                       \
    __asm__ volatile("clc\n\t"                                                                     \
                     "1:\n\t"                                                                      \
                     "movl (%[a],%[i],4), %[w]\n\t" op " (%[b],%[i],4), %[w]\n\t"                   \
                     "movl %[w], (%[r],%[i],4)\n\t"                                                \
                     "incl %[i]\n\t"                                                               \
                     "jnz 1b\n\t"                                                                  \
                     "adcl $0, %[c]"                                                               \
                     : [c] "+&r"(c), [i] "+&r"(i), [w] "=&r"(w)                                    \
                     : [a] "r"(a + n), [b] "r"(b + n), [r] "r"(r + n)                              \
                     : "cc", "memory")
#endif

// r[0..n) = a[0..n) + b[0..n); returns the carry (0 or 1). r may be a or b.
static inline uint32_t mpn32_add_n(uint32_t *r, const uint32_t *a, const uint32_t *b, size_t n) {
    uint32_t c = 0;
#ifdef MPZ_I386_ASM
    if (n != 0) {
        size_t i = 0u - n;
        uint32_t w;
        MPN32_CARRY_LOOP("adcl");
    }
#else
    for (size_t i = 0; i < n; i++) {
        uint32_t s = a[i] + c;
        c = s < c;
        uint32_t t = s + b[i];
        c += t < s;
        r[i] = t;
    }
#endif
    return c;
}

// r[0..n) = a[0..n) - b[0..n); returns the borrow (0 or 1). r may be a or b.
static inline uint32_t mpn32_sub_n(uint32_t *r, const uint32_t *a, const uint32_t *b, size_t n) {
    uint32_t c = 0;
#ifdef MPZ_I386_ASM
    if (n != 0) {
        size_t i = 0u - n;
        uint32_t w;
        MPN32_CARRY_LOOP("sbbl");
    }
#else
    for (size_t i = 0; i < n; i++) {
        uint32_t ai = a[i], bi = b[i] + c;
        c = bi < c;
        c += ai < bi;
        r[i] = ai - bi;
    }
#endif
    return c;
}

// r[0..n) += c, stopping at the first limb without a carry out; returns the carry out of the top.
static inline uint32_t mpn32_add_1(uint32_t *r, size_t n, uint32_t c) {
    for (size_t i = 0; i < n && c; i++) {
        r[i] += c;
        c = r[i] < c;
    }
    return c;
}

// ---- Storage ---------------------------------------------------------------------------------

static void mpz_need_dig(mpz_t *z, size_t need) {
    if (need < MPZ_NUM_DIG_FOR_INT) {
        need = MPZ_NUM_DIG_FOR_INT;
    }
    if (z->dig == nullptr) {
        // A first block: nothing to move.
        z->dig = m_new(mpz_dig_t, need);
        z->alloc = need;
    } else if (z->alloc < need) {
        // Fixed digits are sized by their owner for every value they will hold.
        z->dig = m_renew(mpz_dig_t, z->dig, z->alloc, need);
        z->alloc = need;
    }
}

// Room for n digits (n even) and, behind them in the same block, `extra` scratch limbs: one
// allocation instead of two. mpz_drop_scratch gives the scratch back afterwards.
static uint32_t *mpz_need_dig_scratch(mpz_t *z, size_t n, size_t extra) {
    mpz_need_dig(z, n + 2 * extra);
    return (uint32_t *)(z->dig + n);
}

static void mpz_drop_scratch(mpz_t *z, size_t n, size_t old_alloc) {
    size_t keep = old_alloc > n ? old_alloc : n;
    if (z->alloc > keep) {
        z->dig = m_renew(mpz_dig_t, z->dig, z->alloc, keep);
        z->alloc = keep;
    }
}

void mpz_init_zero(mpz_t *z) {
    z->neg = 0;
    z->fixed_dig = 0;
    z->alloc = 0;
    z->len = 0;
    z->dig = nullptr;
}

void mpz_init_from_int(mpz_t *z, ko_int_t val) {
    mpz_init_zero(z);
    mpz_set_from_int(z, val);
}

void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *dig, size_t alloc, ko_int_t val) {
    z->neg = 0;
    z->fixed_dig = 1;
    z->alloc = alloc;
    z->len = 0;
    z->dig = dig;
    mpz_set_from_int(z, val);
}

void mpz_deinit(mpz_t *z) {
    if (z != nullptr && !z->fixed_dig && z->dig != nullptr) {
        m_del(mpz_dig_t, z->dig, z->alloc);
        z->dig = nullptr;
        z->alloc = 0;
    }
}

// Exchanges two heap-digit values.
static inline void mpz_swap(mpz_t *a, mpz_t *b) {
    mpz_t t = *a;
    *a = *b;
    *b = t;
}

void mpz_set(mpz_t *dest, const mpz_t *src) {
    if (dest == src) {
        return;
    }
    mpz_need_dig(dest, src->len);
    dest->neg = src->neg;
    dest->len = src->len;
    if (src->len) {
        std::memcpy(dest->dig, src->dig, src->len * sizeof(mpz_dig_t));
    }
}

void mpz_set_from_ll(mpz_t *z, long long val, bool is_signed) {
    mpz_need_dig(z, MPZ_NUM_DIG_FOR_LL);
    unsigned long long uval;
    if (is_signed && val < 0) {
        z->neg = 1;
        uval = 0ull - (unsigned long long)val;
    } else {
        z->neg = 0;
        uval = (unsigned long long)val;
    }
    z->len = 0;
    while (uval) {
        z->dig[z->len++] = (mpz_dig_t)uval;
        uval >>= MPZ_DIG_SIZE;
    }
}

void mpz_set_from_int(mpz_t *z, ko_int_t val) {
    mpz_need_dig(z, MPZ_NUM_DIG_FOR_INT);
    ko_uint_t uval = val < 0 ? 0u - (ko_uint_t)val : (ko_uint_t)val;
    z->neg = val < 0;
    z->len = 0;
    while (uval) {
        z->dig[z->len++] = (mpz_dig_t)uval;
        uval >>= MPZ_DIG_SIZE;
    }
}

void mpz_set_from_float(mpz_t *z, ko_float_t src) {
    uint32_t bits = ko_float_bits(src);
    int exp = (int)((bits >> 23) & 0xFF);
    uint32_t frac = bits & 0x7FFFFF;
    z->neg = 0;
    z->len = 0;
    if (exp == 0 || exp == 0xFF) {
        return;  // zero, subnormal (below 1) or not finite: the caller handles the latter
    }
    frac |= 1u << 23;
    int shift = exp - 150;  // bit position of the significand's lowest bit
    if (shift < 0) {
        frac >>= (-shift > 31 ? 31 : -shift);
        shift = 0;
    }
    size_t dig_shift = (size_t)shift / MPZ_DIG_SIZE;
    unsigned bit_shift = (unsigned)shift % MPZ_DIG_SIZE;
    unsigned long long v = (unsigned long long)frac << bit_shift;
    mpz_need_dig(z, dig_shift + 4);
    std::memset(z->dig, 0, dig_shift * sizeof(mpz_dig_t));
    size_t n = dig_shift;
    while (v) {
        z->dig[n++] = (mpz_dig_t)v;
        v >>= MPZ_DIG_SIZE;
    }
    z->len = mpn_remove_trailing_zeros(z->dig, n);
    z->neg = (bits >> 31) && z->len != 0;
}

size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned int base) {
    // Each digit character adds at most 6 bits (base 36); one extra digit for the carry.
    mpz_need_dig(z, len * 6 / MPZ_DIG_SIZE + 2);
    z->len = 0;
    const char *cur = str, *top = str + len;
    for (; cur < top; ++cur) {
        unsigned v = (unsigned char)*cur;
        if (v == '_') {
            continue;
        }
        if (v >= '0' && v <= '9') {
            v -= '0';
        } else if (v >= 'A' && v <= 'Z') {
            v -= 'A' - 10;
        } else if (v >= 'a' && v <= 'z') {
            v -= 'a' - 10;
        } else {
            break;
        }
        if (v >= base) {
            break;
        }
        mpz_dbl_dig_t carry = v;
        for (size_t i = 0; i < z->len; i++) {
            carry += (mpz_dbl_dig_t)z->dig[i] * base;
            z->dig[i] = (mpz_dig_t)carry;
            carry >>= MPZ_DIG_SIZE;
        }
        if (carry) {
            z->dig[z->len++] = (mpz_dig_t)carry;
        }
    }
    z->neg = neg && z->len != 0;
    return (size_t)(cur - str);
}

void mpz_set_from_bytes(mpz_t *z, bool big_endian, size_t len, const uint8_t *buf) {
    mpz_need_dig(z, (len * 8 + MPZ_DIG_SIZE - 1) / MPZ_DIG_SIZE);
    size_t n = 0;
    mpz_dbl_dig_t acc = 0;
    unsigned bits = 0;
    for (size_t i = 0; i < len; i++) {
        uint8_t b = big_endian ? buf[len - 1 - i] : buf[i];
        acc |= (mpz_dbl_dig_t)b << bits;
        bits += 8;
        if (bits >= MPZ_DIG_SIZE) {
            z->dig[n++] = (mpz_dig_t)acc;
            acc >>= MPZ_DIG_SIZE;
            bits -= MPZ_DIG_SIZE;
        }
    }
    if (bits) {
        z->dig[n++] = (mpz_dig_t)acc;
    }
    z->len = mpn_remove_trailing_zeros(z->dig, n);
    z->neg = 0;
}

// ---- Comparison and sign ----------------------------------------------------------------------

int mpz_cmp(const mpz_t *z1, const mpz_t *z2) {
    bool n1 = mpz_is_neg(z1), n2 = mpz_is_neg(z2);
    if (n1 != n2) {
        return n1 ? -1 : 1;
    }
    int c = mpn_cmp(z1->dig, z1->len, z2->dig, z2->len);
    return n1 ? -c : c;
}

void mpz_abs_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    dest->neg = 0;
}

void mpz_neg_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    dest->neg = dest->len != 0 && !z->neg;
}

// ---- Addition and subtraction ------------------------------------------------------------------

static void add_sub(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, bool subtract) {
    bool rneg = (rhs->neg != 0) != subtract;
    if (rhs->len == 0) {
        rneg = false;
    }
    const mpz_t *big = lhs, *small = rhs;
    bool big_neg = lhs->neg && lhs->len != 0, small_neg = rneg;
    if (mpn_cmp(lhs->dig, lhs->len, rhs->dig, rhs->len) < 0) {
        big = rhs;
        small = lhs;
        big_neg = rneg;
        small_neg = lhs->neg && lhs->len != 0;
    }
    // Copies of the operand digits are not needed: digit i is read before it is written.
    size_t blen = big->len, slen = small->len;
    const mpz_dig_t *bdig = big->dig, *sdig = small->dig;
    mpz_t tmp_big, tmp_small;
    bool cloned = false;
    if (dest == big || dest == small) {
        // dest may be reallocated below; keep its old digits readable.
        mpz_init_zero(&tmp_big);
        mpz_init_zero(&tmp_small);
        mpz_set(&tmp_big, big);
        mpz_set(&tmp_small, small);
        bdig = tmp_big.dig;
        sdig = tmp_small.dig;
        cloned = true;
    }
    mpz_need_dig(dest, blen + 1);
    if (big_neg == small_neg) {
        dest->len = mpn_add(dest->dig, bdig, blen, sdig, slen);
    } else {
        dest->len = mpn_sub(dest->dig, bdig, blen, sdig, slen);
    }
    dest->neg = big_neg && dest->len != 0;
    if (cloned) {
        mpz_deinit(&tmp_big);
        mpz_deinit(&tmp_small);
    }
}

void mpz_add_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) { add_sub(dest, lhs, rhs, false); }
void mpz_sub_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) { add_sub(dest, lhs, rhs, true); }

// ---- Multiplication and power ------------------------------------------------------------------

static inline void run_background() {
    // A long multiplication keeps USB, display and audio serviced between rows.
    if (background_callback_run_all) {
        background_callback_run_all();
    }
}

// r[0..na) = a[0..na) + b[0..nb) with na >= nb; returns the carry. r may be a or b.
static uint32_t mpn32_add(uint32_t *r, const uint32_t *a, size_t na, const uint32_t *b, size_t nb) {
    uint32_t c = mpn32_add_n(r, a, b, nb);
    for (size_t i = nb; i < na; i++) {
        uint32_t v = a[i] + c;
        c = v < c;
        r[i] = v;
    }
    return c;
}

// r[0..na) = a[0..na) - b[0..nb) with na >= nb; returns the borrow. r may be a or b.
static uint32_t mpn32_sub(uint32_t *r, const uint32_t *a, size_t na, const uint32_t *b, size_t nb) {
    uint32_t c = mpn32_sub_n(r, a, b, nb);
    for (size_t i = nb; i < na; i++) {
        uint32_t v = a[i];
        r[i] = v - c;
        c = v < c;
    }
    return c;
}

// r[0..na+nb) = a * b with na >= nb >= 1, r apart from both: one row per limb of b.
static void mpn32_mul_basecase(uint32_t *r, const uint32_t *a, size_t na, const uint32_t *b, size_t nb) {
    r[na] = mpn32_mul_1(r, a, na, b[0]);
    run_background();
    for (size_t j = 1; j < nb; j++) {
        r[na + j] = mpn32_addmul_1(r + j, a, na, b[j]);
        run_background();
    }
}

// The end of a square: r[0..2n) holds every cross product of the limbs once; doubling it and
// adding limb(i)^2 at limb 2i for each i gives the square.
template <typename LimbOf>
static inline void double_and_add_squares(uint32_t *r, size_t n, LimbOf limb) {
    uint32_t shifted_out = 0;
    for (size_t k = 0; k < 2 * n; k++) {
        uint32_t w = r[k];
        r[k] = (w << 1) | shifted_out;
        shifted_out = w >> 31;
    }
    uint32_t carry = 0;
    for (size_t i = 0; i < n; i++) {
        uint32_t x = limb(i);
        uint64_t sq = (uint64_t)x * x;
        uint64_t lo = (uint64_t)r[2 * i] + (uint32_t)sq + carry;
        r[2 * i] = (uint32_t)lo;
        uint64_t hi = (uint64_t)r[2 * i + 1] + (uint32_t)(sq >> 32) + (lo >> 32);
        r[2 * i + 1] = (uint32_t)hi;
        carry = (uint32_t)(hi >> 32);
    }
}

// r[0..2n) = a^2, r apart from a: every cross product a[i] * a[j] (i < j) once, doubled, then the
// squares added.
static void mpn32_sqr_basecase(uint32_t *r, const uint32_t *a, size_t n) {
    r[0] = 0;
    r[2 * n - 1] = 0;
    if (n > 1) {
        // Row i adds a[i] * a[i+1..n) at limb 2i + 1; its carry lands on a limb no row wrote yet.
        r[n] = mpn32_mul_1(r + 1, a + 1, n - 1, a[0]);
        run_background();
        for (size_t i = 1; i + 1 < n; i++) {
            r[n + i] = mpn32_addmul_1(r + 2 * i + 1, a + i + 1, n - 1 - i, a[i]);
            run_background();
        }
    }
    double_and_add_squares(r, n, [a](size_t i) { return a[i]; });
}

// Operands of at least this many limbs (both) are split in halves: three half-size products
// instead of four.
constexpr size_t KARATSUBA_MIN_LIMBS = 32;

// Scratch limbs that mpn32_mul needs for these operand lengths (na >= nb).
static size_t mpn32_mul_scratch(size_t na, size_t nb) {
    if (nb < KARATSUBA_MIN_LIMBS) {
        return 0;
    }
    size_t h = (na + 1) / 2;
    if (nb <= h) {
        size_t s = mpn32_mul_scratch(nb, nb), tail = na % nb;
        size_t st = tail ? mpn32_mul_scratch(nb, tail) : 0;
        return 2 * nb + (s > st ? s : st);
    }
    size_t s = 4 * (h + 1) + mpn32_mul_scratch(h + 1, h + 1);
    size_t s0 = mpn32_mul_scratch(h, h), s1 = mpn32_mul_scratch(na - h, nb - h);
    if (s0 > s) {
        s = s0;
    }
    return s1 > s ? s1 : s;
}

// r[0..na+nb) = a * b with na >= nb >= 1, r apart from both; s is scratch of
// mpn32_mul_scratch(na, nb) limbs. The same array twice squares.
static void mpn32_mul(uint32_t *r, const uint32_t *a, size_t na, const uint32_t *b, size_t nb, uint32_t *s) {
    const bool square = a == b && na == nb;
    if (nb < KARATSUBA_MIN_LIMBS) {
        if (square) {
            mpn32_sqr_basecase(r, a, na);
        } else {
            mpn32_mul_basecase(r, a, na, b, nb);
        }
        return;
    }
    size_t h = (na + 1) / 2;
    if (nb <= h) {
        // Lopsided: a in pieces of nb limbs, each product with b added in at its place.
        uint32_t *t = s;
        s += 2 * nb;
        mpn32_mul(r, a, nb, b, nb, s);
        for (size_t off = nb; off < na; off += nb) {
            size_t l = na - off < nb ? na - off : nb;
            mpn32_mul(t, b, nb, a + off, l, s);
            // r[off..off+nb) holds the top of the pieces so far; the limbs above are new.
            std::memcpy(r + off + nb, t + nb, l * sizeof(uint32_t));
            uint32_t c = mpn32_add_n(r + off, r + off, t, nb);
            mpn32_add_1(r + off + nb, l, c);
        }
        return;
    }
    // a = a1 X + a0, b = b1 X + b0 with X = 2^(32 h):
    // a b = a1 b1 X^2 + ((a0 + a1)(b0 + b1) - a0 b0 - a1 b1) X + a0 b0.
    const size_t na1 = na - h, nb1 = nb - h;
    mpn32_mul(r, a, h, b, h, s);
    mpn32_mul(r + 2 * h, a + h, na1, b + h, nb1, s);
    uint32_t *sa = s, *sb = s + (h + 1), *t = s + 2 * (h + 1), *rest = s + 4 * (h + 1);
    sa[h] = mpn32_add(sa, a, h, a + h, na1);
    if (square) {
        sb = sa;
    } else {
        sb[h] = mpn32_add(sb, b, h, b + h, nb1);
    }
    mpn32_mul(t, sa, h + 1, sb, h + 1, rest);
    mpn32_sub(t, t, 2 * h + 2, r, 2 * h);
    mpn32_sub(t, t, 2 * h + 2, r + 2 * h, na1 + nb1);
    // The middle term is below X^(na + nb - h): the limbs of t above that are zero.
    size_t top = na + nb - h, m = top < 2 * h + 2 ? top : 2 * h + 2;
    uint32_t c = mpn32_add_n(r + h, r + h, t, m);
    mpn32_add_1(r + h + m, top - m, c);
}

// Copies the digits of z into n limbs, the top half-limb of an odd length zeroed.
static void limbs_from_digits(uint32_t *out, const mpz_t *z, size_t n) {
    for (size_t i = 0; i < n; i++) {
        out[i] = limb_at(z, i);
    }
}

void mpz_mul_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    if (lhs->len == 0 || rhs->len == 0) {
        mpz_need_dig(dest, 1);
        dest->len = 0;
        dest->neg = 0;
        return;
    }
    const bool neg = (lhs->neg != rhs->neg);
    // The longer operand runs along the rows.
    if (lhs->len < rhs->len) {
        const mpz_t *t = lhs;
        lhs = rhs;
        rhs = t;
    }
    // The same value twice (x * x) takes the squaring loops, about half the products.
    const bool square = lhs == rhs || (lhs->dig == rhs->dig && lhs->len == rhs->len);
    size_t la = (lhs->len + 1) / 2, lb = (rhs->len + 1) / 2;
    size_t n;
    if (lb >= KARATSUBA_MIN_LIMBS) {
        // Long operands: limb copies of both (odd lengths padded), so dest may be an operand.
        size_t scratch = mpn32_mul_scratch(la, lb);
        size_t total = la + (square ? 0 : lb) + scratch;
        n = 2 * (la + lb);
        // A destination apart from the operands holds the scratch behind its digits.
        const bool apart = dest != lhs && dest != rhs && dest->dig != lhs->dig && dest->dig != rhs->dig &&
                           !dest->fixed_dig;
        size_t old_alloc = dest->alloc;
        uint32_t *buf = apart ? mpz_need_dig_scratch(dest, n, total) : m_new(uint32_t, total);
        uint32_t *a = buf, *b = square ? buf : buf + la;
        limbs_from_digits(a, lhs, la);
        if (!square) {
            limbs_from_digits(b, rhs, lb);
        }
        if (!apart) {
            mpz_need_dig(dest, n);
        }
        mpn32_mul((uint32_t *)dest->dig, a, la, b, lb, b + lb);
        if (apart) {
            mpz_drop_scratch(dest, n, old_alloc);
        } else {
            m_del(uint32_t, buf, total);
        }
        dest->len = mpn_remove_trailing_zeros(dest->dig, n);
        dest->neg = neg && dest->len != 0;
        return;
    }
    mpz_t tmp_l, tmp_r;
    bool clone_l = dest == lhs, clone_r = dest == rhs && !(clone_l && square);
    if (clone_l) {
        mpz_init_zero(&tmp_l);
        mpz_set(&tmp_l, lhs);
        lhs = &tmp_l;
    }
    if (clone_r) {
        mpz_init_zero(&tmp_r);
        mpz_set(&tmp_r, rhs);
        rhs = &tmp_r;
    } else if (clone_l && square) {
        rhs = lhs;
    }
    if (lhs->len < MUL_LIMB_MIN_LEN) {
        n = lhs->len + rhs->len;
        mpz_need_dig(dest, n);
        std::memset(dest->dig, 0, n * sizeof(mpz_dig_t));
        for (size_t j = 0; j < rhs->len; j++) {
            mpz_dbl_dig_t carry = 0;
            mpz_dbl_dig_t d = rhs->dig[j];
            mpz_dig_t *row = dest->dig + j;
            for (size_t i = 0; i < lhs->len; i++) {
                carry += (mpz_dbl_dig_t)row[i] + (mpz_dbl_dig_t)lhs->dig[i] * d;
                row[i] = (mpz_dig_t)carry;
                carry >>= MPZ_DIG_SIZE;
            }
            row[lhs->len] = (mpz_dig_t)carry;
            run_background();
        }
    } else {
        // Digit pairs as 32-bit limbs, a quarter of the digit products. The full limbs of the
        // longer operand go through the kernels; the half limb at the top of an odd length is
        // added on its own.
        n = 2 * (la + lb);
        mpz_need_dig(dest, n);
        std::memset(dest->dig, 0, n * sizeof(mpz_dig_t));
        uint32_t *res = (uint32_t *)dest->dig;
        const uint32_t *a = (const uint32_t *)lhs->dig;
        const size_t lfull = lhs->len / 2;
        if (square) {
            for (size_t i = 0; i + 1 < la; i++) {
                uint32_t b = limb_get(lhs->dig, i);
                uint32_t *row = res + i;  // limb j of row is limb i + j of the result
                size_t j = i + 1;
                uint64_t carry = j < lfull ? mpn32_addmul_1(row + j, a + j, lfull - j, b) : 0;
                if (j < lfull) {
                    j = lfull;
                }
                if (j < la) {
                    carry += (uint64_t)lhs->dig[2 * j] * b + row[j];
                    row[j] = (uint32_t)carry;
                    carry >>= 32;
                    j++;
                }
                row[j] = (uint32_t)carry;
                run_background();
            }
            double_and_add_squares(res, la, [lhs](size_t i) { return limb_at(lhs, i); });
        } else {
            for (size_t j = 0; j < lb; j++) {
                uint32_t b = limb_at(rhs, j);
                uint32_t *row = res + j;
                uint64_t carry = mpn32_addmul_1(row, a, lfull, b);
                size_t i = lfull;
                if (i < la) {
                    carry += (uint64_t)lhs->dig[2 * i] * b + row[i];
                    row[i] = (uint32_t)carry;
                    carry >>= 32;
                    i++;
                }
                row[i] = (uint32_t)carry;
                run_background();
            }
        }
    }
    dest->len = mpn_remove_trailing_zeros(dest->dig, n);
    dest->neg = neg && dest->len != 0;
    if (clone_l) {
        mpz_deinit(&tmp_l);
    }
    if (clone_r) {
        mpz_deinit(&tmp_r);
    }
}

void mpz_pow_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    // A zero exponent wins over a zero base: 0 ** 0 is 1.
    if (rhs->len == 0) {
        mpz_set_from_int(dest, 1);
        return;
    }
    if (lhs->len == 0 || mpz_is_neg(rhs)) {
        mpz_set_from_int(dest, 0);
        return;
    }
    if (rhs->len <= MPZ_NUM_DIG_FOR_INT) {
        // A machine-word exponent: its bits are read directly, and each product goes into a
        // spare value that is then swapped in, so no operand is ever copied first.
        uint32_t e = rhs->dig[0] | (rhs->len > 1 ? (uint32_t)rhs->dig[1] << MPZ_DIG_SIZE : 0u);
        mpz_t x, result, t;
        mpz_init_zero(&x);
        mpz_init_zero(&result);
        mpz_init_zero(&t);
        mpz_set(&x, lhs);
        mpz_set_from_int(&result, 1);
        for (;;) {
            if (e & 1) {
                mpz_mul_inpl(&t, &result, &x);
                mpz_swap(&t, &result);
            }
            e >>= 1;
            if (e == 0) {
                break;
            }
            mpz_mul_inpl(&t, &x, &x);
            mpz_swap(&t, &x);
        }
        mpz_set(dest, &result);
        mpz_deinit(&x);
        mpz_deinit(&result);
        mpz_deinit(&t);
        return;
    }
    mpz_t x, n, result;
    mpz_init_zero(&x);
    mpz_init_zero(&n);
    mpz_init_from_int(&result, 1);
    mpz_set(&x, lhs);
    mpz_set(&n, rhs);
    for (;;) {
        if (n.dig[0] & 1) {
            mpz_mul_inpl(&result, &result, &x);
        }
        mpz_shr_inpl(&n, &n, 1);
        if (n.len == 0) {
            break;
        }
        mpz_mul_inpl(&x, &x, &x);
    }
    mpz_set(dest, &result);
    mpz_deinit(&x);
    mpz_deinit(&n);
    mpz_deinit(&result);
}

// ---- Division ---------------------------------------------------------------------------------

// out[0..nl) = the limbs of z shifted left by s bits (s < 32); returns the bits shifted out.
static uint32_t limbs_from_digits_shl(uint32_t *out, const mpz_t *z, size_t nl, unsigned s) {
    for (size_t i = 0; i < nl; i++) {
        out[i] = limb_at(z, i);
    }
    if (s == 0) {
        return 0;
    }
    uint32_t top = out[nl - 1] >> (32 - s);
    for (size_t i = nl - 1; i > 0; i--) {
        out[i] = (out[i] << s) | (out[i - 1] >> (32 - s));
    }
    out[0] <<= s;
    return top;
}

// Long division in base 2^32: u[0..m] (the top limb holds the normalisation overflow) by
// v[0..n), n >= 2, whose top bit is set. The quotient's m - n + 1 limbs go to the digit pairs of
// q; u[0..n) is left holding the (still normalised) remainder.
static void mpn32_div(mpz_dig_t *q, uint32_t *u, size_t m, const uint32_t *v, size_t n) {
    const uint32_t vh = v[n - 1], vl = v[n - 2];
    for (size_t j = m - n + 1; j-- > 0;) {
        uint64_t num = ((uint64_t)u[j + n] << 32) | u[j + n - 1];
        uint64_t qhat, rhat;
        if (u[j + n] >= vh) {
            // The estimate would not fit a limb; the largest limb is at most two too big.
            qhat = 0xFFFFFFFFu;
            rhat = num - qhat * vh;
        } else {
            uint32_t r32;
            qhat = mpn32_div_2by1(u[j + n], u[j + n - 1], vh, &r32);
            rhat = r32;
        }
        while (rhat <= 0xFFFFFFFFu && qhat * vl > ((rhat << 32) | u[j + n - 2])) {
            qhat--;
            rhat += vh;
        }
        // u[j..j+n] -= qhat * v
        uint32_t borrow = mpn32_submul_1(u + j, v, n, (uint32_t)qhat);
        uint32_t top = u[j + n];
        u[j + n] = top - borrow;
        if (top < borrow) {
            // The estimate was one too large: add the divisor back.
            qhat--;
            u[j + n] += mpn32_add_n(u + j, u + j, v, n);
        }
        limb_put(q, j, (uint32_t)qhat);
    }
}

// Division of magnitudes: quo = |u| / |v|, rem = |u| % |v|, v non-zero.
static void divmod_magnitude(mpz_t *quo, mpz_t *rem, const mpz_t *u_in, const mpz_t *v_in) {
    size_t n = v_in->len, m = u_in->len;
    int c = mpn_cmp(u_in->dig, m, v_in->dig, n);
    if (c < 0) {
        mpz_abs_inpl(rem, u_in);
        mpz_set_from_int(quo, 0);
        return;
    }
    if (c == 0) {
        mpz_set_from_int(quo, 1);
        mpz_set_from_int(rem, 0);
        return;
    }
    if (m <= MPZ_NUM_DIG_FOR_LL) {
        // Both fit 64 bits: one machine division, no scratch digits.
        uint64_t a = 0, b = 0;
        for (size_t i = m; i-- > 0;) {
            a = (a << MPZ_DIG_SIZE) | u_in->dig[i];
        }
        for (size_t i = n; i-- > 0;) {
            b = (b << MPZ_DIG_SIZE) | v_in->dig[i];
        }
        mpz_set_from_ll(quo, (long long)(a / b), false);
        mpz_set_from_ll(rem, (long long)(a % b), false);
        return;
    }
    if (n <= 2) {
        // A divisor of one limb: short division, one machine division per limb of the dividend.
        uint32_t d = v_in->dig[0] | (n > 1 ? (uint32_t)v_in->dig[1] << MPZ_DIG_SIZE : 0u);
        size_t ml = (m + 1) / 2;
        mpz_need_dig(quo, 2 * ml);
        uint32_t r = 0;
        for (size_t i = ml; i-- > 0;) {
            limb_put(quo->dig, i, mpn32_div_2by1(r, limb_at(u_in, i), d, &r));
        }
        quo->len = mpn_remove_trailing_zeros(quo->dig, 2 * ml);
        quo->neg = 0;
        mpz_set_from_ll(rem, (long long)r, false);
        return;
    }
    // Longer divisors: long division in 32-bit limbs, a quarter of the digit products.
    size_t n32 = (n + 1) / 2, m32 = (m + 1) / 2;
    unsigned s32 = (unsigned)__builtin_clz(limb_at(v_in, n32 - 1));
    // The scratch limbs sit behind the quotient's digits.
    size_t qn = m32 - n32 + 1, old_alloc = quo->alloc;
    uint32_t *v32 = mpz_need_dig_scratch(quo, 2 * qn, n32 + m32 + 1);
    uint32_t *u32 = v32 + n32;
    limbs_from_digits_shl(v32, v_in, n32, s32);
    u32[m32] = limbs_from_digits_shl(u32, u_in, m32, s32);
    mpn32_div(quo->dig, u32, m32, v32, n32);
    quo->len = mpn_remove_trailing_zeros(quo->dig, 2 * qn);
    quo->neg = 0;
    mpz_need_dig(rem, 2 * n32);
    for (size_t i = 0; i < n32; i++) {
        uint32_t w = s32 ? (u32[i] >> s32) | (u32[i + 1] << (32 - s32)) : u32[i];
        limb_put(rem->dig, i, w);
    }
    rem->len = mpn_remove_trailing_zeros(rem->dig, 2 * n32);
    rem->neg = 0;
    mpz_drop_scratch(quo, 2 * qn, old_alloc);
}

void mpz_divmod_inpl(mpz_t *dest_quo, mpz_t *dest_rem, const mpz_t *lhs, const mpz_t *rhs) {
    divmod_magnitude(dest_quo, dest_rem, lhs, rhs);
    bool lneg = mpz_is_neg(lhs), rneg = mpz_is_neg(rhs);
    dest_rem->neg = lneg && dest_rem->len != 0;
    if (lneg != rneg) {
        dest_quo->neg = dest_quo->len != 0;
        if (dest_rem->len != 0) {
            // Floor: one more toward negative infinity, and the remainder takes the divisor's sign.
            mpz_t one;
            mpz_dig_t one_dig[MPZ_NUM_DIG_FOR_INT];
            mpz_init_fixed_from_int(&one, one_dig, MPZ_NUM_DIG_FOR_INT, 1);
            mpz_sub_inpl(dest_quo, dest_quo, &one);
            mpz_add_inpl(dest_rem, dest_rem, rhs);
        }
    }
}

ko_int_t mpz_mod_int(const mpz_t *z, ko_int_t d) {
    uint32_t ud = d < 0 ? 0u - (uint32_t)d : (uint32_t)d, r = 0;
    for (size_t i = (z->len + 1) / 2; i-- > 0;) {
        mpn32_div_2by1(r, limb_at(z, i), ud, &r);
    }
    ko_int_t v = mpz_is_neg(z) ? -(ko_int_t)r : (ko_int_t)r;
    if (v != 0 && (v < 0) != (d < 0)) {
        v += d;
    }
    return v;
}

// ---- Shifts ---------------------------------------------------------------------------------

void mpz_shl_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs) {
    if (lhs->len == 0 || rhs == 0) {
        mpz_set(dest, lhs);
        return;
    }
    size_t dig_shift = rhs / MPZ_DIG_SIZE;
    unsigned bit_shift = (unsigned)(rhs % MPZ_DIG_SIZE);
    size_t llen = lhs->len;
    bool neg = lhs->neg;
    mpz_t tmp;
    mpz_init_zero(&tmp);
    mpz_set(&tmp, lhs);
    size_t n = llen + dig_shift + 1;
    mpz_need_dig(dest, n);
    std::memset(dest->dig, 0, n * sizeof(mpz_dig_t));
    for (size_t i = 0; i < llen; i++) {
        mpz_dbl_dig_t v = (mpz_dbl_dig_t)tmp.dig[i] << bit_shift;
        dest->dig[i + dig_shift] |= (mpz_dig_t)v;
        dest->dig[i + dig_shift + 1] |= (mpz_dig_t)(v >> MPZ_DIG_SIZE);
    }
    dest->len = mpn_remove_trailing_zeros(dest->dig, n);
    dest->neg = neg;
    mpz_deinit(&tmp);
}

void mpz_shr_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs) {
    if (lhs->len == 0 || rhs == 0) {
        mpz_set(dest, lhs);
        return;
    }
    bool neg = mpz_is_neg(lhs);
    size_t dig_shift = rhs / MPZ_DIG_SIZE;
    unsigned bit_shift = (unsigned)(rhs % MPZ_DIG_SIZE);
    bool lost = false;
    if (neg) {
        for (size_t i = 0; i < dig_shift && i < lhs->len; i++) {
            if (lhs->dig[i]) {
                lost = true;
            }
        }
        if (dig_shift < lhs->len && (lhs->dig[dig_shift] & ((1u << bit_shift) - 1))) {
            lost = true;
        }
    }
    if (dig_shift >= lhs->len) {
        mpz_set_from_int(dest, neg ? -1 : 0);
        return;
    }
    size_t n = lhs->len - dig_shift;
    mpz_t tmp;
    mpz_init_zero(&tmp);
    mpz_set(&tmp, lhs);
    mpz_need_dig(dest, n + 1);
    for (size_t i = 0; i < n; i++) {
        mpz_dbl_dig_t v = tmp.dig[i + dig_shift];
        if (i + dig_shift + 1 < tmp.len) {
            v |= (mpz_dbl_dig_t)tmp.dig[i + dig_shift + 1] << MPZ_DIG_SIZE;
        }
        dest->dig[i] = (mpz_dig_t)(v >> bit_shift);
    }
    dest->len = mpn_remove_trailing_zeros(dest->dig, n);
    dest->neg = 0;
    mpz_deinit(&tmp);
    if (neg) {
        if (lost) {
            mpz_t one;
            mpz_dig_t one_dig[MPZ_NUM_DIG_FOR_INT];
            mpz_init_fixed_from_int(&one, one_dig, MPZ_NUM_DIG_FOR_INT, 1);
            mpz_add_inpl(dest, dest, &one);
        }
        dest->neg = dest->len != 0;
    }
}

// ---- Bitwise operations on the infinite two's-complement view ---------------------------------

enum class bitop { AND, OR, XOR };

static void bitwise(mpz_t *dest, const mpz_t *a, const mpz_t *b, bitop op) {
    bool an = mpz_is_neg(a), bn = mpz_is_neg(b);
    bool rn = op == bitop::AND ? (an && bn) : op == bitop::OR ? (an || bn) : (an != bn);
    size_t n = (a->len > b->len ? a->len : b->len) + 1;
    mpz_dig_t *out = m_new(mpz_dig_t, n);
    mpz_dbl_dig_t ca = 1, cb = 1, cr = 1;
    for (size_t i = 0; i < n; i++) {
        mpz_dbl_dig_t da = i < a->len ? a->dig[i] : 0;
        mpz_dbl_dig_t db = i < b->len ? b->dig[i] : 0;
        if (an) {
            ca += (~da) & 0xFFFF;
            da = ca & 0xFFFF;
            ca >>= MPZ_DIG_SIZE;
        }
        if (bn) {
            cb += (~db) & 0xFFFF;
            db = cb & 0xFFFF;
            cb >>= MPZ_DIG_SIZE;
        }
        mpz_dbl_dig_t r = op == bitop::AND ? (da & db) : op == bitop::OR ? (da | db) : (da ^ db);
        if (rn) {
            cr += (~r) & 0xFFFF;
            r = cr & 0xFFFF;
            cr >>= MPZ_DIG_SIZE;
        }
        out[i] = (mpz_dig_t)r;
    }
    mpz_need_dig(dest, n + 1);
    std::memcpy(dest->dig, out, n * sizeof(mpz_dig_t));
    size_t len = n;
    if (rn && cr) {
        dest->dig[len++] = 1;
    }
    dest->len = mpn_remove_trailing_zeros(dest->dig, len);
    dest->neg = rn && dest->len != 0;
    m_del(mpz_dig_t, out, n);
}

void mpz_and_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) { bitwise(dest, lhs, rhs, bitop::AND); }
void mpz_or_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) { bitwise(dest, lhs, rhs, bitop::OR); }
void mpz_xor_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) { bitwise(dest, lhs, rhs, bitop::XOR); }

void mpz_not_inpl(mpz_t *dest, const mpz_t *z) {
    // ~x = -x - 1
    mpz_t one;
    mpz_dig_t one_dig[MPZ_NUM_DIG_FOR_INT];
    mpz_init_fixed_from_int(&one, one_dig, MPZ_NUM_DIG_FOR_INT, 1);
    mpz_neg_inpl(dest, z);
    mpz_sub_inpl(dest, dest, &one);
}

// ---- Conversions --------------------------------------------------------------------------

ko_int_t mpz_hash(const mpz_t *z) {
    ko_uint_t val = 0;
    for (size_t i = z->len; i-- > 0;) {
        val = (val << MPZ_DIG_SIZE) | z->dig[i];
    }
    return mpz_is_neg(z) ? (ko_int_t)(0u - val) : (ko_int_t)val;
}

bool mpz_as_int_checked(const mpz_t *z, ko_int_t *value) {
    ko_uint_t val = 0;
    for (size_t i = z->len; i-- > 0;) {
        if (val > 0x7FFF) {
            return false;
        }
        val = (val << MPZ_DIG_SIZE) | z->dig[i];
    }
    if (val > 0x7FFFFFFFu) {
        return false;
    }
    *value = mpz_is_neg(z) ? -(ko_int_t)val : (ko_int_t)val;
    return true;
}

bool mpz_as_bytes(const mpz_t *z, bool big_endian, bool as_signed, size_t len, uint8_t *buf) {
    bool neg = mpz_is_neg(z);
    std::memset(buf, neg ? 0xFF : 0, len);
    bool fits = true;
    uint32_t carry = 1;
    size_t out = 0;
    uint8_t last_written = 0;
    for (size_t i = 0; i < z->len; i++) {
        for (int k = 0; k < 2; k++) {
            uint32_t byte = (z->dig[i] >> (8 * k)) & 0xFF;
            if (neg) {
                carry += (~byte) & 0xFF;
                byte = carry & 0xFF;
                carry >>= 8;
            }
            if (out < len) {
                buf[big_endian ? len - 1 - out : out] = (uint8_t)byte;
                last_written = (uint8_t)byte;
                out++;
            } else if (byte != (neg ? 0xFFu : 0u)) {
                fits = false;
            }
        }
    }
    if (as_signed && out > 0 && out == len && ((last_written & 0x80) != 0) != neg) {
        fits = false;
    }
    return fits;
}

ko_float_t mpz_as_float(const mpz_t *z) {
    ko_float_t val = 0;
    for (size_t i = z->len; i-- > 0;) {
        val = val * (ko_float_t)65536 + (ko_float_t)z->dig[i];
    }
    return mpz_is_neg(z) ? -val : val;
}

size_t mpz_max_num_bits(const mpz_t *z) { return z->len * MPZ_DIG_SIZE; }

// Characters are produced least significant first; the text is reversed at the end.
struct str_out {
    char *s;
    unsigned base;
    char base_char;
    char comma;
    unsigned group;
    unsigned emitted;
};

static inline void emit_char(str_out *out, unsigned r) {
    if (out->comma && out->emitted > 0 && out->emitted % out->group == 0) {
        *out->s++ = out->comma;
    }
    *out->s++ = (char)(r < 10 ? '0' + r : out->base_char + (char)(r - 10));
    out->emitted++;
}

// Writes the lowest `count` characters of `val`; with `all` false it stops at the highest
// non-zero character.
static void emit_chunk(str_out *out, mpz_dbl_dig_t val, unsigned count, bool all) {
    if (out->base == 10) {
        // A constant divisor: a multiplication instead of a division per character.
        for (unsigned k = 0; k < count && (all || val != 0); k++) {
            emit_char(out, (unsigned)(val % 10u));
            val /= 10u;
        }
        return;
    }
    for (unsigned k = 0; k < count && (all || val != 0); k++) {
        emit_char(out, (unsigned)(val % out->base));
        val /= out->base;
    }
}

// dig[0..n) /= d in place, returning the remainder; d <= 2^16 keeps every step in 32 bits.
static inline __attribute__((always_inline)) mpz_dbl_dig_t mpn_divrem_1(mpz_dig_t *dig, size_t n,
                                                                        mpz_dbl_dig_t d) {
    mpz_dbl_dig_t r = 0;
    for (size_t i = n; i-- > 0;) {
        r = (r << MPZ_DIG_SIZE) | dig[i];
        mpz_dbl_dig_t q = r / d;
        r -= q * d;
        dig[i] = (mpz_dig_t)q;
    }
    return r;
}

// dig[0..n) /= 10^9 in place, returning the remainder: one machine division per digit pair (an
// odd top digit is below the divisor and only starts the remainder).
static uint32_t mpn_divrem_1e9(mpz_dig_t *dig, size_t n) {
    uint32_t r = 0;
    if (n & 1) {
        r = dig[n - 1];
        dig[n - 1] = 0;
    }
    for (size_t i = n / 2; i-- > 0;) {
        limb_put(dig, i, mpn32_div_2by1(r, limb_get(dig, i), 1000000000u, &r));
    }
    return r;
}

// Repeated division of dig[0..n) (destroyed) by the largest power of the base one pass can take;
// at least `width` characters, zero-filled.
static void emit_by_passes(str_out *out, mpz_dig_t *dig, size_t n, size_t width) {
    unsigned per_pass = 0;
    mpz_dbl_dig_t chunk = 1;
    if (out->base == 10) {
        per_pass = 9;
    } else {
        while (chunk * out->base <= (1u << MPZ_DIG_SIZE)) {
            chunk *= out->base;
            per_pass++;
        }
    }
    unsigned start = out->emitted;
    n = mpn_remove_trailing_zeros(dig, n);
    while (n > 0) {
        mpz_dbl_dig_t r = out->base == 10 ? mpn_divrem_1e9(dig, n) : mpn_divrem_1(dig, n, chunk);
        n = mpn_remove_trailing_zeros(dig, n);
        emit_chunk(out, r, per_pass, n > 0);
    }
    while (out->emitted - start < width) {
        emit_char(out, 0);
    }
}

// Decimal values up to this many digits are converted by repeated division; longer ones are split
// in halves by a power of ten first, so the work falls from quadratic to that of the divisions.
constexpr size_t STR_SPLIT_MIN_LEN = 48;
// Pieces of the split up to this many digits are converted by repeated division.
constexpr size_t STR_LEAF_LEN = 24;
constexpr size_t STR_MAX_POW = 24;

// Converts z[0..n) (destroyed; z has room for n + 1 limbs) with pows[i] = 10^(8 * 2^i) and
// z < pows[k]^2: dividing by pows[k] leaves two halves below pows[k], each converted the same way
// one level down. The remainder stays in z and the quotient goes to ws, which also holds the
// normalised divisor; everything deeper works above them.
static void emit_dec_split(str_out *out, uint32_t *z, size_t n, size_t width, const mpz_t *pows, size_t k,
                           uint32_t *ws) {
    while (n > 0 && z[n - 1] == 0) {
        n--;
    }
    if (2 * n <= STR_LEAF_LEN) {
        emit_by_passes(out, (mpz_dig_t *)z, 2 * n, width);
        return;
    }
    const mpz_t *p = &pows[k];
    size_t m = (p->len + 1) / 2;
    int c = n != m ? (n > m ? 1 : -1) : 0;
    for (size_t i = n; c == 0 && i-- > 0;) {
        uint32_t pi = limb_at(p, i);
        c = z[i] != pi ? (z[i] > pi ? 1 : -1) : 0;
    }
    if (c < 0) {
        // No upper half: the value is the lower one and takes the caller's width.
        emit_dec_split(out, z, n, width, pows, k - 1, ws);
        return;
    }
    unsigned s = (unsigned)__builtin_clz(limb_at(p, m - 1));
    uint32_t *v = ws, *q = ws + m, *next = q + (n - m + 2);
    limbs_from_digits_shl(v, p, m, s);
    z[n] = 0;
    if (s) {
        for (size_t i = n + 1; i-- > 1;) {
            z[i] = (z[i] << s) | (z[i - 1] >> (32 - s));
        }
        z[0] <<= s;
    }
    mpn32_div((mpz_dig_t *)q, z, n, v, m);
    if (s) {
        for (size_t i = 0; i < m; i++) {
            z[i] = (z[i] >> s) | (z[i + 1] << (32 - s));
        }
    }
    size_t low_width = (size_t)8 << k;
    emit_dec_split(out, z, m, low_width, pows, k - 1, next);
    emit_dec_split(out, q, n - m + 1, width > low_width ? width - low_width : 0, pows, k - 1, next);
}

size_t mpz_as_str_inpl(const mpz_t *z, unsigned int base, const char *prefix, char base_char,
                       char comma, char *str) {
    char *s = str;
    if (z->len == 0) {
        while (*prefix) {
            *s++ = *prefix++;
        }
        *s++ = '0';
        *s = '\0';
        return (size_t)(s - str);
    }
    str_out out = {str, base, base_char, comma, base == 10 ? 3u : 4u, 0};
    if ((base & (base - 1)) == 0) {
        // A power of two: every character is a fixed group of bits, read straight off the digits.
        unsigned bits = (unsigned)__builtin_ctz(base);
        size_t total = (z->len - 1) * MPZ_DIG_SIZE + (32 - (size_t)__builtin_clz(z->dig[z->len - 1]));
        for (size_t pos = 0; pos < total; pos += bits) {
            size_t i = pos / MPZ_DIG_SIZE;
            unsigned sh = (unsigned)(pos % MPZ_DIG_SIZE);
            mpz_dbl_dig_t w = z->dig[i];
            if (i + 1 < z->len) {
                w |= (mpz_dbl_dig_t)z->dig[i + 1] << MPZ_DIG_SIZE;
            }
            emit_char(&out, (unsigned)((w >> sh) & (base - 1)));
        }
    } else if (base == 10 && z->len > STR_SPLIT_MIN_LEN) {
        mpz_t pows[STR_MAX_POW];
        mpz_init_from_int(&pows[0], 100000000);
        // Up to the first power whose square is certainly above z.
        size_t npows = 1;
        while (npows < STR_MAX_POW && 2 * pows[npows - 1].len < z->len + 2) {
            mpz_init_zero(&pows[npows]);
            mpz_mul_inpl(&pows[npows], &pows[npows - 1], &pows[npows - 1]);
            npows++;
        }
        // One block for the limbs of |z| and all the quotients and divisors below it.
        size_t nl = (z->len + 1) / 2, ws_len = 4 * nl + 4 * STR_MAX_POW + 16;
        uint32_t *ws = m_new(uint32_t, ws_len);
        limbs_from_digits(ws, z, nl);
        emit_dec_split(&out, ws, nl, 0, pows, npows - 1, ws + nl + 1);
        m_del(uint32_t, ws, ws_len);
        for (size_t i = 0; i < npows; i++) {
            mpz_deinit(&pows[i]);
        }
    } else if (z->len <= STR_SPLIT_MIN_LEN) {
        // Short values are converted on the stack: printing works even with the heap full.
        mpz_dig_t tmp[STR_SPLIT_MIN_LEN];
        std::memcpy(tmp, z->dig, z->len * sizeof(mpz_dig_t));
        emit_by_passes(&out, tmp, z->len, 0);
    } else {
        // The conversion divides a copy of the digits; short numbers copy to the stack, so
        // printing them needs no heap (it works with the heap full).
        mpz_dig_t stack_dig[8];
        mpz_dig_t *dig = z->len <= 8 ? stack_dig : m_new(mpz_dig_t, z->len);
        std::memcpy(dig, z->dig, z->len * sizeof(mpz_dig_t));
        emit_by_passes(&out, dig, z->len, 0);
        if (dig != stack_dig) {
            m_del(mpz_dig_t, dig, z->len);
        }
    }
    s = out.s;
    size_t plen = std::strlen(prefix);
    for (size_t i = plen; i-- > 0;) {
        *s++ = prefix[i];
    }
    if (mpz_is_neg(z)) {
        *s++ = '-';
    }
    // Reverse in place.
    for (char *a = str, *b = s - 1; a < b; a++, b--) {
        char t = *a;
        *a = *b;
        *b = t;
    }
    *s = '\0';
    return (size_t)(s - str);
}

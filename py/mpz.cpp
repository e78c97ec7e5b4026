// Multi-precision integer arithmetic on 16-bit digits: add, subtract, schoolbook multiply,
// long division, two's-complement bitwise operations, shifts, powers and conversions.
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

// ---- Storage ---------------------------------------------------------------------------------

static void mpz_need_dig(mpz_t *z, size_t need) {
    if (need < MPZ_NUM_DIG_FOR_INT) {
        need = MPZ_NUM_DIG_FOR_INT;
    }
    if (z->dig == nullptr || z->alloc < need) {
        // Fixed digits are sized by their owner for every value they will hold.
        z->dig = m_renew(mpz_dig_t, z->dig, z->alloc, need);
        z->alloc = need;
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

void mpz_mul_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    if (lhs->len == 0 || rhs->len == 0) {
        mpz_need_dig(dest, 1);
        dest->len = 0;
        dest->neg = 0;
        return;
    }
    // The same value twice (x * x) takes the squaring loop, about half the products.
    const bool square = lhs == rhs || (lhs->dig == rhs->dig && lhs->len == rhs->len);
    mpz_t tmp_l, tmp_r;
    bool clone_l = dest == lhs, clone_r = dest == rhs;
    if (clone_l) {
        mpz_init_zero(&tmp_l);
        mpz_set(&tmp_l, lhs);
        lhs = &tmp_l;
    }
    if (clone_r) {
        mpz_init_zero(&tmp_r);
        mpz_set(&tmp_r, rhs);
        rhs = &tmp_r;
    }
    size_t n;
    if (lhs->len < MUL_LIMB_MIN_LEN || rhs->len < MUL_LIMB_MIN_LEN) {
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
            // A long multiplication keeps USB, display and audio serviced between rows.
            if (background_callback_run_all) {
                background_callback_run_all();
            }
        }
    } else if (square) {
        // Squaring: every cross product a[i] * a[j] (i < j) once, doubled, then the squares added.
        size_t la = (lhs->len + 1) / 2;
        n = 4 * la;
        mpz_need_dig(dest, n);
        std::memset(dest->dig, 0, n * sizeof(mpz_dig_t));
        size_t lfull = lhs->len / 2;
        mpz_dig_t *res = dest->dig;
        for (size_t i = 0; i + 1 < la; i++) {
            uint32_t b = limb_get(lhs->dig, i);
            mpz_dig_t *row = res + 2 * i;  // limb j of row is limb i + j of the result
            uint64_t carry = 0;
            size_t j = i + 1;
            for (; j < lfull; j++) {
                uint64_t t = (uint64_t)limb_get(lhs->dig, j) * b + limb_get(row, j) + carry;
                limb_put(row, j, (uint32_t)t);
                carry = t >> 32;
            }
            if (j < la) {
                uint64_t t = (uint64_t)lhs->dig[2 * j] * b + limb_get(row, j) + carry;
                limb_put(row, j, (uint32_t)t);
                carry = t >> 32;
                j++;
            }
            limb_put(row, j, (uint32_t)carry);
            if (background_callback_run_all) {
                background_callback_run_all();
            }
        }
        uint32_t shifted_out = 0;
        for (size_t k = 0; k < 2 * la; k++) {
            uint32_t w = limb_get(res, k);
            limb_put(res, k, (w << 1) | shifted_out);
            shifted_out = w >> 31;
        }
        uint64_t carry = 0;
        for (size_t i = 0; i < la; i++) {
            uint32_t a = limb_at(lhs, i);
            uint64_t sq = (uint64_t)a * a;
            uint64_t lo = (uint64_t)limb_get(res, 2 * i) + (uint32_t)sq + carry;
            limb_put(res, 2 * i, (uint32_t)lo);
            uint64_t hi = (uint64_t)limb_get(res, 2 * i + 1) + (uint32_t)(sq >> 32) + (lo >> 32);
            limb_put(res, 2 * i + 1, (uint32_t)hi);
            carry = hi >> 32;
        }
    } else {
        // Long operands: multiply digit pairs as 32-bit limbs, a quarter of the digit products.
        size_t la = (lhs->len + 1) / 2, lb = (rhs->len + 1) / 2;
        n = 2 * (la + lb);
        mpz_need_dig(dest, n);
        std::memset(dest->dig, 0, n * sizeof(mpz_dig_t));
        size_t lfull = lhs->len / 2;
        for (size_t j = 0; j < lb; j++) {
            uint32_t b = limb_at(rhs, j);
            mpz_dig_t *row = dest->dig + 2 * j;
            uint64_t carry = 0;
            size_t i = 0;
            for (; i < lfull; i++) {
                uint64_t t = (uint64_t)limb_get(lhs->dig, i) * b + limb_get(row, i) + carry;
                limb_put(row, i, (uint32_t)t);
                carry = t >> 32;
            }
            if (i < la) {
                uint64_t t = (uint64_t)lhs->dig[2 * i] * b + limb_get(row, i) + carry;
                limb_put(row, i, (uint32_t)t);
                carry = t >> 32;
                i++;
            }
            limb_put(row, i, (uint32_t)carry);
            if (background_callback_run_all) {
                background_callback_run_all();
            }
        }
    }
    dest->len = mpn_remove_trailing_zeros(dest->dig, n);
    dest->neg = (lhs->neg != rhs->neg) && dest->len != 0;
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
            qhat = num / vh;
            rhat = num - qhat * vh;
        }
        while (rhat <= 0xFFFFFFFFu && qhat * vl > ((rhat << 32) | u[j + n - 2])) {
            qhat--;
            rhat += vh;
        }
        // u[j..j+n] -= qhat * v; the borrow rides in the product's carry (the two never overflow
        // a limb together: a product high limb of 2^32 - 1 comes with a zero low limb).
        const uint32_t q32 = (uint32_t)qhat;
        uint32_t carry = 0;
        for (size_t i = 0; i < n; i++) {
            uint64_t p = (uint64_t)q32 * v[i] + carry;
            uint32_t lo = (uint32_t)p, ui = u[i + j];
            u[i + j] = ui - lo;
            carry = (uint32_t)(p >> 32) + (ui < lo);
        }
        uint32_t top = u[j + n];
        u[j + n] = top - carry;
        if (top < carry) {
            // The estimate was one too large: add the divisor back.
            qhat--;
            uint64_t c = 0;
            for (size_t i = 0; i < n; i++) {
                c += (uint64_t)u[i + j] + v[i];
                u[i + j] = (uint32_t)c;
                c >>= 32;
            }
            u[j + n] = (uint32_t)(u[j + n] + c);
        }
        limb_put(q, j, (uint32_t)qhat);
    }
}

// Long division of magnitudes (base 2^16): quo = |u| / |v|, rem = |u| % |v|, v non-zero.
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
    if (n == 1) {
        // Short division by one digit.
        mpz_dbl_dig_t d = v_in->dig[0], r = 0;
        mpz_need_dig(quo, m);
        for (size_t i = m; i-- > 0;) {
            r = (r << MPZ_DIG_SIZE) | u_in->dig[i];
            quo->dig[i] = (mpz_dig_t)(r / d);
            r %= d;
        }
        quo->len = mpn_remove_trailing_zeros(quo->dig, m);
        quo->neg = 0;
        mpz_set_from_int(rem, (ko_int_t)r);
        return;
    }
    if (n >= 3) {
        // Long divisors: the same long division in 32-bit limbs, a quarter of the digit products.
        size_t n32 = (n + 1) / 2, m32 = (m + 1) / 2;
        unsigned s32 = (unsigned)__builtin_clz(limb_at(v_in, n32 - 1));
        uint32_t *v32 = m_new(uint32_t, n32 + m32 + 1);
        uint32_t *u32 = v32 + n32;
        limbs_from_digits_shl(v32, v_in, n32, s32);
        u32[m32] = limbs_from_digits_shl(u32, u_in, m32, s32);
        size_t qn = m32 - n32 + 1;
        mpz_need_dig(quo, 2 * qn);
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
        m_del(uint32_t, v32, n32 + m32 + 1);
        return;
    }
    // Normalise so the divisor's top digit has its top bit set.
    unsigned s = 0;
    for (mpz_dig_t top = v_in->dig[n - 1]; !(top & 0x8000); top = (mpz_dig_t)(top << 1)) {
        s++;
    }
    mpz_dig_t *v = m_new(mpz_dig_t, n);
    mpz_dig_t *u = m_new(mpz_dig_t, m + 1);
    for (size_t i = n - 1; i > 0; i--) {
        v[i] = (mpz_dig_t)((v_in->dig[i] << s) | (s ? (mpz_dbl_dig_t)v_in->dig[i - 1] >> (16 - s) : 0));
    }
    v[0] = (mpz_dig_t)(v_in->dig[0] << s);
    u[m] = s ? (mpz_dig_t)(u_in->dig[m - 1] >> (16 - s)) : 0;
    for (size_t i = m - 1; i > 0; i--) {
        u[i] = (mpz_dig_t)((u_in->dig[i] << s) | (s ? (mpz_dbl_dig_t)u_in->dig[i - 1] >> (16 - s) : 0));
    }
    u[0] = (mpz_dig_t)(u_in->dig[0] << s);

    mpz_need_dig(quo, m - n + 1);
    const mpz_dbl_dig_t b = 1u << MPZ_DIG_SIZE;
    for (size_t j = m - n + 1; j-- > 0;) {
        mpz_dbl_dig_t num = ((mpz_dbl_dig_t)u[j + n] << MPZ_DIG_SIZE) | u[j + n - 1];
        mpz_dbl_dig_t qhat = num / v[n - 1];
        mpz_dbl_dig_t rhat = num % v[n - 1];
        while (qhat >= b || (unsigned long long)qhat * v[n - 2] > ((unsigned long long)rhat << MPZ_DIG_SIZE) + u[j + n - 2]) {
            qhat--;
            rhat += v[n - 1];
            if (rhat >= b) {
                break;
            }
        }
        // u[j..j+n] -= qhat * v
        long long borrow = 0;
        mpz_dbl_dig_t carry = 0;
        for (size_t i = 0; i < n; i++) {
            mpz_dbl_dig_t p = qhat * v[i] + carry;
            carry = p >> MPZ_DIG_SIZE;
            long long t = (long long)u[i + j] - (long long)(p & 0xFFFF) + borrow;
            u[i + j] = (mpz_dig_t)t;
            borrow = t >> MPZ_DIG_SIZE;
        }
        long long t = (long long)u[j + n] - (long long)carry + borrow;
        u[j + n] = (mpz_dig_t)t;
        if (t < 0) {
            // The estimate was one too large: add the divisor back.
            qhat--;
            mpz_dbl_dig_t c2 = 0;
            for (size_t i = 0; i < n; i++) {
                c2 += (mpz_dbl_dig_t)u[i + j] + v[i];
                u[i + j] = (mpz_dig_t)c2;
                c2 >>= MPZ_DIG_SIZE;
            }
            u[j + n] = (mpz_dig_t)(u[j + n] + c2);
        }
        quo->dig[j] = (mpz_dig_t)qhat;
    }
    quo->len = mpn_remove_trailing_zeros(quo->dig, m - n + 1);
    quo->neg = 0;
    // The remainder is u >> s.
    mpz_need_dig(rem, n);
    for (size_t i = 0; i < n; i++) {
        rem->dig[i] = (mpz_dig_t)((u[i] >> s) | (s ? (mpz_dbl_dig_t)u[i + 1] << (16 - s) : 0));
    }
    rem->len = mpn_remove_trailing_zeros(rem->dig, n);
    rem->neg = 0;
    m_del(mpz_dig_t, v, n);
    m_del(mpz_dig_t, u, m + 1);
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

// dig[0..n) /= 10^8 in place, returning the remainder. Two chained divisions by 10^4 in one pass:
// each quotient digit of the first is below 2^16 and feeds the second straight away.
static mpz_dbl_dig_t mpn_divrem_1e8(mpz_dig_t *dig, size_t n) {
    mpz_dbl_dig_t r1 = 0, r2 = 0;
    for (size_t i = n; i-- > 0;) {
        r1 = (r1 << MPZ_DIG_SIZE) | dig[i];
        mpz_dbl_dig_t q1 = r1 / 10000u;
        r1 -= q1 * 10000u;
        r2 = (r2 << MPZ_DIG_SIZE) | q1;
        mpz_dbl_dig_t q2 = r2 / 10000u;
        r2 -= q2 * 10000u;
        dig[i] = (mpz_dig_t)q2;
    }
    return r2 * 10000u + r1;
}

// Repeated division of dig[0..n) (destroyed) by the largest power of the base one pass can take;
// at least `width` characters, zero-filled.
static void emit_by_passes(str_out *out, mpz_dig_t *dig, size_t n, size_t width) {
    unsigned per_pass = 0;
    mpz_dbl_dig_t chunk = 1;
    if (out->base == 10) {
        per_pass = 8;
    } else {
        while (chunk * out->base <= (1u << MPZ_DIG_SIZE)) {
            chunk *= out->base;
            per_pass++;
        }
    }
    unsigned start = out->emitted;
    n = mpn_remove_trailing_zeros(dig, n);
    while (n > 0) {
        mpz_dbl_dig_t r = out->base == 10 ? mpn_divrem_1e8(dig, n) : mpn_divrem_1(dig, n, chunk);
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
constexpr size_t STR_MAX_POW = 24;

// pows[i] = 10^(8 * 2^i), and z < pows[k]^2: dividing by pows[k] leaves two halves below pows[k],
// each converted the same way one level down.
static void emit_dec_split(str_out *out, const mpz_t *z, size_t width, const mpz_t *pows, size_t k) {
    if (z->len <= STR_SPLIT_MIN_LEN) {
        mpz_dig_t tmp[STR_SPLIT_MIN_LEN];
        std::memcpy(tmp, z->dig, z->len * sizeof(mpz_dig_t));
        emit_by_passes(out, tmp, z->len, width);
        return;
    }
    size_t low_width = (size_t)8 << k;
    mpz_t hi, lo;
    mpz_init_zero(&hi);
    mpz_init_zero(&lo);
    mpz_divmod_inpl(&hi, &lo, z, &pows[k]);
    if (hi.len == 0) {
        // No upper half: the lower one is the whole value and takes the caller's width.
        emit_dec_split(out, &lo, width, pows, k - 1);
    } else {
        emit_dec_split(out, &lo, low_width, pows, k - 1);
        emit_dec_split(out, &hi, width > low_width ? width - low_width : 0, pows, k - 1);
    }
    mpz_deinit(&lo);
    mpz_deinit(&hi);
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
        // The split divides the magnitude: a shallow non-negative view of the same digits.
        mpz_t mag = *z;
        mag.neg = 0;
        emit_dec_split(&out, &mag, 0, pows, npows - 1);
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

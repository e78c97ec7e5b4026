// The float formatter and digit reader as they were before the 64-bit fast paths: kept here as the
// model the fast paths are checked against, text for text and bit for bit.
#include "tests/unit/float/float_reference.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace float_ref {

namespace {

// ---- Exact decimal expansion -------------------------------------------------------------------
//
// A finite float is m * 2^e2 with m below 2^24. For e2 >= 0 that is an integer of at most 128
// bits; for e2 < 0 it is (m * 5^-e2) * 10^e2, an integer of at most 24 + 149 * log2(5) < 372 bits
// times a power of ten. The integer is written out in decimal, so every digit is exact.

constexpr int BIG_WORDS = 13;
constexpr int EXACT_MAX_DIGITS = 120;

struct big_t {
    uint32_t w[BIG_WORDS];
    int n;  // words in use
};

void big_mul_small(big_t *b, uint32_t k) {
    uint64_t carry = 0;
    for (int i = 0; i < b->n; ++i) {
        uint64_t t = (uint64_t)b->w[i] * k + carry;
        b->w[i] = (uint32_t)t;
        carry = t >> 32;
    }
    if (carry != 0 && b->n < BIG_WORDS) {
        b->w[b->n++] = (uint32_t)carry;
    }
}

uint32_t big_divmod_small(big_t *b, uint32_t k) {
    uint64_t rem = 0;
    for (int i = b->n - 1; i >= 0; --i) {
        uint64_t t = (rem << 32) | b->w[i];
        b->w[i] = (uint32_t)(t / k);
        rem = t % k;
    }
    while (b->n > 0 && b->w[b->n - 1] == 0) {
        --b->n;
    }
    return (uint32_t)rem;
}

// The digits of a positive finite value: value = 0.d[0]d[1]... * 10^(exp + 1), d[0] nonzero.
struct exact_t {
    char d[EXACT_MAX_DIGITS];
    int len;
    int exp;  // decimal exponent of d[0]
};

void exact_digits(ko_float_t f, exact_t *x) {
    uint32_t bits = ko_float_bits(f) & 0x7fffffffu;
    int be = (int)(bits >> 23);
    uint32_t m = bits & 0x7fffffu;
    int e2;
    if (be == 0) {
        e2 = -149;
    } else {
        m |= 0x800000u;
        e2 = be - 150;
    }
    big_t b;
    b.w[0] = m;
    b.n = 1;
    int shift10 = 0;
    if (e2 >= 0) {
        for (int k = e2; k > 0; k -= 16) {
            big_mul_small(&b, 1u << (k < 16 ? k : 16));
        }
    } else {
        // 5^13 is the largest power of five below 2^32.
        for (int k = -e2; k > 0; k -= 13) {
            uint32_t p = 1;
            for (int i = 0; i < (k < 13 ? k : 13); ++i) {
                p *= 5;
            }
            big_mul_small(&b, p);
        }
        shift10 = e2;
    }
    // Nine-digit groups from the least significant end.
    char rev[EXACT_MAX_DIGITS + 9];
    int n = 0;
    while (b.n > 0 && n + 9 <= (int)sizeof(rev)) {
        uint32_t g = big_divmod_small(&b, 1000000000u);
        for (int i = 0; i < 9; ++i) {
            rev[n++] = (char)('0' + g % 10);
            g /= 10;
        }
    }
    while (n > 1 && rev[n - 1] == '0') {
        --n;
    }
    int len = n < EXACT_MAX_DIGITS ? n : EXACT_MAX_DIGITS;
    for (int i = 0; i < len; ++i) {
        x->d[i] = rev[n - 1 - i];
    }
    x->len = len;
    x->exp = n - 1 + shift10;
}

// Rounds the exact value to n significant digits (half to even). n <= 0 rounds at a position
// above the first digit (fixed layouts of small values). Returns the digit count k of the result,
// its digits as the integer *mant (k <= 9) and the exponent of its first digit in *exp; k is 0 when
// the value rounds to zero.
int round_exact(const exact_t *x, int n, uint32_t *mant, int *exp) {
    *exp = x->exp;
    if (n < 0) {
        *mant = 0;
        return 0;
    }
    uint32_t m = 0;
    for (int i = 0; i < n; ++i) {
        m = m * 10 + (uint32_t)(i < x->len ? x->d[i] - '0' : 0);
    }
    bool up = false;
    if (n < x->len) {
        int next = x->d[n] - '0';
        if (next > 5) {
            up = true;
        } else if (next == 5) {
            bool rest = false;
            for (int i = n + 1; i < x->len; ++i) {
                if (x->d[i] != '0') {
                    rest = true;
                    break;
                }
            }
            up = rest || (m & 1u) != 0;
        }
    }
    if (n == 0) {
        if (!up) {
            *mant = 0;
            return 0;
        }
        *mant = 1;
        *exp = x->exp + 1;
        return 1;
    }
    if (up) {
        ++m;
        uint32_t limit = 1;
        for (int i = 0; i < n; ++i) {
            limit *= 10;
        }
        if (m == limit) {
            m /= 10;
            *exp += 1;
        }
    }
    *mant = m;
    return n;
}

// Digits of a k-digit mantissa, most significant first.
void mant_to_digits(uint32_t m, int k, char *out) {
    for (int i = k - 1; i >= 0; --i) {
        out[i] = (char)('0' + m % 10);
        m /= 10;
    }
}

bool same_float_word(ko_float_t a, ko_float_t b) {
    return (ko_float_bits(a) & ~3u) == (ko_float_bits(b) & ~3u);
}

// Reads back the digits with the exponent of their last one, as the system's reader would.
bool reads_back_as(uint32_t m, int k, int exp, ko_float_t want) {
    char t[24];
    mant_to_digits(m, k, t);
    int n = k;
    int e = exp - (k - 1);
    t[n++] = 'e';
    if (e < 0) {
        t[n++] = '-';
        e = -e;
    }
    if (e >= 10) {
        t[n++] = (char)('0' + e / 10);
    }
    t[n++] = (char)('0' + e % 10);
    ko_float_t v;
    ref_parse_float_internal(t, (size_t)n, &v);
    return same_float_word(v, want);
}

// The shortest mantissa (at most nine digits) that reads back as f. Candidates next to the
// correctly rounded one are tried too, so that the reader's own rounding is respected.
int shortest_digits(const exact_t *x, ko_float_t f, uint32_t *mant, int *exp) {
    for (int n = 1; n <= KO_FLOAT_MAX_DIGITS; ++n) {
        uint32_t m;
        int e;
        int k = round_exact(x, n, &m, &e);
        if (reads_back_as(m, k, e, f)) {
            *mant = m;
            *exp = e;
            return k;
        }
        uint32_t low = 1;
        for (int i = 1; i < k; ++i) {
            low *= 10;
        }
        if (m + 1 < low * 10 && reads_back_as(m + 1, k, e, f)) {
            *mant = m + 1;
            *exp = e;
            return k;
        }
        if (m - 1 >= low && reads_back_as(m - 1, k, e, f)) {
            *mant = m - 1;
            *exp = e;
            return k;
        }
    }
    return round_exact(x, KO_FLOAT_MAX_DIGITS, mant, exp);
}

// A bounded writer: characters beyond the room are counted but not stored.
struct out_t {
    char *p;
    int room;
    int len;
    void put(char c) {
        if (len < room) {
            p[len] = c;
        }
        ++len;
    }
};

// Digit i (0 = first significant) of a result: the mantissa digits, then zeros.
char digit_at(const char *dig, int k, int i) { return i >= 0 && i < k ? dig[i] : '0'; }

int fixed_length(int exp, int decimals) {
    return (exp >= 0 ? exp + 1 : 1) + (decimals > 0 ? decimals + 1 : 0);
}

void write_fixed(out_t *o, const char *dig, int k, int exp, int decimals) {
    if (exp >= 0) {
        for (int i = 0; i <= exp; ++i) {
            o->put(digit_at(dig, k, i));
        }
    } else {
        o->put('0');
    }
    if (decimals > 0) {
        o->put('.');
        for (int j = 0; j < decimals; ++j) {
            o->put(digit_at(dig, k, exp + 1 + j));
        }
    }
}

int exp_length(int decimals, int exp) {
    int ax = exp < 0 ? -exp : exp;
    return 1 + (decimals > 0 ? decimals + 1 : 0) + 2 + (ax >= 100 ? 3 : 2);
}

void write_exp(out_t *o, const char *dig, int k, int exp, int decimals, char e_char) {
    o->put(digit_at(dig, k, 0));
    if (decimals > 0) {
        o->put('.');
        for (int j = 1; j <= decimals; ++j) {
            o->put(digit_at(dig, k, j));
        }
    }
    int ax = exp < 0 ? -exp : exp;
    o->put(e_char);
    o->put(exp < 0 ? '-' : '+');
    if (ax >= 100) {
        o->put((char)('0' + ax / 100));
    }
    o->put((char)('0' + ax / 10 % 10));
    o->put((char)('0' + ax % 10));
}

// Removes trailing zeros after a decimal point (and a point left alone) from s[start..len).
int strip_zeros(char *s, int start, int len) {
    if (std::memchr(s + start, '.', (size_t)(len - start)) == nullptr) {
        return len;
    }
    while (len > start && s[len - 1] == '0') {
        --len;
    }
    if (len > start && s[len - 1] == '.') {
        --len;
    }
    return len;
}

}  // namespace

int ref_format_float(ko_float_t f, char *buf, size_t size, char letter, int prec, char sign) {
    if (size == 0) {
        return 0;
    }
    int space = (int)(size - 1 > 1000 ? 1000 : size - 1);
    int pos = 0;
    bool upper = letter == 'E' || letter == 'F' || letter == 'G';
    char kind = (char)(letter | 0x20);
    if (kind != 'f' && kind != 'g') {
        kind = 'e';
    }
    bool is_nan = std::isnan(f);
    char sign_ch = 0;
    if (std::signbit(f) && !is_nan) {
        sign_ch = '-';
        f = -f;
    } else if (sign != 0) {
        sign_ch = sign;
    }
    if (sign_ch != 0 && space > 0) {
        buf[pos++] = sign_ch;
        --space;
    }
    if (is_nan || std::isinf(f)) {
        const char *t = is_nan ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        int n = space < 3 ? space : 3;
        std::memcpy(buf + pos, t, (size_t)n);
        pos += n;
        buf[pos] = '\0';
        return pos;
    }
    char e_char = upper ? 'E' : 'e';
    bool shortest = prec == KO_FLOAT_PREC_SHORTEST && kind == 'g';
    if (prec < 0) {
        prec = 6;
    }
    // No layout can show more than `space` characters, so a larger precision changes nothing
    // that fits; clamping keeps every count small.
    if (prec > space) {
        prec = space;
    }

    exact_t x;
    bool zero = f == 0;
    if (zero) {
        x.len = 1;
        x.d[0] = '0';
        x.exp = 0;
    } else {
        exact_digits(f, &x);
    }

    char dig[KO_FLOAT_MAX_DIGITS];
    uint32_t mant = 0;
    int k = 0;
    int exp = 0;
    out_t o = {buf + pos, space, 0};
    auto round_to = [&](int n) {
        if (zero) {
            k = 0;
            exp = 0;
            return;
        }
        k = round_exact(&x, n < KO_FLOAT_MAX_DIGITS ? n : KO_FLOAT_MAX_DIGITS, &mant, &exp);
        mant_to_digits(mant, k, dig);
    };

    if (kind == 'f') {
        // Significant digits down to the 10^-prec position.
        round_to(zero ? 0 : x.exp + prec + 1);
        int e = k == 0 ? 0 : exp;
        if (fixed_length(e, prec) <= space) {
            write_fixed(&o, dig, k, e, prec);
            buf[pos + o.len] = '\0';
            return pos + o.len;
        }
        kind = 'e';
    }

    if (kind == 'g') {
        int digits;
        int threshold;
        if (shortest) {
            if (zero) {
                k = 0;
                exp = 0;
            } else {
                k = shortest_digits(&x, f, &mant, &exp);
                mant_to_digits(mant, k, dig);
            }
            digits = k > 0 ? k : 1;
            threshold = 16;
        } else {
            digits = prec == 0 ? 1 : prec;
            round_to(digits);
            threshold = space - 3 < digits ? space - 3 : digits;
        }
        // Zeros after the produced digits would be stripped again: leave them out, so that
        // only real digits count against the space.
        int produced = k > 0 ? k : 1;
        if (exp >= -4 && exp < threshold) {
            int decimals = digits - 1 - exp;
            if (decimals > produced - 1 - exp) {
                decimals = produced - 1 - exp;
            }
            if (decimals < 0) {
                decimals = 0;
            }
            if (fixed_length(exp, decimals) <= space) {
                write_fixed(&o, dig, k, exp, decimals);
                int len = strip_zeros(buf + pos, 0, o.len);
                buf[pos + len] = '\0';
                return pos + len;
            }
        }
        int decimals = (digits < produced ? digits : produced) - 1;
        while (decimals > 0 && exp_length(decimals, exp) > space) {
            --decimals;
        }
        if (exp_length(decimals, exp) > space) {
            buf[pos] = '\0';
            return pos;
        }
        if (!shortest && decimals + 1 < digits) {
            round_to(decimals + 1);
        }
        write_exp(&o, dig, k, exp, decimals, e_char);
        // Only the mantissa loses its trailing zeros.
        int mlen = 1 + (decimals > 0 ? decimals + 1 : 0);
        int keep = strip_zeros(buf + pos, 0, mlen);
        std::memmove(buf + pos + keep, buf + pos + mlen, (size_t)(o.len - mlen));
        int len = keep + (o.len - mlen);
        buf[pos + len] = '\0';
        return pos + len;
    }

    // Exponent kind, with the precision reduced until the text fits.
    round_to(prec + 1);
    while (prec > 0 && exp_length(prec, exp) > space) {
        --prec;
        round_to(prec + 1);
    }
    if (exp_length(prec, exp) > space) {
        buf[pos] = '\0';
        return pos;
    }
    write_exp(&o, dig, k, exp, prec, e_char);
    buf[pos + o.len] = '\0';
    return pos + o.len;
}

// ---- Reading decimal digits ---------------------------------------------------------------------

namespace {

// x * 10^n for |n| <= 50: the power of two goes into the exponent (ldexp saturates), then the
// power of five, exact up to 5^10.
ko_float_t decimal_exp_step(ko_float_t x, int n) {
    x = std::ldexp(x, n);
    if (n > 0) {
        return x * std::pow(5.0f, (ko_float_t)n);
    }
    return x / std::pow(5.0f, (ko_float_t)-n);
}

constexpr uint32_t MANT_DIGIT_LIMIT = 429496727u;   // mantissa * 10 + 9 still fits
constexpr uint32_t MANT_ZERO_LIMIT = 429496729u;    // mantissa * 10 still fits
constexpr int32_t EXP_VALUE_LIMIT = 107374180;     // exponent digits stop adding above this
constexpr uint64_t EXACT_MANT_LIMIT = 100000000000000000ull;

// ---- Correct rounding of a parsed value -----------------------------------------------------------
//
// The scaled value from ko_decimal_exp may be an ulp away when the mantissa has more than 24
// bits or the power of five is inexact. It is checked against the exact value mant * 10^t by
// comparing with the midpoints to its neighbours in integer arithmetic, and moved when needed.

void big_set(big_t *b, uint64_t v) {
    b->w[0] = (uint32_t)v;
    b->w[1] = (uint32_t)(v >> 32);
    b->n = b->w[1] != 0 ? 2 : (b->w[0] != 0 ? 1 : 0);
}

void big_mul_pow5(big_t *b, int k) {
    for (; k > 0; k -= 13) {
        uint32_t p = 1;
        for (int i = 0; i < (k < 13 ? k : 13); ++i) {
            p *= 5;
        }
        big_mul_small(b, p);
    }
}

void big_shl(big_t *b, int k) {
    for (; k > 0; k -= 16) {
        big_mul_small(b, 1u << (k < 16 ? k : 16));
    }
}

int big_cmp(const big_t *a, const big_t *b) {
    if (a->n != b->n) {
        return a->n < b->n ? -1 : 1;
    }
    for (int i = a->n - 1; i >= 0; --i) {
        if (a->w[i] != b->w[i]) {
            return a->w[i] < b->w[i] ? -1 : 1;
        }
    }
    return 0;
}

// A non-negative finite float as m * 2^e.
void float_parts(ko_float_t f, uint64_t *m, int *e) {
    uint32_t bits = ko_float_bits(f);
    uint32_t be = bits >> 23;
    uint32_t frac = bits & 0x7fffffu;
    if (be == 0) {
        *m = frac;
        *e = -149;
    } else {
        *m = frac | 0x800000u;
        *e = (int)be - 150;
    }
}

// The midpoint of a and b (finite, non-negative) as m * 2^e.
void midpoint(ko_float_t a, ko_float_t b, uint64_t *m, int *e) {
    uint64_t ma;
    uint64_t mb;
    int ea;
    int eb;
    float_parts(a, &ma, &ea);
    float_parts(b, &mb, &eb);
    int e1 = ea < eb ? ea : eb;
    *m = (ma << (ea - e1)) + (mb << (eb - e1));
    *e = e1 - 1;
}

// Sign of mant * 10^t - m * 2^e.
int compare_exact(uint64_t mant, int t, uint64_t m, int e) {
    big_t a;
    big_t b;
    big_set(&a, mant);
    big_set(&b, m);
    if (t >= 0) {
        big_mul_pow5(&a, t);
    } else {
        big_mul_pow5(&b, -t);
    }
    int d = t - e;
    if (d >= 0) {
        big_shl(&a, d);
    } else {
        big_shl(&b, -d);
    }
    return big_cmp(&a, &b);
}

// mant * 10^t holds the first 18 digits of the text; sticky: nonzero digits were dropped below
// them, so the value lies just above it.
ko_float_t round_correctly(uint64_t mant, int t, bool sticky, ko_float_t c) {
    // Outside this range the value is far beyond the largest float or below half the smallest.
    if (mant == 0 || t > 40 || t < -70 || std::isnan(c)) {
        return c;
    }
    if (sticky) {
        mant = mant * 10 + 1;
        --t;
    }
    const ko_float_t max = ko_float_from_bits(0x7f7fffffu);
    for (int step = 0; step < 8; ++step) {
        uint64_t m;
        int e;
        if (std::isinf(c)) {
            // Rounding to infinity starts at the midpoint of the largest float and 2^128.
            if (compare_exact(mant, t, (1ull << 25) - 1, 103) < 0) {
                c = max;
                continue;
            }
            return c;
        }
        bool odd = (ko_float_bits(c) & 1u) != 0;
        if (c == max) {
            m = (1ull << 25) - 1;
            e = 103;
        } else {
            midpoint(c, std::nextafter(c, INFINITY), &m, &e);
        }
        int up = compare_exact(mant, t, m, e);
        if (up > 0 || (up == 0 && odd)) {
            c = c == max ? INFINITY : std::nextafter(c, INFINITY);
            continue;
        }
        if (c > 0) {
            midpoint(std::nextafter(c, 0.0f), c, &m, &e);
            int down = compare_exact(mant, t, m, e);
            if (down < 0 || (down == 0 && odd)) {
                c = std::nextafter(c, 0.0f);
                continue;
            }
        }
        break;
    }
    return c;
}

}  // namespace

ko_float_t ref_decimal_exp(ko_float_t x, int n) {
    if (n == 0 || x == 0) {
        return x;
    }
    while (n > 50) {
        x = decimal_exp_step(x, 50);
        n -= 50;
        if (std::isinf(x)) {
            return x;
        }
    }
    while (n < -50) {
        x = decimal_exp_step(x, -50);
        n += 50;
        if (x == 0) {
            return x;
        }
    }
    return decimal_exp_step(x, n);
}

const char *ref_parse_float_internal(const char *str, size_t len, ko_float_t *result) {
    enum { PART_INT, PART_FRAC, PART_EXP } part = PART_INT;
    const char *p = str;
    const char *top = str + len;
    uint32_t mant = 0;
    int64_t dexp = 0;
    int64_t pend_int = 0;
    int64_t pend_frac = 0;
    int32_t exp_val = 0;
    bool exp_neg = false;
    bool any_digit = false;
    bool exp_digit = false;
    // The first 18 digits again, for the exactness check of the result.
    uint64_t exact_mant = 0;
    int64_t exact_exp = 0;
    bool sticky = false;
    for (; p < top; ++p) {
        char c = *p;
        if (c == '_') {
            continue;
        }
        if (c >= '0' && c <= '9') {
            uint32_t d = (uint32_t)(c - '0');
            if (part == PART_EXP) {
                exp_digit = true;
                if (exp_val <= EXP_VALUE_LIMIT) {
                    exp_val = exp_val * 10 + (int32_t)d;
                }
                continue;
            }
            any_digit = true;
            if (exact_mant < EXACT_MANT_LIMIT) {
                exact_mant = exact_mant * 10 + d;
                exact_exp -= part == PART_FRAC ? 1 : 0;
            } else {
                sticky = sticky || d != 0;
                exact_exp += part == PART_INT ? 1 : 0;
            }
            if (d == 0 || mant > MANT_DIGIT_LIMIT) {
                if (part == PART_INT) {
                    ++pend_int;
                } else {
                    ++pend_frac;
                }
                continue;
            }
            for (; pend_int > 0; --pend_int) {
                if (mant <= MANT_ZERO_LIMIT) {
                    mant *= 10;
                } else {
                    ++dexp;
                }
            }
            for (; pend_frac > 0; --pend_frac) {
                if (mant > MANT_ZERO_LIMIT) {
                    pend_frac = 0;
                    break;
                }
                mant *= 10;
                --dexp;
            }
            if (mant <= MANT_DIGIT_LIMIT) {
                mant = mant * 10 + d;
                if (part == PART_FRAC) {
                    --dexp;
                }
            } else if (part == PART_INT) {
                ++dexp;
            }
            continue;
        }
        if (c == '.' && part == PART_INT) {
            part = PART_FRAC;
            continue;
        }
        if ((c == 'e' || c == 'E') && part != PART_EXP && any_digit) {
            part = PART_EXP;
            if (p + 1 < top && (p[1] == '+' || p[1] == '-')) {
                exp_neg = p[1] == '-';
                ++p;
            }
            continue;
        }
        break;
    }
    if (!any_digit) {
        *result = 0;
        return str;
    }
    if (part == PART_EXP && !exp_digit) {
        return nullptr;
    }
    dexp += pend_int;
    int64_t total = dexp + (exp_neg ? -(int64_t)exp_val : (int64_t)exp_val);
    if (total > 100000) {
        total = 100000;
    } else if (total < -100000) {
        total = -100000;
    }
    int64_t exp_signed = exp_neg ? -(int64_t)exp_val : (int64_t)exp_val;
    int64_t exact_total = exact_exp + exp_signed;
    if (exact_total > 100000 || exact_total < -100000) {
        exact_total = 100000;  // out of the checked range either way
    }
    *result = round_correctly(exact_mant, (int)exact_total, sticky,
                              ref_decimal_exp((ko_float_t)mant, (int)total));
    return p;
}

}  // namespace float_ref

// The 64-bit fast paths of the float formatter and the digit reader against the long-arithmetic
// versions they replace (tests/unit/float/float_reference.cpp): every text and every value must be
// identical. A stratified sample runs by default; FLOAT_SWEEP=STRIDE (1 for every bit pattern)
// widens the shortest-form comparison, spread over all cores.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "py/formatfloat.h"
#include "tests/unit/float/float_reference.h"

namespace {

struct rng_t {
    uint64_t s;
    uint32_t next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return (uint32_t)(s >> 32);
    }
};

// Compares one value in one layout; returns false (and reports) on a difference.
bool same_text(uint32_t bits, char letter, int prec, char sign, size_t size) {
    ko_float_t f = ko_float_from_bits(bits);
    char a[160];
    char b[160];
    int na = ko_format_float(f, a, size, letter, prec, sign);
    int nb = float_ref::ref_format_float(f, b, size, letter, prec, sign);
    if (na != nb || std::strcmp(a, b) != 0) {
        ADD_FAILURE() << std::hex << "bits 0x" << bits << std::dec << " '" << letter << "' prec "
                      << prec << " size " << size << ": fast \"" << a << "\" reference \"" << b
                      << "\"";
        return false;
    }
    return true;
}

// Bit patterns of one exponent field: the ends of the mantissa range, the ends of each group of
// four (the two bits a float object drops), round decimal values and random ones.
void patterns_of(uint32_t be, int random_count, rng_t *r, std::vector<uint32_t> *out) {
    uint32_t base = be << 23;
    for (uint32_t m = 0; m < 40; ++m) {
        out->push_back(base | m);
        out->push_back(base | (0x7fffffu - m));
    }
    for (int i = 0; i < random_count; ++i) {
        out->push_back(base | (r->next() & 0x7fffffu));
    }
}

const struct {
    char letter;
    int prec;
    char sign;
    size_t size;
} layouts[] = {
    {'g', 99, 0, 30},  {'g', -1, 0, 30}, {'e', -1, 0, 30}, {'f', -1, 0, 30}, {'f', 0, 0, 30},
    {'f', 1, 0, 30},   {'f', 2, '+', 30}, {'f', 3, 0, 30},  {'f', 5, 0, 30},  {'f', 9, 0, 30},
    {'f', 20, 0, 30},  {'e', 0, 0, 30},   {'e', 3, ' ', 30}, {'e', 8, 0, 30},  {'E', 12, 0, 30},
    {'g', 0, 0, 30},   {'g', 1, 0, 30},   {'g', 3, 0, 30},   {'g', 7, 0, 30},  {'G', 9, 0, 30},
    {'g', 12, 0, 30},  {'g', 99, 0, 8},   {'g', 99, '+', 6}, {'f', 4, 0, 10},  {'e', 6, 0, 9},
    {'f', 60, 0, 30},  {'g', 99, 0, 4},   {'f', 2, 0, 5},
};

TEST(FloatFast, ShortestFormMatchesReferenceOnStratifiedSample) {
    rng_t r{12345};
    std::vector<uint32_t> bits;
    for (uint32_t be = 0; be < 255; ++be) {
        patterns_of(be, 400, &r, &bits);
    }
    int bad = 0;
    for (uint32_t b : bits) {
        bad += same_text(b, 'g', KO_FLOAT_PREC_SHORTEST, 0, 30) ? 0 : 1;
        bad += same_text(b | 0x80000000u, 'g', KO_FLOAT_PREC_SHORTEST, 0, 30) ? 0 : 1;
        ASSERT_LT(bad, 20);
    }
}

TEST(FloatFast, EveryLayoutMatchesReference) {
    rng_t r{777};
    std::vector<uint32_t> bits;
    for (uint32_t be = 0; be < 255; ++be) {
        patterns_of(be, 20, &r, &bits);
    }
    // Values with few digits, as programs write them: k / 2^j and round decimals.
    for (int k = 0; k < 3000; ++k) {
        for (int j = 0; j <= 10; j += 2) {
            bits.push_back(ko_float_bits(std::ldexp((ko_float_t)k, -j)));
        }
        bits.push_back(ko_float_bits((ko_float_t)k * 1000.0f));
        bits.push_back(ko_float_bits((ko_float_t)k / 100.0f));
    }
    const ko_float_t round_values[] = {0.5f, 0.25f, 15.25f, 1700000000.0f, 1e16f, 1e-4f, 9.5f,
                                       0.95f, 99.5f, 0.0005f, 123456789.0f, 3.4028235e38f,
                                       1.17549435e-38f, 1e-19f, 1e-20f, 4.6116860e18f, 9.9999e-5f};
    for (ko_float_t v : round_values) {
        for (int d = -4; d <= 4; ++d) {
            bits.push_back(ko_float_bits(v) + (uint32_t)d);
        }
    }
    int bad = 0;
    for (uint32_t b : bits) {
        for (const auto &l : layouts) {
            bad += same_text(b, l.letter, l.prec, l.sign, l.size) ? 0 : 1;
            ASSERT_LT(bad, 20);
        }
    }
}

// Reads text both ways; false (and reports) when the values or the consumed lengths differ.
bool same_value(const std::string &s) {
    ko_float_t a = -7;
    ko_float_t b = -7;
    const char *ea = ko_parse_float_internal(s.data(), s.size(), &a);
    const char *eb = float_ref::ref_parse_float_internal(s.data(), s.size(), &b);
    bool ok = ea == eb && (ea == nullptr || ko_float_bits(a) == ko_float_bits(b));
    if (!ok) {
        ADD_FAILURE() << "\"" << s << "\": fast 0x" << std::hex << ko_float_bits(a)
                      << " reference 0x" << ko_float_bits(b);
    }
    return ok;
}

TEST(FloatFast, ShortTextsReadAsReference) {
    rng_t r{99};
    int bad = 0;
    // Where the plain-text reader hands over to the general one, and texts it must stop inside.
    const char *odd[] = {"1.5e", "1.5e+", "1.5E-", "1..5", "5.", ".5", ".", "e5", "1e5.5", "1.5E+3x",
                         "1.5e_5", "1.5e5_", "1_000.5", "1._5", "5.e3", "1e0005", "1e1234", "1e12345",
                         "1e-0012", "1e+009", "0.0", "000", "0e0", "123456789012345678",
                         "1234567890123456789", "4294967295.0", "4294967296.0", "42949672950e-1",
                         "1.5e-3 ", "1.5-", "2.5e5e3", "1,5", "7E7", "9e+9", "1e-12", "1e-13"};
    for (const char *t : odd) {
        bad += same_value(t) ? 0 : 1;
    }
    // Every mantissa of up to four digits at every exponent the fast path takes, and beyond it.
    for (int m = 0; m < 10000; m += (m < 2000 ? 1 : 7)) {
        for (int t = -16; t <= 13; ++t) {
            bad += same_value(std::to_string(m) + "e" + std::to_string(t)) ? 0 : 1;
        }
    }
    // Random texts of 1 to 12 digits with a point somewhere and an exponent; leading and
    // trailing zeros and '_' included.
    for (int i = 0; i < 400000; ++i) {
        int nd = 1 + (int)(r.next() % 12);
        std::string s;
        int point = (int)(r.next() % (nd + 2)) - 1;
        for (int d = 0; d < nd; ++d) {
            if (d == point) {
                s += '.';
            }
            uint32_t x = r.next() % 13;
            s += (char)('0' + (x >= 10 ? (x == 10 ? 0 : 9) : x));
        }
        if (r.next() % 4 == 0) {
            s += "00";
        }
        if (r.next() % 2 == 0) {
            int e = (int)(r.next() % 31) - 15;
            const char *marks[] = {"e", "E", "e+", "E-0"};
            s += marks[r.next() % 4] + std::to_string(e);
        }
        if (r.next() % 50 == 0) {
            s.insert(1, "_");
        }
        bad += same_value(s) ? 0 : 1;
        ASSERT_LT(bad, 20);
    }
    // The texts the formatter writes read back as the reference reads them.
    for (int i = 0; i < 200000; ++i) {
        uint32_t b = r.next() & 0x7fffffffu;
        if ((b >> 23) == 0xff) {
            continue;
        }
        char buf[64];
        const char letters[] = {'g', 'e', 'f'};
        char letter = letters[i % 3];
        int prec = letter == 'g' ? KO_FLOAT_PREC_SHORTEST : (int)(r.next() % 10);
        ko_format_float(ko_float_from_bits(b), buf, sizeof buf, letter, prec, 0);
        bad += same_value(buf) ? 0 : 1;
        ASSERT_LT(bad, 20);
    }
}

// The wide sweep, run by hand: FLOAT_SWEEP=1 compares the shortest form of every positive bit
// pattern (the sign is written separately); larger strides sample.
TEST(FloatFast, ShortestFormSweep) {
    const char *env = std::getenv("FLOAT_SWEEP");
    if (env == nullptr) {
        GTEST_SKIP() << "set FLOAT_SWEEP=STRIDE to run";
    }
    uint64_t stride = std::strtoull(env, nullptr, 10);
    if (stride == 0) {
        stride = 1;
    }
    unsigned n = std::thread::hardware_concurrency();
    if (n == 0) {
        n = 4;
    }
    std::atomic<uint64_t> bad{0};
    std::atomic<uint64_t> done{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < n; ++t) {
        threads.emplace_back([&, t] {
            for (uint64_t b = t * stride; b < 0x7f800000ull; b += n * stride) {
                ko_float_t f = ko_float_from_bits((uint32_t)b);
                char x[40];
                char y[40];
                ko_format_float(f, x, sizeof x, 'g', KO_FLOAT_PREC_SHORTEST, 0);
                float_ref::ref_format_float(f, y, sizeof y, 'g', KO_FLOAT_PREC_SHORTEST, 0);
                if (std::strcmp(x, y) != 0 && bad++ < 20) {
                    std::fprintf(stderr, "0x%08x: fast %s reference %s\n", (unsigned)b, x, y);
                }
                ++done;
            }
        });
    }
    for (auto &th : threads) {
        th.join();
    }
    std::printf("compared %llu values, %llu differences\n", (unsigned long long)done.load(),
                (unsigned long long)bad.load());
    EXPECT_EQ(bad.load(), 0u);
}

}  // namespace

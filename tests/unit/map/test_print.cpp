// The formatter: padding with every fill and separator, the printf conversions, integer objects
// with signs, prefixes and precision, and float framing including the bounded buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "py/message.h"
#include "py/objint.h"
#include "py/print.h"
#include "tests/unit/obj/objcore_test_support.h"

using PrintTest = CoreTest;

// The separator character itself is packed into the upper bits of the flags, so it can be combined
// with the other PF_ flags by a bitwise or. In these tests commas group decimal digits by three
// and underscores group digits by four.
constexpr unsigned SEP_COMMA = (unsigned)',' << PF_SEP_SHIFT;
constexpr unsigned SEP_UNDER = (unsigned)'_' << PF_SEP_SHIFT;

// Formats into a string and also checks the returned count against the bytes produced, so each
// expectation built on it covers the return value too.
static std::string printf_str(const char *fmt, ...) {
    StringPrint sp;
    va_list ap;
    va_start(ap, fmt);
    int n = ko_vprintf(&sp.print, fmt, ap);
    va_end(ap);
    EXPECT_EQ((size_t)n, sp.out.size()) << fmt;
    return sp.out;
}

TEST(PrintPad, Table) {
    struct Case {
        const char *s;
        unsigned flags;
        char fill;
        int width;
        const char *out;
    };
    // Width is a minimum and never cuts the text. Centring puts the odd column on the right: width
    // 7 for two characters leaves 5, split 2 and 3. A fill of 0 means a space. Zero padding
    // continues the digit groups, so a width that would begin with a separator grows by one: with
    // underscores a group takes 5 columns, and width 10 yields 11 characters.
    const Case cases[] = {
        {"ab", PF_CENTER_ADJUST, ' ', 6, "  ab  "},
        {"ab", PF_CENTER_ADJUST, ' ', 7, "  ab   "},
        {"ab", PF_LEFT_ADJUST, ' ', 5, "ab   "},
        {"ab", 0, ' ', 5, "   ab"},
        {"ab", 0, 0, 3, " ab"},
        {"ab", 0, '*', 4, "**ab"},
        {"ab", 0, '0', 4, "00ab"},
        {"abc", 0, ' ', 2, "abc"},
        {"", 0, '-', 3, "---"},
        {"1,234", SEP_COMMA, '0', 8, "0,001,234"},  // 8 is a multiple of the group: width 9
        {"1,234", SEP_COMMA, '0', 7, "001,234"},
        {"1_0000", SEP_UNDER, '0', 8, "001_0000"},
        {"1_0000", SEP_UNDER, '0', 10, "0_0001_0000"},
        {"x", 0, ' ', 40, "                                       x"},  // more than one run
    };
    for (const Case &c : cases) {
        StringPrint sp;
        int n = ko_print_strn(&sp.print, c.s, std::strlen(c.s), c.flags, c.fill, c.width);
        EXPECT_EQ(sp.out, c.out) << c.s << " width " << c.width;
        EXPECT_EQ((size_t)n, sp.out.size());
    }
}

TEST_F(PrintTest, PrintfConversions) {
    // Precision is applied before width: "abc" is cut to "ab" and then padded to 5 columns.
    EXPECT_EQ(printf_str("%5.2s|", "abc"), "   ab|");
    EXPECT_EQ(printf_str("100%%"), "100%");
    EXPECT_EQ(printf_str("%b %b", 0, 7), "false true");
    EXPECT_EQ(printf_str("%p", 255u), "0xff");
    // The capital form changes only the digits; the prefix keeps its small x.
    EXPECT_EQ(printf_str("%P", 255u), "0xFF");
    // INT32_MIN has no positive counterpart in 32 bits, so its digits cannot come from simply
    // negating the signed value.
    EXPECT_EQ(printf_str("%d %d %d", 0, -5, INT32_MIN), "0 -5 -2147483648");
    // The sign counts towards the width. Zeros go between sign and digits, spaces go before the
    // sign, and a minus flag moves the padding to the right.
    EXPECT_EQ(printf_str("%05d|%5d|%-5d|", -42, -42, 7), "-0042|  -42|7    |");
    // Of the two spaces before the second 3, one is literal text and the other is the sign column
    // requested by the space flag.
    EXPECT_EQ(printf_str("%+d % d %+d", 3, 3, -3), "+3  3 -3");
    EXPECT_EQ(printf_str("%u %x %X %lx", 4294967295u, 255u, 255u, 16u), "4294967295 ff FF 10");
    EXPECT_EQ(printf_str("%c%c", 'o', 'k'), "ok");
    EXPECT_EQ(printf_str("[%q] [%.3q] [%8q]", (qstr)KO_QSTR_append, (qstr)KO_QSTR_append, (qstr)KO_QSTR_append),
              "[append] [app] [  append]");
    // A precision taken from the arguments limits the text when it is positive, while -1 means no
    // limit, so the second string is printed whole.
    EXPECT_EQ(printf_str("%.*s|%.*s|", 2, "abc", -1, "abc"), "ab||");
    EXPECT_EQ(printf_str("%S", KO_ERROR_TEXT("name too long")), "name too long");
    EXPECT_EQ(printf_str("%.4S", KO_ERROR_TEXT("name too long")), "name");
    // Variadic floats arrive as double, yet 0.1 has to print without stray digits from the
    // conversion.
    EXPECT_EQ(printf_str("%f %e %g", 1.5, 12345.0, 0.1), "1.500000 1.234500e+04 0.1");
    EXPECT_EQ(printf_str("%.2f|%8.3f", 3.14159, -2.5), "3.14|  -2.500");
    // An unknown conversion prints its own character, drops the percent sign and takes no
    // argument. A lone percent sign at the end of the format prints nothing.
    EXPECT_EQ(printf_str("a%?b"), "a?b");
    EXPECT_EQ(printf_str("end%"), "end");
}

TEST_F(PrintTest, IntegerObjects) {
    struct Case {
        ko_int_t v;
        unsigned base;
        char base_char;
        unsigned flags;
        char fill;
        int width;
        int prec;
        const char *out;
    };
    // The base character selects the case of both the digits and the prefix letter. With
    // PF_PAD_AFTER_SIGN the zeros follow sign and prefix: -0xff has 5 characters, so width 8 adds
    // three zeros and gives -0x000ff. Precision is a minimum digit count applied before the width:
    // -7 with precision 3 becomes -007, then two spaces fill 6 columns.
    const Case cases[] = {
        {255, 16, 'a', PF_SHOW_PREFIX, ' ', 0, 0, "0xff"},
        {255, 16, 'A', PF_SHOW_PREFIX, ' ', 0, 0, "0XFF"},
        {5, 2, 'a', PF_SHOW_PREFIX, ' ', 0, 0, "0b101"},
        {8, 8, 'a', PF_SHOW_PREFIX | PF_SHOW_OCTAL_LETTER, ' ', 0, 0, "0o10"},
        {8, 8, 'a', PF_SHOW_PREFIX, ' ', 0, 0, "010"},
        {-255, 16, 'a', PF_SHOW_PREFIX, ' ', 8, 0, "   -0xff"},
        {-255, 16, 'a', PF_SHOW_PREFIX | PF_PAD_AFTER_SIGN, '0', 8, 0, "-0x000ff"},
        {-42, 10, 'a', 0, ' ', 6, 0, "   -42"},
        {-42, 10, 'a', PF_PAD_AFTER_SIGN, '0', 6, 0, "-00042"},
        {42, 10, 'a', PF_SHOW_SIGN, ' ', 5, 0, "  +42"},
        {42, 10, 'a', PF_SPACE_SIGN, ' ', 0, 0, " 42"},
        {7, 10, 'a', 0, ' ', 6, 3, "   007"},
        {-7, 10, 'a', 0, ' ', 6, 3, "  -007"},
        {7, 10, 'a', PF_LEFT_ADJUST, ' ', 6, 3, "007   "},
        {42, 10, 'a', 0, '0', 2, 5, "00042"},  // zero fill: precision becomes width
        {1234567, 10, 'a', SEP_COMMA, ' ', 0, 0, "1,234,567"},
        {1234, 10, 'a', SEP_COMMA | PF_PAD_AFTER_SIGN, '0', 8, 0, "0,001,234"},
        {0x12345, 16, 'a', SEP_UNDER, ' ', 0, 0, "1_2345"},
        {INT32_MIN / 2, 10, 'a', 0, ' ', 0, 0, "-1073741824"},
        {-1, 2, 'a', PF_SHOW_PREFIX, ' ', 0, 0, "-0b1"},
    };
    for (const Case &c : cases) {
        StringPrint sp;
        int n = ko_print_ko_int(&sp.print, ko_obj_new_int(c.v), c.base, c.base_char, c.flags, c.fill, c.width, c.prec);
        EXPECT_EQ(sp.out, c.out) << c.v << " base " << c.base;
        EXPECT_EQ((size_t)n, sp.out.size());
    }
    // A bool is converted first.
    StringPrint sp;
    // True has to print as the number 1, not as its name.
    ko_print_ko_int(&sp.print, ko_const_true, 10, 'a', 0, ' ', 0, 0);
    EXPECT_EQ(sp.out, "1");
}

TEST_F(PrintTest, LongIntegerObjectsWithSign) {
    ko_obj_t big = ko_obj_new_int_from_uint(3000000000u);
    // The value exceeds the signed 32-bit maximum. This check makes sure the test exercises the
    // integer form that is not a small int.
    ASSERT_FALSE(KO_OBJ_IS_SMALL_INT(big));
    struct Case {
        unsigned flags;
        char fill;
        int width;
        const char *out;
    };
    // Ten digits plus a sign take 11 columns, so width 12 leaves one fill character. The rows
    // place it before the sign, after the digits, and between the two.
    const Case cases[] = {
        {0, ' ', 0, "3000000000"},
        {PF_SHOW_SIGN, ' ', 12, " +3000000000"},
        {PF_SHOW_SIGN | PF_LEFT_ADJUST, ' ', 12, "+3000000000 "},
        {PF_SHOW_SIGN | PF_PAD_AFTER_SIGN, '0', 12, "+03000000000"},
    };
    for (const Case &c : cases) {
        StringPrint sp;
        ko_print_ko_int(&sp.print, big, 10, 'a', c.flags, c.fill, c.width, 0);
        EXPECT_EQ(sp.out, c.out);
    }
}

TEST_F(PrintTest, Floats) {
    struct Case {
        float f;
        char fmt;
        unsigned flags;
        char fill;
        int width;
        int prec;
        const char *out;
    };
    // Precision -1 selects the default of six, and 99 with 'g' asks for the shortest digits that
    // read back. PF_ALWAYS_DECIMAL adds ".0" only to a plain whole number, not to an exponent form
    // or nan. The percent flag appends the sign without scaling. Rounding may carry into a new
    // digit, as 9.999 becomes 10.00, and the tie 2.5 goes to the even 2. With 'g', 100 at
    // precision 2 needs an exponent because its exponent 2 is not below the precision.
    const Case cases[] = {
        {1.5f, 'f', 0, ' ', 0, -1, "1.500000"},
        {1.0f, 'g', PF_ALWAYS_DECIMAL, ' ', 0, 99, "1.0"},
        {0.1f, 'g', PF_ALWAYS_DECIMAL, ' ', 0, 99, "0.1"},
        {1e16f, 'g', PF_ALWAYS_DECIMAL, ' ', 0, 99, "1e+16"},
        {1e15f, 'g', PF_ALWAYS_DECIMAL, ' ', 0, 99, "1000000000000000.0"},
        {0.0f, 'g', PF_ALWAYS_DECIMAL, ' ', 0, 99, "0.0"},
        {-0.0f, 'g', PF_ALWAYS_DECIMAL, ' ', 0, 99, "-0.0"},
        {1e-5f, 'g', PF_ALWAYS_DECIMAL, ' ', 0, 99, "1e-05"},
        {2.5f, 'e', 0, ' ', 0, 2, "2.50e+00"},
        {2.5f, 'E', 0, ' ', 0, 0, "2E+00"},
        {-2.5f, 'f', PF_PAD_AFTER_SIGN, '0', 8, 2, "-0002.50"},
        {2.5f, 'f', PF_SHOW_SIGN, ' ', 0, 1, "+2.5"},
        {2.5f, 'f', PF_SPACE_SIGN, ' ', 6, 1, "   2.5"},
        {50.0f, 'f', PF_ADD_PERCENT, ' ', 0, 0, "50%"},
        {INFINITY, 'F', 0, ' ', 0, -1, "INF"},
        {-INFINITY, 'f', 0, ' ', 0, -1, "-inf"},
        {NAN, 'g', PF_ALWAYS_DECIMAL, ' ', 0, -1, "nan"},
        {1e38f, 'f', 0, ' ', 0, 6, "1.000000e+38"},  // too wide for the buffer: exponent form
        {0.0001234f, 'g', 0, ' ', 0, -1, "0.0001234"},
        {123456789.0f, 'g', 0, ' ', 0, -1, "1.23457e+08"},
        {0.001f, 'f', 0, ' ', 0, 2, "0.00"},
        {0.006f, 'f', 0, ' ', 0, 2, "0.01"},
        {9.999f, 'f', 0, ' ', 0, 2, "10.00"},
        {123.456f, 'f', 0, ' ', 0, 2, "123.46"},
        {1e10f, 'f', 0, ' ', 0, 2, "10000000000.00"},
        {0.1f, 'f', 0, ' ', 0, 20, "0.10000000100000000000"},  // digits past the ninth are zeros
        {100.0f, 'g', 0, ' ', 0, 2, "1e+02"},
    };
    for (const Case &c : cases) {
        StringPrint sp;
        int n = ko_print_float(&sp.print, c.f, c.fmt, c.flags, c.fill, c.width, c.prec);
        EXPECT_EQ(sp.out, c.out) << c.f << " " << c.fmt << " prec " << c.prec;
        EXPECT_EQ((size_t)n, sp.out.size());
    }
}

TEST_F(PrintTest, LargePrecisionNeverOverrunsTheBuffer) {
    const char fmts[] = {'f', 'e', 'g', 'F', 'E', 'G'};
    const float values[] = {1.5f, -3.4e38f, 1e-38f, 0.0f, 123456.0f};
    for (char fmt : fmts) {
        for (float f : values) {
            // The precisions start just below the 32-character limit and go far past it. Sign,
            // forced decimal and percent are all switched on, so the extra characters compete with
            // the digits for the same room.
            for (int prec : {30, 31, 32, 50, 200, 100000}) {
                StringPrint sp;
                // Width is 0, so no padding is added and the size measured below is that of the
                // number alone.
                ko_print_float(&sp.print, f, fmt, PF_ALWAYS_DECIMAL | PF_ADD_PERCENT | PF_SHOW_SIGN, ' ', 0, prec);
                EXPECT_LE(sp.out.size(), 32u) << fmt << " " << f << " " << prec;
                EXPECT_FALSE(sp.out.empty());
            }
        }
    }
}

TEST_F(PrintTest, ShortestFormParsesBack) {
    const float values[] = {1.0f / 3.0f, 3.14159265f, 1e-7f, 6.02e23f, 16777216.0f, 0.3f};
    for (float f : values) {
        StringPrint sp;
        ko_print_float(&sp.print, f, 'g', 0, ' ', 0, 99);
        float back = std::strtof(sp.out.c_str(), nullptr);
        // The encoded float objects are compared instead of the printed text, so a result counts
        // as exact only if the parsed value yields the same object word.
        EXPECT_EQ(ko_obj_word(ko_obj_new_float(back)), ko_obj_word(ko_obj_new_float(f))) << sp.out;
        size_t digits = 0;
        // Without an exponent, find() returns npos and substr() keeps the whole text. Leading
        // zeros are counted as well, so 0.3 counts as two digits. Nine significant digits are
        // enough to identify any 32-bit float.
        for (char ch : sp.out.substr(0, sp.out.find('e'))) {
            digits += ch >= '0' && ch <= '9';
        }
        EXPECT_LE(digits, 9u) << sp.out;
    }
}

TEST_F(PrintTest, PlatformSinkReachesTheConsole) {
    // The exact comparison below relies on the captured console text being empty when this test
    // starts.
    ko_printf(&ko_plat_print, "%s %d", "hi", 5);
    EXPECT_EQ(test_console, "hi 5");
}

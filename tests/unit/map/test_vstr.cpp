// Growable strings: the growth rule, fixed buffers, UTF-8 appends, insertion and cutting, and the
// overflow checks on huge requested lengths.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "py/objexcept.h"
#include "py/vstr.h"
#include "tests/unit/obj/objcore_test_support.h"

using VstrTest = CoreTest;

// Uses the stored length, because the buffer need not hold a terminating zero.
static std::string text(const vstr_t &v) { return std::string(v.buf, v.len); }

TEST_F(VstrTest, InitAndGrowth) {
    vstr_t v;
    vstr_init(&v, 0);
    EXPECT_EQ(v.alloc, 1u);
    vstr_clear(&v);
    vstr_init(&v, 8);
    vstr_add_strn(&v, "12345678", 8);
    EXPECT_EQ(v.alloc, 8u);
    // Eight bytes fill the buffer exactly without growth; only the ninth forces a new size.
    vstr_add_byte(&v, '9');
    EXPECT_EQ(v.alloc, 32u) << "(9 rounded down to 8) + 24";
    EXPECT_EQ(text(v), "123456789");
    // The terminator is written behind the text and is not counted in the length.
    EXPECT_STREQ(vstr_null_terminated_str(&v), "123456789");
    EXPECT_EQ(v.len, 9u);
    vstr_clear(&v);

    // One byte more than the length is reserved, which leaves room for a terminator.
    vstr_init_len(&v, 5);
    EXPECT_EQ(v.len, 5u);
    EXPECT_EQ(v.alloc, 6u);
    vstr_clear(&v);
}

TEST_F(VstrTest, NullTerminationExtendsAFullString) {
    vstr_t v;
    vstr_init(&v, 3);
    vstr_add_str(&v, "abc");
    EXPECT_EQ(v.alloc, 3u);
    // Termination adds exactly one byte here; the append rule would have given 0 + 24.
    EXPECT_STREQ(vstr_null_terminated_str(&v), "abc");
    EXPECT_EQ(v.alloc, 4u);
    vstr_clear(&v);
}

TEST_F(VstrTest, Utf8AndEditing) {
    vstr_t v;
    vstr_init(&v, 4);
    // These take one, two, three and four bytes in UTF-8, ten in all, so the buffer also grows
    // from 4.
    const uint32_t chars[] = {'A', 0xE9, 0x20AC, 0x1F600};
    for (uint32_t c : chars) {
        vstr_add_char(&v, c);
    }
    EXPECT_EQ(text(v), "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    vstr_reset(&v);
    vstr_add_str(&v, "hello world");
    // A position past the end is clamped, so the byte is appended.
    vstr_ins_byte(&v, 100, '!');
    vstr_ins_char(&v, 0, '>');
    EXPECT_EQ(text(v), ">hello world!");
    vstr_cut_out_bytes(&v, 6, 6);
    EXPECT_EQ(text(v), ">hello!");
    // Here 3 + SIZE_MAX wraps to 2, an end that lies before the start.
    vstr_cut_out_bytes(&v, 3, SIZE_MAX);  // pos + n wraps: everything from pos goes
    EXPECT_EQ(text(v), ">he");
    vstr_cut_out_bytes(&v, 10, 1);
    EXPECT_EQ(text(v), ">he");
    vstr_cut_tail_bytes(&v, 99);
    EXPECT_EQ(v.len, 0u);
    vstr_clear(&v);
}

TEST_F(VstrTest, FixedBufferNeverGrows) {
    char buf[4];
    vstr_t v;
    vstr_init_fixed_buf(&v, sizeof buf, buf);
    vstr_add_strn(&v, "abcd", 4);
    try {
        vstr_add_byte(&v, 'e');
        FAIL() << "fixed buffer grew";
    } catch (const test_raised &e) {
        EXPECT_EQ(e.type, &ko_type_RuntimeError);
        EXPECT_EQ(e.msg, "");
    }
    EXPECT_EQ(v.buf, buf);
    EXPECT_EQ(v.len, 4u);
    // All four bytes are in use, so the terminator would need a fifth.
    EXPECT_THROW(vstr_null_terminated_str(&v), test_raised);
}

TEST_F(VstrTest, HugeLengthsRaiseMemoryErrorInsteadOfWrapping) {
    vstr_t v;
    vstr_init(&v, 16);
    vstr_add_str(&v, "0123456789");
    // With 10 bytes stored, the first two sums wrap to 9 and 4. The third gives SIZE_MAX - 10,
    // which wraps only once the growth rule adds its 24.
    const size_t huge[] = {SIZE_MAX, SIZE_MAX - 5, SIZE_MAX - 20};
    for (size_t n : huge) {
        try {
            vstr_add_len(&v, n);
            FAIL() << "no error for " << n;
        } catch (const test_raised &e) {
            EXPECT_EQ(e.type, &ko_type_MemoryError) << n;
        }
        EXPECT_EQ(text(v), "0123456789");
    }
    EXPECT_THROW(vstr_extend(&v, SIZE_MAX), test_raised);
    EXPECT_THROW(vstr_init_len(&v, SIZE_MAX), test_raised);
    vstr_clear(&v);
}

TEST_F(VstrTest, PrintSinkAppends) {
    vstr_t v;
    ko_print_t print;
    // The sink writes into v, whose initial 2 bytes must grow for the 4 printed.
    vstr_init_print(&v, 2, &print);
    ko_printf(&print, "%s=%d", "x", 42);
    EXPECT_EQ(text(v), "x=42");
    vstr_clear(&v);
}

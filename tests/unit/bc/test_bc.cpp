// Tests of the bytecode encodings: numbers, jumps, prelude signature and sizes, line table and
// the opcode table, each written byte-exactly and decoded back.
#include <gtest/gtest.h>

#include <vector>

#include "py/bc.h"

namespace {

// Checks the bytecode encoders and decoders against hand-written bytes and against each other.
// Where a test also compares end positions, it is because a decoder that stops one byte off would
// misread everything after it. Many decoders take the address of the read pointer and advance it,
// so the tests keep a separate pointer into the buffer. The jump and opcode tests feed bytes
// directly, while the line tests chain entries through line_advance and then look lines up by
// offset.
std::vector<uint8_t> enc_sint(ko_int_t v) {
    uint8_t buf[8];
    size_t n = ko_encode_sint(buf, v);
    return std::vector<uint8_t>(buf, buf + n);
}

TEST(BcNumbers, SignedEncodingsAreMinimalAndKeepTheSign) {
    // Numbers are written in groups of seven bits, high group first, with bit 7 set on all bytes
    // but the last. Bit 6 of the first byte is the sign, so one byte holds -64 to 63. A lone 0x40
    // means -64, which is why 64 needs a leading zero group: 0x80, 0x40. For -65 the groups are -1
    // and 63, since -1 * 128 + 63 = -65.
    struct {
        ko_int_t v;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {48, {0x30}},         {-17, {0x6F}},        {64, {0x80, 0x40}}, {-64, {0x40}},
        {-65, {0xFF, 0x3F}},  {63, {0x3F}},         {0, {0x00}},        {-1, {0x7F}},
        {8192, {0x80, 0xC0, 0x00}},
    };
    for (auto &c : cases) {
        EXPECT_EQ(enc_sint(c.v), c.bytes) << c.v;
        // Decode the expected bytes, not the encoder's output, so an error shared by both
        // directions cannot cancel out.
        const uint8_t *p = c.bytes.data();
        EXPECT_EQ(ko_decode_sint(&p), c.v);
        EXPECT_EQ(p, c.bytes.data() + c.bytes.size());
    }
}

TEST(BcNumbers, SignedRoundTripOverSmallIntRange) {
    for (ko_int_t v : {KO_SMALL_INT_MIN, KO_SMALL_INT_MAX, -1000000, 1000000, 127, 128, -128, -129}) {
        auto b = enc_sint(v);
        const uint8_t *p = b.data();
        EXPECT_EQ(ko_decode_sint(&p), v);
    }
}

TEST(BcNumbers, UnsignedRoundTripAndSkip) {
    // There is no sign bit here, so one byte reaches 127. 300 is 2 * 128 + 44, giving 0x82, 0x2C.
    // A full 32-bit value takes five bytes, which is the size of buf.
    struct {
        ko_uint_t v;
        std::vector<uint8_t> bytes;
    } cases[] = {{0, {0x00}}, {127, {0x7F}}, {128, {0x81, 0x00}}, {300, {0x82, 0x2C}},
                 {0xFFFFFFFF, {0x8F, 0xFF, 0xFF, 0xFF, 0x7F}}};
    for (auto &c : cases) {
        uint8_t buf[5];
        size_t n = ko_encode_uint(buf, c.v);
        EXPECT_EQ(std::vector<uint8_t>(buf, buf + n), c.bytes);
        EXPECT_EQ(ko_encode_uint_size(c.v), n);
        EXPECT_EQ(ko_decode_uint_value(buf), c.v);
        EXPECT_EQ(ko_decode_uint_skip(buf), buf + n);
    }
}

TEST(BcJumps, ShortAndLongFormsDecode) {
    // Signed offsets are stored with a bias, so the bytes themselves are unsigned. The short form
    // is one byte with bit 7 clear and bias 0x40: 0x45 means 5 and 0x00 means -64. The long form
    // has bias 0x4000 and puts the low seven bits first, with bit 7 set.
    const uint8_t s1[] = {0x40 + 5, 0};
    const uint8_t s2[] = {0x00, 0};
    const uint8_t l1[] = {0x80 | (0x4000 + 200) % 128, (0x4000 + 200) >> 7};
    const uint8_t l2[] = {0x80 | ((0x4000 - 300) & 0x7F), (0x4000 - 300) >> 7};
    const uint8_t *p = s1;
    EXPECT_EQ(ko_bc_decode_jump_signed(&p), 5);
    p = s2;
    EXPECT_EQ(ko_bc_decode_jump_signed(&p), -64);
    p = l1;
    EXPECT_EQ(ko_bc_decode_jump_signed(&p), 200);
    EXPECT_EQ(p, l1 + 2);
    p = l2;
    EXPECT_EQ(ko_bc_decode_jump_signed(&p), -300);
    // Unsigned jumps use the same low-first layout without a bias: 1 + 2 * 128 = 257.
    const uint8_t u[] = {0x81, 0x02};
    p = u;
    EXPECT_EQ(ko_bc_decode_jump_unsigned(&p), 1u | (2u << 7));
}

TEST(BcOpcodes, TableCoversExactlyTheOpcodeBytes) {
    // Inclusive ranges of bytes that are not opcodes. All other bytes must be recognised, so
    // giving a meaning to a byte in a range also means changing this list.
    const std::vector<std::pair<int, int>> holes = {{0x00, 0x0F}, {0x1D, 0x1F}, {0x38, 0x3F},
                                                    {0x41, 0x41}, {0x4C, 0x4F}, {0x60, 0x61},
                                                    {0x6A, 0x6F}, {0xD4, 0xD6}, {0xFA, 0xFF}};
    for (int b = 0; b < 256; ++b) {
        bool hole = false;
        for (auto &h : holes) {
            hole |= b >= h.first && b <= h.second;
        }
        EXPECT_EQ(ko_bc_is_opcode((uint8_t)b), !hole) << b;
    }
    EXPECT_EQ(ko_bc_opcode_info(0xAF).operand, KO_BC_OPERAND_NONE);
    // Opcode, two-byte jump and one plain byte make 4. The last byte has bit 7 set, yet it must
    // not extend the instruction.
    const uint8_t unwind[] = {KO_BC_UNWIND_JUMP, 0x81, 0x7F, 0x82};
    EXPECT_EQ(ko_bc_opcode_size(unwind), 4u);
    const uint8_t closure[] = {KO_BC_MAKE_CLOSURE, 0x81, 0x00, 3};
    EXPECT_EQ(ko_bc_opcode_size(closure), 4u);
}

TEST(BcPrelude, SignatureRoundTrip) {
    ko_bc_prelude_sig_t cases[] = {
        {1, 0, 0, 0, 0, 0},   {3, 0, 0, 1, 0, 0},     {17, 1, 0x04, 2, 2, 1},
        {200, 3, 0x1F, 9, 5, 7}, {65535, 255, 0x0B, 255, 255, 255}, {16, 0, 0, 3, 0, 0},
    };
    for (auto &c : cases) {
        uint8_t buf[KO_BC_PRELUDE_SIG_MAX * 4];
        size_t n = ko_bc_encode_prelude_sig(buf, c);
        const uint8_t *p = buf;
        ko_bc_prelude_sig_t d;
        ko_bc_decode_prelude_sig(&p, &d);
        EXPECT_EQ(p, buf + n);
        EXPECT_EQ(d.n_state, c.n_state);
        EXPECT_EQ(d.n_exc_stack, c.n_exc_stack);
        EXPECT_EQ(d.scope_flags, c.scope_flags);
        EXPECT_EQ(d.n_pos_args, c.n_pos_args);
        EXPECT_EQ(d.n_kwonly_args, c.n_kwonly_args);
        EXPECT_EQ(d.n_def_pos_args, c.n_def_pos_args);
    }
}

TEST(BcPrelude, SignatureBytesAreExact) {
    // n_state 3, one positional arg: (2 << 3) | 1, nothing else.
    uint8_t buf[8];
    // n_state is stored minus one, so 3 appears as 2 in the byte.
    ko_bc_prelude_sig_t s = {3, 0, 0, 1, 0, 0};
    ASSERT_EQ(ko_bc_encode_prelude_sig(buf, s), 1u);
    EXPECT_EQ(buf[0], 0x11);
    // Generator flag only: a continuation byte carries F in bit 6.
    s = {1, 0, KO_SCOPE_FLAG_GENERATOR, 0, 0, 0};
    ASSERT_EQ(ko_bc_encode_prelude_sig(buf, s), 2u);
    EXPECT_EQ(buf[0], 0x80);
    EXPECT_EQ(buf[1], 0x40);
}

TEST(BcPrelude, SizesRoundTripAndBytes) {
    // Each byte holds six bits of i above one bit of c, low bits first, and bit 7 says that more
    // follow. 5 and 1 give (5 << 1) | 1 = 0x0B. 64 needs a seventh bit, which moves to the second
    // byte as 0x02; c = 2 spills over in the same way as 0x01.
    struct {
        size_t i, c;
        std::vector<uint8_t> bytes;
    } cases[] = {{5, 0, {0x0A}}, {5, 1, {0x0B}}, {64, 0, {0x80, 0x02}}, {0, 2, {0x80, 0x01}}};
    for (auto &t : cases) {
        uint8_t buf[8];
        size_t n = ko_bc_encode_prelude_size(buf, t.i, t.c);
        EXPECT_EQ(std::vector<uint8_t>(buf, buf + n), t.bytes);
        const uint8_t *p = buf;
        size_t i, c;
        ko_bc_decode_prelude_size(&p, &i, &c);
        EXPECT_EQ(i, t.i);
        EXPECT_EQ(c, t.c);
    }
}

// One entry covers a limited step. The encoder lowers b and l by what it wrote, so the loop runs
// until both are zero and depends on every call making progress.
std::vector<uint8_t> line_advance(size_t b, size_t l) {
    std::vector<uint8_t> out;
    while (b || l) {
        uint8_t buf[2];
        size_t n = ko_bc_encode_line_entry(buf, &b, &l);
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

TEST(BcLines, EntriesAreExactAndDecodeBack) {
    // A short entry is (lines << 5) | bytes, for at most 3 lines and 31 bytes. A long entry sets
    // bit 7, keeps the top three line bits in bits 4 to 6 and the bytes in the low four, and puts
    // the low eight line bits in a second byte: 0xF2, 0xFF is 2047 lines and 2 bytes.
    struct {
        size_t b, l;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {0, 8, {0x80, 0x08}},              // 8 lines at the same offset: one two-byte entry
        {3, 1, {0x23}},                    // short form
        {0, 6, {0x60, 0x60}},              // up to 6 lines stay short
        {40, 0, {0x1F, 0x09}},             // long byte runs: l = 0 while bytes > 31
        {40, 2, {0x1F, 0x49}},
        {2, 3000, {0xF2, 0xFF, 0xB0, 0xB9}},  // 2047 lines, then 953
    };
    for (auto &c : cases) {
        auto bytes = line_advance(c.b, c.l);
        EXPECT_EQ(bytes, c.bytes) << c.b << "/" << c.l;
        // Decoding the table finds the line for offsets before and after the advance.
        size_t line = ko_bytecode_get_source_line(bytes.data(), bytes.data() + bytes.size(), c.b);
        EXPECT_EQ(line, 1 + c.l);
        if (c.b > 0) {
            size_t before = ko_bytecode_get_source_line(bytes.data(), bytes.data() + bytes.size(), c.b - 1);
            EXPECT_EQ(before, c.l > 0 && c.b > 0 ? 1u : 1 + c.l);
        }
    }
}

}  // namespace

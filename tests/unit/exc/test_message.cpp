// Compressed message texts: every collected text expands back to itself, lengths are reported
// with room for the NUL, and ko_cprintf formats through a compressed format.
#include <gtest/gtest.h>

#include <string>

#include "py/message.h"
#include "tests/unit/exc/exc_doubles.h"

namespace {

// Checks the compressed texts in bulk by walking the generated table, then by single lookups
// through KO_ERROR_TEXT, and last through the formatter. The walk relies on each entry's offset
// pointing at its record in ko_compressed_data.
TEST(Message, EveryCollectedTextRoundTrips) {
    // Guards against an empty table, with which the loop would pass without checking anything.
    ASSERT_GT(KO_COMPRESSED_TEXT_COUNT, 10);
    for (size_t i = 0; i < KO_COMPRESSED_TEXT_COUNT; ++i) {
        const ko_compressed_text_entry_t &e = ko_compressed_texts[i];
        ko_rom_error_text_t msg = &ko_compressed_data[e.offset];
        ASSERT_EQ(decompress_length(msg), e.text.size() + 1);
        char buf[KO_DECOMPRESS_MAX + 8];
        // The filler makes a stray write visible: after the text and its NUL, the next byte must
        // still be 'Z'.
        std::memset(buf, 'Z', sizeof buf);
        decompress(msg, buf);
        EXPECT_EQ(std::string(buf), std::string(e.text));
        EXPECT_EQ(buf[e.text.size() + 1], 'Z') << "wrote past the expanded length";
    }
}

TEST(Message, TextsAreSortedAndUnique) {
    for (size_t i = 1; i < KO_COMPRESSED_TEXT_COUNT; ++i) {
        // The strict comparison of neighbours proves both the order and the absence of duplicates.
        EXPECT_LT(ko_compressed_texts[i - 1].text, ko_compressed_texts[i].text);
    }
}

TEST(Message, LookupFindsTheRecordOfItsText) {
    struct {
        ko_rom_error_text_t msg;
        const char *text;
    } cases[] = {
        {KO_ERROR_TEXT("division by zero"), "division by zero"},
        {KO_ERROR_TEXT("Traceback (most recent call last):\n"), "Traceback (most recent call last):\n"},
        {KO_ERROR_TEXT("%q must be of type %q or %q, not %q"), "%q must be of type %q or %q, not %q"},
        {KO_ERROR_TEXT("Read-only filesystem"), "Read-only filesystem"},
        {KO_ERROR_TEXT(""), ""},
        {KO_ERROR_TEXT("caf\xc3\xa9 ok"), "caf\xc3\xa9 ok"},
    };
    for (const auto &c : cases) {
        char buf[KO_DECOMPRESS_MAX];
        EXPECT_STREQ(decompress(c.msg, buf), c.text);
    }
}

TEST(Message, CprintfFormatsWithCompressedFormat) {
    string_print_t p;
    int n = ko_cprintf(&p.print, KO_ERROR_TEXT("can't convert %s to int"), "NoneType");
    EXPECT_EQ(p.out, "can't convert NoneType to int");
    // The return value counts the expanded output, not the format.
    EXPECT_EQ(n, (int)p.out.size());
}

}  // namespace

// Message texts: expanding compressed records (canonical Huffman code, word dictionary, interned
// string escape) and formatting with a compressed format text.
#include "py/message.h"

#include "py/print.h"
#include "py/qstr.h"

#include "genhdr/compressed_tables.generated.h"

namespace {

// Symbol 1 is not printed as a character: in the bit stream it announces an interned string, whose
// number follows in the next 11 bits.
constexpr uint8_t KO_COMPRESS_QSTR_ESCAPE = 1;
constexpr unsigned KO_COMPRESS_WORD_BASE = 128;
constexpr unsigned KO_COMPRESS_QSTR_BITS = 11;
// Word symbols run upwards from 128, and the highest one must still fit in a byte.
static_assert(KO_COMPRESS_WORD_BASE + KO_COMPRESS_WORD_COUNT <= 256);
static_assert(sizeof(ko_compress_lengths) == KO_COMPRESS_MAX_CODE_LEN);

struct bit_reader_t {
    const uint8_t *byte;
    uint8_t mask;

    unsigned next() {
        unsigned bit = (*byte & mask) ? 1 : 0;
        mask >>= 1;
        if (mask == 0) {
            mask = 0x80;
            ++byte;
        }
        return bit;
    }
};

// Output into a buffer of fixed capacity; anything past it is dropped, so a damaged record can
// never write outside the caller's buffer.
struct text_out_t {
    char *buf;
    size_t len;
    size_t cap;  // bytes of text, without the NUL

    // len keeps counting past cap even though the byte is dropped, so the loop in decompress ends
    // however long the last symbol's text is.
    void put_byte(uint8_t b) {
        if (len < cap) {
            buf[len] = (char)b;
        }
        ++len;
    }
    // Two bytes are enough for code points below 0x800. For example 0xE9 becomes 0xC3 0xA9.
    void put_utf8(unsigned cp) {
        if (cp < 0x80) {
            put_byte((uint8_t)cp);
        } else {
            put_byte((uint8_t)(0xC0 | (cp >> 6)));
            put_byte((uint8_t)(0x80 | (cp & 0x3F)));
        }
    }
};

// Canonical decoding: max_code is one past the last code of the current length, searched the
// number of values up to that length. With lengths {1, 1, 2}, bits 10 fail at length one (1 < 1),
// then give max_code 3, searched 2 and index 2 + 2 - 3 = 1.
unsigned read_symbol(bit_reader_t &in) {
    uint32_t bits = 0;
    size_t count = 0;
    uint32_t max_code = ko_compress_lengths[0];
    uint32_t searched = ko_compress_lengths[0];
    for (;;) {
        bits = (bits << 1) | in.next();
        if (bits < max_code || count + 1 >= KO_COMPRESS_MAX_CODE_LEN) {
            break;
        }
        ++count;
        searched += ko_compress_lengths[count];
        max_code = (max_code << 1) + ko_compress_lengths[count];
    }
    uint32_t index = searched + bits - max_code;
    return index < sizeof(ko_compress_values) ? ko_compress_values[index] : '?';
}

// Words are stored by length, starting at two symbols. With counts {3, 2}, word 4 skips three
// two-symbol words (pos 6), becomes word 1 of length three and starts at 6 + 1 * 3 = 9. A word may
// contain other words; the depth limit bounds that recursion.
void put_symbol(text_out_t &out, unsigned sym, int depth) {
    unsigned n = sym - KO_COMPRESS_WORD_BASE;
    if (sym >= KO_COMPRESS_WORD_BASE && n < KO_COMPRESS_WORD_COUNT && depth < 4) {
        size_t len = 2;
        size_t pos = 0;
        for (uint8_t entry : ko_compress_wlencount) {
            if (n < entry) {
                for (size_t i = 0; i < len; ++i) {
                    put_symbol(out, ko_compress_words[pos + n * len + i], depth + 1);
                }
                return;
            }
            n -= entry;
            pos += (size_t)entry * len;
            ++len;
        }
        return;
    }
    out.put_utf8(sym);
}

}  // namespace

size_t decompress_length(ko_rom_error_text_t message) {
    return (size_t)(uint8_t)message[0] + 1;
}

char *decompress(ko_rom_error_text_t message, char *buffer) {
    const uint8_t *rec = (const uint8_t *)message;
    text_out_t out = {buffer, 0, rec[0]};
    bit_reader_t in = {rec + 1, 0x80};
    while (out.len < out.cap) {
        unsigned sym = read_symbol(in);
        if (sym == KO_COMPRESS_QSTR_ESCAPE) {
            qstr q = 0;
            for (unsigned i = 0; i < KO_COMPRESS_QSTR_BITS; ++i) {
                q = (q << 1) | in.next();
            }
            for (const char *s = qstr_str(q); *s != '\0'; ++s) {
                out.put_byte((uint8_t)*s);
            }
        } else {
            put_symbol(out, sym, 0);
        }
    }
    // The terminator goes at cap, not len, because len may have run past the buffer's text area.
    buffer[out.cap] = '\0';
    return buffer;
}

int ko_vcprintf(const ko_print_t *print, ko_rom_error_text_t fmt, va_list args) {
    char buf[KO_DECOMPRESS_MAX];
    decompress(fmt, buf);
    return ko_vprintf(print, buf, args);
}

int ko_cprintf(const ko_print_t *print, ko_rom_error_text_t fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = ko_vcprintf(print, fmt, args);
    va_end(args);
    return n;
}

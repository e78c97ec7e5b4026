// UTF-8 helpers and the ASCII character-class table.
// Decoding stops at the first byte that does not continue a sequence, so no walk leaves the data.
#include "py/unicode.h"

namespace {
// Each class has its own bit, so a character can belong to several and has() can ask for more than
// one at once.
constexpr uint8_t FL_PRINT = 0x01;
constexpr uint8_t FL_SPACE = 0x02;
constexpr uint8_t FL_DIGIT = 0x04;
constexpr uint8_t FL_ALPHA = 0x08;
constexpr uint8_t FL_UPPER = 0x10;
constexpr uint8_t FL_LOWER = 0x20;
constexpr uint8_t FL_XDIGIT = 0x40;

// For 'F' the result is print, alpha, upper and xdigit: 0x01 | 0x08 | 0x10 | 0x40 = 0x59. Tab to
// carriage return count as printable as well as space.
constexpr uint8_t class_of(unsigned c) {
    uint8_t f = 0;
    if ((c >= '\t' && c <= '\r') || (c >= ' ' && c <= '~')) {
        f |= FL_PRINT;
    }
    if ((c >= '\t' && c <= '\r') || c == ' ') {
        f |= FL_SPACE;
    }
    if (c >= '0' && c <= '9') {
        f |= FL_DIGIT | FL_XDIGIT;
    }
    if (c >= 'A' && c <= 'Z') {
        f |= FL_ALPHA | FL_UPPER;
    }
    if (c >= 'a' && c <= 'z') {
        f |= FL_ALPHA | FL_LOWER;
    }
    if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) {
        f |= FL_XDIGIT;
    }
    return f;
}

// Filled in during compilation, so lookups need no start-up step.
struct attr_table {
    uint8_t v[128];
    constexpr attr_table() : v() {
        for (unsigned c = 0; c < 128; ++c) {
            v[c] = class_of(c);
        }
    }
};
constexpr attr_table attr;
static_assert(attr.v[(unsigned)' '] == (FL_PRINT | FL_SPACE));
static_assert(attr.v[(unsigned)'a'] == (FL_PRINT | FL_ALPHA | FL_LOWER | FL_XDIGIT));

// True if at least one of the bits in f is set. The range test must come first, as it guards the
// table index.
inline bool has(unichar c, uint8_t f) { return c < 128 && (attr.v[c] & f) != 0; }
}  // namespace

// The loop strips the length marks from the lead byte, then each continuation byte adds 6 bits: E2
// 82 AC goes 0x02, 0x82, 0x20AC. The byte after the character is read to find its end, so it must
// be readable.
unichar utf8_get_char(const uint8_t *s) {
    unichar ord = *s++;
    if (!UTF8_IS_NONASCII((uint8_t)ord)) {
        return ord;
    }
    ord &= 0x7F;
    for (unichar mask = 0x40; ord & mask; mask >>= 1) {
        ord &= ~mask;
    }
    while (UTF8_IS_CONT(*s)) {
        ord = (ord << 6) | (*s++ & 0x3F);
    }
    return ord;
}

// Needs a readable byte after the character too, such as a terminating null.
const uint8_t *utf8_next_char(const uint8_t *s) {
    ++s;
    while (UTF8_IS_CONT(*s)) {
        ++s;
    }
    return s;
}

// Walks back from ptr and counts the bytes that start a character. A ptr inside a character
// therefore counts that character as well; ptr equal to s gives 0.
size_t utf8_ptr_to_index(const uint8_t *s, const uint8_t *ptr) {
    size_t i = 0;
    while (ptr > s) {
        if (!UTF8_IS_CONT(*--ptr)) {
            i++;
        }
    }
    return i;
}

// len is in bytes; continuation bytes are left out of the count.
size_t utf8_charlen(const uint8_t *str, size_t len) {
    size_t n = 0;
    for (const uint8_t *top = str + len; str < top; ++str) {
        if (!UTF8_IS_CONT(*str)) {
            n++;
        }
    }
    return n;
}

// Counts the leading one bits: 0xE2 shifts to 0xC4, 0x88 and 0x10, giving 3. Bytes below 0xC0
// count as 1. s must lie before end, because *s is read first.
size_t utf8_char_bytes(const uint8_t *s, const uint8_t *end) {
    size_t n = 1;
    if (*s >= 0xC0) {
        for (uint8_t b = (uint8_t)(*s << 1); b & 0x80; b = (uint8_t)(b << 1)) {
            n++;
        }
    }
    size_t room = (size_t)(end - s);
    return n < room ? n : room;
}

bool utf8_check(const uint8_t *p, size_t len) {
    // need holds the continuation bytes still due; a lead of 0xE2 sets it to 2.
    size_t need = 0;
    for (const uint8_t *end = p + len; p < end; ++p) {
        uint8_t c = *p;
        if (need) {
            if (!UTF8_IS_CONT(c)) {
                return false;
            }
            need--;
        } else if (c >= 0x80) {
            if (c < 0xC0 || c >= 0xF8) {
                return false;  // a stray continuation byte, or no valid lead byte
            }
            need = c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        }
    }
    // A sequence cut off by the end of the data leaves need above 0 and fails; empty data passes.
    return need == 0;
}

bool unichar_isspace(unichar c) { return has(c, FL_SPACE); }
bool unichar_isalpha(unichar c) { return has(c, FL_ALPHA); }
bool unichar_isprint(unichar c) { return has(c, FL_PRINT); }
bool unichar_isdigit(unichar c) { return has(c, FL_DIGIT); }
bool unichar_isxdigit(unichar c) { return has(c, FL_XDIGIT); }
bool unichar_isident(unichar c) { return has(c, FL_ALPHA | FL_DIGIT) || c == '_'; }
bool unichar_isupper(unichar c) { return has(c, FL_UPPER); }
bool unichar_islower(unichar c) { return has(c, FL_LOWER); }
// Upper and lower case ASCII letters lie 0x20 apart; other code points come back unchanged.
unichar unichar_tolower(unichar c) { return unichar_isupper(c) ? c + 0x20 : c; }
unichar unichar_toupper(unichar c) { return unichar_islower(c) ? c - 0x20 : c; }

// c must be a hex digit. For 'b', 98 - 48 = 50; clearing the case bit gives 18, and taking off the
// gap of 7 between '9' and 'A' gives 11.
int unichar_xdigit_value(unichar c) {
    int n = (int)c - '0';
    if (n > 9) {
        n &= ~('a' - 'A');
        n -= ('A' - ('9' + 1));
    }
    return n;
}

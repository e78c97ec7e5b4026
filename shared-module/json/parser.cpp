// JSON reader: values, strings with every escape (surrogate pairs joined, lone surrogates kept),
// numbers by the JSON grammar, the error messages and positions Python's decoder gives.
#include "shared-module/json/parser.h"

#include <cstring>

// Walks the text once from left to right and hands what it finds to the handler's callbacks as it
// goes, building no tree. json_parse sets up one parser_t that the routines share, and each reader
// that succeeds leaves pos just past what it consumed. read_value picks a reader by the first
// character, and read_container calls back into it for each member, with depth bounding the
// recursion. Strings and keys pass through one scratch buffer, so its contents last only until the
// next string. A failure fills err and travels up as false, by which time callbacks may already
// have run.
const char JSON_TOO_DEEP[] = "maximum recursion depth exceeded";
const char JSON_NO_MEMORY[] = "out of memory";

namespace {

// pos never passes len, so len - pos can be computed unsigned without wrapping. The text needs no
// terminating zero because a bounds check comes before each read.
struct parser_t {
    const char *s;
    size_t len;
    size_t pos;
    const json_handler_t *h;
    json_buf_t *buf;
    json_error_t *err;
};

// The result is always false, so a caller can record the error and leave in one statement. Only
// the pointer is stored, so msg must outlive the parse, as string literals do.
bool fail(parser_t *p, const char *msg, size_t pos) {
    p->err->msg = msg;
    p->err->pos = pos;
    return false;
}

void skip_ws(parser_t *p) {
    while (p->pos < p->len) {
        char c = p->s[p->pos];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            break;
        }
        p->pos++;
    }
}

// Returning early for n == 0 keeps memcpy away from a buffer that may not have been allocated yet,
// as with an empty string.
bool buf_add(parser_t *p, const char *data, size_t n) {
    json_buf_t *b = p->buf;
    if (n == 0) {
        return true;
    }
    if (b->cap - b->len < n) {
        size_t need;
        if (__builtin_add_overflow(b->len, n, &need)) {
            return fail(p, JSON_NO_MEMORY, p->pos);
        }
        // Capacity doubles from at least 32 until it holds need: with cap 32, len 30 and n 10,
        // need is 40 and grown becomes 64. If doubling would overflow, the exact need is requested
        // instead, which also ends the loop.
        size_t grown = b->cap < 32 ? 32 : b->cap;
        while (grown < need) {
            if (__builtin_mul_overflow(grown, (size_t)2, &grown)) {
                grown = need;
            }
        }
        if (!b->grow(b, grown)) {
            return fail(p, JSON_NO_MEMORY, p->pos);
        }
    }
    // b->buf is read only after grow has run, since growing may move the storage.
    std::memcpy(b->buf + b->len, data, n);
    b->len += n;
    return true;
}

// Encodes c as UTF-8, so U+20AC becomes E2 82 AC. Surrogates are not rejected: a lone D83D goes
// through the three-byte branch and comes out as ED A0 BD.
bool add_code_point(parser_t *p, uint32_t c) {
    char u[4];
    size_t n;
    if (c < 0x80) {
        u[0] = (char)c;
        n = 1;
    } else if (c < 0x800) {
        u[0] = (char)(0xC0 | (c >> 6));
        u[1] = (char)(0x80 | (c & 0x3F));
        n = 2;
    } else if (c < 0x10000) {
        u[0] = (char)(0xE0 | (c >> 12));
        u[1] = (char)(0x80 | ((c >> 6) & 0x3F));
        u[2] = (char)(0x80 | (c & 0x3F));
        n = 3;
    } else {
        u[0] = (char)(0xF0 | (c >> 18));
        u[1] = (char)(0x80 | ((c >> 12) & 0x3F));
        u[2] = (char)(0x80 | ((c >> 6) & 0x3F));
        u[3] = (char)(0x80 | (c & 0x3F));
        n = 4;
    }
    return buf_add(p, u, n);
}

// Four hex digits at pos, or -1.
int32_t hex4(const parser_t *p, size_t pos) {
    if (p->len - pos < 4 || pos > p->len) {
        return -1;
    }
    int32_t v = 0;
    for (size_t i = 0; i < 4; i++) {
        char c = p->s[pos + i];
        int d;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            d = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            d = c - 'A' + 10;
        } else {
            return -1;
        }
        // Each digit shifts the earlier ones up by four bits: "00e9" gives 14 * 16 + 9 = 233. Four
        // digits reach at most 65535, so -1 cannot be mistaken for a value.
        v = v * 16 + d;
    }
    return v;
}

// At the opening quote; decodes into the scratch buffer and leaves pos after the closing quote.
bool read_string(parser_t *p) {
    size_t start = p->pos;
    p->pos++;
    p->buf->len = 0;
    for (;;) {
        // Plain characters are copied as one run instead of byte by byte. The run stops at a
        // quote, a backslash, a control character or the end of the text, and the code below
        // decides which it was.
        size_t run = p->pos;
        while (p->pos < p->len) {
            // Without the unsigned cast, UTF-8 bytes from 0x80 up would be negative where char is
            // signed and would pass for control characters.
            unsigned char c = (unsigned char)p->s[p->pos];
            if (c == '"' || c == '\\' || c < 0x20) {
                break;
            }
            p->pos++;
        }
        if (!buf_add(p, p->s + run, p->pos - run)) {
            return false;
        }
        if (p->pos >= p->len) {
            // The position is that of the opening quote, not of the end of the text where the
            // missing quote was noticed.
            return fail(p, "Unterminated string starting at", start);
        }
        unsigned char c = (unsigned char)p->s[p->pos];
        if (c == '"') {
            p->pos++;
            return true;
        }
        if (c < 0x20) {
            return fail(p, "Invalid control character at", p->pos);
        }
        // A backslash.
        if (p->pos + 1 >= p->len) {
            return fail(p, "Unterminated string starting at", start);
        }
        char e = p->s[p->pos + 1];
        const char *simple = nullptr;
        switch (e) {
            case '"': simple = "\""; break;
            case '\\': simple = "\\"; break;
            case '/': simple = "/"; break;
            case 'b': simple = "\b"; break;
            case 'f': simple = "\f"; break;
            case 'n': simple = "\n"; break;
            case 'r': simple = "\r"; break;
            case 't': simple = "\t"; break;
            case 'u': break;
            default:
                return fail(p, "Invalid \\escape", p->pos);
        }
        if (simple != nullptr) {
            if (!buf_add(p, simple, 1)) {
                return false;
            }
            p->pos += 2;
            continue;
        }
        int32_t u = hex4(p, p->pos + 2);
        if (u < 0) {
            return fail(p, "Invalid \\uXXXX escape", p->pos + 1);
        }
        p->pos += 6;
        uint32_t cp = (uint32_t)u;
        // A high surrogate followed by an escaped low one is one character.
        if (cp >= 0xD800 && cp < 0xDC00 && p->len - p->pos >= 6 && p->s[p->pos] == '\\' &&
            p->s[p->pos + 1] == 'u') {
            int32_t lo = hex4(p, p->pos + 2);
            if (lo < 0) {
                return fail(p, "Invalid \\uXXXX escape", p->pos + 1);
            }
            // If the second escape is not a low surrogate, pos stays in front of it; the high one
            // is stored alone and the next round decodes the second by itself.
            if (lo >= 0xDC00 && lo < 0xE000) {
                // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600.
                cp = 0x10000 + ((cp - 0xD800) << 10) + ((uint32_t)lo - 0xDC00);
                p->pos += 6;
            }
        }
        if (!add_code_point(p, cp)) {
            return false;
        }
    }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool starts_with(const parser_t *p, const char *word) {
    size_t n = std::strlen(word);
    return p->len - p->pos >= n && std::memcmp(p->s + p->pos, word, n) == 0;
}

// Takes the longest prefix that is a valid number and leaves the rest for the caller to reject.
// "12.5e3" is consumed whole, while "1." and "1e" yield the integer 1 with pos on the character
// after it.
bool read_number(parser_t *p) {
    size_t start = p->pos;
    size_t i = p->pos;
    if (i < p->len && p->s[i] == '-') {
        i++;
    }
    if (i >= p->len || !is_digit(p->s[i])) {
        return fail(p, "Expecting value", start);
    }
    // A leading zero stands alone, so "01" reads as 0 and the 1 then fails as extra data or a
    // missing delimiter.
    if (p->s[i] == '0') {
        i++;
    } else {
        while (i < p->len && is_digit(p->s[i])) {
            i++;
        }
    }
    bool is_float = false;
    if (i + 1 < p->len && p->s[i] == '.' && is_digit(p->s[i + 1])) {
        i += 2;
        while (i < p->len && is_digit(p->s[i])) {
            i++;
        }
        is_float = true;
    }
    if (i < p->len && (p->s[i] == 'e' || p->s[i] == 'E')) {
        // j looks ahead while i stays before the 'e', so an exponent without digits is not
        // consumed.
        size_t j = i + 1;
        if (j < p->len && (p->s[j] == '+' || p->s[j] == '-')) {
            j++;
        }
        if (j < p->len && is_digit(p->s[j])) {
            while (j < p->len && is_digit(p->s[j])) {
                j++;
            }
            i = j;
            is_float = true;
        }
    }
    p->pos = i;
    // The callback gets a slice of the input itself, without a terminator, so it must go by the
    // length.
    p->h->number(p->h->ctx, p->s + start, i - start, is_float);
    return true;
}

bool read_value(parser_t *p, unsigned depth);

bool read_container(parser_t *p, unsigned depth, bool is_object) {
    // The outermost container has depth 0, so 200 nested levels pass and the 201st is refused at
    // its opening bracket, before begin is reported for it.
    if (depth >= JSON_MAX_DEPTH) {
        return fail(p, JSON_TOO_DEEP, p->pos);
    }
    char close = is_object ? '}' : ']';
    p->pos++;
    p->h->begin(p->h->ctx, is_object);
    skip_ws(p);
    // Empty containers are handled only here. After a comma the loop demands another member, so
    // "[1,]" fails with "Expecting value" at the bracket.
    if (p->pos < p->len && p->s[p->pos] == close) {
        p->pos++;
        p->h->end(p->h->ctx, is_object);
        return true;
    }
    for (;;) {
        if (is_object) {
            if (p->pos >= p->len || p->s[p->pos] != '"') {
                return fail(p, "Expecting property name enclosed in double quotes", p->pos);
            }
            if (!read_string(p)) {
                return false;
            }
            // The key must be used or copied before the callback returns, because a string in the
            // member's value overwrites the same buffer.
            p->h->key(p->h->ctx, p->buf->buf, p->buf->len);
            skip_ws(p);
            if (p->pos >= p->len || p->s[p->pos] != ':') {
                return fail(p, "Expecting ':' delimiter", p->pos);
            }
            p->pos++;
            skip_ws(p);
        }
        if (!read_value(p, depth + 1)) {
            return false;
        }
        skip_ws(p);
        if (p->pos < p->len && p->s[p->pos] == close) {
            p->pos++;
            p->h->end(p->h->ctx, is_object);
            return true;
        }
        if (p->pos >= p->len || p->s[p->pos] != ',') {
            return fail(p, "Expecting ',' delimiter", p->pos);
        }
        p->pos++;
        skip_ws(p);
    }
}

bool read_value(parser_t *p, unsigned depth) {
    if (p->pos >= p->len) {
        return fail(p, "Expecting value", p->pos);
    }
    switch (p->s[p->pos]) {
        case '{':
            return read_container(p, depth, true);
        case '[':
            return read_container(p, depth, false);
        case '"':
            if (!read_string(p)) {
                return false;
            }
            p->h->string(p->h->ctx, p->buf->buf, p->buf->len);
            return true;
        default:
            break;
    }
    // These are tried before numbers because "-Infinity" starts like one. Only the prefix is
    // compared: "nullx" reports null first, and the x is then rejected by whoever called
    // read_value.
    static const struct {
        const char *word;
        json_literal_t which;
    } LITERALS[] = {{"null", JSON_NULL},    {"true", JSON_TRUE},         {"false", JSON_FALSE},
                    {"NaN", JSON_NAN},      {"Infinity", JSON_INFINITY}, {"-Infinity", JSON_NEG_INFINITY}};
    for (const auto &lit : LITERALS) {
        if (starts_with(p, lit.word)) {
            p->pos += std::strlen(lit.word);
            p->h->literal(p->h->ctx, lit.which);
            return true;
        }
    }
    // Anything unrecognised ends up here too, and read_number answers it with "Expecting value".
    return read_number(p);
}

}  // namespace

bool json_parse(const char *text, size_t len, const json_handler_t *h, json_buf_t *scratch,
                json_error_t *err) {
    parser_t p = {text, len, 0, h, scratch, err};
    err->msg = nullptr;
    err->pos = 0;
    skip_ws(&p);
    if (!read_value(&p, 0)) {
        return false;
    }
    skip_ws(&p);
    // Anything but whitespace after the value is an error: "1 2" fails at offset 2, after the
    // number callback has already run for 1.
    if (p.pos != p.len) {
        return fail(&p, "Extra data", p.pos);
    }
    return true;
}

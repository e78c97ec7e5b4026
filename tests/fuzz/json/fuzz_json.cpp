// libFuzzer target for the JSON reader: any input must end in success or an error with a
// position inside the text, never a read past it (the sanitizers watch); the events must nest
// properly (a key only directly inside an object, begin and end paired, one top value), and
// every number reported must match the JSON number grammar.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "shared-module/json/parser.h"

namespace {

struct checker_t {
    bool stack[JSON_MAX_DEPTH + 2];  // true: object
    unsigned depth = 0;
    bool key_pending = false;
    unsigned top_values = 0;
};

void value_seen(checker_t *c) {
    if (c->depth == 0) {
        c->top_values++;
        return;
    }
    if (c->stack[c->depth - 1]) {
        if (!c->key_pending) {
            std::abort();
        }
        c->key_pending = false;
    }
}

bool is_json_number(const char *s, size_t n, bool is_float) {
    size_t i = 0;
    if (i < n && s[i] == '-') i++;
    if (i >= n) return false;
    if (s[i] == '0') {
        i++;
    } else if (s[i] >= '1' && s[i] <= '9') {
        while (i < n && s[i] >= '0' && s[i] <= '9') i++;
    } else {
        return false;
    }
    bool frac_or_exp = false;
    if (i < n && s[i] == '.') {
        i++;
        size_t d = i;
        while (i < n && s[i] >= '0' && s[i] <= '9') i++;
        if (i == d) return false;
        frac_or_exp = true;
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        i++;
        if (i < n && (s[i] == '+' || s[i] == '-')) i++;
        size_t d = i;
        while (i < n && s[i] >= '0' && s[i] <= '9') i++;
        if (i == d) return false;
        frac_or_exp = true;
    }
    return i == n && frac_or_exp == is_float;
}

void on_begin(void *ctx, bool is_object) {
    checker_t *c = static_cast<checker_t *>(ctx);
    value_seen(c);
    if (c->depth > JSON_MAX_DEPTH) std::abort();
    c->stack[c->depth++] = is_object;
}
void on_end(void *ctx, bool is_object) {
    checker_t *c = static_cast<checker_t *>(ctx);
    if (c->depth == 0 || c->stack[c->depth - 1] != is_object || c->key_pending) std::abort();
    c->depth--;
}
void on_key(void *ctx, const char *, size_t) {
    checker_t *c = static_cast<checker_t *>(ctx);
    if (c->depth == 0 || !c->stack[c->depth - 1] || c->key_pending) std::abort();
    c->key_pending = true;
}
void on_string(void *ctx, const char *, size_t) { value_seen(static_cast<checker_t *>(ctx)); }
void on_number(void *ctx, const char *s, size_t n, bool is_float) {
    if (!is_json_number(s, n, is_float)) std::abort();
    value_seen(static_cast<checker_t *>(ctx));
}
void on_literal(void *ctx, json_literal_t) { value_seen(static_cast<checker_t *>(ctx)); }

bool grow(json_buf_t *b, size_t min_cap) {
    void *p = std::realloc(b->buf, min_cap);
    if (p == nullptr) return false;
    b->buf = static_cast<char *>(p);
    b->cap = min_cap;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // An exact-size copy, so a read past the end is caught.
    char *text = static_cast<char *>(std::malloc(size == 0 ? 1 : size));
    std::memcpy(text, data, size);
    checker_t c;
    json_handler_t h = {&c, on_begin, on_end, on_key, on_string, on_number, on_literal};
    json_buf_t scratch = {nullptr, 0, 0, nullptr, grow};
    json_error_t err;
    bool ok = json_parse(text, size, &h, &scratch, &err);
    if (ok) {
        if (c.depth != 0 || c.top_values != 1 || err.msg != nullptr) std::abort();
    } else if (err.msg == nullptr || err.pos > size) {
        std::abort();
    }
    std::free(scratch.buf);
    std::free(text);
    return 0;
}

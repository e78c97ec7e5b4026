// The JSON parser behind json.loads: a recursive-descent reader of RFC 8259 text (plus NaN and
// Infinity, as Python writes them) that reports what it reads through callbacks. It depends on
// nothing of the interpreter, so it can be fuzzed alone.
#pragma once

#include <cstddef>
#include <cstdint>

// Strings are decoded into this buffer; grow must make cap at least min_cap or return false.
struct json_buf_t {
    char *buf;
    size_t len;
    size_t cap;
    void *ctx;
    bool (*grow)(json_buf_t *b, size_t min_cap);
};

enum json_literal_t : uint8_t {
    JSON_NULL,
    JSON_TRUE,
    JSON_FALSE,
    JSON_NAN,
    JSON_INFINITY,
    JSON_NEG_INFINITY,
};

// Callbacks may raise; the parser holds nothing that needs releasing.
struct json_handler_t {
    void *ctx;
    void (*begin)(void *ctx, bool is_object);
    void (*end)(void *ctx, bool is_object);
    // A member name (UTF-8, decoded), before its value.
    void (*key)(void *ctx, const char *s, size_t len);
    void (*string)(void *ctx, const char *s, size_t len);
    // The number's text as it stands in the input; is_float when it has a fraction or exponent.
    void (*number)(void *ctx, const char *s, size_t len, bool is_float);
    void (*literal)(void *ctx, json_literal_t which);
};

struct json_error_t {
    const char *msg;  // null on success
    size_t pos;       // byte offset the message refers to
};

// Deeper nesting is refused (msg JSON_TOO_DEEP) rather than recursing without bound.
constexpr unsigned JSON_MAX_DEPTH = 200;
extern const char JSON_TOO_DEEP[];
extern const char JSON_NO_MEMORY[];

// Parses one value filling the whole text (whitespace around it allowed).
bool json_parse(const char *text, size_t len, const json_handler_t *h, json_buf_t *scratch,
                json_error_t *err);

// The json module: loads/load build Python objects from the reader's callbacks; dumps/dump write
// the text Python's encoder writes, with separators, indent, sort_keys, ensure_ascii, allow_nan,
// skipkeys and a default hook. Errors are JSONDecodeError, a ValueError, with the position.
#include <cmath>
#include <cstring>

#include "py/argcheck.h"
#include "py/malloc.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfloat.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/unicode.h"
#include "py/vstr.h"
#include "shared-module/json/parser.h"

KO_DEFINE_CONST_OBJ_TYPE(ko_type_json_JSONDecodeError, KO_QSTR_JSONDecodeError, KO_TYPE_FLAG_NONE,
                         make_new, ko_obj_exception_make_new,
                         print, ko_obj_exception_print,
                         attr, ko_obj_exception_attr,
                         parent, &ko_type_ValueError);

namespace {

// ---- Reading -----------------------------------------------------------------------------------

// The containers being filled, innermost last, and for objects the key waiting for its value.
struct builder_t {
    ko_obj_t stack;  // list of containers
    ko_obj_t keys;   // list, parallel to stack (None for arrays)
    ko_obj_t result;
    ko_obj_t object_hook;
    // The last few member names: records in an array repeat the same names, which are then
    // found here without hashing them and searching the interned strings again.
    qstr recent[8];
    unsigned next_recent;
};

void put_value(builder_t *b, ko_obj_t v) {
    size_t n;
    ko_obj_t *items;
    ko_obj_list_get(b->stack, &n, &items);
    if (n == 0) {
        b->result = v;
        return;
    }
    ko_obj_t top = items[n - 1];
    if (ko_obj_is_type(top, &ko_type_list)) {
        ko_obj_list_append(top, v);
    } else {
        ko_obj_t *keys;
        ko_obj_list_get(b->keys, &n, &keys);
        ko_obj_dict_store(top, keys[n - 1], v);
    }
}

void on_begin(void *ctx, bool is_object) {
    builder_t *b = (builder_t *)ctx;
    ko_obj_list_append(b->stack, is_object ? ko_obj_new_dict(0) : ko_obj_new_list(0, nullptr));
    ko_obj_list_append(b->keys, ko_const_none);
}

void on_end(void *ctx, bool is_object) {
    builder_t *b = (builder_t *)ctx;
    size_t n;
    ko_obj_t *items;
    ko_obj_list_get(b->stack, &n, &items);
    ko_obj_t c = ko_obj_list_pop_at(b->stack, n - 1);
    ko_obj_list_pop_at(b->keys, n - 1);
    if (is_object && b->object_hook != ko_const_none) {
        c = ko_call_function_1(b->object_hook, c);
    }
    put_value(b, c);
}

void on_key(void *ctx, const char *s, size_t len) {
    builder_t *b = (builder_t *)ctx;
    size_t n;
    ko_obj_t *keys;
    ko_obj_list_get(b->keys, &n, &keys);
    if (len <= 32) {
        for (qstr q : b->recent) {
            size_t qlen;
            if (q != KO_QSTRnull) {
                const char *d = qstr_data(q, &qlen);
                if (qlen == len && std::memcmp(d, s, len) == 0) {
                    keys[n - 1] = KO_OBJ_NEW_QSTR(q);
                    return;
                }
            }
        }
    }
    ko_obj_t k = ko_obj_new_str_via_qstr(s, len);
    keys[n - 1] = k;
    if (len <= 32 && KO_OBJ_IS_QSTR(k)) {
        b->recent[b->next_recent] = KO_OBJ_QSTR_VALUE(k);
        b->next_recent = (b->next_recent + 1) % KO_ARRAY_SIZE(b->recent);
    }
}

void on_string(void *ctx, const char *s, size_t len) {
    put_value((builder_t *)ctx, ko_obj_new_str(s, len));
}

// Numbers of everyday size are read here without the general number parser: an integer of up to
// 18 digits, and a decimal fraction without exponent with at most 15 digits in all and 8 after
// the point. Its value, digits / 10^k, is exact in the double quotient's operands and correctly
// rounded there; rounding that to a float cannot go astray, since a quotient over at most 10^8
// lies too far from every point halfway between two floats for the first rounding to reach it.
bool quick_number(const char *s, size_t len, bool is_float, ko_obj_t *out) {
    static const double POW10[9] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
    size_t i = 0;
    bool neg = s[0] == '-';
    if (neg) {
        i = 1;
    }
    unsigned long long m = 0;
    unsigned digits = 0;
    unsigned frac = 0;
    bool point = false;
    for (; i < len; i++) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            m = m * 10 + (unsigned)(c - '0');
            digits++;
            frac += point;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;  // an exponent
        }
        if (digits > 18) {
            return false;
        }
    }
    if (!is_float) {
        // A small int when the digits' value fits one, as the general parser gives (it makes
        // the value before its sign, so -2**30 is a long there too).
        *out = m <= (unsigned long long)INT32_MAX && KO_SMALL_INT_FITS((ko_int_t)m)
                   ? KO_OBJ_NEW_SMALL_INT(neg ? -(ko_int_t)m : (ko_int_t)m)
                   : ko_obj_new_int_from_ll(neg ? -(long long)m : (long long)m);
        return true;
    }
    if (digits > 15 || frac > 8) {
        return false;
    }
    double v = (double)m / POW10[frac];
    *out = ko_obj_new_float((ko_float_t)(neg ? -v : v));
    return true;
}

void on_number(void *ctx, const char *s, size_t len, bool is_float) {
    ko_obj_t v;
    if (!quick_number(s, len, is_float, &v)) {
        v = is_float ? ko_parse_num_decimal(s, len, false, false, nullptr)
                     : ko_parse_num_integer(s, len, 10, nullptr);
    }
    put_value((builder_t *)ctx, v);
}

void on_literal(void *ctx, json_literal_t which) {
    static const ko_obj_t VALUES[] = {ko_const_none, ko_const_true, ko_const_false};
    ko_obj_t v;
    if (which <= JSON_FALSE) {
        v = VALUES[which];
    } else if (which == JSON_NAN) {
        v = ko_obj_new_float(NAN);
    } else {
        v = ko_obj_new_float(which == JSON_INFINITY ? INFINITY : -INFINITY);
    }
    put_value((builder_t *)ctx, v);
}

bool grow_scratch(json_buf_t *b, size_t min_cap) {
    vstr_t *v = (vstr_t *)b->ctx;
    v->len = b->len;
    vstr_ensure_extra(v, min_cap - b->len);
    b->buf = v->buf;
    b->cap = v->alloc;
    return true;
}

[[noreturn]] void raise_decode_error(const char *text, size_t len, const json_error_t *err) {
    if (err->msg == JSON_TOO_DEEP) {
        ko_raise_RuntimeError(KO_ERROR_TEXT("maximum recursion depth exceeded"));
    }
    if (err->msg == JSON_NO_MEMORY) {
        ko_raise_msg(&ko_type_MemoryError, KO_ERROR_TEXT("memory allocation failed"));
    }
    // Positions count characters, lines from 1 and columns from 1, as Python's decoder does.
    size_t pos = err->pos < len ? err->pos : len;
    size_t chars = utf8_charlen((const uint8_t *)text, pos);
    size_t line = 1;
    size_t last_nl_chars = 0;
    bool have_nl = false;
    for (size_t i = 0; i < pos; i++) {
        if (text[i] == '\n') {
            line++;
            have_nl = true;
            last_nl_chars = utf8_charlen((const uint8_t *)text, i);
        }
    }
    size_t col = have_nl ? chars - last_nl_chars : chars + 1;
    ko_raise_msg_varg(&ko_type_json_JSONDecodeError, KO_ERROR_TEXT("%s: line %u column %u (char %u)"),
                      err->msg, (unsigned)line, (unsigned)col, (unsigned)chars);
}

ko_obj_t decode(ko_obj_t s_in, ko_obj_t object_hook) {
    size_t len;
    const char *text;
    if (ko_obj_is_type(s_in, &ko_type_str)) {
        text = ko_obj_str_get_data(s_in, &len);
        if (len >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
            json_error_t err = {"Unexpected UTF-8 BOM (decode using utf-8-sig)", 0};
            raise_decode_error(text, len, &err);
        }
    } else if (ko_obj_is_type(s_in, &ko_type_bytes) || ko_obj_is_type(s_in, &ko_type_bytearray)) {
        ko_buffer_info_t buf;
        ko_get_buffer_raise(s_in, &buf, KO_BUFFER_READ);
        text = (const char *)buf.buf;
        len = buf.len;
        if (len >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
            text += 3;
            len -= 3;
        }
        if (!utf8_check((const uint8_t *)text, len)) {
            ko_raise_msg(&ko_type_UnicodeError, KO_ERROR_TEXT("invalid UTF-8 in JSON bytes"));
        }
    } else {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("the JSON object must be str, bytes or bytearray, not %s"),
                                ko_obj_get_type_str(s_in));
    }
    builder_t b = {ko_obj_new_list(0, nullptr), ko_obj_new_list(0, nullptr), ko_const_none, object_hook,
                   {}, 0};
    json_handler_t h = {&b, on_begin, on_end, on_key, on_string, on_number, on_literal};
    vstr_t scratch;
    vstr_init(&scratch, 32);
    json_buf_t jb = {scratch.buf, 0, scratch.alloc, &scratch, grow_scratch};
    json_error_t err;
    // The text of a str may move if the collector runs: it does not (strings are not moved).
    if (!json_parse(text, len, &h, &jb, &err)) {
        vstr_clear(&scratch);
        raise_decode_error(text, len, &err);
    }
    vstr_clear(&scratch);
    return b.result;
}

// loads(s, *, object_hook=None)
ko_obj_t json_loads(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_s, ARG_object_hook };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_s, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_object_hook, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, pos_args, kw_args, allowed_args, args);
    return decode(args[ARG_s].u_obj, args[ARG_object_hook].u_obj);
}
KO_DEFINE_CONST_FUN_OBJ_KW(json_loads_obj, 1, json_loads);

// load(fp, *, object_hook=None): the whole of fp.read().
ko_obj_t json_load(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_fp, ARG_object_hook };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_fp, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_object_hook, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, pos_args, kw_args, allowed_args, args);
    ko_obj_t dest[2];
    ko_load_method(args[ARG_fp].u_obj, KO_QSTR_read, dest);
    ko_obj_t text = ko_call_method_n_kw(0, 0, dest);
    return decode(text, args[ARG_object_hook].u_obj);
}
KO_DEFINE_CONST_FUN_OBJ_KW(json_load_obj, 1, json_load);

// ---- Writing -----------------------------------------------------------------------------------

struct encoder_t {
    vstr_t *out;
    const char *item_sep;
    size_t item_sep_len;
    const char *key_sep;
    size_t key_sep_len;
    const char *indent;  // null: everything on one line
    size_t indent_len;
    ko_obj_t indent_obj;  // the string indent points into, referenced here for the collector
    ko_obj_t default_fn;
    bool ensure_ascii;
    bool allow_nan;
    bool sort_keys;
    bool skipkeys;
};

// The containers being written, innermost first, for the circular-reference check.
struct active_t {
    ko_obj_t obj;
    const active_t *outer;
};

// The text grows in place by half again whenever it is full, so that it is not reallocated
// every few dozen bytes; pieces are then copied in with no call. Where the blocks after it are
// taken, it moves with only the usual slack (a larger move would raise the peak heap).
[[gnu::noinline]] void grow_out(vstr_t *v, size_t n) {
    size_t extra = v->alloc / 2;
    size_t want;
    if (extra > n && !__builtin_add_overflow(v->len, extra, &want)) {
        char *p = (char *)m_realloc_maybe(v->buf, want, false);
        if (p != nullptr) {
            v->buf = p;
            v->alloc = want;
            return;
        }
    }
    vstr_ensure_extra(v, n);
}
inline void put(encoder_t *e, const char *s, size_t n) {
    vstr_t *v = e->out;
    if (v->alloc - v->len < n) {
        grow_out(v, n);
    }
    std::memcpy(v->buf + v->len, s, n);
    v->len += n;
}
inline void put_byte(encoder_t *e, char c) {
    vstr_t *v = e->out;
    if (v->alloc == v->len) {
        grow_out(v, 1);
    }
    v->buf[v->len++] = c;
}
void put_c(encoder_t *e, const char *s) { put(e, s, std::strlen(s)); }

void put_u_escape(encoder_t *e, uint32_t u) {
    static const char HEX[] = "0123456789abcdef";
    char t[6] = {'\\', 'u', HEX[(u >> 12) & 15], HEX[(u >> 8) & 15], HEX[(u >> 4) & 15], HEX[u & 15]};
    put(e, t, 6);
}

// Characters written as they stand: printable ASCII but the quotation mark and backslash, and,
// without ensure_ascii, every byte of a multi-byte character.
inline bool plain_char(uint8_t c, bool ensure_ascii) {
    return (c >= 0x20 && c != '"' && c != '\\' && c < 0x7F) || (c >= 0x7F && !ensure_ascii);
}

void put_string(encoder_t *e, const char *s, size_t len) {
    put_byte(e, '"');
    const uint8_t *p = (const uint8_t *)s;
    const uint8_t *end = p + len;
    const bool ascii = e->ensure_ascii;
    while (p < end) {
        // A run of plain characters at once.
        const uint8_t *run = p;
        while (p < end && plain_char(*p, ascii)) {
            p++;
        }
        if (p != run) {
            put(e, (const char *)run, (size_t)(p - run));
            if (p == end) {
                break;
            }
        }
        uint8_t c = *p;
        const char *esc = nullptr;
        switch (c) {
            case '"': esc = "\\\""; break;
            case '\\': esc = "\\\\"; break;
            case '\n': esc = "\\n"; break;
            case '\r': esc = "\\r"; break;
            case '\t': esc = "\\t"; break;
            case '\b': esc = "\\b"; break;
            case '\f': esc = "\\f"; break;
            default: break;
        }
        if (esc != nullptr) {
            put(e, esc, 2);
            p++;
        } else if (c < 0x80) {
            put_u_escape(e, c);  // other control characters and, with ensure_ascii, DEL
            p++;
        } else {
            uint32_t cp = utf8_get_char(p);
            p += utf8_char_bytes(p, end);
            if (cp >= 0x10000) {
                cp -= 0x10000;
                put_u_escape(e, 0xD800 + (cp >> 10));
                put_u_escape(e, 0xDC00 + (cp & 0x3FF));
            } else {
                put_u_escape(e, cp);
            }
        }
    }
    put_byte(e, '"');
}

void put_repr(encoder_t *e, ko_obj_t o) {
    ko_print_t print = {e->out, (ko_print_strn_t)vstr_add_strn};
    ko_obj_print_helper(&print, o, PRINT_REPR);
}

// A small int's decimal digits straight into the output.
void put_small_int(encoder_t *e, ko_int_t v) {
    char t[12];
    char *q = t + sizeof t;
    unsigned long u = v < 0 ? 0ul - (unsigned long)v : (unsigned long)v;
    do {
        *--q = (char)('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (v < 0) {
        *--q = '-';
    }
    put(e, q, (size_t)(t + sizeof t - q));
}

void put_float(encoder_t *e, ko_obj_t o) {
    ko_float_t f = ko_obj_get_float(o);
    if (std::isfinite(f)) {
        put_repr(e, o);
        return;
    }
    if (!e->allow_nan) {
        ko_raise_ValueError(KO_ERROR_TEXT("Out of range float values are not JSON compliant"));
    }
    put_c(e, std::isnan(f) ? "NaN" : f > 0 ? "Infinity" : "-Infinity");
}

void newline_indent(encoder_t *e, unsigned level) {
    put_byte(e, '\n');
    for (unsigned i = 0; i < level; i++) {
        put(e, e->indent, e->indent_len);
    }
}

bool is_int(ko_obj_t o) { return KO_OBJ_IS_SMALL_INT(o) || ko_obj_is_type(o, &ko_type_int); }

void encode(encoder_t *e, ko_obj_t o, unsigned level, const active_t *active);

void check_circular(ko_obj_t o, const active_t *active) {
    for (const active_t *a = active; a != nullptr; a = a->outer) {
        if (a->obj == o) {
            ko_raise_ValueError(KO_ERROR_TEXT("Circular reference detected"));
        }
    }
}

void item_start(encoder_t *e, bool first, unsigned level) {
    if (!first) {
        put(e, e->item_sep, e->item_sep_len);
    }
    if (e->indent != nullptr) {
        newline_indent(e, level);
    }
}

void encode_sequence(encoder_t *e, ko_obj_t o, unsigned level, const active_t *active) {
    size_t n;
    ko_obj_t *items;
    ko_obj_get_array(o, &n, &items);
    if (n == 0) {
        put_c(e, "[]");
        return;
    }
    active_t me = {o, active};
    put_byte(e, '[');
    for (size_t i = 0; i < n; i++) {
        item_start(e, i == 0, level + 1);
        // Re-read: a default hook may have changed the list.
        ko_obj_get_array(o, &n, &items);
        if (i >= n) {
            break;
        }
        encode(e, items[i], level + 1, &me);
    }
    if (e->indent != nullptr) {
        newline_indent(e, level);
    }
    put_byte(e, ']');
}

// Writes a key as a JSON string; false when skipkeys drops it.
bool encode_key(encoder_t *e, ko_obj_t k) {
    if (ko_obj_is_type(k, &ko_type_str)) {
        size_t len;
        const char *s = ko_obj_str_get_data(k, &len);
        put_string(e, s, len);
        return true;
    }
    const char *word = k == ko_const_true ? "true" : k == ko_const_false ? "false" : k == ko_const_none ? "null" : nullptr;
    if (word != nullptr) {
        put_byte(e, '"');
        put_c(e, word);
        put_byte(e, '"');
        return true;
    }
    if (is_int(k) || KO_OBJ_IS_FLOAT(k)) {
        put_byte(e, '"');
        if (KO_OBJ_IS_FLOAT(k)) {
            put_float(e, k);
        } else {
            put_repr(e, k);
        }
        put_byte(e, '"');
        return true;
    }
    if (e->skipkeys) {
        return false;
    }
    ko_raise_TypeError_varg(KO_ERROR_TEXT("keys must be str, int, float, bool or None, not %s"),
                            ko_obj_get_type_str(k));
}

void encode_dict(encoder_t *e, ko_obj_t o, unsigned level, const active_t *active) {
    ko_map_t *map = ko_obj_dict_get_map(o);
    if (map->used == 0) {
        put_c(e, "{}");
        return;
    }
    // Snapshot the items: the map is not walked while a default hook could change it. A small
    // dict's pairs are kept on the machine stack (which the collector scans), a larger one's in
    // a list.
    constexpr size_t SMALL = 16;
    ko_obj_t small[2 * SMALL];
    ko_obj_t *kv = small;
    size_t n = 0;
    if (map->used > SMALL) {
        ko_obj_t pairs = ko_obj_new_list(0, nullptr);
        for (size_t i = 0; i < map->alloc; i++) {
            if (ko_map_slot_is_filled(map, i)) {
                ko_obj_list_append(pairs, map->table[i].key);
                ko_obj_list_append(pairs, map->table[i].value);
                n++;
            }
        }
        size_t total;
        ko_obj_list_get(pairs, &total, &kv);
    } else {
        for (size_t i = 0; i < map->alloc && n < SMALL; i++) {
            if (ko_map_slot_is_filled(map, i)) {
                kv[2 * n] = map->table[i].key;
                kv[2 * n + 1] = map->table[i].value;
                n++;
            }
        }
    }
    if (e->sort_keys) {
        // Insertion sort of the pairs by key with the language's ordering.
        for (size_t i = 1; i < n; i++) {
            ko_obj_t k = kv[2 * i];
            ko_obj_t v = kv[2 * i + 1];
            size_t j = i;
            while (j > 0 && ko_obj_is_true(ko_binary_op(KO_BINARY_OP_LESS, k, kv[2 * (j - 1)]))) {
                kv[2 * j] = kv[2 * (j - 1)];
                kv[2 * j + 1] = kv[2 * (j - 1) + 1];
                j--;
            }
            kv[2 * j] = k;
            kv[2 * j + 1] = v;
        }
    }
    active_t me = {o, active};
    put_byte(e, '{');
    bool first = true;
    for (size_t i = 0; i < n; i++) {
        size_t mark = e->out->len;
        item_start(e, first, level + 1);
        if (!encode_key(e, kv[2 * i])) {
            e->out->len = mark;
            continue;
        }
        first = false;
        put(e, e->key_sep, e->key_sep_len);
        encode(e, kv[2 * i + 1], level + 1, &me);
    }
    if (first) {
        // Every key was skipped.
        e->out->len -= 1;
        put_c(e, "{}");
        return;
    }
    if (e->indent != nullptr) {
        newline_indent(e, level);
    }
    put_byte(e, '}');
}

void encode(encoder_t *e, ko_obj_t o, unsigned level, const active_t *active) {
    ko_cstack_check_inline();
    if (o == ko_const_none) {
        put_c(e, "null");
    } else if (o == ko_const_true) {
        put_c(e, "true");
    } else if (o == ko_const_false) {
        put_c(e, "false");
    } else if (ko_obj_is_type(o, &ko_type_str)) {
        size_t len;
        const char *s = ko_obj_str_get_data(o, &len);
        put_string(e, s, len);
    } else if (KO_OBJ_IS_SMALL_INT(o)) {
        put_small_int(e, KO_OBJ_SMALL_INT_VALUE(o));
    } else if (is_int(o)) {
        put_repr(e, o);
    } else if (KO_OBJ_IS_FLOAT(o)) {
        put_float(e, o);
    } else if (ko_obj_is_type(o, &ko_type_list) || ko_obj_is_type(o, &ko_type_tuple)) {
        check_circular(o, active);
        encode_sequence(e, o, level, active);
    } else if (ko_obj_is_dict_or_ordereddict(o)) {
        check_circular(o, active);
        encode_dict(e, o, level, active);
    } else if (e->default_fn != ko_const_none) {
        check_circular(o, active);
        active_t me = {o, active};
        encode(e, ko_call_function_1(e->default_fn, o), level, &me);
    } else {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("Object of type %s is not JSON serializable"),
                                ko_obj_get_type_str(o));
    }
}

enum {
    ARG_skipkeys,
    ARG_ensure_ascii,
    ARG_check_circular,
    ARG_allow_nan,
    ARG_indent,
    ARG_separators,
    ARG_default,
    ARG_sort_keys,
    ARG_NUM,
};
const ko_arg_t ENCODER_ARGS[] = {
    {KO_QSTR_skipkeys, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = false}},
    {KO_QSTR_ensure_ascii, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = true}},
    {KO_QSTR_check_circular, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = true}},
    {KO_QSTR_allow_nan, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = true}},
    {KO_QSTR_indent, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
    {KO_QSTR_separators, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
    {KO_QSTR_default, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
    {KO_QSTR_sort_keys, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = false}},
};
static_assert(KO_ARRAY_SIZE(ENCODER_ARGS) == ARG_NUM);

const char *str_arg(ko_obj_t o, size_t *len, qstr name) {
    if (!ko_obj_is_type(o, &ko_type_str)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q, not %q"), name, (qstr)KO_QSTR_str,
                                (qstr)ko_obj_get_type_qstr(o));
    }
    return ko_obj_str_get_data(o, len);
}

// The text of obj; kw holds the encoder options.
ko_obj_t dumps_with(ko_obj_t obj, ko_map_t *kw_args) {
    ko_arg_val_t args[ARG_NUM];
    ko_arg_parse_all(0, nullptr, kw_args, ARG_NUM, ENCODER_ARGS, args);
    vstr_t out;
    vstr_init(&out, 64);
    encoder_t e = {&out, ", ", 2, ": ", 2, nullptr, 0, ko_const_none, args[ARG_default].u_obj,
                   args[ARG_ensure_ascii].u_bool, args[ARG_allow_nan].u_bool,
                   args[ARG_sort_keys].u_bool, args[ARG_skipkeys].u_bool};
    // A number of spaces becomes a string of them.
    ko_obj_t indent = args[ARG_indent].u_obj;
    if (indent != ko_const_none) {
        if (is_int(indent)) {
            ko_int_t n = ko_obj_get_int(indent);
            if (n < 0) {
                n = 0;
            }
            if (n > 1024) {
                ko_raise_ValueError(KO_ERROR_TEXT("indent too large"));
            }
            vstr_t spaces;
            vstr_init(&spaces, (size_t)n + 1);
            for (ko_int_t i = 0; i < n; i++) {
                vstr_add_byte(&spaces, ' ');
            }
            indent = ko_obj_new_str_from_vstr(&spaces);
        }
        e.indent = str_arg(indent, &e.indent_len, KO_QSTR_indent);
        e.indent_obj = indent;
        e.item_sep = ",";
        e.item_sep_len = 1;
    }
    if (args[ARG_separators].u_obj != ko_const_none) {
        ko_obj_t *seps;
        ko_obj_get_array_fixed_n(args[ARG_separators].u_obj, 2, &seps);
        e.item_sep = str_arg(seps[0], &e.item_sep_len, KO_QSTR_separators);
        e.key_sep = str_arg(seps[1], &e.key_sep_len, KO_QSTR_separators);
    }
    encode(&e, obj, 0, nullptr);
    // Everything written is ASCII or the bytes of str values, separators and indent: valid UTF-8.
    return ko_obj_new_str_from_utf8_vstr(&out);
}

// dumps(obj, *, skipkeys, ensure_ascii, check_circular, allow_nan, indent, separators, default,
// sort_keys)
ko_obj_t json_dumps(size_t n_args, const ko_obj_t *args, ko_map_t *kw_args) {
    if (n_args != 1) {
        ko_raise_TypeError(KO_ERROR_TEXT("dumps() takes 1 positional argument"));
    }
    return dumps_with(args[0], kw_args);
}
KO_DEFINE_CONST_FUN_OBJ_KW(json_dumps_obj, 1, json_dumps);

// dump(obj, fp, ...): fp.write() of the text.
ko_obj_t json_dump(size_t n_args, const ko_obj_t *args, ko_map_t *kw_args) {
    if (n_args != 2) {
        ko_raise_TypeError(KO_ERROR_TEXT("dump() takes 2 positional arguments"));
    }
    ko_obj_t text = dumps_with(args[0], kw_args);
    ko_obj_t call[3];
    ko_load_method(args[1], KO_QSTR_write, call);
    call[2] = text;
    ko_call_method_n_kw(1, 0, call);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(json_dump_obj, 2, json_dump);

const ko_rom_map_elem_t json_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_json)},
    {KO_ROM_QSTR(KO_QSTR_dump), KO_ROM_PTR(&json_dump_obj)},
    {KO_ROM_QSTR(KO_QSTR_dumps), KO_ROM_PTR(&json_dumps_obj)},
    {KO_ROM_QSTR(KO_QSTR_load), KO_ROM_PTR(&json_load_obj)},
    {KO_ROM_QSTR(KO_QSTR_loads), KO_ROM_PTR(&json_loads_obj)},
    {KO_ROM_QSTR(KO_QSTR_JSONDecodeError), KO_ROM_PTR(&ko_type_json_JSONDecodeError)},
};
KO_DEFINE_CONST_DICT(json_module_globals, json_module_globals_table);

}  // namespace

extern const ko_obj_module_t ko_module_json;
const ko_obj_module_t ko_module_json = {{&ko_type_module}, (ko_obj_dict_t *)&json_module_globals};

// The string formatting engines: the % operator of str and bytes, and str.format with its
// replacement fields and format specifiers. Owns ko_str_modulo_format and ko_obj_str_format.
#include <climits>
#include <cstring>

#include "py/malloc.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/unicode.h"
#include "py/vstr.h"

// Formats the template text between str and top into a growable vstr, which is returned by value.
// The caller becomes its owner. arg_i carries the field numbering state in and out, as field_value
// describes, and args[0] is skipped as the template.
vstr_t ko_obj_str_format_helper(const char *str, const char *top, int *arg_i, size_t n_args,
                                const ko_obj_t *args, ko_map_t *kwargs);

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Bools count as integers here, while the exact type test leaves out instances of types derived
// from int.
bool looks_like_int(ko_obj_t o) {
    return KO_OBJ_IS_SMALL_INT(o) || o == ko_const_true || o == ko_const_false ||
           ko_obj_is_exact_type(o, &ko_type_int);
}

bool looks_numeric(ko_obj_t o) { return looks_like_int(o) || KO_OBJ_IS_FLOAT(o); }

// How much of a text a precision lets through: at most prec bytes (all when prec < 0). In a
// str the cut moves back to the start of a character that would not fit whole, so the result
// stays valid UTF-8.
size_t precision_bytes(const char *s, size_t len, int prec, bool is_text) {
    // Besides covering "no precision", this guarantees n < len below, so reading s[n] stays inside
    // the text.
    if (prec < 0 || (size_t)prec >= len) {
        return len;
    }
    size_t n = (size_t)prec;
    // Bytes of the form 10xxxxxx continue a character. For the bytes 61 C3 A9 with prec 2, s[2] is
    // A9, so n drops to 1; s[1] is C3, which starts a character, so only the first byte is kept.
    if (is_text) {
        while (n > 0 && ((uint8_t)s[n] & 0xC0) == 0x80) {
            n -= 1;
        }
    }
    return n;
}

// A result being built: a growable string over a buffer on the machine stack that moves to the
// heap, by the usual growth rule, only when the text outgrows that buffer. The string that takes
// it over then makes one allocation of the exact length (none for an interned text) instead of
// a small buffer that is grown and cut back on the way.
constexpr size_t OUT_STACK_BYTES = 96;
// Once out_init has run, vstr.buf may point into stack of this same object. A copy would still
// refer to the original's buffer, so pass an out_t by pointer and keep it where it was
// initialised.
struct out_t {
    vstr_t vstr;
    char stack[OUT_STACK_BYTES];
};

// Room for n more bytes: a text still on the stack that would not fit moves to the heap first.
void out_reserve(vstr_t *v, size_t n) {
    // A buffer already on the heap is left to the vstr's own growth. Comparing n with the free
    // space, rather than len + n with alloc, keeps the test itself from wrapping.
    if (!v->fixed_buf || n <= v->alloc - v->len) {
        return;
    }
    size_t need;
    // The margin of 24 matches the amount added when alloc is computed, so that sum cannot wrap to
    // a small size either.
    if (__builtin_add_overflow(v->len, n, &need) || need > SIZE_MAX - 24) {
        m_malloc_fail(SIZE_MAX);
    }
    // Rounds down to a multiple of 8 and adds 24, which leaves 17 to 24 bytes spare. With len 90
    // and n 10, need is 100, which becomes 96 and then 120.
    size_t alloc = (need & ~(size_t)7) + 24;
    char *buf = (char *)m_malloc_without_collect(alloc);
    std::memcpy(buf, v->buf, v->len);
    v->buf = buf;
    v->alloc = alloc;
    // From here on the vstr grows by itself, and out_clear knows there is a heap buffer to give
    // back.
    v->fixed_buf = false;
}

// The reserve has to come first: while the text is on the machine stack, the add must find enough
// room already there.
void out_add_strn(vstr_t *v, const char *s, size_t n) {
    out_reserve(v, n);
    vstr_add_strn(v, s, n);
}

void out_add_byte(vstr_t *v, uint8_t b) {
    out_reserve(v, 1);
    vstr_add_byte(v, b);
}

// The print sink that out_init installs. Printed values and directly added literal text land in
// the same vstr, so they keep the order in which they are produced.
void out_print_strn(void *data, const char *s, size_t n) { out_add_strn((vstr_t *)data, s, n); }

// Ties a printer to the output: print keeps the address of o->vstr, so o must stay in place and
// outlive each use of print.
void out_init(out_t *o, ko_print_t *print) {
    vstr_init_fixed_buf(&o->vstr, sizeof o->stack, o->stack);
    print->data = &o->vstr;
    print->print_strn = out_print_strn;
}

// Gives back a buffer that moved to the heap (one still on the stack needs nothing).
void out_clear(out_t *o) {
    if (!o->vstr.fixed_buf) {
        vstr_clear(&o->vstr);
    }
}

// The decimal text of v written backwards from end; returns its length.
size_t small_int_decimal(char *end, ko_int_t v) {
    // The magnitude is taken in unsigned arithmetic because negating the lowest 32-bit value as a
    // signed number would overflow; -2147483648 gives 2147483648 here.
    uint32_t mag = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
    char *p = end;
    // The body runs before the test so that zero still yields one digit.
    do {
        *--p = (char)('0' + mag % 10);
        mag /= 10;
    } while (mag != 0);
    if (v < 0) {
        *--p = '-';
    }
    return (size_t)(end - p);
}

// Widths count bytes, in str as in bytes.
void print_text(const ko_print_t *print, const char *s, size_t len, bool is_text, unsigned flags,
                char fill, int width) {
    (void)is_text;
    ko_print_strn(print, s, len, flags, fill, width);
}

// Room for a wide field, taken at once: padding is written in short runs, and a width the heap
// cannot hold then fails at its first allocation instead of after many. Narrow fields grow the
// text as usual.
inline void reserve_width(vstr_t *out, int width) {
    // A width above 256 cannot fit the stack buffer, so out_reserve moves such a text to the heap.
    // For a text already there it returns at once, and vstr_ensure_extra makes the room instead.
    // Zero and negative widths reserve nothing.
    if (width > 256) {
        out_reserve(out, (size_t)width);
        vstr_ensure_extra(out, (size_t)width);
    }
}

// Reads the decimal digits of a width or precision; a number past the int range is refused.
int read_count(const char **s, const char *top, ko_rom_error_text_t too_big) {
    // Without any digit the result is 0 and *s does not move, so callers that must tell "absent"
    // from zero check for a digit first.
    int n = 0;
    for (; *s < top && is_digit(**s); ++*s) {
        int digit = **s - '0';
        // Tested before multiplying, so n never overflows. With a 32-bit int and n at 214748364, a
        // digit 7 passes and gives 2147483647, while an 8 lowers the limit to 214748363 and is
        // refused.
        if (n > (INT_MAX - digit) / 10) {
            ko_raise_ValueError(too_big);
        }
        n = n * 10 + digit;
    }
    return n;
}

// One character given by code point: UTF-8 in text, the low byte in bytes.
void print_char(const ko_print_t *print, ko_int_t c, bool is_text, unsigned flags, char fill,
                int width) {
    // Four bytes hold the longest UTF-8 encoding of a code point up to 0x10FFFF.
    char buf[4];
    size_t n = 1;
    if (!is_text) {
        buf[0] = (char)(c & 0xff);
    } else {
        // Negative values are refused here too, before the cast to unsigned below could turn them
        // into huge ones.
        if (c < 0 || c >= 0x110000) {
            ko_raise_OverflowError_varg(KO_ERROR_TEXT("%%c arg not in range(0x110000)"));
        }
        vstr_t v;
        // The vstr only borrows buf, so the encoded bytes end up there and v.len tells how many
        // there are.
        vstr_init_fixed_buf(&v, sizeof buf, buf);
        vstr_add_char(&v, (uint32_t)c);
        n = v.len;
    }
    print_text(print, buf, n, is_text, flags, fill, width);
}

// The text of o printed with the given kind, as a str.
ko_obj_t print_to_str(ko_obj_t o, ko_print_kind_t kind) {
    out_t out;
    ko_print_t p;
    out_init(&out, &p);
    ko_obj_print_helper(&p, o, kind);
    // The new str takes over the buffer, wherever it lives, so no out_clear follows.
    return ko_obj_new_str_from_vstr(&out.vstr);
}

[[noreturn]] void raise_incomplete() { ko_raise_ValueError(KO_ERROR_TEXT("incomplete format")); }

[[noreturn]] void raise_need_more() {
    ko_raise_TypeError(KO_ERROR_TEXT("format string needs more arguments"));
}

[[noreturn]] void raise_unmatched(char c) {
    ko_raise_ValueError_varg(KO_ERROR_TEXT("unmatched '%c' in format"), c);
}

[[noreturn]] void raise_bad_spec() { ko_raise_ValueError(KO_ERROR_TEXT("invalid format specifier")); }

[[noreturn]] void raise_unknown_code(char type, ko_obj_t value) {
    ko_raise_ValueError_varg(KO_ERROR_TEXT("unknown format code '%c' for object of type '%q'"),
                             type, (qstr)ko_obj_get_type_qstr(value));
}

[[noreturn]] void raise_index_range() {
    ko_raise_IndexError_varg(KO_ERROR_TEXT("%q index out of range"), (qstr)KO_QSTR_tuple);
}

}  // namespace

// ---- The % operator ------------------------------------------------------------------------------

ko_obj_t ko_str_modulo_format(ko_obj_t pattern, size_t n_args, const ko_obj_t *args, ko_obj_t dict) {
    // The pattern's exact type decides how characters and precision are treated and which type is
    // returned; whatever is not exactly bytes is handled as str.
    bool is_bytes = ko_obj_is_exact_type(pattern, &ko_type_bytes);
    bool is_text = !is_bytes;
    size_t plen;
    const char *start = ko_obj_str_get_data(pattern, &plen);
    const char *str = start;
    const char *top = start + plen;
    out_t out;
    ko_print_t print;
    out_init(&out, &print);
    vstr_t &vstr = out.vstr;
    // Counts the arguments consumed, including those taken by '*' widths and precisions. The check
    // after the loop relies on it.
    size_t arg_i = 0;

    for (; str < top; ++str) {
        if (*str != '%') {
            // The whole run of literal text up to the next conversion at once.
            const char *pct = (const char *)std::memchr(str, '%', (size_t)(top - str));
            const char *run_end = pct != nullptr ? pct : top;
            out_add_strn(&vstr, str, (size_t)(run_end - str));
            // Stops one short because the loop's own increment follows. In "ab%d" this leaves str
            // on the b, and the next round starts at the '%'; with no '%' left it ends the loop.
            str = run_end - 1;
            continue;
        }
        if (++str >= top) {
            raise_incomplete();
        }
        if (*str == '%') {
            out_add_byte(&vstr, '%');
            continue;
        }
        ko_obj_t arg = KO_OBJ_NULL;
        if (*str == '(') {
            if (dict == KO_OBJ_NULL) {
                ko_raise_TypeError(KO_ERROR_TEXT("format needs a dict"));
            }
            const char *key = ++str;
            // The key ends at the first ')', as nested parentheses are not counted: "%(a(b)c)s"
            // looks up "a(b".
            while (str < top && *str != ')') {
                ++str;
            }
            if (str >= top) {
                ko_raise_ValueError(KO_ERROR_TEXT("incomplete format key"));
            }
            ko_obj_t k = KO_OBJ_NEW_QSTR(qstr_from_strn(key, (size_t)(str - key)));
            arg = ko_obj_dict_get(dict, k);
            // Puts the count at one, so a '*' or a later conversion without a key reads from
            // args[1] on and raises when there is just one argument.
            arg_i = 1;
            ++str;
        }
        unsigned flags = 0;
        char fill = ' ';
        bool alt = false;
        // Flags may come in any order and may repeat. A leading 0 is used up here, so "%05d" sets
        // the zero fill and leaves 5 as the width.
        for (; str < top; ++str) {
            if (*str == '-') {
                flags |= PF_LEFT_ADJUST;
            } else if (*str == '+') {
                flags |= PF_SHOW_SIGN;
            } else if (*str == ' ') {
                flags |= PF_SPACE_SIGN;
            } else if (*str == '#') {
                alt = true;
            } else if (*str == '0') {
                flags |= PF_PAD_AFTER_SIGN;
                // Only the number conversions use this fill; c, r and s pass a space of their own.
                fill = '0';
            } else {
                break;
            }
        }
        if (str >= top) {
            raise_incomplete();
        }
        int width = 0;
        if (*str == '*') {
            if (arg_i >= n_args) {
                raise_need_more();
            }
            // The width is taken from the arguments ahead of the precision and the value: "%*d"
            // with (5, 42) prints 42 in a field of 5.
            width = (int)ko_obj_get_int(args[arg_i++]);
            ++str;
        } else {
            width = read_count(&str, top, KO_ERROR_TEXT("width too big"));
        }
        reserve_width(&vstr, width);
        // Negative means that no precision was given. A point without digits counts as precision
        // 0, since read_count returns 0 for it.
        int prec = -1;
        if (str < top && *str == '.') {
            if (++str < top && *str == '*') {
                if (arg_i >= n_args) {
                    raise_need_more();
                }
                prec = (int)ko_obj_get_int(args[arg_i++]);
                ++str;
            } else {
                prec = read_count(&str, top, KO_ERROR_TEXT("precision too big"));
            }
        }
        if (str >= top) {
            raise_incomplete();
        }
        // A keyed conversion already has its value. Otherwise it is fetched only now, after any
        // '*' has taken its own argument.
        if (arg == KO_OBJ_NULL) {
            if (arg_i >= n_args) {
                raise_need_more();
            }
            arg = args[arg_i++];
        }
        switch (*str) {
            case 'c':
                if (KO_OBJ_IS_QSTR(arg) || ko_obj_is_exact_type(arg, &ko_type_str)) {
                    size_t slen;
                    const char *s = ko_obj_str_get_data(arg, &slen);
                    // Characters are counted, not bytes, so one character of several UTF-8 bytes
                    // is accepted. The empty string is turned away before it is measured.
                    if (slen == 0 || utf8_charlen((const uint8_t *)s, slen) != 1) {
                        ko_raise_TypeError_varg(KO_ERROR_TEXT("%%c needs int or char"));
                    }
                    print_text(&print, s, slen, is_text, flags, ' ', width);
                } else if (looks_like_int(arg)) {
                    // For bytes, print_char keeps only the low byte, so truncating loses nothing
                    // that matters. In text, a value that is not a small int takes the full
                    // conversion, because truncation could bring an out-of-range number back into
                    // range.
                    ko_int_t c = KO_OBJ_IS_SMALL_INT(arg) || !is_text ? ko_obj_get_int_truncated(arg)
                                                                      : ko_obj_get_int(arg);
                    print_char(&print, c, is_text, flags, ' ', width);
                } else {
                    ko_raise_TypeError_varg(KO_ERROR_TEXT("%%c needs int or char"));
                }
                break;
            case 'd':
            case 'i':
            case 'u':
                // Only d, i and u turn a float into an int first; o, x and X pass their argument
                // to the integer printer as it is.
                if (KO_OBJ_IS_FLOAT(arg)) {
                    arg = ko_obj_new_int_from_float(ko_obj_float_get(arg));
                }
                ko_print_ko_int(&print, arg, 10, 'a', flags, fill, width, prec);
                break;
            case 'o':
                // The '#' flag takes effect here and for x and X; the other conversions do not
                // look at it.
                if (alt) {
                    flags |= PF_SHOW_PREFIX | PF_SHOW_OCTAL_LETTER;
                }
                ko_print_ko_int(&print, arg, 8, 'a', flags, fill, width, prec);
                break;
            case 'x':
            case 'X':
                if (alt) {
                    flags |= PF_SHOW_PREFIX;
                }
                ko_print_ko_int(&print, arg, 16, *str == 'x' ? 'a' : 'A', flags, fill, width, prec);
                break;
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
                ko_print_float(&print, ko_obj_get_float(arg), *str, flags, fill, width, prec);
                break;
            case 'r':
            case 's': {
                // Only s can take this shortcut, since r needs the quoted and escaped form.
                if (*str == 's' && (KO_OBJ_IS_QSTR(arg) || ko_obj_is_exact_type(arg, &ko_type_str))) {
                    // A str prints as its own bytes: no temporary copy needed.
                    size_t len;
                    const char *data = ko_obj_str_get_data_no_check(arg, &len);
                    len = precision_bytes(data, len, prec, is_text);
                    print_text(&print, data, len, is_text, flags, ' ', width);
                    break;
                }
                // The argument is printed into a buffer of its own because its length must be
                // known before it can be cut to the precision and padded to the width.
                out_t arg_out;
                ko_print_t arg_print;
                out_init(&arg_out, &arg_print);
                ko_print_kind_t kind = *str == 'r' ? PRINT_REPR : PRINT_STR;
                // With s, a bytes argument put into a bytes pattern contributes its contents, not
                // its b'...' text form. In a str pattern it keeps the text form.
                if (*str == 's' && is_bytes && ko_obj_is_exact_type(arg, &ko_type_bytes)) {
                    kind = PRINT_RAW;
                }
                ko_obj_print_helper(&arg_print, arg, kind);
                size_t len = arg_out.vstr.len;
                len = precision_bytes(arg_out.vstr.buf, len, prec, is_text);
                print_text(&print, arg_out.vstr.buf, len, is_text, flags, ' ', width);
                // Must follow print_text, which still reads from this buffer.
                out_clear(&arg_out);
                break;
            }
            default:
                // The index is the byte offset of the conversion character, not of its '%': "ab%y"
                // reports 3. The value has been fetched by then, so with too few arguments that
                // error comes first.
                ko_raise_ValueError_varg(
                    KO_ERROR_TEXT("unsupported format character '%c' (0x%x) at index %d"), *str,
                    (unsigned)(uint8_t)*str, (int)(str - start));
        }
    }
    // With a dict, leftover values are fine: a pattern need not use each key.
    if (dict == KO_OBJ_NULL && arg_i != n_args) {
        ko_raise_TypeError(KO_ERROR_TEXT("format string didn't convert all arguments"));
    }
    return ko_obj_new_str_type_from_vstr(is_bytes ? &ko_type_bytes : &ko_type_str, &vstr);
}

// ---- str.format ------------------------------------------------------------------------------------

namespace {

bool is_align(char c) { return c == '<' || c == '>' || c == '=' || c == '^'; }

// Selects the value a field name designates.
ko_obj_t field_value(const char *name, const char *name_end, int *arg_i, size_t n_args,
                     const ko_obj_t *args, ko_map_t *kwargs) {
    // The template is args[0], so value i is args[1 + i]. *arg_i holds the numbering mode: 0 at
    // the start, a positive count once automatic fields were taken, and -1 after an explicit
    // index. Both "{} {0}" and "{0} {}" are therefore refused. Named fields leave it alone and mix
    // with either mode.
    size_t n_values = n_args - 1;
    if (name == name_end) {
        if (*arg_i < 0) {
            ko_raise_ValueError(KO_ERROR_TEXT(
                "can't switch from manual field specification to automatic field numbering"));
        }
        if ((size_t)*arg_i >= n_values) {
            raise_index_range();
        }
        return args[1 + (*arg_i)++];
    }
    if (is_digit(*name)) {
        if (*arg_i > 0) {
            ko_raise_ValueError(KO_ERROR_TEXT(
                "can't switch from automatic field numbering to manual field specification"));
        }
        size_t index = 0;
        // Stays set once the index has passed 0xffffff, so a long run of digits is still out of
        // range even if index wraps round to a small number later.
        bool big = false;
        for (; name < name_end && is_digit(*name); ++name) {
            index = index * 10 + (size_t)(*name - '0');
            big = big || index > 0xffffff;
        }
        // Digits followed by anything else, such as "0.x" or "0[1]", are refused here, even when
        // the index itself is out of range.
        if (name != name_end) {
            ko_raise_NotImplementedError(KO_ERROR_TEXT("attributes not supported"));
        }
        if (big || index >= n_values) {
            raise_index_range();
        }
        *arg_i = -1;
        return args[1 + index];
    }
    const char *key_end = name;
    while (key_end < name_end && *key_end != '.' && *key_end != '[') {
        ++key_end;
    }
    if (key_end != name_end) {
        ko_raise_NotImplementedError(KO_ERROR_TEXT("attributes not supported"));
    }
    ko_obj_t key = KO_OBJ_NEW_QSTR(qstr_from_strn(name, (size_t)(key_end - name)));
    // kwargs may be null when there are no keyword arguments; the name then fails with the same
    // KeyError as a missing one.
    ko_map_elem_t *slot = kwargs != nullptr ? ko_map_lookup(kwargs, key, KO_MAP_LOOKUP) : nullptr;
    if (slot == nullptr) {
        nlr_raise(ko_obj_new_exception_arg1(&ko_type_KeyError, key));
    }
    return slot->value;
}

// Formats one value by a format specifier (already expanded); null means none was given.
void format_field(vstr_t *out, const ko_print_t *print, ko_obj_t value, const char *spec,
                  size_t spec_len) {
    // Zero in fill, align and type, and -1 in width and prec, mean "not given". The defaults are
    // filled in after parsing, because they depend on the value and on a leading 0.
    char fill = 0;
    char align = 0;
    unsigned flags = 0;
    int width = -1;
    int prec = -1;
    char type = 0;
    if (spec != nullptr) {
        const char *s = spec;
        const char *top = spec + spec_len;
        if (s < top && is_align(*s)) {
            // An alignment character in first place stands alone. Otherwise the second character
            // is tried and the first becomes the fill: "*>8" gives fill '*', align '>' and leaves
            // 8 for the width.
            align = *s++;
        } else if (top - s >= 2 && is_align(s[1])) {
            fill = s[0];
            align = s[1];
            s += 2;
        }
        if (s < top) {
            if (*s == '+') {
                flags |= PF_SHOW_SIGN;
                ++s;
            } else if (*s == ' ') {
                flags |= PF_SPACE_SIGN;
                ++s;
            } else if (*s == '-') {
                // Accepted without setting a flag, as showing a sign only on negative numbers is
                // the default.
                ++s;
            }
        }
        if (s < top && *s == '#') {
            flags |= PF_SHOW_PREFIX;
            ++s;
        }
        // The 0 is not skipped, as it reads harmlessly as the first digit of the width. "05" on a
        // number gives align '=', fill '0' and width 5. An explicit alignment or fill wins, and a
        // str keeps its left alignment, so "ab" becomes "ab000".
        if (s < top && *s == '0') {
            if (align == 0 && looks_numeric(value)) {
                align = '=';
            }
            if (fill == 0) {
                fill = '0';
            }
        }
        if (s < top && is_digit(*s)) {
            width = read_count(&s, top, KO_ERROR_TEXT("too many decimal digits in format string"));
        }
        if (s < top && (*s == ',' || *s == '_')) {
            // The separator character itself travels in the flag bits from PF_SEP_SHIFT up, so the
            // number printers receive it without another parameter.
            flags |= (unsigned)(uint8_t)*s << PF_SEP_SHIFT;
            ++s;
        }
        if (s < top && *s == '.') {
            ++s;
            // A point without digits leaves prec at -1, unlike in the % operator, where it means
            // 0.
            if (s < top && is_digit(*s)) {
                prec = read_count(&s, top, KO_ERROR_TEXT("too many decimal digits in format string"));
            }
        }
        if (s < top) {
            static const char types[] = "bcdeEfFgGnosxX%";
            // A letter outside this list stays unread and fails just below as a bad specifier. A
            // listed letter that does not suit the value is refused later, with the value's type
            // named in the error.
            for (const char *t = types; *t != '\0'; ++t) {
                if (*s == *t) {
                    type = *s++;
                    break;
                }
            }
        }
        if (s != top) {
            raise_bad_spec();
        }
    }
    reserve_width(out, width);
    if (align == 0) {
        align = looks_numeric(value) ? '>' : '<';
    }
    if (fill == 0) {
        fill = ' ';
    }
    if (flags & (PF_SHOW_SIGN | PF_SPACE_SIGN)) {
        if (type == 's') {
            ko_raise_ValueError(KO_ERROR_TEXT("sign not allowed in string format specifier"));
        }
        if (type == 'c') {
            ko_raise_ValueError(KO_ERROR_TEXT("sign not allowed with integer format specifier 'c'"));
        }
    }
    // '>' sets no flag, since right adjustment is what remains when none of the others is chosen.
    if (align == '=') {
        flags |= PF_PAD_AFTER_SIGN;
    } else if (align == '^') {
        flags |= PF_CENTER_ADJUST;
    } else if (align == '<') {
        flags |= PF_LEFT_ADJUST;
    }

    if (looks_like_int(value)) {
        switch (type) {
            case 0:
            case 'd':
            case 'n':
                // Integers are printed with precision 0 whatever the specifier gave; prec is used
                // for floats and text.
                ko_print_ko_int(print, value, 10, 'a', flags, fill, width, 0);
                return;
            case 'b':
                ko_print_ko_int(print, value, 2, 'a', flags, fill, width, 0);
                return;
            case 'o':
                if (flags & PF_SHOW_PREFIX) {
                    flags |= PF_SHOW_OCTAL_LETTER;
                }
                ko_print_ko_int(print, value, 8, 'a', flags, fill, width, 0);
                return;
            case 'x':
            case 'X':
                ko_print_ko_int(print, value, 16, type == 'x' ? 'a' : 'A', flags, fill, width, 0);
                return;
            case 'c':
                print_char(print, ko_obj_get_int(value), true, flags, fill, width);
                return;
            // Leaves the switch so that the float branch below formats the integer: 3 with ".1f"
            // prints as 3.0.
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case '%':
                break;
            default:
                raise_unknown_code(type, value);
        }
    }
    if (looks_numeric(value)) {
        ko_float_t f = ko_obj_get_float(value);
        switch (type) {
            case 0:
            case 'n':
                type = 'g';
                break;
            case '%':
                // The value is scaled and printed as 'f', with the sign added by the flag: 0.25
                // with ".0%" becomes 25%.
                f = f * 100.0f;
                type = 'f';
                flags |= PF_ADD_PERCENT;
                break;
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
                break;
            default:
                raise_unknown_code(type, value);
        }
        ko_print_float(print, f, type, flags, fill, width, prec);
        return;
    }
    // Only an explicit '=' gets this far, because a leading 0 chooses it for numbers alone.
    if (align == '=') {
        ko_raise_ValueError(KO_ERROR_TEXT("'=' alignment not allowed in string format specifier"));
    }
    if (type != 0 && type != 's') {
        raise_unknown_code(type, value);
    }
    size_t len;
    // From here the value is read as str or bytes. With a conversion such as !s, format_into has
    // already replaced the object by its text.
    const char *s = ko_obj_str_get_data(value, &len);
    bool is_text = !ko_obj_is_exact_type(value, &ko_type_bytes);
    // For text the precision is a maximum length: ".3" turns "abcdef" into "abc".
    len = precision_bytes(s, len, prec, is_text);
    print_text(print, s, len, is_text, flags, fill, width);
}

}  // namespace

namespace {
// The engine of str.format: the template from str to top formatted onto out through print (a
// sink writing to out).
void format_into(vstr_t &vstr, const ko_print_t &print, const char *str, const char *top, int *arg_i,
                 size_t n_args, const ko_obj_t *args, ko_map_t *kwargs) {
    for (; str < top; ++str) {
        if (*str == '}') {
            // Outside a field a closing brace has to be doubled; a single one is an error.
            if (str + 1 < top && str[1] == '}') {
                out_add_byte(&vstr, '}');
                ++str;
                continue;
            }
            raise_unmatched('}');
        }
        if (*str != '{') {
            // The whole run of literal text up to the next brace at once.
            const char *run_end = str + 1;
            while (run_end < top && *run_end != '{' && *run_end != '}') {
                ++run_end;
            }
            out_add_strn(&vstr, str, (size_t)(run_end - str));
            // One short of the brace, as the loop's increment moves onto it.
            str = run_end - 1;
            continue;
        }
        ++str;
        if (str >= top) {
            raise_unmatched('{');
        }
        if (*str == '{') {
            out_add_byte(&vstr, '{');
            continue;
        }
        const char *name = str;
        while (str < top && *str != '}' && *str != '!' && *str != ':') {
            ++str;
        }
        if (str >= top) {
            raise_unmatched('{');
        }
        const char *name_end = str;
        char conversion = 0;
        if (*str == '!') {
            ++str;
            if (str >= top || (*str != 'r' && *str != 's')) {
                ko_raise_ValueError(KO_ERROR_TEXT("bad conversion specifier"));
            }
            conversion = *str++;
            // The conversion letter may have been the last character, and *str is read next.
            if (str >= top) {
                raise_unmatched('{');
            }
        }
        const char *spec = nullptr;
        const char *spec_end = nullptr;
        if (*str == ':') {
            spec = ++str;
            // Starts at 1 for the field's own opening brace, so braces of nested fields do not end
            // the spec. In "{:{}}" the depth goes to 2, back to 1 and then to 0, which leaves "{}"
            // as the spec.
            int depth = 1;
            for (; str < top; ++str) {
                if (*str == '{') {
                    ++depth;
                } else if (*str == '}' && --depth == 0) {
                    break;
                }
            }
            if (str >= top) {
                raise_unmatched('{');
            }
            spec_end = str;
            // An empty spec, as in "{:}", is treated like none at all.
            if (spec == spec_end) {
                spec = nullptr;
            }
        }
        if (*str != '}') {
            ko_raise_ValueError(KO_ERROR_TEXT("expected ':' after format specifier"));
        }
        // The value is chosen before any field inside the spec, so automatic numbering runs from
        // left to right: "{:{}}" with 7 and 5 prints 7 in a width of 5.
        ko_obj_t value = field_value(name, name_end, arg_i, n_args, args, kwargs);
        if (spec == nullptr) {
            // Without a spec the field is the value's text, unpadded: print it straight in (a
            // small int's decimal digits, its text in either kind, are written here at once).
            if (KO_OBJ_IS_SMALL_INT(value)) {
                // Eleven characters are enough for a sign and the ten digits of a 32-bit number.
                char digits[12];
                size_t n = small_int_decimal(digits + sizeof digits, KO_OBJ_SMALL_INT_VALUE(value));
                out_add_strn(&vstr, digits + sizeof digits - n, n);
                continue;
            }
            ko_obj_print_helper(&print, value, conversion == 'r' ? PRINT_REPR : PRINT_STR);
            continue;
        }
        // After a conversion the value is a str, so text rules apply even to a number: "{!s:5}"
        // with 42 is aligned left, and a type such as d is refused.
        if (conversion != 0) {
            value = print_to_str(value, conversion == 'r' ? PRINT_REPR : PRINT_STR);
        }
        // Fields nested in specs make this function call itself, and each level holds another
        // stack buffer, so the template's nesting depth decides how much stack is used.
        ko_cstack_check();
        if (std::memchr(spec, '{', (size_t)(spec_end - spec)) == nullptr) {
            // A spec without fields formats to itself.
            format_field(&vstr, &print, value, spec, (size_t)(spec_end - spec));
            continue;
        }
        out_t spec_out;
        ko_print_t spec_print;
        out_init(&spec_out, &spec_print);
        // Passing the same arg_i lets fields inside the spec continue the outer numbering and obey
        // the same rule against mixing modes.
        format_into(spec_out.vstr, spec_print, spec, spec_end, arg_i, n_args, args, kwargs);
        format_field(&vstr, &print, value, spec_out.vstr.buf, spec_out.vstr.len);
        // Only after format_field, which parses the expanded spec straight from this buffer.
        out_clear(&spec_out);
    }
}
}  // namespace

vstr_t ko_obj_str_format_helper(const char *str, const char *top, int *arg_i, size_t n_args,
                                const ko_obj_t *args, ko_map_t *kwargs) {
    vstr_t vstr;
    ko_print_t print;
    // Uses a plain growable vstr instead of an out_t, whose stack buffer would be gone once this
    // function returned.
    vstr_init_print(&vstr, 16, &print);
    format_into(vstr, print, str, top, arg_i, n_args, args, kwargs);
    return vstr;
}

ko_obj_t ko_obj_str_format(size_t n_args, const ko_obj_t *args, ko_map_t *kwargs) {
    size_t len;
    const char *str = ko_obj_str_get_data(args[0], &len);
    // Zero means that neither automatic nor explicit numbering has been used yet.
    int arg_i = 0;
    out_t out;
    ko_print_t print;
    out_init(&out, &print);
    format_into(out.vstr, print, str, str + len, &arg_i, n_args, args, kwargs);
    // The result follows the template's type, not that of the values: a bytes template gives
    // bytes, anything else a str.
    const ko_obj_type_t *type = ko_obj_is_exact_type(args[0], &ko_type_bytes) ? &ko_type_bytes : &ko_type_str;
    return ko_obj_new_str_type_from_vstr(type, &out.vstr);
}

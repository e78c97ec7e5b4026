// Print sinks and the formatter: padding, integers, floats and the ko_printf conversions.
// Owns ko_plat_print and the bounded stack buffers every number is formatted in.
#include "py/print.h"

#include <cstring>

#include "py/formatfloat.h"
#include "py/malloc.h"
#include "py/message.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/qstr.h"


// Sends text, integers, floats and printf conversions through a ko_print_t, whose callback
// receives pieces of output together with the sink's own data pointer. ko_vprintf splits a format
// into literal runs and conversions and hands each value to a formatter. The machine integer
// formatter fills a stack buffer from its end backwards, and ko_print_strn then adds the padding
// and writes the field. The printing functions return the number of characters they produced, and
// callers add these counts up. Nothing is kept between calls; the format flags carry the layout
// choices from one layer to the next.
static void plat_print_strn(void *data, const char *str, size_t len) {
    (void)data;
    ko_hal_stdout_tx_strn_cooked(str, len);
}

const ko_print_t ko_plat_print = {nullptr, plat_print_strn};

int ko_print_str(const ko_print_t *print, const char *str) {
    size_t len = std::strlen(str);
    if (len > 0) {
        print->print_strn(print->data, str, len);
    }
    return (int)len;
}

// ---- Padding -----------------------------------------------------------------------------------

static const char pad_spaces[] = "                ";
static const char pad_zeros[] = "0000000000000000";
// Repeats of the separator groups, each a whole number of groups long.
static const char pad_zeros_underscore[] = "0000_0000_0000_";
static const char pad_zeros_comma[] = "000,000,000,000,";
// Must stay as long as the comma pattern, because ko_print_strn takes the length of both from that
// one.
static const char pad_zeros_underscore_decimal[] = "000_000_000_000_";
// Sixteen characters and the NUL; ko_print_strn relies on 16 as the pattern length.
static_assert(sizeof(pad_spaces) == 17 && sizeof(pad_zeros) == 17);
// Whole groups let the pattern restart at its first character without breaking the spacing of the
// separators.
static_assert((sizeof(pad_zeros_underscore) - 1) % 5 == 0 && (sizeof(pad_zeros_comma) - 1) % 4 == 0);

// Writes n characters read cyclically from src (length src_len) starting at offset.
static void write_cyclic(const ko_print_t *print, const char *src, int src_len, int offset, int n) {
    // A count of zero or less writes nothing, so callers can pass an unused side as it is.
    while (n > 0) {
        int chunk = src_len - offset;
        if (chunk > n) {
            chunk = n;
        }
        print->print_strn(print->data, src + offset, (size_t)chunk);
        n -= chunk;
        // Only the first chunk starts inside the pattern; later ones begin at its start.
        offset = 0;
    }
}

// Writes str padded to width and returns the full count, which exceeds width when the text is
// longer. The fill is a pattern read cyclically, so zeros can carry separators that line up with
// those already in the digits.
int ko_print_strn(const ko_print_t *print, const char *str, size_t len, unsigned flags, char fill,
                  int width) {
    // Lengths beyond int range never need padding.
    long long pad = (long long)width - (long long)len;
    const char *src = pad_spaces;
    int src_len = 16;
    int offset = 0;
    char sep = (char)((flags >> PF_SEP_SHIFT) & 0xFF);
    if (fill == ' ' || fill == 0) {
        src = pad_spaces;
    } else if (fill == '0' && sep == 0) {
        src = pad_zeros;
    } else if (fill == '0') {
        // Decimal digits group by 3 whatever the separator; other bases group '_' by 4.
        bool by4 = sep == '_' && !(flags & PF_SEP_DECIMAL);
        int group = by4 ? 5 : 4;
        src = by4 ? pad_zeros_underscore : sep == '_' ? pad_zeros_underscore_decimal : pad_zeros_comma;
        src_len = by4 ? (int)sizeof(pad_zeros_underscore) - 1 : (int)sizeof(pad_zeros_comma) - 1;
        // A field never begins with a separator.
        if (width % group == 0) {
            width += 1;
            pad += 1;
        }
        // Picks the starting point in the pattern so that its last character meets the digits in
        // step. Width 9 with groups of 4 gives offset 2, hence "0,00" before "1,234", which reads
        // "0,001,234". Width 7 gives offset 0 and "001,234".
        offset = group - 1 - width % group;
    } else {
        // The pattern is the parameter itself, which lives until the padding is written.
        src = &fill;
        src_len = 1;
    }
    int left = 0;
    int right = 0;
    if (pad > 0) {
        // Centring is tested before left adjustment. An odd remainder goes to the right: a pad of
        // 5 becomes 2 on the left and 3 on the right.
        if (flags & PF_CENTER_ADJUST) {
            left = (int)(pad / 2);
            right = (int)pad - left;
        } else if (flags & PF_LEFT_ADJUST) {
            right = (int)pad;
        } else {
            left = (int)pad;
        }
    }
    write_cyclic(print, src, src_len, offset, left);
    if (len > 0) {
        print->print_strn(print->data, str, len);
    }
    write_cyclic(print, src, src_len, offset, right);
    return left + (int)len + right;
}

// ---- Integers ----------------------------------------------------------------------------------

// Room for 32 binary digits, their separators, a prefix and a sign.
constexpr size_t INT_BUF_SIZE = 48;

// Formats |value| in base with a separator every 3 (decimal) or 4 digits, the prefix before the
// digits and '-' before the prefix. Returns the start of the text, which ends at buf_end.
static char *format_machine_int(char *buf_end, uint32_t mag, bool neg, unsigned base, char base_char,
                                const char *prefix, char sep) {
    // Works backwards from buf_end and adds no NUL, so the length is buf_end minus the result. The
    // caller's buffer must hold the digits, separators, prefix and sign.
    char *p = buf_end;
    unsigned group = base == 10 ? 3 : 4;
    unsigned n = 0;
    // The body runs at least once, so zero gives "0". A separator is written only when another
    // digit follows, so 123456 becomes "123,456" with no comma in front.
    do {
        if (sep != 0 && n > 0 && n % group == 0) {
            *--p = sep;
        }
        unsigned d = mag % base;
        *--p = (char)(d < 10 ? '0' + d : base_char - 10 + d);
        mag /= base;
        ++n;
    } while (mag != 0);
    if (prefix != nullptr) {
        size_t pl = std::strlen(prefix);
        p -= pl;
        std::memcpy(p, prefix, pl);
    }
    if (neg) {
        *--p = '-';
    }
    return p;
}

// printf-style integer: digits from the least significant end, the sign placed by the flags.
static int printf_int(const ko_print_t *print, uint32_t mag, bool neg, unsigned base, char base_char,
                      unsigned flags, char fill, int width) {
    char buf[INT_BUF_SIZE];
    char *end = buf + sizeof(buf);
    // The magnitude is formatted without its sign, because the flags decide whether the sign goes
    // before or after the padding.
    char *p = format_machine_int(end, mag, false, base, base_char, nullptr, 0);
    char sign = 0;
    if (neg) {
        sign = '-';
    } else if (flags & PF_SHOW_SIGN) {
        sign = '+';
    } else if (flags & PF_SPACE_SIGN) {
        sign = ' ';
    }
    int chrs = 0;
    if (sign != 0) {
        // With zero padding the sign must come before the zeros: -42 with "%05d" writes "-" and
        // then "0042" in the remaining width of 4. Otherwise the sign joins the digits and "%5d"
        // gives two spaces and "-42".
        if (flags & PF_PAD_AFTER_SIGN) {
            print->print_strn(print->data, &sign, 1);
            chrs = 1;
            width -= 1;
        } else {
            *--p = sign;
        }
    }
    return chrs + ko_print_strn(print, p, (size_t)(end - p), flags, fill, width);
}

// Prints an integer object in the given base. Machine-sized values are formatted here and exact
// ko_type_int objects by the integer layer; both then share one layout step. base_char is 'a' or
// 'A' and sets the case of digits and prefix.
int ko_print_ko_int(const ko_print_t *print, ko_obj_t x, unsigned base, int base_char,
                    unsigned flags, char fill, int width, int prec) {
    bool is_long = ko_obj_is_exact_type(x, &ko_type_int);
    ko_int_t small = 0;
    if (!is_long) {
        small = KO_OBJ_IS_SMALL_INT(x) ? KO_OBJ_SMALL_INT_VALUE(x) : ko_obj_get_int(x);
    }
    // Zero fill in a right-aligned field already does the work of a precision, so the larger of
    // the two becomes the width. Width 3 with precision 5 pads to 5, and clearing prec keeps the
    // precision branch below from running.
    if (!(flags & (PF_LEFT_ADJUST | PF_CENTER_ADJUST)) && fill == '0') {
        if (prec > width) {
            width = prec;
        }
        prec = 0;
    }
    // Zeroed so that the prefix is a terminated string in each case, and empty when no prefix
    // applies.
    char prefix_buf[4] = {};
    if (flags & PF_SHOW_PREFIX) {
        if (base == 2) {
            prefix_buf[0] = '0';
            // Prefix letters are offsets from base_char, so they follow its case: 'a' plus 1, 14
            // and 23 gives 'b', 'o' and 'x'.
            prefix_buf[1] = (char)(base_char + 1);
        } else if (base == 8) {
            prefix_buf[0] = '0';
            if (flags & PF_SHOW_OCTAL_LETTER) {
                prefix_buf[1] = (char)(base_char + 14);
            }
        } else if (base == 16) {
            prefix_buf[0] = '0';
            prefix_buf[1] = (char)(base_char + 23);
        }
    }
    char sign = 0;
    if (flags & PF_SHOW_SIGN) {
        sign = '+';
    } else if (flags & PF_SPACE_SIGN) {
        sign = ' ';
    }
    // A number has at least one digit, so only a precision above 1 can add zeros. Those zeros go
    // after sign and prefix, which forces the split layout.
    if (prec > 1) {
        flags |= PF_PAD_AFTER_SIGN;
    }
    const bool split = (flags & PF_PAD_AFTER_SIGN) != 0;
    char sep = (char)((flags >> PF_SEP_SHIFT) & 0xFF);
    // Tells ko_print_strn to group padding zeros by 3, also when the separator is '_'.
    if (base == 10) {
        flags |= PF_SEP_DECIMAL;
    }
    // In the split layout the prefix is written on its own before the zeros, so the digits must
    // not contain it.
    const char *prefix = split ? "" : prefix_buf;

    // The longest machine integer takes 32 binary digits, 7 separators, a two-character prefix and
    // a sign: 42 of the 48 bytes.
    char stack_buf[INT_BUF_SIZE];
    char *heap_buf = nullptr;
    size_t heap_size = 0;
    char *str;
    size_t len;
    bool neg;
    if (is_long) {
        char *buf = stack_buf;
        size_t buf_size = sizeof(stack_buf);
        str = ko_obj_int_formatted(&buf, &buf_size, &len, x, (int)base, prefix, (char)base_char, sep);
        // A changed pointer means that the integer layer used its own block. Keep that block and
        // its size for the release at the end, since str need not point to its start.
        if (buf != stack_buf) {
            heap_buf = buf;
            heap_size = buf_size;
        }
        neg = str[0] == '-';
    } else {
        neg = small < 0;
        // Negating in unsigned arithmetic also works for the most negative value, whose magnitude
        // does not fit the signed type.
        uint32_t mag = neg ? 0u - (uint32_t)small : (uint32_t)small;
        char *end = stack_buf + sizeof(stack_buf);
        str = format_machine_int(end, mag, neg, base, (char)base_char, prefix, sep);
        len = (size_t)(end - str);
    }
    if (neg) {
        sign = '-';
        // The split layout writes the sign by itself, so the '-' already in the text is stepped
        // over.
        if (split) {
            ++str;
            --len;
        }
    } else if (sign != 0 && !split) {
        // Room was left in front of the text by the right-aligned formatting.
        if (!is_long) {
            *--str = sign;
            ++len;
        }
    }

    char *signed_buf = nullptr;
    if (is_long && !neg && sign != 0 && !split) {
        // The integer layer's text has no room in front: pad sign and digits as one field.
        signed_buf = (char *)m_malloc_without_collect(len + 1);
        signed_buf[0] = sign;
        std::memcpy(signed_buf + 1, str, len);
        // From here str points into signed_buf, which therefore has to outlive the printing below.
        str = signed_buf;
        ++len;
    }

    int chrs = 0;
    if (!split) {
        // Sign and prefix are part of the text here, so the fill goes outside them.
        chrs += ko_print_strn(print, str, len, flags, fill, width);
    } else if (prec > 1) {
        // Spaces fill the outer width and zeros fill up to the precision. For 255 in base 16 with
        // a prefix, width 10 and precision 4, digits is 4, field is 6 and spaces is 4, giving four
        // spaces and "0x00ff".
        int plen = (int)std::strlen(prefix_buf);
        int digits = (int)len > prec ? (int)len : prec;
        int field = digits + plen + (sign != 0 ? 1 : 0);
        int spaces = width > field ? width - field : 0;
        if (!(flags & PF_LEFT_ADJUST)) {
            chrs += ko_print_strn(print, "", 0, 0, ' ', spaces);
        }
        if (sign != 0) {
            print->print_strn(print->data, &sign, 1);
            ++chrs;
        }
        chrs += ko_print_strn(print, prefix_buf, (size_t)plen, 0, ' ', 0);
        // Only the separator bits are passed on; adjustment flags would move the zeros behind the
        // digits.
        chrs += ko_print_strn(print, str, len, flags & (PF_SEP_MASK | PF_SEP_DECIMAL), '0', prec);
        if (flags & PF_LEFT_ADJUST) {
            chrs += ko_print_strn(print, "", 0, 0, ' ', spaces);
        }
    } else {
        // Sign and prefix come first and use up width, then the fill goes before the digits. For
        // -255 in base 16 with a prefix, zero fill and width 8, the output is "-", "0x" and
        // "000ff".
        if (sign != 0) {
            print->print_strn(print->data, &sign, 1);
            ++chrs;
            --width;
        }
        int plen = (int)std::strlen(prefix_buf);
        chrs += ko_print_strn(print, prefix_buf, (size_t)plen, 0, ' ', 0);
        width -= plen;
        chrs += ko_print_strn(print, str, len, flags, fill, width);
    }
    if (signed_buf != nullptr) {
        m_free(signed_buf);
    }
    // Released only after printing, because str may point into this block.
    if (heap_buf != nullptr) {
        m_del(char, heap_buf, heap_size);
    }
    return chrs;
}

// ---- Floats ------------------------------------------------------------------------------------

// Room for the float text plus ".0" and '%', all inside the one fixed buffer.
constexpr int FLOAT_BUF_SIZE = 33;

int ko_print_float(const ko_print_t *print, ko_float_t f, char fmt, unsigned flags, char fill,
                   int width, int prec) {
    char buf[FLOAT_BUF_SIZE];
    char sign = 0;
    if (flags & PF_SHOW_SIGN) {
        sign = '+';
    } else if (flags & PF_SPACE_SIGN) {
        sign = ' ';
    }
    // Three bytes stay free for the suffixes.
    int len = ko_format_float(f, buf, FLOAT_BUF_SIZE - 3, fmt, prec, sign);
    // A decimal point or an exponent already marks the text as a float, and the 'n' keeps "inf"
    // and "nan" from gaining a ".0".
    if ((flags & PF_ALWAYS_DECIMAL) && std::strpbrk(buf, ".en") == nullptr) {
        buf[len++] = '.';
        buf[len++] = '0';
    }
    if (flags & PF_ADD_PERCENT) {
        buf[len++] = '%';
    }
    // The formatter is given 30 bytes. A text of 29 characters with ".0" and '%' added puts this
    // NUL at index 32, the last byte.
    buf[len] = '\0';
    const char *s = buf;
    int chrs = 0;
    // The sign characters '+', '-' and ' ' sort below '0' in ASCII. Writing one first turns -1.5
    // with zero fill and width 6 into "-001.5".
    if ((flags & PF_PAD_AFTER_SIGN) && len > 0 && buf[0] < '0') {
        print->print_strn(print->data, buf, 1);
        ++s;
        --len;
        --width;
        chrs = 1;
    }
    return chrs + ko_print_strn(print, s, (size_t)len, flags, fill, width);
}

// ---- printf --------------------------------------------------------------------------------------

int ko_printf(const ko_print_t *print, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int ret = ko_vprintf(print, fmt, ap);
    va_end(ap);
    return ret;
}

// Longest expanded message text, plus its NUL.
constexpr size_t MESSAGE_BUF_SIZE = 256;

// Expands fmt into the sink and returns the character count. Arguments are fetched in the order of
// the conversions, so their promoted types must match what each case reads.
int ko_vprintf(const ko_print_t *print, const char *fmt, va_list args) {
    int chrs = 0;
    for (;;) {
        // Literal text goes to the sink as one run instead of character by character.
        const char *f = fmt;
        while (*f != '\0' && *f != '%') {
            ++f;
        }
        if (f > fmt) {
            print->print_strn(print->data, fmt, (size_t)(f - fmt));
            chrs += (int)(f - fmt);
            fmt = f;
        }
        if (*fmt == '\0') {
            break;
        }
        ++fmt;  // the '%'
        unsigned flags = 0;
        char fill = ' ';
        // Flags may come in any order. A '0' counts as a flag only before the width starts, so
        // "%05d" is zero fill with width 5, and "%10d" keeps its zero in the width.
        for (; *fmt != '\0'; ++fmt) {
            if (*fmt == '-') {
                flags |= PF_LEFT_ADJUST;
            } else if (*fmt == '+') {
                flags |= PF_SHOW_SIGN;
            } else if (*fmt == ' ') {
                flags |= PF_SPACE_SIGN;
            } else if (*fmt == '0') {
                flags |= PF_PAD_AFTER_SIGN;
                fill = '0';
            } else {
                break;
            }
        }
        int width = 0;
        for (; '0' <= *fmt && *fmt <= '9'; ++fmt) {
            width = width * 10 + (*fmt - '0');
        }
        // A value of -1 means no precision was given, which the string cases and the float printer
        // must tell apart from an explicit 0.
        int prec = -1;
        if (*fmt == '.') {
            ++fmt;
            if (*fmt == '*') {
                ++fmt;
                prec = va_arg(args, int);
            } else {
                prec = 0;
                for (; '0' <= *fmt && *fmt <= '9'; ++fmt) {
                    prec = prec * 10 + (*fmt - '0');
                }
            }
            // A negative '*' argument counts as precision 0, not as an absent one.
            if (prec < 0) {
                prec = 0;
            }
        }
        // The modifier changes nothing: integers are still fetched as int or unsigned, so the
        // argument must have that size.
        if (*fmt == 'l') {
            ++fmt;
        }
        // A format that ends inside a conversion stops here, and the unfinished part prints
        // nothing.
        if (*fmt == '\0') {
            break;
        }
        switch (*fmt) {
            case 'b':
                if (va_arg(args, int)) {
                    chrs += ko_print_strn(print, "true", 4, flags, fill, width);
                } else {
                    chrs += ko_print_strn(print, "false", 5, flags, fill, width);
                }
                break;
            case 'c': {
                char c = (char)va_arg(args, int);
                chrs += ko_print_strn(print, &c, 1, flags, fill, width);
                break;
            }
            case 'd': {
                ko_int_t v = va_arg(args, int);
                bool neg = v < 0;
                uint32_t mag = neg ? 0u - (uint32_t)v : (uint32_t)v;
                chrs += printf_int(print, mag, neg, 10, 'a', flags, fill, width);
                break;
            }
            case 'u':
                chrs += printf_int(print, va_arg(args, unsigned), false, 10, 'a', flags, fill, width);
                break;
            case 'x':
                chrs += printf_int(print, va_arg(args, unsigned), false, 16, 'a', flags, fill, width);
                break;
            case 'X':
                chrs += printf_int(print, va_arg(args, unsigned), false, 16, 'A', flags, fill, width);
                break;
            case 'p':
            case 'P': {
                unsigned v = va_arg(args, unsigned);
                chrs += ko_print_strn(print, "0x", 2, flags, fill, width);
                chrs += printf_int(print, v, false, 16, *fmt == 'p' ? 'a' : 'A', flags, fill, width);
                break;
            }
            case 'q': {
                size_t len;
                // The argument must be passed as a size_t. The length comes with the text, so no
                // NUL search is needed.
                const char *s = qstr_data((qstr)va_arg(args, size_t), &len);
                if (prec >= 0 && (size_t)prec < len) {
                    len = (size_t)prec;
                }
                chrs += ko_print_strn(print, s, len, flags, fill, width);
                break;
            }
            case 's': {
                const char *s = va_arg(args, const char *);
                // With a precision the scan stops at that many bytes, so s needs a NUL only if it
                // is shorter.
                size_t len = prec >= 0 ? strnlen(s, (size_t)prec) : std::strlen(s);
                chrs += ko_print_strn(print, s, len, flags, fill, width);
                break;
            }
            case 'S': {
                ko_rom_error_text_t msg = va_arg(args, ko_rom_error_text_t);
                char text[MESSAGE_BUF_SIZE];
                size_t need = decompress_length(msg);
                const char *s = "";
                // A message that needs more than the buffer is not expanded and prints as an empty
                // field.
                if (need <= sizeof(text)) {
                    s = decompress(msg, text);
                }
                // s may point into text, so it has to be printed before this block ends.
                size_t len = prec >= 0 ? strnlen(s, (size_t)prec) : std::strlen(s);
                chrs += ko_print_strn(print, s, len, flags, fill, width);
                break;
            }
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G': {
                double v = va_arg(args, double);
                chrs += ko_print_float(print, (ko_float_t)v, *fmt, flags, fill, width, prec);
                break;
            }
            // An unknown conversion prints its own character and takes no argument, which is also
            // how "%%" yields a percent sign.
            default:
                print->print_strn(print->data, fmt, 1);
                ++chrs;
                break;
        }
        ++fmt;
    }
    return chrs;
}

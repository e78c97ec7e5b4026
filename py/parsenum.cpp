// The decimal number parser: float and complex literals, float(), complex() and settings values.
// Owns ko_parse_num_decimal; the integer parser lives with the int type.
#include <cmath>

#include "py/formatfloat.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objfloat.h"
#include "py/qstr.h"

// Turns the text of a decimal number into a float or complex object. The parser walks one pointer
// over the text in at most two passes of a loop: the first reads a float or a lone imaginary part,
// the second the signed imaginary part that follows a real one. The helpers match blanks and the
// words for infinity and not-a-number, ignoring ASCII case. Malformed text ends in raise_invalid,
// which never returns, so the parser carries on after such a call without an error path.
[[noreturn]] static void raise_invalid(ko_lexer_t *lex) {
    if (lex == nullptr) {
        ko_raise_ValueError(KO_ERROR_TEXT("invalid syntax for number"));
    }
    // From source text the error is a syntax error at the token.
    ko_obj_t exc = ko_obj_new_exception_msg(&ko_type_SyntaxError, KO_ERROR_TEXT("invalid syntax for number"));
    ko_obj_exception_add_traceback(exc, lex->source_name, lex->tok_line, KO_QSTRnull);
    nlr_raise(exc);
}

static bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

static char lower(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c; }

// Tests only for a prefix, so the caller must deal with what follows. word has to be in lower
// case, since only the text is folded.
static bool match_word(const char *p, const char *top, const char *word) {
    for (; *word != '\0'; ++word, ++p) {
        if (p >= top || lower(*p) != *word) {
            return false;
        }
    }
    return true;
}

ko_obj_t ko_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex,
                              ko_lexer_t *lex) {
    const char *p = str;
    const char *top = str + len;
    ko_float_t real_part = 0;
    bool have_real = false;
    // With both flags set, "1+2j" stores 1 in real_part on the first pass and returns complex(1,
    // 2) on the second.
    for (;;) {
        while (p < top && is_space(*p)) {
            ++p;
        }
        bool neg = false;
        if (p < top && (*p == '+' || *p == '-')) {
            neg = *p == '-';
            ++p;
        } else if (have_real) {
            // The imaginary part of "a+bj" is joined by its sign.
            raise_invalid(lex);
        }
        ko_float_t value = 0;
        bool consumed = false;
        if (top - p >= 3 && match_word(p, top, "inf")) {
            value = INFINITY;
            p += 3;
            // A partial tail such as "infin" leaves p after "inf", and the leftover letters are
            // rejected below.
            if (match_word(p, top, "inity")) {
                p += 5;
            }
            consumed = true;
        } else if (top - p >= 3 && match_word(p, top, "nan")) {
            value = NAN;
            p += 3;
            consumed = true;
        } else {
            const char *end = ko_parse_float_internal(p, (size_t)(top - p), &value);
            if (end == nullptr) {
                raise_invalid(lex);
            }
            consumed = end != p;
            p = end;
        }
        bool imag = false;
        if (allow_imag && p < top && (*p == 'j' || *p == 'J')) {
            // A bare "j" or "-j" has no digits and stands for one times the imaginary unit.
            if (!consumed) {
                value = 1;
            }
            ++p;
            imag = true;
            consumed = true;
        }
        if (!consumed) {
            raise_invalid(lex);
        }
        if (neg) {
            value = -value;
        }
        while (p < top && is_space(*p)) {
            ++p;
        }
        if (p == top) {
            if (imag) {
                return ko_obj_new_complex(real_part, value);
            }
            if (have_real) {
                // The second part of a complex must be imaginary.
                raise_invalid(lex);
            }
            if (force_complex) {
                return ko_obj_new_complex(value, 0);
            }
            return ko_obj_new_float(value);
        }
        // Text remains, which is only valid after a first real part when a complex is wanted. This
        // check also ends the loop by its second pass.
        if (imag || have_real || !force_complex) {
            raise_invalid(lex);
        }
        real_part = value;
        have_real = true;
    }
}

// The lexer: reads source bytes through a reader and delivers one token at a time with one token
// of lookahead. Owns the keyword and operator tables, indentation tracking and f-string rewriting.
#include "py/lexer.h"

#include <cstring>

#include "py/malloc.h"
#include "py/message.h"
#include "py/objexcept.h"
#include "py/state.h"
#include "py/unicode.h"

// ---- Tables --------------------------------------------------------------------------------

// ORDER KEYWORD: token kind = KO_TOKEN_KW_FALSE + index; byte order lets the lookup stop early.
constexpr const char *const ko_lexer_keyword_text[KO_LEXER_NUM_KEYWORDS] = {
    "False", "None", "True", "__debug__", "and", "as", "assert", "async", "await",
    "break", "class", "continue", "def", "del", "elif", "else", "except", "finally",
    "for", "from", "global", "if", "import", "in", "is", "lambda", "nonlocal",
    "not", "or", "pass", "raise", "return", "try", "while", "with", "yield",
};

// For each first byte of a name, the first keyword that does not sort before every name starting
// with that byte: the lookup starts there.
struct keyword_start_t {
    uint8_t v[256];
};
constexpr keyword_start_t make_keyword_start() {
    keyword_start_t t{};
    for (unsigned c = 0; c < 256; ++c) {
        size_t i = 0;
        while (i < KO_LEXER_NUM_KEYWORDS && (uint8_t)ko_lexer_keyword_text[i][0] < c) {
            ++i;
        }
        t.v[c] = (uint8_t)i;
    }
    return t;
}
constexpr keyword_start_t keyword_start = make_keyword_start();

// ORDER TOKEN: one name per token kind.
constexpr const char *token_name_table[] = {
    "END",
    "INVALID",
    "DEDENT_MISMATCH",
    "LONELY_STRING_OPEN",
    "MALFORMED_FSTRING",
    "NEWLINE",
    "INDENT",
    "DEDENT",
    "NAME",
    "INTEGER",
    "FLOAT_OR_IMAG",
    "STRING",
    "BYTES",
    "ELLIPSIS",
    "KW_FALSE",
    "KW_NONE",
    "KW_TRUE",
    "KW___DEBUG__",
    "KW_AND",
    "KW_AS",
    "KW_ASSERT",
    "KW_ASYNC",
    "KW_AWAIT",
    "KW_BREAK",
    "KW_CLASS",
    "KW_CONTINUE",
    "KW_DEF",
    "KW_DEL",
    "KW_ELIF",
    "KW_ELSE",
    "KW_EXCEPT",
    "KW_FINALLY",
    "KW_FOR",
    "KW_FROM",
    "KW_GLOBAL",
    "KW_IF",
    "KW_IMPORT",
    "KW_IN",
    "KW_IS",
    "KW_LAMBDA",
    "KW_NONLOCAL",
    "KW_NOT",
    "KW_OR",
    "KW_PASS",
    "KW_RAISE",
    "KW_RETURN",
    "KW_TRY",
    "KW_WHILE",
    "KW_WITH",
    "KW_YIELD",
    "OP_ASSIGN",
    "OP_TILDE",
    "OP_LESS",
    "OP_MORE",
    "OP_DBL_EQUAL",
    "OP_LESS_EQUAL",
    "OP_MORE_EQUAL",
    "OP_NOT_EQUAL",
    "OP_PIPE",
    "OP_CARET",
    "OP_AMPERSAND",
    "OP_DBL_LESS",
    "OP_DBL_MORE",
    "OP_PLUS",
    "OP_MINUS",
    "OP_STAR",
    "OP_AT",
    "OP_DBL_SLASH",
    "OP_SLASH",
    "OP_PERCENT",
    "OP_DBL_STAR",
    "DEL_PIPE_EQUAL",
    "DEL_CARET_EQUAL",
    "DEL_AMPERSAND_EQUAL",
    "DEL_DBL_LESS_EQUAL",
    "DEL_DBL_MORE_EQUAL",
    "DEL_PLUS_EQUAL",
    "DEL_MINUS_EQUAL",
    "DEL_STAR_EQUAL",
    "DEL_AT_EQUAL",
    "DEL_DBL_SLASH_EQUAL",
    "DEL_SLASH_EQUAL",
    "DEL_PERCENT_EQUAL",
    "DEL_DBL_STAR_EQUAL",
    "DEL_PAREN_OPEN",
    "DEL_PAREN_CLOSE",
    "DEL_BRACKET_OPEN",
    "DEL_BRACKET_CLOSE",
    "DEL_BRACE_OPEN",
    "DEL_BRACE_CLOSE",
    "DEL_COMMA",
    "DEL_COLON",
    "DEL_PERIOD",
    "DEL_SEMICOLON",
    "DEL_EQUAL",
    "DEL_MINUS_MORE",
};
static_assert(sizeof(token_name_table) / sizeof(token_name_table[0]) == KO_TOKEN_NUMBER_OF);

const char *ko_lexer_token_name(ko_token_kind_t kind) {
    return kind < KO_TOKEN_NUMBER_OF ? token_name_table[kind] : "?";
}

namespace {

constexpr bool keywords_sorted() {
    constexpr const char *kw[] = {
        "False", "None", "True", "__debug__", "and", "as", "assert", "async", "await",
        "break", "class", "continue", "def", "del", "elif", "else", "except", "finally",
        "for", "from", "global", "if", "import", "in", "is", "lambda", "nonlocal",
        "not", "or", "pass", "raise", "return", "try", "while", "with", "yield",
    };
    static_assert(sizeof(kw) / sizeof(kw[0]) == KO_LEXER_NUM_KEYWORDS);
    for (size_t i = 1; i < KO_LEXER_NUM_KEYWORDS; ++i) {
        std::string_view a(kw[i - 1]), b(kw[i]);
        if (!(a < b)) {
            return false;
        }
    }
    return true;
}
static_assert(keywords_sorted(), "the keyword table must be in byte order");

// Operators: each plain character is a token and may be followed by options 'e'x (the token ends
// with x) or 'c'x (the token continues with x and the options after it). The final '!' and '.'
// are decided in code. Every plain character and option owns one entry of tok_enc_kind.
constexpr char tok_enc[] = "()[]{},;~:e=<e=c<e=>e=c>e=*e=c*e=+e=-e=e>&e=|e=/e=c/e=%e=^e=@e==e=!.";

constexpr uint8_t tok_enc_kind[] = {
    KO_TOKEN_DEL_PAREN_OPEN, KO_TOKEN_DEL_PAREN_CLOSE,
    KO_TOKEN_DEL_BRACKET_OPEN, KO_TOKEN_DEL_BRACKET_CLOSE,
    KO_TOKEN_DEL_BRACE_OPEN, KO_TOKEN_DEL_BRACE_CLOSE,
    KO_TOKEN_DEL_COMMA, KO_TOKEN_DEL_SEMICOLON, KO_TOKEN_OP_TILDE,
    KO_TOKEN_DEL_COLON, KO_TOKEN_OP_ASSIGN,
    KO_TOKEN_OP_LESS, KO_TOKEN_OP_LESS_EQUAL, KO_TOKEN_OP_DBL_LESS, KO_TOKEN_DEL_DBL_LESS_EQUAL,
    KO_TOKEN_OP_MORE, KO_TOKEN_OP_MORE_EQUAL, KO_TOKEN_OP_DBL_MORE, KO_TOKEN_DEL_DBL_MORE_EQUAL,
    KO_TOKEN_OP_STAR, KO_TOKEN_DEL_STAR_EQUAL, KO_TOKEN_OP_DBL_STAR, KO_TOKEN_DEL_DBL_STAR_EQUAL,
    KO_TOKEN_OP_PLUS, KO_TOKEN_DEL_PLUS_EQUAL,
    KO_TOKEN_OP_MINUS, KO_TOKEN_DEL_MINUS_EQUAL, KO_TOKEN_DEL_MINUS_MORE,
    KO_TOKEN_OP_AMPERSAND, KO_TOKEN_DEL_AMPERSAND_EQUAL,
    KO_TOKEN_OP_PIPE, KO_TOKEN_DEL_PIPE_EQUAL,
    KO_TOKEN_OP_SLASH, KO_TOKEN_DEL_SLASH_EQUAL, KO_TOKEN_OP_DBL_SLASH, KO_TOKEN_DEL_DBL_SLASH_EQUAL,
    KO_TOKEN_OP_PERCENT, KO_TOKEN_DEL_PERCENT_EQUAL,
    KO_TOKEN_OP_CARET, KO_TOKEN_DEL_CARET_EQUAL,
    KO_TOKEN_OP_AT, KO_TOKEN_DEL_AT_EQUAL,
    KO_TOKEN_DEL_EQUAL, KO_TOKEN_OP_DBL_EQUAL,
};
static_assert(sizeof(tok_enc_kind) == 44);

constexpr size_t tok_enc_entries() {
    size_t n = 0;
    for (size_t i = 0; tok_enc[i] != '!'; ++i) {
        if (tok_enc[i] == 'e' || tok_enc[i] == 'c') {
            ++i;  // the option's character
        }
        ++n;
    }
    return n;
}
static_assert(tok_enc_entries() == sizeof(tok_enc_kind), "one kind per operator entry");

// ---- Characters ----------------------------------------------------------------------------

inline bool is_end(const ko_lexer_t *lex) { return lex->chr0 == KO_LEXER_EOF; }
inline bool is_physical_newline(const ko_lexer_t *lex) { return lex->chr0 == '\n'; }
inline bool is_char(const ko_lexer_t *lex, unichar c) { return lex->chr0 == c; }
inline bool is_char_or(const ko_lexer_t *lex, unichar a, unichar b) {
    return lex->chr0 == a || lex->chr0 == b;
}
inline bool is_char_and(const ko_lexer_t *lex, unichar a, unichar b) {
    return lex->chr0 == a && lex->chr1 == b;
}
inline bool is_quote(unichar c) { return c == '\'' || c == '"'; }
inline bool is_space(unichar c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool is_ascii_letter(unichar c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_digit(unichar c) { return c >= '0' && c <= '9'; }
inline bool is_hex_digit(unichar c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline unsigned hex_value(unichar c) {
    return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}
inline bool is_octal_digit(unichar c) { return c >= '0' && c <= '7'; }
inline bool is_head_of_identifier(unichar c) {
    return is_ascii_letter(c) || c == '_' || (c >= 0x80 && c != KO_LEXER_EOF);
}
inline bool is_tail_of_identifier(unichar c) { return is_head_of_identifier(c) || is_digit(c); }

// String prefixes are accepted in either case (F"..", Rb"..").
inline unichar prefix_lower(unichar c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

bool is_string_or_bytes(const ko_lexer_t *lex) {
    unichar c0 = prefix_lower(lex->chr0), c1 = prefix_lower(lex->chr1), c2 = lex->chr2;
    if (is_quote(c0)) {
        return true;
    }
    if ((c0 == 'r' || c0 == 'u' || c0 == 'b' || c0 == 'f') && is_quote(c1)) {
        return true;
    }
    if (((c0 == 'r' && (c1 == 'b' || c1 == 'f')) || (c0 == 'b' && c1 == 'r') ||
         (c0 == 'f' && c1 == 'r')) &&
        is_quote(c2)) {
        return true;
    }
    return false;
}

// Reads the next byte of source into chr2, applying the line-ending rules.
void read_source_char(ko_lexer_t *lex) {
    lex->chr2 = lex->reader.readbyte(lex->reader.data);
    if (lex->chr1 == '\r') {
        // CR LF and a lone CR both become LF.
        lex->chr1 = '\n';
        if (lex->chr2 == '\n') {
            lex->chr2 = lex->reader.readbyte(lex->reader.data);
        }
    }
    if (lex->chr2 == KO_LEXER_EOF && lex->chr1 != KO_LEXER_EOF && lex->chr1 != '\n') {
        // The text always ends with a newline.
        lex->chr2 = '\n';
    }
}

void next_char(ko_lexer_t *lex) {
    if (lex->fstring_args_idx != 0) {
        // Generated text has no place in the source: the position stays on the token after the
        // f-string, so lines and columns remain those of the source.
        lex->chr0 = lex->chr1;
        lex->chr1 = lex->chr2;
        if (lex->fstring_args_idx < lex->fstring_args.len) {
            lex->chr2 = (uint8_t)lex->fstring_args.buf[lex->fstring_args_idx++];
        } else {
            lex->chr2 = 0;
        }
        if (lex->chr0 == 0) {
            lex->chr0 = lex->chr0_saved;
            lex->chr1 = lex->chr1_saved;
            lex->chr2 = lex->chr2_saved;
            vstr_reset(&lex->fstring_args);
            lex->fstring_args_idx = 0;
        }
        return;
    }
    if (lex->chr0 == '\n') {
        lex->line += 1;
        lex->column = 1;
    } else if (lex->chr0 == '\t') {
        lex->column = ((lex->column + 7) & ~(size_t)7) + 1;
    } else {
        lex->column += 1;
    }
    lex->chr0 = lex->chr1;
    lex->chr1 = lex->chr2;
    read_source_char(lex);
}

void indent_push(ko_lexer_t *lex, size_t indent) {
    if (lex->num_indent_level >= lex->alloc_indent_level) {
        lex->indent_level =
            m_renew(uint16_t, lex->indent_level, lex->alloc_indent_level, lex->alloc_indent_level + 8);
        lex->alloc_indent_level += 8;
    }
    lex->indent_level[lex->num_indent_level++] = (uint16_t)indent;
}
inline size_t indent_top(const ko_lexer_t *lex) {
    return lex->indent_level[lex->num_indent_level - 1];
}

// Skips spaces, comments and line continuations. Answers true when it stopped at a newline
// (only with stop_at_newline and outside brackets).
bool skip_whitespace(ko_lexer_t *lex, bool stop_at_newline) {
    while (!is_end(lex)) {
        if (is_physical_newline(lex)) {
            if (stop_at_newline && lex->nested_bracket_level == 0) {
                return true;
            }
            next_char(lex);
        } else if (is_space(lex->chr0)) {
            next_char(lex);
        } else if (is_char(lex, '#')) {
            next_char(lex);
            while (!is_end(lex) && !is_physical_newline(lex)) {
                next_char(lex);
            }
        } else if (is_char_and(lex, '\\', '\n')) {
            next_char(lex);
            next_char(lex);
        } else {
            break;
        }
    }
    return false;
}

// ---- String literals -----------------------------------------------------------------------

// Once a token holds an f-string its text is a str.format template, so braces that stand for
// themselves (from plain pieces or from escapes) are written doubled.
void add_template_byte(ko_lexer_t *lex, uint8_t b, bool literal_braces) {
    vstr_add_byte(&lex->vstr, b);
    if (literal_braces && (b == '{' || b == '}')) {
        vstr_add_byte(&lex->vstr, b);
    }
}

void double_braces_so_far(ko_lexer_t *lex) {
    for (size_t i = lex->vstr.len; i-- > 0;) {
        char c = lex->vstr.buf[i];
        if (c == '{' || c == '}') {
            vstr_ins_byte(&lex->vstr, i, (uint8_t)c);
        }
    }
}

// True at the characters that close the literal opened with quote (num_quotes long).
inline bool at_closing_quote(const ko_lexer_t *lex, unichar quote, size_t num_quotes) {
    if (lex->chr0 != quote) {
        return false;
    }
    return num_quotes == 1 || (lex->chr1 == quote && lex->chr2 == quote);
}

// Copies the expression of a replacement field to fstring_args; chr0 is just past the '{'.
// Answers false when the field runs into the end of the literal, the line or the input.
bool scan_fstring_field(ko_lexer_t *lex, unichar quote, size_t num_quotes) {
    vstr_t *args = &lex->fstring_args;
    vstr_add_byte(args, '(');
    size_t expr_start = args->len;
    int nested = 0;
    for (;;) {
        if (is_end(lex) || at_closing_quote(lex, quote, num_quotes) ||
            (num_quotes == 1 && is_physical_newline(lex))) {
            return false;
        }
        unichar c = lex->chr0;
        if (nested == 0) {
            if (c == ':' || c == '}') {
                break;
            }
            if (c == '!' && (lex->chr1 == 'r' || lex->chr1 == 's') &&
                (lex->chr2 == ':' || lex->chr2 == '}')) {
                break;
            }
        }
        if (c == '[' || c == '{' || c == '(') {
            nested += 1;
        } else if (c == ']' || c == '}' || c == ')') {
            nested -= 1;
        } else if (is_quote(c)) {
            // A string inside the expression: its brackets and colons are not the field's.
            vstr_add_byte(args, (uint8_t)c);
            next_char(lex);
            while (!is_char(lex, c)) {
                if (is_end(lex) || at_closing_quote(lex, quote, num_quotes) ||
                    is_physical_newline(lex)) {
                    return false;
                }
                if (is_char(lex, '\\')) {
                    vstr_add_byte(args, '\\');
                    next_char(lex);
                    if (is_end(lex)) {
                        return false;
                    }
                }
                vstr_add_byte(args, (uint8_t)lex->chr0);
                next_char(lex);
            }
        }
        vstr_add_byte(args, (uint8_t)lex->chr0);
        next_char(lex);
    }

    // "{expr=}" shows the expression's text before its value.
    size_t end = args->len;
    while (end > expr_start && args->buf[end - 1] == ' ') {
        end -= 1;
    }
    bool self_documenting = end > expr_start && args->buf[end - 1] == '=';
    if (self_documenting) {
        vstr_add_strn(&lex->vstr, args->buf + expr_start, args->len - expr_start);
        args->len = end - 1;
    }
    vstr_add_byte(args, ')');
    vstr_add_byte(args, ',');
    // The value is formatted as any other field's: "{x=}" gives x= and then str(x).
    vstr_add_byte(&lex->vstr, '{');
    return true;
}

// Decodes one escape; chr0 is the character after the backslash. Answers false for a
// malformed escape.
bool parse_escape(ko_lexer_t *lex, bool is_bytes, bool is_fstring, bool literal_braces) {
    unichar c = lex->chr0;
    if (is_fstring && (c == '{' || c == '}')) {
        // "\{" in an f-string: the backslash stays and the brace acts as a brace.
        vstr_add_byte(&lex->vstr, '\\');
        return true;
    }
    ko_uint_t value;
    switch (c) {
        case KO_LEXER_EOF:
            return true;  // the literal is unterminated; the caller sees the end
        case '\n':
            next_char(lex);
            return true;
        case '\\':
        case '\'':
        case '"':
            value = c;
            break;
        case 'a': value = 0x07; break;
        case 'b': value = 0x08; break;
        case 'f': value = 0x0c; break;
        case 'n': value = 0x0a; break;
        case 'r': value = 0x0d; break;
        case 't': value = 0x09; break;
        case 'v': value = 0x0b; break;
        case 'N':
            ko_raise_NotImplementedError(KO_ERROR_TEXT("unicode name escapes"));
        case 'x':
        case 'u':
        case 'U': {
            if (is_bytes && c != 'x') {
                // \u and \U have no meaning in bytes: both characters stay.
                vstr_add_byte(&lex->vstr, '\\');
                vstr_add_byte(&lex->vstr, (uint8_t)c);
                next_char(lex);
                return true;
            }
            size_t num_digits = c == 'x' ? 2 : c == 'u' ? 4 : 8;
            value = 0;
            for (size_t i = 0; i < num_digits; ++i) {
                if (!is_hex_digit(lex->chr1)) {
                    next_char(lex);
                    return false;
                }
                next_char(lex);
                value = (value << 4) | hex_value(lex->chr0);
            }
            break;
        }
        default:
            if (is_octal_digit(c)) {
                value = c - '0';
                for (int i = 1; i < 3 && is_octal_digit(lex->chr1); ++i) {
                    next_char(lex);
                    value = value * 8 + (lex->chr0 - '0');
                }
                break;
            }
            // Unknown escapes keep their backslash.
            vstr_add_byte(&lex->vstr, '\\');
            add_template_byte(lex, (uint8_t)c, literal_braces);
            next_char(lex);
            return true;
    }
    next_char(lex);
    if (value >= 0x110000) {
        return false;
    }
    if (is_bytes) {
        if (value > 0xff) {
            return false;
        }
        vstr_add_byte(&lex->vstr, (uint8_t)value);
    } else if (value < 0x80) {
        add_template_byte(lex, (uint8_t)value, literal_braces);
    } else {
        vstr_add_char(&lex->vstr, value);
    }
    return true;
}

// Reads one literal from its opening quote; sets tok_kind to INVALID, LONELY_STRING_OPEN or
// MALFORMED_FSTRING when something is wrong with it.
void parse_string_literal(ko_lexer_t *lex, bool is_raw, bool is_fstring) {
    bool is_bytes = lex->tok_kind == KO_TOKEN_BYTES;
    unichar quote = lex->chr0;
    size_t num_quotes = 1;
    if (lex->chr1 == quote && lex->chr2 == quote) {
        num_quotes = 3;
        next_char(lex);
        next_char(lex);
    }
    next_char(lex);

    // An f-string inside a field of another would have to write the text being fed.
    bool feeding = lex->fstring_args_idx != 0;
    bool nested_fstring = is_fstring && feeding;
    if (nested_fstring) {
        is_fstring = false;
    }

    if (is_fstring && lex->fstring_args.len == 0) {
        // The first f-string of the token: what plain pieces gave so far becomes template text.
        double_braces_so_far(lex);
        vstr_add_str(&lex->fstring_args, ".format(");
    }
    // Plain pieces joined to an f-string keep their braces literal.
    bool literal_braces = !feeding && lex->fstring_args.len > 0;

    bool invalid = false;
    bool malformed = false;
    size_t n_closing = 0;
    size_t open_fields = 0;
    while (!is_end(lex) && (num_quotes > 1 || !is_physical_newline(lex)) && n_closing < num_quotes) {
        unichar c = lex->chr0;
        if (c == quote) {
            n_closing += 1;
            vstr_add_byte(&lex->vstr, (uint8_t)c);
            next_char(lex);
            continue;
        }
        n_closing = 0;
        if (is_fstring && (c == '{' || c == '}')) {
            if (c == '}' && open_fields > 0) {
                // The end of a replacement field (or of a field nested in its format spec).
                open_fields -= 1;
                vstr_add_byte(&lex->vstr, '}');
                next_char(lex);
                continue;
            }
            if (lex->chr1 == c) {
                // A doubled brace is already what str.format reads as one brace.
                vstr_add_byte(&lex->vstr, (uint8_t)c);
                vstr_add_byte(&lex->vstr, (uint8_t)c);
                next_char(lex);
                next_char(lex);
                continue;
            }
            if (c == '{') {
                next_char(lex);
                if (!scan_fstring_field(lex, quote, num_quotes)) {
                    malformed = true;
                    break;
                }
                open_fields += 1;
                continue;
            }
            vstr_add_byte(&lex->vstr, (uint8_t)c);
            next_char(lex);
            continue;
        }
        if (c == '\\') {
            next_char(lex);
            if (is_raw) {
                // The backslash stays; it only keeps a quote, a backslash or a newline from
                // acting. Anything else (a brace of an f-string) is read as usual.
                vstr_add_byte(&lex->vstr, '\\');
                if (is_quote(lex->chr0) || is_char_or(lex, '\\', '\n')) {
                    vstr_add_byte(&lex->vstr, (uint8_t)lex->chr0);
                    next_char(lex);
                }
            } else if (!parse_escape(lex, is_bytes, is_fstring, is_fstring || literal_braces)) {
                invalid = true;
            }
            continue;
        }
        add_template_byte(lex, (uint8_t)c, literal_braces && !is_fstring);
        next_char(lex);
    }

    if (malformed) {
        // Skip to the end of the literal so that the next token starts after it.
        while (!is_end(lex) && !at_closing_quote(lex, quote, num_quotes) &&
               (num_quotes > 1 || !is_physical_newline(lex))) {
            next_char(lex);
        }
        for (size_t i = 0; i < num_quotes && is_char(lex, quote); ++i) {
            next_char(lex);
        }
        vstr_reset(&lex->fstring_args);
        lex->tok_kind = KO_TOKEN_MALFORMED_FSTRING;
    } else if (n_closing < num_quotes) {
        lex->tok_kind = KO_TOKEN_LONELY_STRING_OPEN;
    } else if (nested_fstring || open_fields > 0) {
        // A field left open by the end of the literal ("{x:" with no closing brace) is as bad.
        vstr_cut_tail_bytes(&lex->vstr, num_quotes);
        lex->tok_kind = KO_TOKEN_MALFORMED_FSTRING;
    } else {
        vstr_cut_tail_bytes(&lex->vstr, num_quotes);
        if (invalid) {
            lex->tok_kind = KO_TOKEN_INVALID;
        }
    }
}

// A run of adjacent literals of one kind (str or bytes) makes one token.
void parse_strings(ko_lexer_t *lex) {
    bool first = true;
    do {
        bool is_raw = false;
        bool is_fstring = false;
        ko_token_kind_t kind = KO_TOKEN_STRING;
        size_t prefix = 0;
        unichar c0 = prefix_lower(lex->chr0), c1 = prefix_lower(lex->chr1);
        if (c0 == 'u') {
            prefix = 1;
        } else if (c0 == 'b') {
            kind = KO_TOKEN_BYTES;
            prefix = 1;
            if (c1 == 'r') {
                is_raw = true;
                prefix = 2;
            }
        } else if (c0 == 'r') {
            is_raw = true;
            prefix = 1;
            if (c1 == 'b') {
                kind = KO_TOKEN_BYTES;
                prefix = 2;
            } else if (c1 == 'f') {
                is_fstring = true;
                prefix = 2;
            }
        } else if (c0 == 'f') {
            is_fstring = true;
            prefix = 1;
            if (c1 == 'r') {
                is_raw = true;
                prefix = 2;
            }
        }
        if (!first && kind != lex->tok_kind) {
            // A literal of the other kind (or after a bad one) is the next token.
            break;
        }
        lex->tok_kind = kind;
        for (size_t i = 0; i < prefix; ++i) {
            next_char(lex);
        }
        parse_string_literal(lex, is_raw, is_fstring);
        skip_whitespace(lex, true);
        first = false;
    } while (is_string_or_bytes(lex));
}

// ---- Numbers, names, operators --------------------------------------------------------------

void parse_number(ko_lexer_t *lex) {
    bool forced_integer = false;
    if (is_char(lex, '.')) {
        lex->tok_kind = KO_TOKEN_FLOAT_OR_IMAG;
    } else {
        lex->tok_kind = KO_TOKEN_INTEGER;
        unichar c1 = lex->chr1 | 0x20;
        if (is_char(lex, '0') && (c1 == 'b' || c1 == 'o' || c1 == 'x')) {
            forced_integer = true;
        }
    }
    vstr_add_byte(&lex->vstr, (uint8_t)lex->chr0);
    next_char(lex);
    for (;;) {
        unichar c = lex->chr0;
        if (!forced_integer && (c == 'e' || c == 'E')) {
            vstr_add_byte(&lex->vstr, 'e');
            lex->tok_kind = KO_TOKEN_FLOAT_OR_IMAG;
            next_char(lex);
            if (is_char_or(lex, '+', '-')) {
                vstr_add_byte(&lex->vstr, (uint8_t)lex->chr0);
                next_char(lex);
            }
            continue;
        }
        if (c == '_') {
            next_char(lex);
            continue;
        }
        if (!(is_ascii_letter(c) || is_digit(c) || c == '.')) {
            break;
        }
        if (c == '.' || c == 'j' || c == 'J') {
            lex->tok_kind = KO_TOKEN_FLOAT_OR_IMAG;
        }
        vstr_add_byte(&lex->vstr, (uint8_t)c);
        next_char(lex);
    }
}

void parse_name(ko_lexer_t *lex) {
    do {
        vstr_add_byte(&lex->vstr, (uint8_t)lex->chr0);
        next_char(lex);
    } while (is_tail_of_identifier(lex->chr0));

    lex->tok_kind = KO_TOKEN_NAME;
    const char *name = vstr_null_terminated_str(&lex->vstr);
    for (size_t i = keyword_start.v[(uint8_t)name[0]]; i < KO_LEXER_NUM_KEYWORDS; ++i) {
        int cmp = std::strcmp(name, ko_lexer_keyword_text[i]);
        if (cmp == 0) {
            lex->tok_kind = (ko_token_kind_t)(KO_TOKEN_KW_FALSE + i);
            if (lex->tok_kind == KO_TOKEN_KW___DEBUG__) {
                lex->tok_kind =
                    KO_STATE_VM(ko_optimise_value) == 0 ? KO_TOKEN_KW_TRUE : KO_TOKEN_KW_FALSE;
            }
            break;
        }
        if (cmp < 0) {
            break;
        }
    }
}

void parse_operator(ko_lexer_t *lex) {
    const char *t = tok_enc;
    size_t idx = 0;
    while (*t != '!' && (unichar)(uint8_t)*t != lex->chr0) {
        ++t;
        ++idx;
        while (*t == 'e' || *t == 'c') {
            t += 2;
            ++idx;
        }
    }
    if (*t == '!') {
        // The two specially handled characters close the description and have no kind entries.
        if (is_char(lex, '!')) {
            next_char(lex);
            if (is_char(lex, '=')) {
                next_char(lex);
                lex->tok_kind = KO_TOKEN_OP_NOT_EQUAL;
            } else {
                lex->tok_kind = KO_TOKEN_INVALID;
            }
        } else if (is_char(lex, '.')) {
            if (lex->chr1 == '.' && lex->chr2 == '.') {
                next_char(lex);
                next_char(lex);
                next_char(lex);
                lex->tok_kind = KO_TOKEN_ELLIPSIS;
            } else {
                next_char(lex);
                lex->tok_kind = KO_TOKEN_DEL_PERIOD;
            }
        } else {
            next_char(lex);
            lex->tok_kind = KO_TOKEN_INVALID;
        }
        return;
    }
    next_char(lex);
    lex->tok_kind = (ko_token_kind_t)tok_enc_kind[idx];
    ++t;
    ++idx;
    while (*t == 'e' || *t == 'c') {
        if (lex->chr0 == (unichar)(uint8_t)t[1]) {
            next_char(lex);
            lex->tok_kind = (ko_token_kind_t)tok_enc_kind[idx];
            if (*t == 'e') {
                break;
            }
        } else if (*t == 'c') {
            break;  // the options after a 'c' belong to it
        }
        t += 2;
        ++idx;
    }

    switch (lex->tok_kind) {
        case KO_TOKEN_DEL_PAREN_OPEN:
        case KO_TOKEN_DEL_BRACKET_OPEN:
        case KO_TOKEN_DEL_BRACE_OPEN:
            lex->nested_bracket_level += 1;
            break;
        case KO_TOKEN_DEL_PAREN_CLOSE:
        case KO_TOKEN_DEL_BRACKET_CLOSE:
        case KO_TOKEN_DEL_BRACE_CLOSE:
            lex->nested_bracket_level -= 1;
            break;
        default:
            break;
    }
}

// Source bytes become str text in names and str literals, which must be valid UTF-8 (every str
// operation relies on it); anything else is an invalid token, so a syntax error.
void reject_invalid_text(ko_lexer_t *lex) {
    if ((lex->tok_kind == KO_TOKEN_STRING || lex->tok_kind == KO_TOKEN_NAME) &&
        !utf8_check((const uint8_t *)lex->vstr.buf, lex->vstr.len)) {
        lex->tok_kind = KO_TOKEN_INVALID;
    }
}

}  // namespace

// ---- Public operations -----------------------------------------------------------------------

void ko_lexer_to_next(ko_lexer_t *lex) {
    if (lex->fstring_args.len > 0 && lex->fstring_args_idx == 0) {
        // Feed the generated ".format(...)" as if it followed the string in the source.
        vstr_add_byte(&lex->fstring_args, ')');
        lex->chr0_saved = lex->chr0;
        lex->chr1_saved = lex->chr1;
        lex->chr2_saved = lex->chr2;
        lex->chr0 = (uint8_t)lex->fstring_args.buf[0];
        lex->chr1 = (uint8_t)lex->fstring_args.buf[1];
        lex->chr2 = (uint8_t)lex->fstring_args.buf[2];
        lex->fstring_args_idx = 3;
    }

    vstr_reset(&lex->vstr);
    bool had_physical_newline = skip_whitespace(lex, true);
    lex->tok_line = lex->line;
    lex->tok_column = lex->column;

    if (lex->emit_dent < 0) {
        lex->tok_kind = KO_TOKEN_DEDENT;
        lex->emit_dent += 1;
    } else if (lex->emit_dent > 0) {
        lex->tok_kind = KO_TOKEN_INDENT;
        lex->emit_dent -= 1;
    } else if (had_physical_newline) {
        // Blank and comment-only lines produce nothing; the next line's indentation decides.
        skip_whitespace(lex, false);
        lex->tok_kind = KO_TOKEN_NEWLINE;
        size_t num_spaces = lex->column - 1;
        if (num_spaces == indent_top(lex)) {
            // same block
        } else if (num_spaces > indent_top(lex)) {
            indent_push(lex, num_spaces);
            lex->emit_dent += 1;
        } else {
            while (num_spaces < indent_top(lex)) {
                lex->num_indent_level -= 1;
                lex->emit_dent -= 1;
            }
            if (num_spaces != indent_top(lex)) {
                // Reported at the line whose indentation is wrong.
                lex->tok_kind = KO_TOKEN_DEDENT_MISMATCH;
                lex->tok_line = lex->line;
                lex->tok_column = lex->column;
            }
        }
    } else if (is_end(lex)) {
        lex->tok_kind = KO_TOKEN_END;
    } else if (is_string_or_bytes(lex)) {
        parse_strings(lex);
        reject_invalid_text(lex);
    } else if (is_head_of_identifier(lex->chr0)) {
        parse_name(lex);
        reject_invalid_text(lex);
    } else if (is_digit(lex->chr0) || (is_char(lex, '.') && is_digit(lex->chr1))) {
        parse_number(lex);
    } else {
        parse_operator(lex);
    }
}

ko_lexer_t *ko_lexer_new(qstr source_name, ko_reader_t reader) {
    ko_lexer_t *lex = m_new_obj(ko_lexer_t);
    std::memset(lex, 0, sizeof *lex);
    lex->source_name = source_name;
    lex->reader = reader;
    lex->alloc_indent_level = 10;
    lex->num_indent_level = 1;
    lex->indent_level = m_new(uint16_t, lex->alloc_indent_level);
    lex->indent_level[0] = 0;
    vstr_init(&lex->vstr, 32);
    vstr_init(&lex->fstring_args, 0);

    // Fill the lookahead: three shifts bring the first three characters into chr0..chr2.
    lex->chr0 = lex->chr1 = lex->chr2 = KO_LEXER_EOF;
    for (int i = 0; i < 3; ++i) {
        lex->chr0 = lex->chr1;
        lex->chr1 = lex->chr2;
        read_source_char(lex);
    }
    lex->line = 1;
    lex->column = 1;

    ko_lexer_to_next(lex);
    // An indented first line is reported by the parser as an unexpected indent.
    if (lex->tok_column != 1 && lex->tok_kind != KO_TOKEN_NEWLINE) {
        lex->tok_kind = KO_TOKEN_INDENT;
    }
    return lex;
}

ko_lexer_t *ko_lexer_new_from_str_len(qstr source_name, const char *text, size_t len,
                                      size_t free_len) {
    ko_reader_t reader;
    ko_reader_new_mem(&reader, (const uint8_t *)text, len, free_len);
    return ko_lexer_new(source_name, reader);
}

void ko_lexer_free(ko_lexer_t *lex) {
    if (lex == nullptr) {
        return;
    }
    lex->reader.close(lex->reader.data);
    vstr_clear(&lex->vstr);
    vstr_clear(&lex->fstring_args);
    m_del(uint16_t, lex->indent_level, lex->alloc_indent_level);
    m_del_obj(ko_lexer_t, lex);
}

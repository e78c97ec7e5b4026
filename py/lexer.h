// The lexer: turns Python source bytes from a reader into tokens, producing indentation tokens,
// joining string literals and rewriting f-strings. Owns the token kinds and the lexer record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/reader.h"
#include "py/vstr.h"

// Token kinds. The numbers are fixed: the parser's grammar tables store them.
enum ko_token_kind_t : uint8_t {
    KO_TOKEN_END = 0,
    KO_TOKEN_INVALID = 1,
    KO_TOKEN_DEDENT_MISMATCH = 2,
    KO_TOKEN_LONELY_STRING_OPEN = 3,
    KO_TOKEN_MALFORMED_FSTRING = 4,
    KO_TOKEN_NEWLINE = 5,
    KO_TOKEN_INDENT = 6,
    KO_TOKEN_DEDENT = 7,
    KO_TOKEN_NAME = 8,
    KO_TOKEN_INTEGER = 9,
    KO_TOKEN_FLOAT_OR_IMAG = 10,
    KO_TOKEN_STRING = 11,
    KO_TOKEN_BYTES = 12,
    KO_TOKEN_ELLIPSIS = 13,

    // Keywords: 14 plus the keyword's index in the keyword table (ORDER KEYWORD).
    KO_TOKEN_KW_FALSE = 14,
    KO_TOKEN_KW_NONE,
    KO_TOKEN_KW_TRUE,
    KO_TOKEN_KW___DEBUG__,
    KO_TOKEN_KW_AND,
    KO_TOKEN_KW_AS,
    KO_TOKEN_KW_ASSERT,
    KO_TOKEN_KW_ASYNC,
    KO_TOKEN_KW_AWAIT,
    KO_TOKEN_KW_BREAK,
    KO_TOKEN_KW_CLASS,
    KO_TOKEN_KW_CONTINUE,
    KO_TOKEN_KW_DEF,
    KO_TOKEN_KW_DEL,
    KO_TOKEN_KW_ELIF,
    KO_TOKEN_KW_ELSE,
    KO_TOKEN_KW_EXCEPT,
    KO_TOKEN_KW_FINALLY,
    KO_TOKEN_KW_FOR,
    KO_TOKEN_KW_FROM,
    KO_TOKEN_KW_GLOBAL,
    KO_TOKEN_KW_IF,
    KO_TOKEN_KW_IMPORT,
    KO_TOKEN_KW_IN,
    KO_TOKEN_KW_IS,
    KO_TOKEN_KW_LAMBDA,
    KO_TOKEN_KW_NONLOCAL,
    KO_TOKEN_KW_NOT,
    KO_TOKEN_KW_OR,
    KO_TOKEN_KW_PASS,
    KO_TOKEN_KW_RAISE,
    KO_TOKEN_KW_RETURN,
    KO_TOKEN_KW_TRY,
    KO_TOKEN_KW_WHILE,
    KO_TOKEN_KW_WITH,
    KO_TOKEN_KW_YIELD,

    // Operators. The binary ones map to ko_binary_op_t by subtracting 36 (ORDER BINARY OP).
    KO_TOKEN_OP_ASSIGN = 50,  // :=
    KO_TOKEN_OP_TILDE,
    KO_TOKEN_OP_LESS,
    KO_TOKEN_OP_MORE,
    KO_TOKEN_OP_DBL_EQUAL,
    KO_TOKEN_OP_LESS_EQUAL,
    KO_TOKEN_OP_MORE_EQUAL,
    KO_TOKEN_OP_NOT_EQUAL,
    KO_TOKEN_OP_PIPE,
    KO_TOKEN_OP_CARET,
    KO_TOKEN_OP_AMPERSAND,
    KO_TOKEN_OP_DBL_LESS,
    KO_TOKEN_OP_DBL_MORE,
    KO_TOKEN_OP_PLUS,
    KO_TOKEN_OP_MINUS,
    KO_TOKEN_OP_STAR,
    KO_TOKEN_OP_AT,
    KO_TOKEN_OP_DBL_SLASH,
    KO_TOKEN_OP_SLASH,
    KO_TOKEN_OP_PERCENT,
    KO_TOKEN_OP_DBL_STAR,

    // Delimiters; the augmented assignments are their operator plus 13.
    KO_TOKEN_DEL_PIPE_EQUAL = 71,
    KO_TOKEN_DEL_CARET_EQUAL,
    KO_TOKEN_DEL_AMPERSAND_EQUAL,
    KO_TOKEN_DEL_DBL_LESS_EQUAL,
    KO_TOKEN_DEL_DBL_MORE_EQUAL,
    KO_TOKEN_DEL_PLUS_EQUAL,
    KO_TOKEN_DEL_MINUS_EQUAL,
    KO_TOKEN_DEL_STAR_EQUAL,
    KO_TOKEN_DEL_AT_EQUAL,
    KO_TOKEN_DEL_DBL_SLASH_EQUAL,
    KO_TOKEN_DEL_SLASH_EQUAL,
    KO_TOKEN_DEL_PERCENT_EQUAL,
    KO_TOKEN_DEL_DBL_STAR_EQUAL,
    KO_TOKEN_DEL_PAREN_OPEN,
    KO_TOKEN_DEL_PAREN_CLOSE,
    KO_TOKEN_DEL_BRACKET_OPEN,
    KO_TOKEN_DEL_BRACKET_CLOSE,
    KO_TOKEN_DEL_BRACE_OPEN,
    KO_TOKEN_DEL_BRACE_CLOSE,
    KO_TOKEN_DEL_COMMA,
    KO_TOKEN_DEL_COLON,
    KO_TOKEN_DEL_PERIOD,
    KO_TOKEN_DEL_SEMICOLON,
    KO_TOKEN_DEL_EQUAL,
    KO_TOKEN_DEL_MINUS_MORE,  // ->

    KO_TOKEN_NUMBER_OF,
};
static_assert(KO_TOKEN_KW_YIELD == 49 && KO_TOKEN_OP_DBL_STAR == 70);
static_assert(KO_TOKEN_DEL_MINUS_MORE == 95 && KO_TOKEN_NUMBER_OF == 96);
static_assert(KO_TOKEN_DEL_PIPE_EQUAL == KO_TOKEN_OP_PIPE + 13);
static_assert(KO_TOKEN_DEL_DBL_STAR_EQUAL == KO_TOKEN_OP_DBL_STAR + 13);
static_assert(KO_TOKEN_OP_PLUS - 36 == KO_BINARY_OP_ADD && KO_TOKEN_OP_PIPE - 36 == KO_BINARY_OP_OR);
static_assert(KO_TOKEN_OP_DBL_STAR - 36 == KO_BINARY_OP_POWER);

// Number of keywords; keyword i has token kind KO_TOKEN_KW_FALSE + i.
constexpr size_t KO_LEXER_NUM_KEYWORDS = 36;
static_assert(KO_TOKEN_KW_FALSE + KO_LEXER_NUM_KEYWORDS == KO_TOKEN_OP_ASSIGN);
// Keyword texts in token order (also byte order), for diagnostics and tools.
extern const char *const ko_lexer_keyword_text[KO_LEXER_NUM_KEYWORDS];

// The name of a token kind without its prefix ("NAME", "KW_IF", "DEL_COMMA"), for diagnostics.
const char *ko_lexer_token_name(ko_token_kind_t kind);

// The current character when the input is used up.
#define KO_LEXER_EOF ((unichar)KO_READER_EOF)

struct ko_lexer_t {
    qstr source_name;  // file name, for error messages and tracebacks
    ko_reader_t reader;

    unichar chr0, chr1, chr2;  // current character and two of lookahead
    unichar chr0_saved, chr1_saved, chr2_saved;  // source lookahead parked while f-string text is fed

    size_t line;    // position of chr0, from 1
    size_t column;  // from 1

    ko_int_t emit_dent;             // > 0: INDENTs still to deliver, < 0: DEDENTs
    ko_int_t nested_bracket_level;  // open ( [ {; inside them newlines are whitespace

    size_t alloc_indent_level;
    size_t num_indent_level;
    uint16_t *indent_level;  // stack of indentation columns (0-based); the bottom entry is 0

    size_t tok_line;    // position of the current token's first character
    size_t tok_column;
    ko_token_kind_t tok_kind;
    vstr_t vstr;  // the current token's text: name, number as written, decoded string contents

    vstr_t fstring_args;     // generated ".format(...)" text for the f-strings of the current token
    size_t fstring_args_idx;  // read position in fstring_args while it is fed; 0 otherwise
};

// Creates a lexer over reader and reads the first token. An indented first line yields INDENT.
ko_lexer_t *ko_lexer_new(qstr source_name, ko_reader_t reader);
// A lexer over text in memory; free_len as for ko_reader_new_mem.
ko_lexer_t *ko_lexer_new_from_str_len(qstr source_name, const char *text, size_t len,
                                      size_t free_len);
// A lexer over a file of the virtual file system (implemented with the VFS file reader).
ko_lexer_t *ko_lexer_new_from_file(qstr filename);
// Closes the reader and frees everything; NULL is accepted.
void ko_lexer_free(ko_lexer_t *lex);
// Advances to the next token: tok_kind, vstr, tok_line and tok_column describe it afterwards.
void ko_lexer_to_next(ko_lexer_t *lex);

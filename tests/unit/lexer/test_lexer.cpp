// Lexer tests: token streams for indentation, literals, numbers, operators and f-strings,
// checked against the expected kinds and texts.
#include <gtest/gtest.h>

#include <string>

#include "py/lexer.h"
#include "py/qstr.h"
#include "py/state.h"
#include "tests/unit/parse/frontend_doubles.h"

namespace {

// Kinds that carry text are shown as KIND(text); bytes outside printable ASCII as \xNN.
std::string describe(const ko_lexer_t *lex) {
    // Operators, delimiters and layout tokens are identified by this name alone; only the five
    // kinds below get their text appended.
    std::string s = ko_lexer_token_name(lex->tok_kind);
    switch (lex->tok_kind) {
        case KO_TOKEN_NAME:
        case KO_TOKEN_INTEGER:
        case KO_TOKEN_FLOAT_OR_IMAG:
        case KO_TOKEN_STRING:
        case KO_TOKEN_BYTES: {
            s += "(";
            // Goes by the length and not by a terminator, because a literal may contain a NUL
            // byte, which has to appear as \x00.
            for (size_t i = 0; i < lex->vstr.len; ++i) {
                // Where char is signed, a byte such as 0xc3 would otherwise be negative and print
                // as \xffffffc3, which does not fit in buf.
                unsigned char c = (unsigned char)lex->vstr.buf[i];
                // A backslash is printable and is copied as it is, so \q in an expected text is
                // two characters of the token, while \x07 can stand for a single byte.
                if (c >= 0x20 && c < 0x7f) {
                    s += (char)c;
                } else {
                    // An escape takes five bytes: backslash, x, two digits and the terminator.
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\x%02x", c);
                    s += buf;
                }
            }
            s += ")";
            break;
        }
        default:
            break;
    }
    return s;
}

// Input and result of one run, handed over through the void pointer because the callback captures
// nothing. The result lives outside the callback, so tokens collected before an exception are
// still there afterwards.
struct lex_run_t {
    std::string src;
    std::string out;
};

// The whole token stream up to END (or the first 200 tokens), space separated.
std::string tokens(const std::string &src) {
    lex_run_t run{src, ""};
    // An exception raised while lexing ends the callback early and is returned in r instead of
    // ending the test.
    raised_t r = frontend_catch(
        [](void *ctx) {
            lex_run_t *run = (lex_run_t *)ctx;
            // The first token is already loaded when lexer_for returns, which is why the loop
            // describes a token before it advances.
            ko_lexer_t *lex = lexer_for(run->src);
            // The limit ends the loop even if the lexer never reports END. A source with more than
            // 200 tokens would lose its tail, so new cases have to stay below that.
            for (int i = 0; i < 200; ++i) {
                if (!run->out.empty()) {
                    run->out += " ";
                }
                run->out += describe(lex);
                // Tested after the token is described, so END itself is part of the result.
                if (lex->tok_kind == KO_TOKEN_END) {
                    break;
                }
                ko_lexer_to_next(lex);
            }
            ko_lexer_free(lex);
        },
        &run);
    // The exception is appended to the tokens read so far. If the very first token raises, there
    // are none and the result begins with the space.
    if (r.raised) {
        return run.out + " !" + r.type + ": " + r.message;
    }
    return run.out;
}

class LexerTest : public ::testing::Test {
protected:
    // Runs before the test body, so a setting that a test needs, such as the optimisation level,
    // has to be made in the body.
    void SetUp() override { frontend_reset(); }
};

// One source text and the exact stream it must give. The name is used only in the failure message.
// The source is a C string, so a case cannot have a NUL byte in its input.
struct token_case_t {
    const char *name;
    const char *src;
    const char *expected;
};

const token_case_t kTokenCases[] = {
    // Indentation.
    {"dedent mismatch", "if x:\n    y\n  z\n",
     "KW_IF NAME(x) DEL_COLON NEWLINE INDENT NAME(y) DEDENT_MISMATCH DEDENT NAME(z) NEWLINE END"},
    {"indented first line", "  x\n", "INDENT NEWLINE END"},
    {"no final newline", "if a:\n  b", "KW_IF NAME(a) DEL_COLON NEWLINE INDENT NAME(b) NEWLINE DEDENT END"},
    {"nested blocks close at end", "if a:\n if b:\n  c\n",
     "KW_IF NAME(a) DEL_COLON NEWLINE INDENT KW_IF NAME(b) DEL_COLON NEWLINE INDENT NAME(c) NEWLINE "
     "DEDENT DEDENT END"},
    {"blank and comment lines", "a\n\n   # c\n\nb\n", "NAME(a) NEWLINE NAME(b) NEWLINE END"},
    {"tab equals eight spaces", "if a:\n\tb\n        c\n",
     "KW_IF NAME(a) DEL_COLON NEWLINE INDENT NAME(b) NEWLINE NAME(c) NEWLINE DEDENT END"},
    {"newline inside brackets", "(a,\n  b)\n", "DEL_PAREN_OPEN NAME(a) DEL_COMMA NAME(b) DEL_PAREN_CLOSE NEWLINE END"},
    {"line continuation", "a = \\\n  1\n", "NAME(a) DEL_EQUAL INTEGER(1) NEWLINE END"},
    {"crlf and lone cr", "a\r\nb\rc\n", "NAME(a) NEWLINE NAME(b) NEWLINE NAME(c) NEWLINE END"},
    {"empty input", "", "END"},
    {"leading blank line", "\nx\n", "NEWLINE NAME(x) NEWLINE END"},

    // Strings.
    {"joined in brackets", "('a'\n 'b')", "DEL_PAREN_OPEN STRING(ab) DEL_PAREN_CLOSE NEWLINE END"},
    {"str then bytes", "'a' b'b'", "STRING(a) BYTES(b) NEWLINE END"},
    {"escapes", "'\\a\\b\\f\\n\\r\\t\\v\\\\\\'\\\"'", "STRING(\\x07\\x08\\x0c\\x0a\\x0d\\x09\\x0b\\'\") NEWLINE END"},
    {"unicode escape in str", "'\\u00e9'", "STRING(\\xc3\\xa9) NEWLINE END"},
    {"long unicode escape", "'\\U0001F600'", "STRING(\\xf0\\x9f\\x98\\x80) NEWLINE END"},
    {"unicode escape in bytes", "b'\\u00e9'", "BYTES(\\u00e9) NEWLINE END"},
    {"octal escapes", "'\\101\\0\\7a'", "STRING(A\\x00\\x07a) NEWLINE END"},
    {"octal 400 in bytes", "b'\\400'", "INVALID NEWLINE END"},
    {"hex escape", "b'\\x41\\xff'", "BYTES(A\\xff) NEWLINE END"},
    {"short hex escape", "'\\x4'", "INVALID NEWLINE END"},
    {"code point too large", "'\\U00110000'", "INVALID NEWLINE END"},
    {"unknown escape stays", "'\\q'", "STRING(\\q) NEWLINE END"},
    {"backslash newline", "'a\\\nb'", "STRING(ab) NEWLINE END"},
    {"raw", "r'\\n\\''", "STRING(\\n\\') NEWLINE END"},
    {"raw bytes", "rb'\\x' br'\\y'", "BYTES(\\x\\y) NEWLINE END"},
    {"u prefix", "u'x'", "STRING(x) NEWLINE END"},
    {"triple quoted", "'''a\nb''c'''", "STRING(a\\x0ab''c) NEWLINE END"},
    {"unterminated", "'abc\n", "LONELY_STRING_OPEN NEWLINE END"},
    {"unterminated triple", "'''abc\n", "LONELY_STRING_OPEN END"},
    {"prefix is a name without quote", "rb + f", "NAME(rb) OP_PLUS NAME(f) NEWLINE END"},

    // Numbers.
    {"underscores", "1_000", "INTEGER(1000) NEWLINE END"},
    {"hex e is a digit", "0x1e 0X1E", "INTEGER(0x1e) INTEGER(0X1E) NEWLINE END"},
    {"exponent", "1e5 1E5 1e-3 2.5E+2", "FLOAT_OR_IMAG(1e5) FLOAT_OR_IMAG(1e5) FLOAT_OR_IMAG(1e-3) FLOAT_OR_IMAG(2.5e+2) NEWLINE END"},
    {"imaginary", "2j 3J", "FLOAT_OR_IMAG(2j) FLOAT_OR_IMAG(3J) NEWLINE END"},
    {"attribute of a number", "1.real", "FLOAT_OR_IMAG(1.real) NEWLINE END"},
    {"leading dot", ".5 x.y", "FLOAT_OR_IMAG(.5) NAME(x) DEL_PERIOD NAME(y) NEWLINE END"},

    // Names and keywords.
    {"keywords", "if not None and True or False is in",
     "KW_IF KW_NOT KW_NONE KW_AND KW_TRUE KW_OR KW_FALSE KW_IS KW_IN NEWLINE END"},
    {"almost keywords", "iff None_ _ yield_ async await", "NAME(iff) NAME(None_) NAME(_) NAME(yield_) KW_ASYNC KW_AWAIT NEWLINE END"},
    {"debug at level 0", "__debug__", "KW_TRUE NEWLINE END"},
    {"non-ascii name", "\xc3\xa9t\xc3\xa9", "NAME(\\xc3\\xa9t\\xc3\\xa9) NEWLINE END"},

    // Operators.
    {"shifts and powers", "<<= >>= **= //= << >> ** //",
     "DEL_DBL_LESS_EQUAL DEL_DBL_MORE_EQUAL DEL_DBL_STAR_EQUAL DEL_DBL_SLASH_EQUAL OP_DBL_LESS OP_DBL_MORE OP_DBL_STAR OP_DBL_SLASH NEWLINE END"},
    {"comparisons", "< > <= >= == != =", "OP_LESS OP_MORE OP_LESS_EQUAL OP_MORE_EQUAL OP_DBL_EQUAL OP_NOT_EQUAL DEL_EQUAL NEWLINE END"},
    {"augmented", "+= -= *= @= /= %= &= |= ^=",
     "DEL_PLUS_EQUAL DEL_MINUS_EQUAL DEL_STAR_EQUAL DEL_AT_EQUAL DEL_SLASH_EQUAL DEL_PERCENT_EQUAL DEL_AMPERSAND_EQUAL DEL_PIPE_EQUAL DEL_CARET_EQUAL NEWLINE END"},
    {"walrus arrow ellipsis", "x := -> ... .", "NAME(x) OP_ASSIGN DEL_MINUS_MORE ELLIPSIS DEL_PERIOD NEWLINE END"},
    {"two dots are periods", "..", "DEL_PERIOD DEL_PERIOD NEWLINE END"},
    {"lone bang and dollar", "! $", "INVALID INVALID NEWLINE END"},
    {"delimiters", "()[]{},;:~@", "DEL_PAREN_OPEN DEL_PAREN_CLOSE DEL_BRACKET_OPEN DEL_BRACKET_CLOSE DEL_BRACE_OPEN DEL_BRACE_CLOSE DEL_COMMA DEL_SEMICOLON DEL_COLON OP_TILDE OP_AT NEWLINE END"},

    // f-strings.
    {"conversion and spec", "f'{x!r:>4}'",
     "STRING({!r:>4}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(x) DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
    // x= shows the repr unless a conversion or a format specification is given.
    {"self documenting", "f'{x=}'",
     "STRING(x={}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(x) DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
    {"self documenting with spaces", "f'{x = }'",
     "STRING(x = {}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(x) DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
    {"self documenting with spec", "f'{x=:>3}'",
     "STRING(x={:>3}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(x) DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
    {"self documenting with conversion", "f'{x=!s}'",
     "STRING(x={!s}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(x) DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
    {"upper-case prefixes", "F'{a}' Rb'\\x'",
     "STRING({}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(a) DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE BYTES(\\x) NEWLINE END"},
    {"doubled braces", "f'{{a}}'", "STRING({{a}}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_CLOSE NEWLINE END"},
    {"two fields", "f'{a}-{b}'",
     "STRING({}-{}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(a) DEL_PAREN_CLOSE DEL_COMMA "
     "DEL_PAREN_OPEN NAME(b) DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
    {"not equal is not a conversion", "f'{a!=b}'",
     "STRING({}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(a) OP_NOT_EQUAL NAME(b) DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
    {"subscript with colon", "f'{d[1:2]}'",
     "STRING({}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(d) DEL_BRACKET_OPEN INTEGER(1) DEL_COLON INTEGER(2) DEL_BRACKET_CLOSE DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
    {"lambda in parentheses", "f'{(lambda: 1)()}'",
     "STRING({}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN DEL_PAREN_OPEN KW_LAMBDA DEL_COLON INTEGER(1) DEL_PAREN_CLOSE DEL_PAREN_OPEN DEL_PAREN_CLOSE DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
    {"string inside the field", "f\"{'}'}\"",
     "STRING({}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN STRING(}) DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
    {"position resumes after the call", "f'{a}' + b\nc\n",
     "STRING({}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(a) DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE OP_PLUS NAME(b) NEWLINE NAME(c) NEWLINE END"},
    // A plain piece joined to an f-string keeps its braces literal, before or after it.
    {"plain piece before f-string", "'{a}' f'{b}'",
     "STRING({{a}}{}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(b) DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
    {"plain piece after f-string", "f'{b}' '{a}'",
     "STRING({}{{a}}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(b) DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
    {"escaped brace is literal", "f'\\x7b{b}'",
     "STRING({{{}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(b) DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
    {"plain string keeps single braces", "'{a}'", "STRING({a}) NEWLINE END"},
    // A field that never closes stops at the end of the literal, the line or the input.
    {"field runs into closing quote", "f'{x'\ny\n", "MALFORMED_FSTRING NEWLINE NAME(y) NEWLINE END"},
    {"field runs into end of line", "f'{x\ny\n", "MALFORMED_FSTRING NEWLINE NAME(y) NEWLINE END"},
    {"field runs into end of input", "f'''{x", "MALFORMED_FSTRING END"},
    {"nested f-string is refused", "f'{f\"{x}\"}'",
     "STRING({}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN MALFORMED_FSTRING DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
};

TEST_F(LexerTest, TokenStreams) {
    for (const token_case_t &c : kTokenCases) {
        // EXPECT lets the remaining rows run after a mismatch. The whole string is compared, so an
        // extra or missing token fails a row just as a wrong one does, and expected texts need
        // exactly one space between tokens.
        EXPECT_EQ(tokens(c.src), c.expected) << "case: " << c.name;
    }
}

TEST_F(LexerTest, DebugIsFalseWhenOptimising) {
    // Has to be set before lexing, because the level already decides which keyword token __debug__
    // becomes; at level 0 the table expects KW_TRUE.
    KO_STATE_VM(ko_optimise_value) = 1;
    EXPECT_EQ(tokens("__debug__"), "KW_FALSE NEWLINE END");
}

TEST_F(LexerTest, NamedUnicodeEscapeIsNotImplemented) {
    // Malformed escapes in the table give an INVALID token, but this one has to raise. It does so
    // on the first token, so nothing stands before the message.
    EXPECT_EQ(tokens("'\\N{DASH}'"), " !NotImplementedError: unicode name escapes");
}

TEST_F(LexerTest, PositionsOfTokens) {
    ko_lexer_t *lex = lexer_for("a\n\tb = 'x'\n");
    EXPECT_EQ(lex->tok_line, 1u);
    EXPECT_EQ(lex->tok_column, 1u);
    ko_lexer_to_next(lex);  // NEWLINE
    ko_lexer_to_next(lex);  // INDENT
    ko_lexer_to_next(lex);  // b
    EXPECT_EQ(lex->tok_kind, KO_TOKEN_NAME);
    EXPECT_EQ(lex->tok_line, 2u);
    EXPECT_EQ(lex->tok_column, 9u);  // after a tab
    ko_lexer_to_next(lex);  // =
    EXPECT_EQ(lex->tok_column, 11u);
    ko_lexer_free(lex);
}

TEST_F(LexerTest, LinesStayRightAfterMultilineFstringField) {
    ko_lexer_t *lex = lexer_for("f'''{a +\nb}'''\nc\n");
    // Skips the names a and b from the field as well as the other tokens. The length is tested
    // before the byte, so an empty text is never indexed.
    while (!(lex->tok_kind == KO_TOKEN_NAME && lex->vstr.len == 1 && lex->vstr.buf[0] == 'c')) {
        // Fails the test if c never turns up; without it the loop would go on past END.
        ASSERT_NE(lex->tok_kind, KO_TOKEN_END);
        ko_lexer_to_next(lex);
    }
    EXPECT_EQ(lex->tok_line, 3u);
    ko_lexer_free(lex);
}

// Line i starts with i spaces, so every line after the first, including the pass line, opens one
// more level, 30 in all. The source never returns to the left margin, so all 30 levels have to be
// closed at the end of input.
TEST_F(LexerTest, DeepIndentationGrowsTheStack) {
    std::string src;
    for (int i = 0; i < 30; ++i) {
        src += std::string(i, ' ') + "if x:\n";
    }
    src += std::string(30, ' ') + "pass\n";
    std::string t = tokens(src);
    size_t indents = 0, dedents = 0;
    // Each step moves past the six letters just found. The test for a preceding space counts only
    // matches at the start of a token name; DEDENT does not contain INDENT, so the two counts stay
    // separate.
    for (size_t p = 0; (p = t.find("INDENT", p)) != std::string::npos; p += 6) {
        indents += (p == 0 || t[p - 1] == ' ');
    }
    for (size_t p = 0; (p = t.find("DEDENT", p)) != std::string::npos; p += 6) {
        ++dedents;
    }
    EXPECT_EQ(indents, 30u);
    EXPECT_EQ(dedents, 30u);
    EXPECT_EQ(t.substr(t.size() - 3), "END");
}

TEST_F(LexerTest, FreeingGivesEverythingBack) {
    qstr_from_str("<test>");  // interned once, outside the count
    // Taken after the interning above, since an interned string outlives the lexer and would look
    // like a block that was not given back.
    long before = frontend_live_blocks();
    // An f-string followed by a plain string, so that whatever the lexer allocates for a field is
    // part of the count too.
    ko_lexer_t *lex = lexer_for("f'{a}' + 'b'\n");
    while (lex->tok_kind != KO_TOKEN_END) {
        ko_lexer_to_next(lex);
    }
    ko_lexer_free(lex);
    // A null lexer must be accepted and must leave the block count as it is.
    ko_lexer_free(nullptr);
    EXPECT_EQ(frontend_live_blocks(), before);
}

}  // namespace

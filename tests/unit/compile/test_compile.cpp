// Compiler tests: small programs compiled through the real front end and checked as disassembly
// listings (opcodes, jumps, preludes) and as the SyntaxErrors that bad programs raise.
#include <gtest/gtest.h>

#include <string>

#include "py/compile.h"
#include "py/disasm.h"
#include "py/state.h"
#include "tests/unit/parse/frontend_doubles.h"

namespace {

// Compiles short programs and compares the printed bytecode, or the error raised, with the
// expected result. A run_t carries the source in and the listing out through the untyped pointer
// that frontend_catch hands to compile_and_dis, which parses, compiles and disassembles in that
// order. The fixture resets the front end before each test; dis expects success and returns the
// listing, while error returns what was raised. Some tests compare a whole listing, so any change
// in instruction choice or size shows up there; others search for single instructions.
struct run_t {
    std::string src;
    std::string out;
    bool repl = false;
};

void compile_and_dis(void *ctx) {
    run_t *r = static_cast<run_t *>(ctx);
    // The repl flag must reach both the parser and the compiler: here it selects single-input
    // parsing, and below it turns on printing of expression values.
    ko_parse_tree_t tree = ko_parse(lexer_for(r->src), r->repl ? KO_PARSE_SINGLE_INPUT : KO_PARSE_FILE_INPUT);
    ko_module_context_t mc = {};
    ko_raw_code_t *rc = ko_compile_to_raw_code(&tree, qstr_from_str("<test>"), r->repl, &mc);
    string_print_t sp;
    ko_disasm_raw_code(&sp.print, rc, &mc);
    // Reached only if nothing was raised; otherwise out stays empty.
    r->out = sp.out;
}

class Compile : public ::testing::Test {
  protected:
    void SetUp() override { frontend_reset(); }
    std::string dis(const std::string &src, bool repl = false) {
        run_t r{src, "", repl};
        raised_t e = frontend_catch(compile_and_dis, &r);
        // This is an EXPECT because a gtest ASSERT cannot be used in a function that returns a
        // value. After a raise the caller goes on with an empty listing, so its own checks may
        // fail as well.
        EXPECT_FALSE(e.raised) << e.type << ": " << e.message << " line " << e.line;
        return r.out;
    }
    raised_t error(const std::string &src) {
        run_t r{src, "", false};
        return frontend_catch(compile_and_dis, &r);
    }
};

// The columns are source line, byte offset and instruction. The offsets show the sizes: 47 fits in
// a single byte, 48 and -17 take an opcode and one operand byte, and 64 takes two operand bytes
// (011 to 014), because one signed byte ends at 63.
TEST_F(Compile, ModuleAssignmentAndSmallInts) {
    EXPECT_EQ(dis("x = 47\ny = 48\nz = -17\nw = 64\n"),
              "function <module>: n_state=1 n_exc_stack=0 flags=0x0 pos=0 kwonly=0 defpos=0\n"
              "  01 000 LOAD_CONST_SMALL_INT_MULTI 47\n"
              "  01 001 STORE_NAME x\n"
              "  02 003 LOAD_CONST_SMALL_INT 48\n"
              "  02 005 STORE_NAME y\n"
              "  03 007 LOAD_CONST_SMALL_INT -17\n"
              "  03 009 STORE_NAME z\n"
              "  04 011 LOAD_CONST_SMALL_INT 64\n"
              "  04 014 STORE_NAME w\n"
              "  04 016 LOAD_CONST_NONE\n"
              "  04 017 RETURN_VALUE\n");
}

// The default value is packed in a tuple, and LOAD_NULL stands for the absent keyword defaults;
// MAKE_FUNCTION_DEFARGS needs both. In f, the names a, b and c are locals 0 to 2, while g is never
// assigned there and so is loaded as a global. n_state 5 is the three locals plus a stack of two.
TEST_F(Compile, FunctionLocalsAndGlobals) {
    EXPECT_EQ(dis("def f(a, b=1):\n    c = a + b\n    return g(c)\n"),
              "function <module>: n_state=2 n_exc_stack=0 flags=0x0 pos=0 kwonly=0 defpos=0\n"
              "  01 000 LOAD_CONST_SMALL_INT_MULTI 1\n"
              "  01 001 BUILD_TUPLE 1\n"
              "  01 003 LOAD_NULL\n"
              "  01 004 MAKE_FUNCTION_DEFARGS child0\n"
              "  01 006 STORE_NAME f\n"
              "  01 008 LOAD_CONST_NONE\n"
              "  01 009 RETURN_VALUE\n"
              "function f: n_state=5 n_exc_stack=0 flags=0x0 pos=2 kwonly=0 defpos=1\n"
              "  args: a b\n"
              "  02 000 LOAD_FAST_MULTI 0\n"
              "  02 001 LOAD_FAST_MULTI 1\n"
              "  02 002 BINARY_OP_MULTI 27\n"
              "  02 003 STORE_FAST_MULTI 2\n"
              "  03 004 LOAD_GLOBAL g\n"
              "  03 006 LOAD_FAST_MULTI 2\n"
              "  03 007 CALL_FUNCTION 1\n"
              "  03 009 RETURN_VALUE\n");
}

TEST_F(Compile, StarArgsAfterPlainParameterKeepsPositionalFirst) {
    // f(1, 2) must bind a = 1 and c = (2,): a stays local 0 and c follows it.
    std::string out = dis("def f(a, *c):\n    return c\n");
    EXPECT_NE(out.find("function f: n_state=3 n_exc_stack=0 flags=0x4 pos=1 kwonly=0 defpos=0\n"
                       "  args: a\n"
                       "  02 000 LOAD_FAST_MULTI 1\n"),
              std::string::npos)
        << out;
}

TEST_F(Compile, KeywordOnlyDefaultsAndStarOrdering) {
    std::string out = dis("def f(a, b=1, *c, d, e=2, **g):\n    return c\n");
    // The positional default goes into a tuple and the keyword-only one into a map under its name.
    // d has no default, so it appears in neither.
    EXPECT_NE(out.find("  01 000 LOAD_CONST_SMALL_INT_MULTI 1\n"
                       "  01 001 BUILD_TUPLE 1\n"
                       "  01 003 BUILD_MAP 0\n"
                       "  01 005 LOAD_CONST_SMALL_INT_MULTI 2\n"
                       "  01 006 LOAD_CONST_STRING e\n"
                       "  01 008 STORE_MAP\n"
                       "  01 009 MAKE_FUNCTION_DEFARGS child0\n"),
              std::string::npos)
        << out;
    // varargs | varkeywords | defkwargs; the star parameter c is numbered after d and e.
    EXPECT_NE(out.find("flags=0xe pos=2 kwonly=2 defpos=1\n  args: a b e d\n  02 000 LOAD_FAST_MULTI 4\n"),
              std::string::npos)
        << out;
}

TEST_F(Compile, ClosuresNumberFreeVariablesFirst) {
    std::string out = dis("def f(x):\n    def g(y):\n        return x + y\n    return g\n");
    // g reads x, so x lives in a cell, and "cells: 0" names local 0 of f. LOAD_FAST_MULTI pushes
    // the cell itself rather than its content, so that f and g share one variable.
    EXPECT_NE(out.find("function f: n_state=3 n_exc_stack=0 flags=0x0 pos=1 kwonly=0 defpos=0\n"
                       "  args: x\n"
                       "  cells: 0\n"
                       "  02 000 LOAD_FAST_MULTI 0\n"
                       "  02 001 MAKE_CLOSURE child0 n=1\n"),
              std::string::npos)
        << out;
    // The captured cell arrives as a hidden first argument, printed as *. That is why pos is 2 for
    // one written parameter and y is local 1. LOAD_DEREF reads the value through the cell.
    EXPECT_NE(out.find("function g: n_state=4 n_exc_stack=0 flags=0x0 pos=2 kwonly=0 defpos=0\n"
                       "  args: * y\n"
                       "  03 000 LOAD_DEREF 0\n"
                       "  03 002 LOAD_FAST_MULTI 1\n"),
              std::string::npos)
        << out;
}

TEST_F(Compile, ForRangeCountsWithoutIterator) {
    std::string out = dis("for i in range(10):\n    f(i)\n");
    // GET_ITER is also the start of GET_ITER_STACK, so this one search rules out both ways of
    // making an iterator.
    EXPECT_EQ(out.find("GET_ITER"), std::string::npos) << out;
    EXPECT_NE(out.find("BINARY_OP_MULTI 14\n"), std::string::npos) << out;  // INPLACE_ADD
    // A step of 0 gives a counting loop no direction, and range has to raise its error at run
    // time, so the ordinary iterator code must remain.
    std::string gen = dis("for i in range(0, 10, 0):\n    f(i)\n");
    EXPECT_NE(gen.find("GET_ITER_STACK"), std::string::npos) << gen;
}

// When the iterator is exhausted, FOR_ITER goes to 19, the else clause; the jump to 24 is what
// makes break skip it. n_state 5 is the four iterator slots plus one for the loop value.
TEST_F(Compile, ForLoopBreakAndElse) {
    // break drops the 4-slot iterator and jumps past the else clause.
    EXPECT_EQ(dis("for x in y:\n    if x:\n        break\nelse:\n    z()\n"),
              "function <module>: n_state=5 n_exc_stack=0 flags=0x0 pos=0 kwonly=0 defpos=0\n"
              "  01 000 LOAD_NAME y\n"
              "  01 002 GET_ITER_STACK\n"
              "  01 003 FOR_ITER ->19\n"
              "  01 005 STORE_NAME x\n"
              "  02 007 LOAD_NAME x\n"
              "  02 009 POP_JUMP_IF_FALSE ->17\n"
              "  03 011 POP_TOP\n"
              "  03 012 POP_TOP\n"
              "  03 013 POP_TOP\n"
              "  03 014 POP_TOP\n"
              "  03 015 JUMP ->24\n"
              "  03 017 JUMP ->3\n"
              "  05 019 LOAD_NAME z\n"
              "  05 021 CALL_FUNCTION 0\n"
              "  05 023 POP_TOP\n"
              "  05 024 LOAD_CONST_NONE\n"
              "  05 025 RETURN_VALUE\n");
}

TEST_F(Compile, WhileLoops) {
    // Constant conditions are decided at compile time: a false one drops the body, and a true one
    // leaves just the jump back to offset 0, with no test.
    std::string dead = dis("while 0:\n    f()\n");
    EXPECT_EQ(dead.find("LOAD_NAME f"), std::string::npos) << dead;
    std::string forever = dis("while 1:\n    f()\n");
    EXPECT_EQ(forever.find("POP_JUMP_IF"), std::string::npos) << forever;
    EXPECT_NE(forever.find("JUMP ->0"), std::string::npos) << forever;
}

TEST_F(Compile, CodeAfterReturnIsNotEmitted) {
    std::string out = dis("def f():\n    return 1\n    g()\n");
    EXPECT_EQ(out.find("LOAD_GLOBAL g"), std::string::npos) << out;
}

TEST_F(Compile, LongBackwardJumpUsesThreeBytes) {
    std::string body;
    // The body comes to 70 * 4 = 280 bytes, well past the 63 forward and 64 back that a short jump
    // reaches. It starts at offset 3, after the long jump, so the test lands at 283.
    for (int i = 0; i < 70; ++i) {
        body += "    a = b\n";  // 4 bytes each
    }
    std::string out = dis("while x:\n" + body);
    // The first jump to the test is forward over the body (long, 3 bytes); the test jumps back
    // over the whole body: long form too.
    EXPECT_NE(out.find("  01 000 JUMP ->283\n  02 003 LOAD_NAME b\n"), std::string::npos) << out;
    size_t pos = out.find("POP_JUMP_IF_TRUE ->3\n");
    ASSERT_NE(pos, std::string::npos) << out;
    // Three bytes: the next instruction starts 3 bytes later.
    size_t line_start = out.rfind('\n', pos) + 1;
    // A listing line begins with two spaces, a two-digit source line and a space, so the three
    // offset digits start at column 5.
    unsigned off = std::stoul(out.substr(line_start + 5, 3));
    size_t next = out.find('\n', pos) + 1;
    unsigned off2 = std::stoul(out.substr(next + 5, 3));
    EXPECT_EQ(off2 - off, 3u);
}

TEST_F(Compile, TryExceptAsUnbindsName) {
    // The name is deleted in a finally block around the handler, so it goes away even if the
    // handler raises. That block nests inside the one for except, which makes n_exc_stack 2.
    std::string out = dis("try:\n    f()\nexcept E as e:\n    g(e)\n");
    EXPECT_NE(out.find("SETUP_EXCEPT"), std::string::npos) << out;
    EXPECT_NE(out.find("BINARY_OP_MULTI 8\n"), std::string::npos) << out;  // EXCEPTION_MATCH
    EXPECT_NE(out.find("SETUP_FINALLY"), std::string::npos) << out;
    EXPECT_NE(out.find("DELETE_NAME e\n"), std::string::npos) << out;
    EXPECT_NE(out.find("n_exc_stack=2"), std::string::npos) << out;
}

TEST_F(Compile, WithAndFinally) {
    std::string out = dis("with a as b:\n    try:\n        pass\n    finally:\n        c()\n");
    EXPECT_NE(out.find("SETUP_WITH"), std::string::npos) << out;
    EXPECT_NE(out.find("WITH_CLEANUP"), std::string::npos) << out;
    EXPECT_NE(out.find("SETUP_FINALLY"), std::string::npos) << out;
}

TEST_F(Compile, ClassBodyAndSuper) {
    std::string out = dis("class A(B):\n    def m(self):\n        return super().m()\n");
    EXPECT_NE(out.find("LOAD_BUILD_CLASS\n"), std::string::npos) << out;
    EXPECT_NE(out.find("LOAD_CONST_STRING A\n"), std::string::npos) << out;
    // The super() call without arguments and the method lookup are combined into one instruction.
    EXPECT_NE(out.find("LOAD_SUPER_METHOD m\n"), std::string::npos) << out;
    // The class body returns its __class__ cell.
    EXPECT_NE(out.find("STORE_NAME __qualname__"), std::string::npos) << out;
    // Names in a class body are stored by name rather than in fast locals, and with no method
    // using super() there is no __class__ cell to load at the end.
    EXPECT_EQ(dis("class A:\n    x = 1\n").find("LOAD_FAST"), std::string::npos);
}

TEST_F(Compile, ComprehensionsAndGenerators) {
    std::string out = dis("y = [x * 2 for x in z if x]\n");
    EXPECT_NE(out.find("function <listcomp>"), std::string::npos) << out;
    // The low two bits of the operand select the collection, and the rest says how deep it lies on
    // the stack. A list is below four iterator slots and the item, which makes 5; a dict has a key
    // as well as a value above it, which makes 6.
    EXPECT_NE(out.find("STORE_COMP 20\n"), std::string::npos) << out;  // (5 << 2) | list
    std::string g = dis("def f():\n    yield 1\n");
    // The yield alone turns f into a generator, shown by flag 0x1.
    EXPECT_NE(g.find("function f: n_state=1 n_exc_stack=0 flags=0x1"), std::string::npos) << g;
    std::string d = dis("y = {k: v for k, v in z}\n");
    EXPECT_NE(d.find("STORE_COMP 25\n"), std::string::npos) << d;  // (6 << 2) | dict
}

TEST_F(Compile, ImportsAndChainedComparisons) {
    std::string out = dis("import a.b.c\nfrom . import x as y\n");
    EXPECT_NE(out.find("IMPORT_NAME a.b.c\n"), std::string::npos) << out;
    // A dotted import loads the whole path but binds only its first name, a.
    EXPECT_NE(out.find("STORE_NAME a\n"), std::string::npos) << out;
    EXPECT_NE(out.find("IMPORT_FROM x\n"), std::string::npos) << out;
    EXPECT_NE(out.find("STORE_NAME y\n"), std::string::npos) << out;
    std::string c = dis("r = a < b < c\n");
    // b must be evaluated once, so ROT_THREE tucks a copy of it under the first comparison for use
    // in the second. If the first is false, JUMP_IF_FALSE_OR_POP keeps that result and skips the
    // rest.
    EXPECT_NE(c.find("ROT_THREE"), std::string::npos) << c;
    EXPECT_NE(c.find("JUMP_IF_FALSE_OR_POP"), std::string::npos) << c;
    std::string ni = dis("r = a not in b\n");
    // There is no opcode for "not in": it becomes the membership test followed by a logical not,
    // one byte each.
    EXPECT_NE(ni.find("BINARY_OP_MULTI 6\n  01 005 UNARY_OP_MULTI 3\n"), std::string::npos) << ni;
}

TEST_F(Compile, ReplPrintsExpressionValues) {
    EXPECT_NE(dis("1+1\n", true).find("LOAD_NAME __repl_print__"), std::string::npos);
    EXPECT_EQ(dis("x\n").find("__repl_print__"), std::string::npos);
}

TEST_F(Compile, ConstantsAreShared) {
    // 0.0 and -0.0 compare equal, so sharing constants by equality alone would merge them and lose
    // the sign. The two uses of 0.5 share const0, while -0.0 must get a slot of its own.
    std::string out = dis("a = 0.5\nb = 0.5\nc = 0.0\nd = -0.0\n");
    EXPECT_NE(out.find("  01 000 LOAD_CONST_OBJ const0 0.5\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  02 004 LOAD_CONST_OBJ const0 0.5\n"), std::string::npos) << out;  // shared
    EXPECT_NE(out.find("  04 012 LOAD_CONST_OBJ const2 -0.0\n"), std::string::npos) << out;  // apart
}

struct error_case_t {
    const char *src;
    const char *message;
    size_t line;
};

TEST_F(Compile, SyntaxErrorsCarryMessageAndLine) {
    const error_case_t cases[] = {
        {"return 1\n", "'return' outside function", 1},
        {"x = 1\nbreak\n", "'break'/'continue' outside loop", 2},
        {"def f(a, a):\n    pass\n", "argument name reused", 1},
        {"def f(a=1, b):\n    pass\n", "non-default argument follows default argument", 1},
        {"f() = 1\n", "can't assign to expression", 1},
        {"a, *b, *c = d\n", "multiple *x in assignment", 1},
        {"del f()\n", "can't delete expression", 1},
        {"yield 1\n", "'yield' outside function", 1},
        {"nonlocal x\n", "can't declare nonlocal in outer code", 1},
        {"def f():\n    nonlocal q\n", "no binding for nonlocal found", 2},
        {"def f():\n    x = 1\n    global x\n", "identifier redefined as global", 3},
        {"def f():\n    from m import *\n", "import * not at module level", 2},
        {"try:\n    pass\nexcept:\n    pass\nexcept E:\n    pass\n", "default 'except' must be last", 3},
        {"f(a=1, 2)\n", "positional arg after keyword arg", 1},
        {"f(**a, *b)\n", "* arg after **", 1},
        {"f(1=2)\n", "LHS of keyword arg must be an id", 1},
        {"x = {1: 2, 3}\n", "expecting key:value for dict", 1},
        {"x = {1, 2: 3}\n", "expecting just a value for set", 1},
        {"x = *a\n", "*x must be assignment target", 1},
        {"@kestrix.native\ndef f():\n    pass\n", "invalid kestrix decorator", 1},
        {"class A:\n    def f():\n        super().g()\n", "super() can't find self", 3},
        {"def f():\n    async with a:\n        pass\n", "async for/with outside async function", 2},
    };
    for (const auto &c : cases) {
        raised_t e = error(c.src);
        // ASSERT ends the test at the first program that compiles, since type, message and line
        // mean nothing without a raise.
        ASSERT_TRUE(e.raised) << c.src;
        EXPECT_EQ(e.type, "SyntaxError") << c.src;
        EXPECT_EQ(e.message, c.message) << c.src;
        EXPECT_EQ(e.line, c.line) << c.src;
    }
}

TEST_F(Compile, OperandLimitsRaiseInsteadOfCorruptingCode) {
    std::string args;
    // 256 arguments are one more than an eight-bit count can hold.
    for (int i = 0; i < 256; ++i) {
        args += "1,";
    }
    raised_t e = error("f(" + args + ")\n");
    ASSERT_TRUE(e.raised);
    EXPECT_EQ(e.message, "too many args");

    std::string targets;
    // The starred target comes after 256 plain ones, again one beyond an eight-bit count.
    for (int i = 0; i < 256; ++i) {
        targets += "a" + std::to_string(i) + ",";
    }
    e = error(targets + "*z = w\n");
    ASSERT_TRUE(e.raised);
    EXPECT_EQ(e.message, "too many targets in assignment");

    // Builds 128 try/finally blocks inside a loop, with a break in the innermost that would have
    // to unwind every one of them. 128 is the first count that does not fit in seven bits.
    std::string nest = "while x:\n";
    std::string indent = "    ";
    for (int i = 0; i < 128; ++i) {
        nest += indent + "try:\n";
        indent += " ";
    }
    nest += indent + "break\n";
    // Walks back out in reverse: one space is removed before each finally, which lines it up with
    // its own try. The first pop goes from 132 spaces to 131, the indent of the last try.
    for (int i = 127; i >= 0; --i) {
        indent.pop_back();
        nest += indent + "finally:\n" + indent + " pass\n";
    }
    e = error(nest);
    ASSERT_TRUE(e.raised);
    EXPECT_EQ(e.message, "too many nested blocks");

    // A function capturing 300 locals: cell numbers no longer fit the one-byte cell list.
    std::string many = "def f():\n";
    std::string uses;
    for (int i = 0; i < 300; ++i) {
        many += "    v" + std::to_string(i) + " = 0\n";
        // uses grows to "v0+v1+...+" and is closed with a 0 below, so g reads all 300 locals of f
        // and each of them has to become a cell.
        uses += "v" + std::to_string(i) + "+";
    }
    many += "    def g():\n        return " + uses + "0\n";
    e = error(many);
    ASSERT_TRUE(e.raised);
    EXPECT_EQ(e.message, "too many locals captured by inner functions");
}

}  // namespace

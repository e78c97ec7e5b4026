// Parser tests: tree shapes of small programs, constant folding, const() names and syntax errors
// with their type and line.
#include <gtest/gtest.h>

#include <string>

#include "py/parse.h"
#include "py/qstr.h"
#include "tests/unit/parse/frontend_doubles.h"

namespace {

// One-line form of a tree: rule(children...), id:x, str:'x', int:1, tok:NAME, obj:<repr>, null.
std::string show(ko_parse_node_t pn) {
    // Null and the leaf kinds are ruled out one by one before the node is read as a struct. The
    // order matters, because KO_PARSE_NODE_STRUCT below yields a pointer that is dereferenced at
    // once.
    if (KO_PARSE_NODE_IS_NULL(pn)) {
        return "null";
    }
    if (KO_PARSE_NODE_IS_SMALL_INT(pn)) {
        return std::to_string(KO_PARSE_NODE_LEAF_SMALL_INT(pn));
    }
    if (KO_PARSE_NODE_IS_ID(pn)) {
        return qstr_str(KO_PARSE_NODE_LEAF_ARG(pn));
    }
    if (KO_PARSE_NODE_IS_STRING(pn)) {
        return std::string("'") + qstr_str(KO_PARSE_NODE_LEAF_ARG(pn)) + "'";
    }
    if (KO_PARSE_NODE_IS_TOKEN(pn)) {
        return ko_lexer_token_name((ko_token_kind_t)KO_PARSE_NODE_LEAF_ARG(pn));
    }
    ko_parse_node_struct_t *pns = KO_PARSE_NODE_STRUCT(pn);
    // The first slot of a const_object holds an object, not a parse node. It must be caught before
    // the loop below, which would pass that object to show as if it were a node.
    if (KO_PARSE_NODE_STRUCT_KIND(pns) == RULE_const_object) {
        return "obj:" + obj_repr((ko_obj_t)pns->nodes[0]);
    }
    std::string s = ko_parse_rule_name(KO_PARSE_NODE_STRUCT_KIND(pns));
    s += "(";
    // A struct without children prints empty parentheses, as in pass_stmt(), while an absent
    // optional child prints as null. The two forms are different trees.
    for (size_t i = 0; i < KO_PARSE_NODE_STRUCT_NUM_NODES(pns); ++i) {
        if (i) {
            s += " ";
        }
        s += show(pns->nodes[i]);
    }
    return s + ")";
}

// Input and results of one parse, bundled so that they fit through the single void pointer that
// frontend_catch hands to its callback.
struct parse_run_t {
    std::string src;
    ko_parse_input_kind_t kind;
    std::string out;
    ko_parse_tree_t tree;
};

// Parses src under the handler and renders the tree there too, so an error raised by either step
// lands in *r. If the parse raises, the assignment to the tree never happens and both tree and out
// keep their empty initial values. On success the caller owns the tree and has to clear it.
parse_run_t run_parse(const std::string &src, ko_parse_input_kind_t kind, raised_t *r) {
    parse_run_t run{src, kind, "", {}};
    *r = frontend_catch(
        [](void *ctx) {
            parse_run_t *run = (parse_run_t *)ctx;
            run->tree = ko_parse(lexer_for(run->src), run->kind);
            run->out = show(run->tree.root);
        },
        &run);
    return run;
}

// The tree of a module, or the error it raised as !Type: message @line.
std::string tree(const std::string &src, ko_parse_input_kind_t kind = KO_PARSE_FILE_INPUT) {
    raised_t r;
    parse_run_t run = run_parse(src, kind, &r);
    // On an error there is no finished tree to clear, so only the error text is built, for example
    // "!SyntaxError: not a constant @2". The leading "!" keeps it distinct from rendered trees.
    if (r.raised) {
        return "!" + r.type + ": " + r.message + " @" + std::to_string(r.line);
    }
    // The text in out is a separate string, so it outlives the tree it was made from.
    ko_parse_tree_clear(&run.tree);
    return run.out;
}

class ParseTest : public ::testing::Test {
protected:
    // Each test starts from fresh state, but the cases of one table share it, since check_cases
    // does not reset between them.
    void SetUp() override { frontend_reset(); }
};

// A source text and what tree() must return for it: a rendered tree or an error line.
struct tree_case_t {
    const char *src;
    const char *expected;
};

// Uses EXPECT and prints the source, so one mismatch neither hides the later cases nor leaves the
// failing one unnamed.
void check_cases(const tree_case_t *cases, size_t n, ko_parse_input_kind_t kind = KO_PARSE_FILE_INPUT) {
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(tree(cases[i].src, kind), cases[i].expected) << "source: " << cases[i].src;
    }
}

TEST_F(ParseTest, StatementShapes) {
    // A rule that ends up with one child is often replaced by that child: a module with one
    // statement is shown as the statement itself, and file_input_2 appears only from two
    // statements on. Missing parts keep their slot as null, so child positions stay fixed, as with
    // the second child of expr_stmt in "z".
    static const tree_case_t cases[] = {
        {"", "file_input(null)"},
        {"x = y\n", "expr_stmt(x y)"},
        {"x = y\nz\n", "file_input_2(expr_stmt(x y) expr_stmt(z null))"},
        {"a = b = c\n", "expr_stmt(a expr_stmt_assign_list(b c))"},
        {"x += 1\n", "expr_stmt(x expr_stmt_augassign(DEL_PLUS_EQUAL 1))"},
        {"f(a, *b, k=1)\n",
         "expr_stmt(atom_expr_normal(f trailer_paren(arglist(a arglist_star(b) argument(k 1)))) null)"},
        {"a.b[c]\n", "expr_stmt(atom_expr_normal(a atom_expr_trailers(trailer_period(b) trailer_bracket(c))) null)"},
        {"if a:\n    pass\nelif b:\n    c\nelse:\n    d\n",
         "if_stmt(a pass_stmt() if_stmt_elif(b expr_stmt(c null)) expr_stmt(d null))"},
        {"def f(a, b=1, *c, **d):\n    return a\n",
         "funcdef(f typedargslist(a typedargslist_name(b null 1) typedargslist_star(tfpdef(c null)) "
         "typedargslist_dbl_star(d null)) null return_stmt(a) null)"},
        {"class A(B):\n    x = 1\n", "classdef(A B expr_stmt(x 1) null)"},
        {"for i in r:\n    pass\n", "for_stmt(i r pass_stmt() null)"},
        {"while 1:\n  break\n  continue\n", "while_stmt(1 suite_block_stmts(break_stmt() continue_stmt()) null)"},
        {"import a.b as c, d\n", "import_name(dotted_as_names(dotted_as_name(dotted_name(a b) c) d))"},
        {"from . import (x, y)\n", "import_from(DEL_PERIOD import_as_names(import_as_name(x null) import_as_name(y null)))"},
        {"try:\n  a\nexcept E as e:\n  b\nfinally:\n  c\n",
         "try_stmt(expr_stmt(a null) try_stmt_except_and_more(try_stmt_except(try_stmt_as_name(E e) expr_stmt(b null)) null try_stmt_finally(expr_stmt(c null))))"},
        {"lambda x: x\n", "expr_stmt(lambdef(x x null) null)"},
        {"x if c else y\n", "expr_stmt(test_if_expr(x test_if_else(c y)) null)"},
        {"a < b <= c\n", "expr_stmt(comparison(a OP_LESS b OP_LESS_EQUAL c) null)"},
        {"a is not b\n", "expr_stmt(comparison(a comp_op_is(comp_op_is_not()) b) null)"},
        {"@d\ndef f(): pass\n", "decorated(decorator(d null) funcdef(f null null pass_stmt() null))"},
        {"x = yield\n", "expr_stmt(x yield_expr(null))"},
        {"a; b\n", "simple_stmt_2(expr_stmt(a null) expr_stmt(b null))"},
    };
    check_cases(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(ParseTest, DisplaysAndParentheses) {
    // Parentheses around a single expression leave no trace, but a comma or an empty pair keeps
    // atom_paren. The tuple (1, x) stays a tree because x is not constant, and [1, 2] stays one
    // even though its items are.
    static const tree_case_t cases[] = {
        {"(x)\n", "expr_stmt(x null)"},
        {"()\n", "expr_stmt(atom_paren(null) null)"},
        {"y = ()\n", "expr_stmt(y atom_paren(null))"},
        {"y = (x,)\n", "expr_stmt(y atom_paren(testlist_comp(x)))"},
        {"y = (x, z)\n", "expr_stmt(y atom_paren(testlist_comp(x z)))"},
        {"y = (1, x)\n", "expr_stmt(y atom_paren(testlist_comp(1 x)))"},
        {"y = [1, 2]\n", "expr_stmt(y atom_bracket(testlist_comp(1 2)))"},
        {"y = [x]\n", "expr_stmt(y atom_bracket(x))"},
        {"y = (x for x in z)\n", "expr_stmt(y atom_paren(testlist_comp(x comp_for(x z null null))))"},
        {"y = {1: 2, 3: 4}\n", "expr_stmt(y atom_brace(dictorsetmaker(dictorsetmaker_item(1 2) dictorsetmaker_list(dictorsetmaker_item(3 4)))))"},
        {"y = a[1:2]\n", "expr_stmt(y atom_expr_normal(a trailer_bracket(subscript_2(1 subscript_3(2)))))"},
    };
    check_cases(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(ParseTest, ConstantTuples) {
    // A tuple whose items are all constants becomes one object, with or without parentheses, also
    // inside a subscript or after return.
    static const tree_case_t cases[] = {
        {"y = (1, 2, 3)\n", "expr_stmt(y obj:(1, 2, 3))"},
        {"y = 1, 2, 3\n", "expr_stmt(y obj:(1, 2, 3))"},
        {"y = (1,)\n", "expr_stmt(y obj:(1,))"},
        {"y = a[1, 2]\n", "expr_stmt(y atom_expr_normal(a trailer_bracket(obj:(1, 2))))"},
        {"y = ('a', None, ...)\n", "expr_stmt(y obj:('a', None, Ellipsis))"},
        {"return 1, 2\n", "return_stmt(obj:(1, 2))"},
    };
    check_cases(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(ParseTest, LonelyConstantsBecomePass) {
    static const tree_case_t cases[] = {
        {"'doc'\n", "pass_stmt()"},
        {"5\n", "pass_stmt()"},
        {"...\n", "pass_stmt()"},
        {"x\n", "expr_stmt(x null)"},
    };
    check_cases(cases, sizeof cases / sizeof cases[0]);
    // At the prompt the value is shown, so the statement stays.
    EXPECT_EQ(tree("5\n", KO_PARSE_SINGLE_INPUT), "expr_stmt(5 null)");
    // The backslash joins the two lines, so the sum folds to 3. The source has no final newline.
    EXPECT_EQ(tree("1 +\\\n 2", KO_PARSE_EVAL_INPUT), "eval_input(3 eval_input_2())");
}

TEST_F(ParseTest, NumericFolding) {
    // Folding follows operator precedence: 7 // 2 - 10 % 4 is 3 - 2 = 1, and 1 << 4 | 1 ^ 3 & 6 is
    // 16 | (1 ^ 2) = 16 | 3 = 19. Operations that cannot be folded, such as 1 / 0, complex
    // addition or ~1.5, keep their tree instead of raising an error.
    static const tree_case_t cases[] = {
        {"y = 1 + 2 * 3\n", "expr_stmt(y 7)"},
        {"y = 7 // 2 - 10 % 4\n", "expr_stmt(y 1)"},
        {"y = 1 << 4 | 1 ^ 3 & 6\n", "expr_stmt(y 19)"},
        {"y = -(3) + ~0 + +2\n", "expr_stmt(y -2)"},
        {"y = 2 ** 40\n", "expr_stmt(y obj:1099511627776)"},
        {"y = 1 / 2\n", "expr_stmt(y obj:0.5)"},
        {"y = 0x10 + 0o10 + 0b10\n", "expr_stmt(y 26)"},
        {"y = 1 / 0\n", "expr_stmt(y term(1 OP_SLASH 0))"},
        {"y = 1 + 2j\n", "expr_stmt(y arith_expr(1 OP_PLUS obj:2j))"},
        {"y = ~1.5\n", "expr_stmt(y factor_2(OP_TILDE obj:1.5))"},
        {"y = -1.5\n", "expr_stmt(y obj:-1.5)"},
        {"y = 1 + x\n", "expr_stmt(y arith_expr(1 OP_PLUS x))"},
        {"y = errno.ENOENT\n", "expr_stmt(y 2)"},
        {"y = errno.nothing\n", "expr_stmt(y atom_expr_normal(errno trailer_period(nothing)))"},
    };
    check_cases(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(ParseTest, LogicalFolding) {
    // A constant operand that cannot decide the result is dropped, and one that decides it cuts
    // off everything after it. In "x or True or z" the z goes, but x stays since its value is
    // unknown. In "x or False" the False stays, because as last operand it may be the result.
    static const tree_case_t cases[] = {
        {"y = x or True or z\n", "expr_stmt(y or_test(x KW_TRUE))"},
        {"y = False or z\n", "expr_stmt(y z)"},
        {"y = x or False\n", "expr_stmt(y or_test(x KW_FALSE))"},
        {"y = False and z\n", "expr_stmt(y KW_FALSE)"},
        {"y = 1 and z\n", "expr_stmt(y z)"},
        {"y = x and 0 and z\n", "expr_stmt(y and_test(x 0))"},
        {"y = not None\n", "expr_stmt(y KW_TRUE)"},
        {"y = not 'a'\n", "expr_stmt(y KW_FALSE)"},
        {"y = not x\n", "expr_stmt(y not_test_2(x))"},
        {"y = __debug__ and x\n", "expr_stmt(y x)"},
    };
    check_cases(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(ParseTest, ConstDefinitions) {
    // The assignment itself remains, and later uses of X are replaced by its value, so X + 1 folds
    // to 11.
    EXPECT_EQ(tree("X = const(10)\ny = X + 1\n"),
              "file_input_2(expr_stmt(X 10) expr_stmt(y 11))");
    // With a leading underscore the assignment is dropped as well and leaves only a pass.
    EXPECT_EQ(tree("_X = const(10)\ny = _X\n"), "file_input_2(pass_stmt() expr_stmt(y 10))");
    EXPECT_EQ(tree("T = const((1, 2))\ny = T\n"), "file_input_2(expr_stmt(T obj:(1, 2)) expr_stmt(y obj:(1, 2)))");
    EXPECT_EQ(tree("x = 1\nY = const(a)\n"), "!SyntaxError: not a constant @2");
    EXPECT_EQ(tree("Y = const()\n"), "!SyntaxError: not a constant @1");
    // Only a plain single assignment defines a constant.
    EXPECT_EQ(tree("a = b = const(1)\n"),
              "expr_stmt(a expr_stmt_assign_list(b atom_expr_normal(const trailer_paren(1))))");
}

TEST_F(ParseTest, Strings) {
    EXPECT_EQ(tree("y = 'short'\n"), "expr_stmt(y 'short')");
    // The longer text becomes a constant object, while the short one above stays a string leaf.
    EXPECT_EQ(tree("y = 'a rather long text'\n"), "expr_stmt(y obj:'a rather long text')");
    EXPECT_EQ(tree("y = b'ab'\n"), "expr_stmt(y obj:b'ab')");
    // An f-string is rewritten as a call of format on a template, with the expressions as
    // arguments.
    EXPECT_EQ(tree("y = f'{a}'\n"),
              "expr_stmt(y atom_expr_normal('{}' atom_expr_trailers(trailer_period(format) trailer_paren(arglist(a)))))");
    // Joined with an f-string, the plain literal has its braces doubled, so that format gives back
    // {a} unchanged.
    EXPECT_EQ(tree("y = '{a}' f'{b}'\n"),
              "expr_stmt(y atom_expr_normal('{{a}}{}' atom_expr_trailers(trailer_period(format) trailer_paren(arglist(b)))))");
}

TEST_F(ParseTest, SyntaxErrors) {
    static const tree_case_t cases[] = {
        {"  x = 1\n", "!IndentationError: unexpected indent @1"},
        {"if x:\n    y\n  z\n", "!IndentationError: unindent doesn't match any outer indent level @3"},
        {"a = 1\nif x\n    y\n", "!SyntaxError: invalid syntax @2"},
        {"a = (1,\n2\n\n", "!SyntaxError: invalid syntax @4"},
        {"x = 1\ny = f'{x'\n", "!SyntaxError: malformed f-string @2"},
        {"x = 'abc\n", "!SyntaxError: invalid syntax @1"},
        {"x = $\n", "!SyntaxError: invalid syntax @1"},
        {"x = 1 +\n", "!SyntaxError: invalid syntax @1"},
        {"def f(:\n  pass\n", "!SyntaxError: invalid syntax @1"},
        {"x = 012\n", "!SyntaxError: invalid syntax for integer @1"},
        {"\n\nreturn return\n", "!SyntaxError: invalid syntax @3"},
    };
    check_cases(cases, sizeof cases / sizeof cases[0]);
    // Eval input accepts an expression only, so an assignment is an error there.
    EXPECT_EQ(tree("x = 1\n", KO_PARSE_EVAL_INPUT), "!SyntaxError: invalid syntax @1");
}

TEST_F(ParseTest, DeepNestingDoesNotUseTheMachineStack) {
    // The 300 pairs of parentheses collapse to x, so the resulting tree is shallow and the
    // recursive show adds no depth of its own. Only the parser meets the nesting.
    std::string src = "y = " + std::string(300, '(') + "x" + std::string(300, ')') + "\n";
    EXPECT_EQ(tree(src), "expr_stmt(y x)");
}

TEST_F(ParseTest, LexerAndTreeMemoryIsGivenBack) {
    // Interned before the count is taken, so these two names do not show up as growth later.
    qstr_from_str("<test>");
    qstr_from_str("format");
    long before = frontend_live_blocks();
    raised_t r;
    parse_run_t run = run_parse("x = f'{a}'\ndef g():\n    return x\n", KO_PARSE_FILE_INPUT, &r);
    ASSERT_FALSE(r.raised);
    ko_parse_tree_clear(&run.tree);
    // The interned names stay; the lexer, the stacks and the node chunks are gone.
    long interned = frontend_live_blocks() - before;
    EXPECT_LE(interned, 2);
    run = run_parse("x = (\n", KO_PARSE_FILE_INPUT, &r);
    ASSERT_TRUE(r.raised);
    EXPECT_EQ(r.line, 2u);
}

TEST_F(ParseTest, TreePrinter) {
    raised_t r;
    parse_run_t run = run_parse("y = a + 1\n", KO_PARSE_FILE_INPUT, &r);
    ASSERT_FALSE(r.raised);
    string_print_t out;
    // The printer walks the live tree, so it has to run before the clear. It writes through
    // out.print, which holds a pointer to out itself, so out must be used in place and not copied.
    ko_parse_node_print(&out.print, run.tree.root, 0);
    EXPECT_EQ(out.out,
              "expr_stmt(5) line=1 n=2\n"
              "  id(y)\n"
              "  arith_expr(39) line=1 n=3\n"
              "    id(a)\n"
              "    tok(OP_PLUS)\n"
              "    int(1)\n");
    ko_parse_tree_clear(&run.tree);
}

TEST_F(ParseTest, NodeHelpers) {
    // These leaves are built directly, without running the parser.
    ko_parse_node_t one = ko_parse_node_new_leaf(KO_PARSE_NODE_SMALL_INT, 1);
    ko_parse_node_t zero = ko_parse_node_new_leaf(KO_PARSE_NODE_SMALL_INT, 0);
    ko_parse_node_t none = ko_parse_node_new_leaf(KO_PARSE_NODE_TOKEN, KO_TOKEN_KW_NONE);
    ko_parse_node_t name = ko_parse_node_new_leaf(KO_PARSE_NODE_ID, qstr_from_str("n"));
    EXPECT_TRUE(ko_parse_node_is_const_true(one));
    EXPECT_TRUE(ko_parse_node_is_const_false(zero));
    EXPECT_TRUE(ko_parse_node_is_const_false(none));
    // A name is not constant, as its value is unknown while parsing.
    EXPECT_FALSE(ko_parse_node_is_const(name));
    EXPECT_EQ(ko_parse_node_convert_to_obj(none), ko_const_none);
    ko_obj_t o;
    EXPECT_TRUE(ko_parse_node_get_number_maybe(one, &o));
    EXPECT_EQ(o, KO_OBJ_NEW_SMALL_INT(1));
    ko_parse_node_t *items;
    // The helper takes a node's address, hence a variable for null. Null counts as an empty list,
    // and a node that is not a list counts as a list of one, with items leading to that node.
    ko_parse_node_t null_node = KO_PARSE_NODE_NULL;
    EXPECT_EQ(ko_parse_node_extract_list(&null_node, RULE_testlist, &items), 0u);
    EXPECT_EQ(ko_parse_node_extract_list(&name, RULE_testlist, &items), 1u);
    EXPECT_EQ(items[0], name);
}

}  // namespace

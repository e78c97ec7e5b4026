// Tests of the argument services native bindings rely on: the arity check of built-in functions,
// the keyword table parser (positional, keyword, defaults, conversions, every error) and validators.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "tests/unit/runtime/runtime_test_support.h"

namespace {

// ---- Arity ---------------------------------------------------------------------------------------

struct arity_case_t {
    // n_args counts positional values only, and keyword arguments are counted apart in n_kw. When
    // min equals max, a wrong count gives the "takes N positional" message. When they differ, too
    // few gives "missing" and too many gives "at most".
    size_t n_args, n_kw, min, max;
    bool takes_kw;
    const char *error;  // nullptr: accepted
};

// The number in a "missing" message is min minus n_args: with min 2, zero arguments report 2
// missing and one argument reports 1. The "at most" message names max and the count given instead.
// With KO_OBJ_FUN_ARGS_MAX as max, three arguments pass.
const arity_case_t kArityCases[] = {
    {1, 0, 1, 1, false, nullptr},
    {0, 0, 0, 0, false, nullptr},
    {2, 0, 1, 1, false, "function takes 1 positional arguments but 2 were given"},
    {0, 0, 2, 2, false, "function takes 2 positional arguments but 0 were given"},
    {1, 1, 1, 1, false, "function doesn't take keyword arguments"},
    // The keyword test comes first, even when the count is wrong too.
    {5, 1, 1, 1, false, "function doesn't take keyword arguments"},
    {1, 2, 1, 3, true, nullptr},
    {0, 0, 2, 4, false, "function missing 2 required positional arguments"},
    {1, 0, 2, 4, false, "function missing 1 required positional arguments"},
    {5, 0, 2, 4, false, "function expected at most 4 arguments, got 5"},
    {4, 0, 2, 4, false, nullptr},
    {3, 0, 0, KO_OBJ_FUN_ARGS_MAX, false, nullptr},
};

// RuntimeTest already brings in ::testing::Test, so the parameter is added through
// WithParamInterface. TestWithParam would add a second Test base and make the class ambiguous.
class ArityTest : public RuntimeTest, public ::testing::WithParamInterface<arity_case_t> {};

TEST_P(ArityTest, ChecksCountsAndKeywords) {
    const arity_case_t &c = GetParam();
    // The check reports failure by raising, so it runs inside a callable that ko_test_catch can
    // guard. Capturing by reference is fine because the lambda is used only while c is in scope.
    auto call = [&] { ko_arg_check_num(c.n_args, c.n_kw, c.min, c.max, c.takes_kw); };
    raised_t r = ko_test_catch(call);
    if (c.error == nullptr) {
        EXPECT_EQ(r.type, nullptr) << r.msg;
    } else {
        // Types are compared by address, so an exception of a derived type would fail here too.
        EXPECT_EQ(r.type, &ko_type_TypeError);
        EXPECT_EQ(r.msg, c.error);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ArityTest, ::testing::ValuesIn(kArityCases));

// The word holds min from bit 17 up, max in bits 1 to 16 and the keyword flag in bit 0. For (2, 3,
// true) that is 0x40000 + 6 + 1 = 0x40007. The second check shows the largest max filling its 16
// bits without spilling into min.
TEST_F(RuntimeTest, SignatureWordPacksMinMaxAndKeywordBit) {
    EXPECT_EQ(KO_OBJ_FUN_MAKE_SIG(2, 3, true), (2u << 17) | (3u << 1) | 1u);
    EXPECT_EQ(KO_OBJ_FUN_MAKE_SIG(0, KO_OBJ_FUN_ARGS_MAX, false), 0xffffu << 1);
}

// ---- Keyword table parser -----------------------------------------------------------------------

enum { ARG_key, ARG_value, ARG_sep, ARG_reverse };
// key: required object; value: int defaulting to 7; sep: keyword-only object; reverse: bool.
const ko_arg_t kTable[] = {
    {KO_QSTR_key, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = KO_OBJ_NULL}},
    {KO_QSTR_value, KO_ARG_INT, {.u_int = 7}},
    {KO_QSTR_sep, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
    {KO_QSTR_reverse, KO_ARG_BOOL, {.u_bool = false}},
};

// One keyword argument before it is flattened; parse() turns it into two neighbouring array cells,
// the name as a qstr object and then the value.
struct kw_t {
    qstr name;
    ko_obj_t value;
};

struct parse_result_t {
    // Look at this first: vals holds a complete parse only when raised.type is null.
    raised_t raised;
    // One slot per table entry, so the ARG_ constants index it in the same order as kTable. A new
    // table entry needs its constant at the same position.
    ko_arg_val_t vals[KO_ARRAY_SIZE(kTable)];
};

// Lays out positional values and keyword pairs as a call passes them and parses them.
parse_result_t parse(std::vector<ko_obj_t> pos, std::vector<kw_t> kws) {
    // Value initialisation zeroes vals, so its slots are defined even when the parser stops at an
    // error.
    parse_result_t res{};
    std::vector<ko_obj_t> args(pos);
    for (const kw_t &kw : kws) {
        // Pairs follow the positional values directly. The call parse({SI(5)}, {{KO_QSTR_sep,
        // SI(3)}}) gives the cells 5, sep, 3 with n_pos 1 and n_kw 1.
        args.push_back(KO_OBJ_NEW_QSTR(kw.name));
        args.push_back(kw.value);
    }
    size_t n_pos = pos.size();
    // This counts pairs, not cells: two keywords take four cells but give n_kw 2.
    size_t n_kw = kws.size();
    // The pointer is taken after the last push_back, since a growing vector may move its storage
    // and leave an earlier pointer dangling.
    const ko_obj_t *data = args.data();
    auto call = [&] { ko_arg_parse_all_kw_array(n_pos, n_kw, data, kTable, res.vals); };
    res.raised = ko_test_catch(call);
    return res;
}

#define SI(v) KO_OBJ_NEW_SMALL_INT(v)

// The second positional value lands in value, which shows that an optional entry can be filled by
// position. key keeps the object itself, while value is unpacked to a plain 9. The two entries not
// given take their table defaults.
TEST_F(RuntimeTest, ParserTakesPositionalValuesInTableOrder) {
    parse_result_t r = parse({SI(5), SI(9)}, {});
    ASSERT_EQ(r.raised.type, nullptr) << r.raised.msg;
    EXPECT_EQ(r.vals[ARG_key].u_obj, SI(5));
    EXPECT_EQ(r.vals[ARG_value].u_int, 9);
    EXPECT_EQ(r.vals[ARG_sep].u_obj, ko_const_none);
    EXPECT_FALSE(r.vals[ARG_reverse].u_bool);
}

TEST_F(RuntimeTest, ParserTakesKeywordsAndCopiesDefaultsUnconverted) {
    parse_result_t r = parse({SI(1)}, {{KO_QSTR_sep, SI(3)}, {KO_QSTR_reverse, SI(2)}});
    ASSERT_EQ(r.raised.type, nullptr) << r.raised.msg;
    EXPECT_EQ(r.vals[ARG_value].u_int, 7);  // default copied as is
    EXPECT_EQ(r.vals[ARG_sep].u_obj, SI(3));
    EXPECT_TRUE(r.vals[ARG_reverse].u_bool);  // truth of 2
}

// True is accepted for an int entry and becomes 1, while the bool entry takes the integer 0 as
// false.
TEST_F(RuntimeTest, ParserConvertsBoolByTruthAndIntByIntConversion) {
    parse_result_t r = parse({SI(1), ko_const_true}, {{KO_QSTR_reverse, SI(0)}});
    ASSERT_EQ(r.raised.type, nullptr) << r.raised.msg;
    EXPECT_EQ(r.vals[ARG_value].u_int, 1);
    EXPECT_FALSE(r.vals[ARG_reverse].u_bool);
}

// The cases are built while tests are being registered, before a fixture has run. Their values are
// therefore small integers and constant objects, which need no heap.
struct parse_error_case_t {
    const char *what;
    std::vector<ko_obj_t> pos;
    std::vector<kw_t> kws;
    const ko_obj_type_t *type;
    const char *msg;
};

class ParserErrorTest : public RuntimeTest,
                        public ::testing::WithParamInterface<parse_error_case_t> {};

TEST_P(ParserErrorTest, RaisesWithExactMessage) {
    const parse_error_case_t &c = GetParam();
    parse_result_t r = parse(c.pos, c.kws);
    // The case text is added because a type mismatch alone would print only two addresses.
    EXPECT_EQ(r.raised.type, c.type) << c.what << ": " << r.raised.msg;
    EXPECT_EQ(r.raised.msg, c.msg) << c.what;
}

// Three positionals fail although the table has four entries, because the third would fall on sep,
// which is keyword-only. A keyword naming an entry already filled by position counts as
// unexpected, whereas a repeated keyword counts as extra. The last case fails in the conversion of
// value, after key was given correctly.
INSTANTIATE_TEST_SUITE_P(
    Table, ParserErrorTest,
    ::testing::Values(
        parse_error_case_t{"required missing", {}, {}, &ko_type_TypeError,
                           "'key' argument required"},
        parse_error_case_t{"required missing with other keywords", {}, {{KO_QSTR_value, SI(1)}},
                           &ko_type_TypeError, "'key' argument required"},
        parse_error_case_t{"keyword-only given positionally", {SI(1), SI(2), SI(3)}, {},
                           &ko_type_TypeError, "extra positional arguments given"},
        parse_error_case_t{"more positionals than entries", {SI(1), SI(2), SI(3), SI(4), SI(5)},
                           {}, &ko_type_TypeError, "extra positional arguments given"},
        parse_error_case_t{"unknown keyword", {SI(1)}, {{KO_QSTR_step, SI(1)}},
                           &ko_type_TypeError, "unexpected keyword argument 'step'"},
        parse_error_case_t{"given positionally and by keyword", {SI(1)}, {{KO_QSTR_key, SI(2)}},
                           &ko_type_TypeError, "unexpected keyword argument 'key'"},
        parse_error_case_t{"same keyword twice", {SI(1)},
                           {{KO_QSTR_value, SI(1)}, {KO_QSTR_value, SI(2)}}, &ko_type_TypeError,
                           "extra keyword arguments given"},
        parse_error_case_t{"int entry given a non-integer", {SI(1), ko_const_none}, {},
                           &ko_type_TypeError, "can't convert NoneType to int"}));

TEST_F(RuntimeTest, ParserAcceptsNullKeywordMap) {
    // Left uninitialised, so the 7 checked below can only have been written by the parser from the
    // table default.
    ko_arg_val_t vals[KO_ARRAY_SIZE(kTable)];
    ko_obj_t pos[] = {SI(4)};
    auto call = [&] { ko_arg_parse_all(1, pos, (ko_map_t *)nullptr, kTable, vals); };
    raised_t r = ko_test_catch(call);
    ASSERT_EQ(r.type, nullptr) << r.msg;
    EXPECT_EQ(vals[ARG_key].u_obj, SI(4));
    EXPECT_EQ(vals[ARG_value].u_int, 7);
}

// ---- Validators ------------------------------------------------------------------------------------

struct validator_case_t {
    const char *what;
    // A plain function pointer, so the lambdas in the table can't capture anything.
    void (*call)();
    const ko_obj_type_t *type;  // nullptr: accepted
    const char *msg;
};

// Each action is a lambda so that floats and other heap objects are created inside the running
// test, not while this table is initialised. Range messages join the bounds with a hyphen, so -4
// and 4 read "-4-4". NaN must be refused although it compares false with both bounds, so a test
// for "below min or above max" alone would let it through.
const validator_case_t kValidatorCases[] = {
    {"int_min ok", [] { EXPECT_EQ(ko_arg_validate_int_min(3, 3, KO_QSTR_value), 3); }, nullptr, ""},
    {"int_min low", [] { ko_arg_validate_int_min(2, 3, KO_QSTR_value); }, &ko_type_ValueError,
     "value must be >= 3"},
    {"int_range ends", [] {
         // Both bounds belong to the range, and the accepted value is returned unchanged.
         EXPECT_EQ(ko_arg_validate_int_range(0, 0, 9, KO_QSTR_value), 0);
         EXPECT_EQ(ko_arg_validate_int_range(9, 0, 9, KO_QSTR_value), 9);
     }, nullptr, ""},
    {"int_range high", [] { ko_arg_validate_int_range(10, 0, 9, KO_QSTR_value); },
     &ko_type_ValueError, "value must be 0-9"},
    {"int_range negative bounds", [] { ko_arg_validate_int_range(-5, -4, 4, KO_QSTR_value); },
     &ko_type_ValueError, "value must be -4-4"},
    {"float_range ok", [] { EXPECT_EQ(ko_arg_validate_float_range(0.5f, 0, 1, KO_QSTR_value), 0.5f); },
     nullptr, ""},
    {"float_range high", [] { ko_arg_validate_float_range(1.5f, 0, 1, KO_QSTR_value); },
     &ko_type_ValueError, "value must be 0-1"},
    {"float_range nan", [] { ko_arg_validate_float_range(NAN, 0, 1, KO_QSTR_value); },
     &ko_type_ValueError, "value must be 0-1"},
    {"obj_float_range int accepted", [] {
         // An int object is accepted where a float is wanted and comes back converted.
         EXPECT_EQ(ko_arg_validate_obj_float_range(SI(1), 0, 2, KO_QSTR_value), 1.0f);
     }, nullptr, ""},
    {"obj_float_range wrong type", [] { ko_arg_validate_obj_float_range(ko_const_none, 0, 2, KO_QSTR_value); },
     &ko_type_TypeError, "value must be of type float, not NoneType"},
    {"non_negative default for null", [] {
         // A null object stands for an argument that was not given, so the default is returned.
         EXPECT_EQ(ko_arg_validate_obj_float_non_negative(KO_OBJ_NULL, 2.5f, KO_QSTR_value), 2.5f);
     }, nullptr, ""},
    {"non_negative negative", [] {
         ko_arg_validate_obj_float_non_negative(ko_obj_new_float(-1.0f), 0.0f, KO_QSTR_value);
     }, &ko_type_ValueError, "value must be >= 0"},
    {"non_negative negative default", [] {
         // The default passes through the same check as a given value, so a negative one raises
         // too.
         ko_arg_validate_obj_float_non_negative(KO_OBJ_NULL, -1.0f, KO_QSTR_value);
     }, &ko_type_ValueError, "value must be >= 0"},
    {"type_float ok", [] { EXPECT_EQ(ko_arg_validate_type_float(ko_obj_new_float(2.0f), KO_QSTR_value), 2.0f); },
     nullptr, ""},
    {"type_int ok", [] { EXPECT_EQ(ko_arg_validate_type_int(SI(-3), KO_QSTR_value), -3); }, nullptr, ""},
    {"type_int bool accepted", [] { EXPECT_EQ(ko_arg_validate_type_int(ko_const_true, KO_QSTR_value), 1); },
     nullptr, ""},
    {"type_int float rejected", [] { ko_arg_validate_type_int(ko_obj_new_float(1.0f), KO_QSTR_value); },
     &ko_type_TypeError, "value must be of type int, not float"},
    {"type exact", [] {
         // The object itself is returned, which lets a binding check and use it in one expression.
         ko_obj_t t = test_new_thing();
         EXPECT_EQ(ko_arg_validate_type(t, &test_type_thing, KO_QSTR_value), t);
     }, nullptr, ""},
    {"type rejects other heap type", [] { ko_arg_validate_type(test_new_thing(), &ko_type_tuple, KO_QSTR_value); },
     &ko_type_TypeError, "value must be of type tuple, not object"},
    {"type rejects immediate", [] { ko_arg_validate_type(SI(1), &ko_type_tuple, KO_QSTR_value); },
     &ko_type_TypeError, "value must be of type tuple, not int"},
    {"type_or_none none", [] {
         // None passes although it is not a tuple; the error text of the next case names both
         // choices.
         EXPECT_EQ(ko_arg_validate_type_or_none(ko_const_none, &ko_type_tuple, KO_QSTR_value), ko_const_none);
     }, nullptr, ""},
    {"type_or_none wrong", [] { ko_arg_validate_type_or_none(SI(1), &ko_type_tuple, KO_QSTR_value); },
     &ko_type_TypeError, "value must be of type tuple or None, not int"},
    {"length ok", [] { EXPECT_EQ(ko_arg_validate_length(3, 3, KO_QSTR_value), 3u); }, nullptr, ""},
    {"length wrong", [] { ko_arg_validate_length(2, 3, KO_QSTR_value); }, &ko_type_ValueError,
     "value length must be 3"},
    {"length_min", [] { ko_arg_validate_length_min(1, 2, KO_QSTR_value); }, &ko_type_ValueError,
     "value length must be >= 2"},
    {"length_range", [] { ko_arg_validate_length_range(9, 2, 8, KO_QSTR_value); },
     &ko_type_ValueError, "value length must be 2-8"},
    {"index_range", [] { ko_arg_validate_index_range(-1, 0, 3, KO_QSTR_value); },
     &ko_type_IndexError, "value out of range"},
    {"error_invalid", [] { ko_arg_error_invalid(KO_QSTR_sep); }, &ko_type_ValueError,
     "Invalid sep"},
    {"error_unimpl_kw", [] { ko_arg_error_unimpl_kw(); }, &ko_type_NotImplementedError,
     "keyword argument(s) not implemented - use normal args instead"},
};

class ValidatorTest : public RuntimeTest, public ::testing::WithParamInterface<validator_case_t> {};

TEST_P(ValidatorTest, AcceptsOrRaisesWithExactMessage) {
    const validator_case_t &c = GetParam();
    // Accepting cases compare the returned value inside the lambda. A mismatch there doesn't
    // raise: it is recorded against this same test, which then goes on to the checks below.
    raised_t r = ko_test_catch(c.call);
    EXPECT_EQ(r.type, c.type) << c.what << ": " << r.msg;
    // Accepting cases carry an empty msg only as a filler, so it is compared just for those that
    // raise.
    if (c.type != nullptr) {
        EXPECT_EQ(r.msg, c.msg) << c.what;
    }
}

// No name generator is given, so tests are numbered by table position. The what text in the
// messages tells which case failed.
INSTANTIATE_TEST_SUITE_P(Table, ValidatorTest, ::testing::ValuesIn(kValidatorCases));

}  // namespace

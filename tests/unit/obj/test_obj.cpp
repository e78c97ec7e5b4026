// The object layer: word encodings and type lookup, the descriptor macro, truth, equality,
// length, subscription, number conversions, indices, ids, buffers and the constant types.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "py/malloc.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objpolyiter.h"
#include "py/objstr.h"
#include "tests/unit/obj/objcore_test_support.h"

using ObjTest = CoreTest;

// Checks the object layer mostly through tables of cases: each row holds an input and its expected
// word, text or result, and a loop runs the call and compares. Calls that should fail go through
// raised, which returns the test_raised that was thrown, or records a failure and hands back a
// null type if nothing was. Tests declared with TEST need no heap, while those on ObjTest get a
// fresh heap, string pools and counters from the fixture. Small types built with the descriptor
// macro answer only a chosen operation, which forces the code under test onto one particular path.
template <typename F>
static test_raised raised(F f) {
    try {
        f();
    } catch (const test_raised &e) {
        return e;
    }
    // Reached only when f returned normally. ADD_FAILURE does not stop the test, so a value still
    // has to be returned; exceptions of other classes are not caught and pass through to the test
    // framework.
    ADD_FAILURE() << "nothing raised";
    return {nullptr, ""};
}

// ---- Encodings ---------------------------------------------------------------------------------

TEST(ObjWord, SmallIntBoundsAndTypes) {
    // The last two are the ends of a 31-bit signed range, 2^30 - 1 and -2^30; one bit of the
    // 32-bit word is taken by the tag.
    const ko_int_t fits[] = {0, 1, -1, 1073741823, -1073741824};
    for (ko_int_t v : fits) {
        ASSERT_TRUE(KO_SMALL_INT_FITS(v)) << v;
        ko_obj_t o = KO_OBJ_NEW_SMALL_INT(v);
        EXPECT_TRUE(KO_OBJ_IS_SMALL_INT(o));
        EXPECT_EQ(KO_OBJ_SMALL_INT_VALUE(o), v);
        EXPECT_EQ(ko_obj_get_type(o), &ko_type_int);
    }
    // One step past either end must be refused, or encoding the value would lose its top bit.
    EXPECT_FALSE(KO_SMALL_INT_FITS(1073741824));
    EXPECT_FALSE(KO_SMALL_INT_FITS(-1073741825));
    // The unsigned check has the same upper limit, 0x3FFFFFFF being 1073741823.
    EXPECT_TRUE(KO_SMALL_UINT_FITS(0x3FFFFFFFu));
    EXPECT_FALSE(KO_SMALL_UINT_FITS(0x40000000u));
}

TEST(ObjWord, ImmediatesAndQstrs) {
    // The exact words are pinned. The three share the low four bits 1110 and differ only above
    // them, so their type has to be derived from the word itself.
    EXPECT_EQ(ko_obj_word(ko_const_none), 0x0Eu);
    EXPECT_EQ(ko_obj_word(ko_const_false), 0x1Eu);
    EXPECT_EQ(ko_obj_word(ko_const_true), 0x3Eu);
    EXPECT_EQ(ko_obj_get_type(ko_const_none), &ko_type_NoneType);
    EXPECT_EQ(ko_obj_get_type(ko_const_false), &ko_type_bool);
    EXPECT_EQ(ko_obj_get_type(ko_const_true), &ko_type_bool);
    // Lowest and highest qstr numbers both take the str type.
    const qstr qs[] = {0, 1, KO_QSTR___dir__, 524287};
    // Every number must survive the round trip, and the word must not pass for a float as well,
    // because type lookup depends on each word matching a single encoding.
    for (qstr q : qs) {
        ko_obj_t o = KO_OBJ_NEW_QSTR(q);
        EXPECT_TRUE(KO_OBJ_IS_QSTR(o));
        EXPECT_FALSE(KO_OBJ_IS_FLOAT(o));
        EXPECT_EQ(KO_OBJ_QSTR_VALUE(o), q);
        EXPECT_EQ(ko_obj_get_type(o), &ko_type_str);
    }
    EXPECT_FALSE(KO_OBJ_IS_FLOAT(ko_const_none));
    EXPECT_FALSE(KO_OBJ_IS_FLOAT(ko_const_true));
}

TEST(ObjWord, FloatRoundTrips) {
    struct Case {
        float in;
        // True asks for the value itself to come back unchanged. False only skips that check and
        // does not claim a difference; the bit comparison below still runs for the row.
        bool exact;
    };
    const Case cases[] = {{0.0f, true},  {1.0f, true},  {0.5f, true},       {-2.0f, true},
                          {1e30f, false}, {-1e-30f, false}, {3.14159f, false}, {INFINITY, true},
                          {-INFINITY, true}, {1e-45f, false}};
    for (const Case &c : cases) {
        ko_obj_t o = ko_obj_new_float(c.in);
        ASSERT_TRUE(KO_OBJ_IS_FLOAT(o)) << c.in;
        EXPECT_EQ(ko_obj_get_type(o), &ko_type_float);
        float out = ko_obj_float_get(o);
        // The expected bits are computed from the input, so no row needs a hand-written result.
        // Low bits 0110 come back as 0101, and 1e-45f, whose bits are just 1, comes back as zero.
        uint32_t b = ko_float_bits(c.in);
        // The two dropped mantissa bits come back as a copy of the next two.
        uint32_t expect = (b & ~3u) | ((b >> 2) & 3u);
        EXPECT_EQ(ko_float_bits(out), expect) << c.in;
        if (c.exact) {
            EXPECT_EQ(out, c.in);
        }
    }
    // Zero does not encode as an all-zero word: its bits are 0, and the word is the offset
    // 0x80800000 with the tag 2 in the low bits.
    EXPECT_EQ(ko_obj_word(ko_obj_new_float(0.0f)), 0x80800002u);
}

// Quiet, signalling and negative NaNs with different payloads must all collapse to one word, so
// sign and payload are lost on purpose.
TEST(ObjWord, EveryNanIsOneWord) {
    const uint32_t nans[] = {0x7FC00000u, 0x7F800001u, 0xFFC00000u, 0x7FFFFFFFu, 0xFF800123u};
    for (uint32_t bits : nans) {
        ko_obj_t o = ko_obj_new_float(ko_float_from_bits(bits));
        // The canonical NaN 0x7FC00000 plus the offset 0x80800000 wraps past 32 bits to
        // 0x00400000, and the tag 2 makes it 0x00400002.
        EXPECT_EQ(ko_obj_word(o), 0x00400002u) << std::hex << bits;
        EXPECT_EQ(ko_obj_get_type(o), &ko_type_float);
        EXPECT_EQ(ko_float_bits(ko_obj_float_get(o)), 0x7FC00000u);
    }
}

// ---- The descriptor macro ------------------------------------------------------------------------

static void dummy_print(const ko_print_t *print, ko_obj_t, ko_print_kind_t) { ko_print_str(print, "dummy"); }
// Neither this function nor the next is called by a test; they are there so that their addresses
// can be found again in the slots.
static ko_obj_t dummy_unary(ko_unary_op_t, ko_obj_t) { return KO_OBJ_NULL; }
static ko_obj_t dummy_subscr(ko_obj_t, ko_obj_t, ko_obj_t) { return KO_OBJ_NULL; }

// The order of the slots in this list matters, since the test below expects subscr, print and
// unary_op to be numbered 1, 2 and 3.
KO_DEFINE_CONST_OBJ_TYPE(test_type_three_slots, KO_QSTR_object, KO_TYPE_FLAG_BINDS_SELF,
                         subscr, dummy_subscr,
                         print, dummy_print,
                         unary_op, dummy_unary);
KO_DEFINE_CONST_OBJ_TYPE_EMPTY(test_type_empty, KO_QSTR_object, 0);

TEST(ObjType, SlotsAreNumberedInListedOrder) {
    const ko_obj_type_t *t = &test_type_three_slots;
    EXPECT_EQ(t->base.type, &ko_type_type);
    EXPECT_EQ(t->flags, KO_TYPE_FLAG_BINDS_SELF);
    // Slot numbers start at 1 because 0 is kept for "not present", as make_new and locals_dict
    // show.
    EXPECT_EQ(t->slot_index_subscr, 1);
    EXPECT_EQ(t->slot_index_print, 2);
    EXPECT_EQ(t->slot_index_unary_op, 3);
    EXPECT_EQ(t->slot_index_make_new, 0);
    EXPECT_EQ(t->slot_index_locals_dict, 0);
    EXPECT_EQ(KO_OBJ_TYPE_GET_SLOT(t, print), dummy_print);
    EXPECT_EQ(KO_OBJ_TYPE_GET_SLOT(t, subscr), dummy_subscr);
    // The _OR_NULL form is the one to use when a slot may be missing, as call is here.
    EXPECT_EQ(KO_OBJ_TYPE_GET_SLOT_OR_NULL(t, call), nullptr);
    EXPECT_FALSE(KO_OBJ_TYPE_HAS_SLOT(&test_type_empty, print));
}

// ---- Printing ------------------------------------------------------------------------------------

TEST_F(ObjTest, PrintConstantsAndFallback) {
    struct Case {
        ko_obj_t o;
        ko_print_kind_t kind;
        const char *out;
    };
    // Its type has no print slot, so the output has to come from the fallback, which uses the
    // type's name.
    static const ko_obj_base_t no_print_obj = {&test_type_empty};
    const Case cases[] = {
        {ko_const_none, PRINT_REPR, "None"},   {ko_const_none, PRINT_JSON, "null"},
        {ko_const_true, PRINT_STR, "True"},    {ko_const_false, PRINT_JSON, "false"},
        {ko_const_ellipsis, PRINT_REPR, "Ellipsis"},
        {ko_const_notimplemented, PRINT_STR, "NotImplemented"},
        {KO_OBJ_FROM_PTR(&no_print_obj), PRINT_REPR, "<object>"},
    };
    for (const Case &c : cases) {
        // A new sink for each case keeps the texts from running together.
        StringPrint sp;
        ko_obj_print_helper(&sp.print, c.o, c.kind);
        EXPECT_EQ(sp.out, c.out);
    }
    // Printing has to give background work a chance to run. SetUp zeroed the counter, and the
    // check asks only for more than zero so that it does not fix how often that happens.
    EXPECT_GT(test_background_runs, 0);
}

TEST_F(ObjTest, PrintJsonOfTypeWithoutTheFlagRaises) {
    StringPrint sp;
    // Ellipsis printed normally in the test above; only the JSON kind is refused, as its type
    // lacks the flag that None and the booleans have.
    test_raised e = raised([&] { ko_obj_print_helper(&sp.print, ko_const_ellipsis, PRINT_JSON); });
    EXPECT_EQ(e.type, &ko_type_TypeError);
    EXPECT_EQ(e.msg, "can't convert  to json");  // the singleton type's name is empty
}

TEST_F(ObjTest, PendingExceptionStopsPrintingSilently) {
    static const ko_obj_base_t pending = {&ko_type_KeyboardInterrupt};
    // The exception is only marked as pending, not raised. It needs no clean-up here, because the
    // next SetUp zeroes the whole state.
    KO_STATE_THREAD(ko_pending_exception) = KO_OBJ_FROM_PTR(&pending);
    StringPrint sp;
    ko_obj_print_helper(&sp.print, ko_const_true, PRINT_REPR);
    EXPECT_EQ(sp.out, "");
    // Printing may notice the pending exception but must leave it in place, so that it can still
    // be raised later.
    EXPECT_EQ(KO_STATE_THREAD(ko_pending_exception), KO_OBJ_FROM_PTR(&pending));
}

// ---- Truth and equality --------------------------------------------------------------------------

static ko_obj_t len_only_unary(ko_unary_op_t op, ko_obj_t self) {
    // Reuses the hash field as a length. Since a boolean query gets null, ko_obj_is_true has to go
    // on and ask for the length.
    if (op == KO_UNARY_OP_LEN) {
        return KO_OBJ_NEW_SMALL_INT(((test_obj_t *)self)->hash);
    }
    return KO_OBJ_NULL;
}
KO_DEFINE_CONST_OBJ_TYPE(test_type_sized, KO_QSTR_list, 0, unary_op, len_only_unary);

TEST_F(ObjTest, Truth) {
    test_obj_t empty = {{&test_type_sized}, 0};
    test_obj_t three = {{&test_type_sized}, 3};
    test_obj_t plain = {{&test_type_empty}, 0};
    struct Case {
        ko_obj_t o;
        bool truth;
    };
    const Case cases[] = {
        {ko_const_false, false}, {ko_const_none, false}, {ko_const_true, true},
        {KO_OBJ_NEW_SMALL_INT(0), false}, {KO_OBJ_NEW_SMALL_INT(-5), true},
        {KO_OBJ_FROM_PTR(&empty), false}, {KO_OBJ_FROM_PTR(&three), true},
        {KO_OBJ_FROM_PTR(&plain), true},  // neither a boolean nor a length
    };
    // The number in the failure message is the object's word, which tells the rows apart.
    for (const Case &c : cases) {
        EXPECT_EQ(ko_obj_is_true(c.o), c.truth) << ko_obj_word(c.o);
    }
}

TEST_F(ObjTest, Equality) {
    ko_obj_t nan = ko_obj_new_float(NAN);
    ko_obj_t one_f = ko_obj_new_float(1.0f);
    // The zero is only a terminator; both objects below give a length of 1, so it takes no part in
    // the comparison.
    static const uint8_t a_bytes[] = {'a', 0};
    static const ko_obj_str_t bytes_a = {{&ko_type_bytes}, 0, 1, a_bytes};
    static const ko_obj_str_t str_a = {{&ko_type_str}, 0, 1, a_bytes};
    // Interning needs the pools that SetUp created. The interned "a" and the heap string "a" are
    // different words, so only a comparison of text can find them equal.
    qstr qa = qstr_from_str("a");
    struct Case {
        ko_obj_t a;
        ko_obj_t b;
        bool eq;
    };
    const Case cases[] = {
        {KO_OBJ_NEW_SMALL_INT(1), ko_const_true, true},   // bool answers for the other type
        {ko_const_true, KO_OBJ_NEW_SMALL_INT(1), true},
        {KO_OBJ_NEW_SMALL_INT(1), KO_OBJ_NEW_SMALL_INT(2), false},
        {nan, nan, false},  // same word, but floats are not reflexive
        {one_f, KO_OBJ_NEW_SMALL_INT(1), true},
        {KO_OBJ_NEW_QSTR(qa), KO_OBJ_FROM_PTR(&str_a), true},
        {KO_OBJ_NEW_QSTR(qa), KO_OBJ_FROM_PTR(&bytes_a), false},  // nobody answers, words differ
        {ko_const_none, ko_const_none, true},
        {ko_const_none, ko_const_false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ko_obj_equal(c.a, c.b), c.eq) << std::hex << ko_obj_word(c.a) << " " << ko_obj_word(c.b);
        // Not-equal must be the exact opposite for every pair, including NaN with itself, where
        // equality is false and this gives True. True and False are fixed words, so the results
        // can be compared directly.
        EXPECT_EQ(ko_obj_equal_not_equal(KO_BINARY_OP_NOT_EQUAL, c.a, c.b), ko_obj_new_bool(!c.eq));
    }
}

// ---- Length, subscription, iteration ---------------------------------------------------------------

TEST_F(ObjTest, LengthOfBoolIsRefused) {
    // The _maybe form reports a missing length with null, and ko_obj_len turns the same case into
    // a TypeError.
    EXPECT_EQ(ko_obj_len_maybe(ko_const_true), KO_OBJ_NULL);
    test_raised e = raised([] { ko_obj_len(ko_const_true); });
    EXPECT_EQ(e.type, &ko_type_TypeError);
    EXPECT_EQ(e.msg, "object of type 'bool' has no len()");
    static const uint8_t data[] = "abc";
    // The array holds four bytes with its terminator, but the stored length is 3, so the answer
    // must come from the field and not from the data.
    static const ko_obj_str_t b = {{&ko_type_bytes}, 0, 3, data};
    EXPECT_EQ(ko_obj_len(KO_OBJ_FROM_PTR(&b)), KO_OBJ_NEW_SMALL_INT(3));
}

TEST_F(ObjTest, SubscriptionErrors) {
    struct Case {
        // The value selects the operation: null deletes, the sentinel loads, and anything else is
        // stored. Each has its own error text.
        ko_obj_t value;
        const char *msg;
    };
    const Case cases[] = {
        {KO_OBJ_NULL, "'NoneType' object doesn't support item deletion"},
        {KO_OBJ_SENTINEL, "'NoneType' object isn't subscriptable"},
        {KO_OBJ_NEW_SMALL_INT(1), "'NoneType' object doesn't support item assignment"},
    };
    for (const Case &c : cases) {
        test_raised e = raised([&] { ko_obj_subscr(ko_const_none, KO_OBJ_NEW_SMALL_INT(0), c.value); });
        EXPECT_EQ(e.type, &ko_type_TypeError);
        EXPECT_EQ(e.msg, c.msg);
    }
}

// A sequence of `hash` items whose item i is i * 10; shrinks to 1 item after item 1 is read.
static ko_obj_t seq_subscr(ko_obj_t self, ko_obj_t index, ko_obj_t value) {
    // Only loads are answered; null tells the caller that storing and deleting are not supported.
    if (value != KO_OBJ_SENTINEL) {
        return KO_OBJ_NULL;
    }
    ko_int_t i = KO_OBJ_SMALL_INT_VALUE(index);
    // Shrinks the sequence while it is being walked. The item being read is still returned, so the
    // change shows only at the next step.
    if (i == 1) {
        ((test_obj_t *)self)->hash = 1;
    }
    return KO_OBJ_NEW_SMALL_INT(i * 10);
}
KO_DEFINE_CONST_OBJ_TYPE(test_type_seq, KO_QSTR_list, 0, unary_op, len_only_unary, subscr, seq_subscr);

TEST_F(ObjTest, GenericSubscriptIterationRecomputesTheLength) {
    // Traced: at index 0 the length is 5 and the item is 0; at index 1 the item is 10 and the
    // length drops to 1; at index 2 the new length ends the walk. An iterator that had saved the 5
    // would return 20 instead.
    test_obj_t seq = {{&test_type_seq}, 5};
    // The iterator is built inside this buffer, so the buffer must outlive every use of it.
    ko_obj_iter_buf_t buf;
    ko_obj_t it = ko_obj_generic_subscript_getiter(KO_OBJ_FROM_PTR(&seq), &buf);
    // The object carries its own next function, which this layout reaches without knowing the kind
    // of iterator.
    auto *pit = (ko_obj_polymorph_iter_t *)KO_OBJ_TO_PTR(it);
    EXPECT_EQ(pit->iternext(it), KO_OBJ_NEW_SMALL_INT(0));
    EXPECT_EQ(pit->iternext(it), KO_OBJ_NEW_SMALL_INT(10));
    EXPECT_EQ(pit->iternext(it), KO_OBJ_STOP_ITERATION);
}

// ---- Conversions and indices ---------------------------------------------------------------------

TEST_F(ObjTest, IntConversions) {
    // Starts at a value that neither boolean converts to, so a call that reports success without
    // writing its result is caught.
    ko_int_t v = 99;
    EXPECT_TRUE(ko_obj_get_int_maybe(ko_const_true, &v));
    EXPECT_EQ(v, 1);
    EXPECT_TRUE(ko_obj_get_int_maybe(ko_const_false, &v));
    EXPECT_EQ(v, 0);
    // Above the small-int limit of 1073741823, so this goes through a heap long and its checked
    // conversion.
    EXPECT_EQ(ko_obj_get_int(ko_obj_new_int(2000000000)), 2000000000);
    EXPECT_FALSE(ko_obj_get_int_maybe(ko_const_none, &v));
    test_raised e = raised([] { ko_obj_get_int(ko_const_none); });
    EXPECT_EQ(e.msg, "can't convert NoneType to int");
    test_raised f = raised([] { ko_obj_get_float(ko_const_none); });
    EXPECT_EQ(f.msg, "can't convert NoneType to float");
    ko_float_t re;
    ko_float_t im;
    // The double for ko_obj_complex_get writes only zeros, so a real part of 3 shows that the
    // integer path was taken.
    ko_obj_get_complex(KO_OBJ_NEW_SMALL_INT(3), &re, &im);
    EXPECT_EQ(re, 3.0f);
    EXPECT_EQ(im, 0.0f);
    EXPECT_EQ(ko_obj_get_float(ko_const_true), 1.0f);
    EXPECT_EQ(ko_obj_get_float(ko_obj_new_float(0.5f)), 0.5f);
}

TEST_F(ObjTest, GetIndex) {
    struct Case {
        size_t len;
        ko_int_t index;
        bool is_slice;
        long expect;  // -1: IndexError
    };
    // A negative index first has the length added. A plain index must then lie from 0 to len - 1,
    // or it raises. A slice bound is clamped to 0..len instead: with length 5, -2 becomes 3, 9
    // becomes 5 and -9 becomes 0. For an empty sequence the only slice bound is 0.
    const Case cases[] = {
        {5, 0, false, 0},  {5, 4, false, 4},    {5, -1, false, 4}, {5, 5, false, -1},
        {5, -6, false, -1}, {0, -1, false, -1}, {0, -1, true, 0},  {5, 9, true, 5},
        {5, -9, true, 0},  {5, -2, true, 3},
    };
    for (const Case &c : cases) {
        ko_obj_t idx = KO_OBJ_NEW_SMALL_INT(c.index);
        if (c.expect < 0) {
            test_raised e = raised([&] { ko_get_index(&ko_type_list, c.len, idx, c.is_slice); });
            EXPECT_EQ(e.type, &ko_type_IndexError);
            EXPECT_EQ(e.msg, "index out of range");
        } else {
            // The cast is fine in this branch because negative expectations were dealt with above.
            EXPECT_EQ(ko_get_index(&ko_type_list, c.len, idx, c.is_slice), (size_t)c.expect)
                << c.len << " " << c.index;
        }
    }
    // The type argument supplies the word "list" in the message.
    test_raised e = raised([] { ko_get_index(&ko_type_list, 3, ko_const_none, false); });
    EXPECT_EQ(e.msg, "list indices must be integers, not NoneType");
    // A boolean is accepted as an index, with True counting as 1.
    EXPECT_EQ(ko_get_index(&ko_type_list, 3, ko_const_true, false), 1u);
}

TEST_F(ObjTest, GetArray) {
    ko_obj_t items[2] = {KO_OBJ_NEW_SMALL_INT(1), KO_OBJ_NEW_SMALL_INT(2)};
    ko_obj_list_t list = {{&ko_type_list}, 2, 2, items};
    size_t len;
    ko_obj_t *got;
    ko_obj_get_array(KO_OBJ_FROM_PTR(&list), &len, &got);
    EXPECT_EQ(len, 2u);
    // The same pointer comes back, not a copy, so writing through it would change the list.
    EXPECT_EQ(got, items);
    // The fixed-length form checks the count and raises on a mismatch, sparing callers a check of
    // their own.
    test_raised e = raised([&] { ko_obj_get_array_fixed_n(KO_OBJ_FROM_PTR(&list), 3, &got); });
    EXPECT_EQ(e.type, &ko_type_ValueError);
    EXPECT_EQ(e.msg, "requested length 3 but object has length 2");
    test_raised f = raised([&] { ko_obj_get_array(ko_const_none, &len, &got); });
    EXPECT_EQ(f.msg, "object 'NoneType' isn't a tuple or list");
}

TEST_F(ObjTest, IdOfWordsAndPointers) {
    // A value that is not a pointer has its own word as id: 7 is stored as (7 << 1) | 1, which is
    // 15.
    EXPECT_EQ(ko_obj_id(KO_OBJ_NEW_SMALL_INT(7)), KO_OBJ_NEW_SMALL_INT(15));
    EXPECT_EQ(ko_obj_id(ko_const_none), KO_OBJ_NEW_SMALL_INT(0xE));
    static const ko_obj_base_t low = {&test_type_empty};
    // Host addresses may exceed the small-int range; the value is what counts.
    EXPECT_EQ(ko_obj_get_int_truncated(ko_obj_id(KO_OBJ_FROM_PTR(&low))), (ko_int_t)(uintptr_t)&low);
    // An address with the top bit set is an unsigned long integer, never negative.
    ko_obj_t high = ko_obj_id(ko_obj_from_word(0x80000010u));
    // The made-up address is only turned into a number here and never followed.
    EXPECT_EQ(ko_obj_get_type(high), &ko_type_int);
    // Truncation keeps the 32 bits, which read as negative in a signed word; the float check below
    // shows that the stored value itself is positive.
    EXPECT_EQ(ko_obj_get_int_truncated(high), (ko_int_t)0x80000010u);
    ko_float_t f;
    ASSERT_TRUE(ko_obj_get_float_maybe(high, &f));
    EXPECT_GT(f, 0.0f);
}

// ---- Buffers, protocols, bool -----------------------------------------------------------------

static ko_int_t buffer_slot(ko_obj_t, ko_buffer_info_t *info, ko_uint_t flags) {
    // A non-zero result means refusal, and info is left untouched; zero means it has been filled
    // in.
    if (flags & KO_BUFFER_WRITE) {
        return 1;
    }
    // Static, because the caller keeps using the pointer after this function returns.
    static uint8_t data[4];
    info->buf = data;
    info->len = sizeof data;
    info->typecode = 'B';
    return 0;
}
// The first entry is the name the protocol is looked up by, so asking for KO_QSTR_read finds this
// table and any other name gives null.
static const uint16_t test_proto[] = {KO_QSTR_read};
KO_DEFINE_CONST_OBJ_TYPE(test_type_buffer, KO_QSTR_bytes, 0, buffer, buffer_slot, protocol, test_proto);

TEST_F(ObjTest, BuffersAndProtocols) {
    static const ko_obj_base_t obj = {&test_type_buffer};
    ko_buffer_info_t info;
    EXPECT_TRUE(ko_get_buffer(KO_OBJ_FROM_PTR(&obj), &info, KO_BUFFER_READ | KO_BUFFER_RAISE_IF_UNSUPPORTED));
    EXPECT_EQ(info.len, 4u);
    // Without the raise flag a refused request is just false; the raising variant below turns it
    // into an exception.
    EXPECT_FALSE(ko_get_buffer(KO_OBJ_FROM_PTR(&obj), &info, KO_BUFFER_WRITE));
    test_raised e = raised([&] { ko_get_buffer_raise(ko_const_none, &info, KO_BUFFER_READ); });
    EXPECT_EQ(e.msg, "object with buffer protocol required");

    EXPECT_EQ(ko_proto_get(KO_QSTR_read, KO_OBJ_FROM_PTR(&obj)), test_proto);
    EXPECT_EQ(ko_proto_get(KO_QSTR_write, KO_OBJ_FROM_PTR(&obj)), nullptr);
    test_raised p = raised([] { ko_proto_get_or_throw(KO_QSTR_read, ko_const_none); });
    EXPECT_EQ(p.msg, "'NoneType' object does not support 'read'");
}

TEST_F(ObjTest, BoolBehavesAsAnInteger) {
    const ko_obj_type_t *t = &ko_type_bool;
    // Takes the slot straight from the type, so the operator doubles cannot choose another path
    // before bool is asked.
    EXPECT_EQ(KO_OBJ_TYPE_GET_SLOT(t, binary_op)(KO_BINARY_OP_ADD, ko_const_true, KO_OBJ_NEW_SMALL_INT(1)),
              KO_OBJ_NEW_SMALL_INT(2));
    // 1 + True reaches bool as the reflected addition with bool first.
    EXPECT_EQ(KO_OBJ_TYPE_GET_SLOT(t, binary_op)(KO_BINARY_OP_REVERSE_ADD, ko_const_true, KO_OBJ_NEW_SMALL_INT(1)),
              KO_OBJ_NEW_SMALL_INT(2));
    // Null here is what makes ko_obj_len refuse a boolean, even though it acts as an integer
    // elsewhere.
    EXPECT_EQ(KO_OBJ_TYPE_GET_SLOT(t, unary_op)(KO_UNARY_OP_LEN, ko_const_true), KO_OBJ_NULL);
    EXPECT_EQ(KO_OBJ_TYPE_GET_SLOT(t, unary_op)(KO_UNARY_OP_NEGATIVE, ko_const_true), KO_OBJ_NEW_SMALL_INT(-1));
    auto make_new = KO_OBJ_TYPE_GET_SLOT(t, make_new);
    // Called with no argument, the constructor gives False.
    EXPECT_EQ(make_new(t, 0, 0, nullptr), ko_const_false);
    ko_obj_t arg = KO_OBJ_NEW_SMALL_INT(5);
    EXPECT_EQ(make_new(t, 1, 0, &arg), ko_const_true);
    // Arguments are laid out with positional ones first, followed by name and value pairs. One
    // positional and one pair therefore need three entries, and the pair must be refused.
    ko_obj_t kw[3] = {arg, KO_OBJ_NEW_QSTR(KO_QSTR_key), arg};
    EXPECT_EQ(raised([&] { make_new(t, 1, 1, kw); }).type, &ko_type_TypeError);
}

// Compares addresses only, so it needs no heap and no fixture. It breaks if fields of the state
// are moved across either end of the root section.
TEST(ObjState, RootSectionSpansDictLocalsToTheQstrChunk) {
    void **start = ko_state_root_start();
    EXPECT_EQ((void *)start, (void *)&ko_state_ctx.thread.dict_locals);
    // The end is exclusive: start plus the word count lands on qstr_last_chunk, which is itself
    // outside the section.
    EXPECT_EQ((void *)(start + ko_state_root_words()), (void *)&ko_state_ctx.vm.qstr_last_chunk);
    // Heap pointers the VM keeps are inside it; the heap's own bookkeeping is not.
    EXPECT_GT((void *)&ko_state_ctx.vm.vfs_mount_table, (void *)start);
    EXPECT_LT((void *)&ko_state_ctx.vm.vfs_mount_table, (void *)&ko_state_ctx.vm.qstr_last_chunk);
    EXPECT_GT((void *)&ko_state_ctx.mem, (void *)&ko_state_ctx.vm.qstr_last_chunk);
}

// Exception objects: hierarchy, printed forms (tables), chains with their separators, traceback
// limits, attributes, raising with an exhausted heap, and the 16-bit traceback bound.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/qstr.h"
#include "py/state.h"
#include "tests/unit/exc/exc_doubles.h"

namespace {

// The tests build or raise exception objects directly, print them into a string and compare the
// exact text. Calls that raise go through raised_by, which catches the non-local jump and returns
// the object; native opens an object's fields so that chains and full tracebacks can be put
// together by hand. The heap obeys the switches in test_heap, which lets a test make chosen
// allocations fail. SetUp resets those switches, clears the jump chain and returns the emergency
// exception to its initial MemoryError, because all of these are global and would carry over from
// one test to the next.
struct ExcTest : ::testing::Test {
    void SetUp() override {
        test_heap = test_heap_t{};
        ko_state_ctx.thread.nlr_top = nullptr;
        ko_state_ctx.thread.nlr_jump_callback_top = nullptr;
        ko_obj_exception_initialize0(&ko_state_ctx.vm.ko_emergency_exception_obj, &ko_type_MemoryError);
    }
};

ko_obj_t str(const char *s) { return ko_obj_new_str(s, std::strlen(s)); }

// An unchecked cast: the object must really be an exception instance.
ko_obj_exception_t *native(ko_obj_t e) { return (ko_obj_exception_t *)e; }

// Prints the exception alone, without traceback or chain; kind chooses between the name with
// message, the message, and the constructor-like form.
std::string printed(ko_obj_t exc, ko_print_kind_t kind) {
    string_print_t p;
    ko_obj_print_helper(&p.print, exc, kind);
    return p.out;
}

// Prints the chain and tracebacks as well and ends with a newline, which the expected texts must
// include. The default limit of 0 shows every frame.
std::string printed_with_traceback(ko_obj_t exc, ko_int_t limit = 0) {
    string_print_t p;
    ko_obj_print_exception_with_limit(&p.print, exc, limit);
    return p.out;
}

// Runs f, which must raise; returns the raised object.
template <typename F>
ko_obj_t raised_by(F f) {
    // nlr_push returns 0 when it sets the jump point and a nonzero value when a raise comes back
    // to it, with the object in ret_val. The buffer must be popped when f returns normally, or the
    // chain would keep pointing into this dead stack frame.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        f();
        nlr_pop();
        // ADD_FAILURE records the failure and carries on; the ASSERT macros cannot be used in a
        // function that returns a value.
        ADD_FAILURE() << "nothing was raised";
        return KO_OBJ_NULL;
    }
    return (ko_obj_t)nlr.ret_val;
}

TEST_F(ExcTest, HierarchyMatchesTable) {
    // The rows come from the same list macro that names the exception classes, so a class added
    // there is checked here without further work. The third macro argument is not needed and is
    // dropped.
    struct {
        const ko_obj_type_t *cls;
        const ko_obj_type_t *base;
    } table[] = {
#define ROW_(name, base, q) {&ko_type_##name, &ko_type_##base},
        KO_EXCEPTION_SUBCLASSES(ROW_)
#undef ROW_
    };
    for (const auto &row : table) {
        // The slot's presence is asserted before it is read, because a type may lack it, as
        // BaseException does below.
        ASSERT_TRUE(KO_OBJ_TYPE_HAS_SLOT(row.cls, parent)) << qstr_str(row.cls->name);
        EXPECT_EQ(KO_OBJ_TYPE_GET_SLOT(row.cls, parent), row.base) << qstr_str(row.cls->name);
        EXPECT_TRUE(ko_obj_is_exception_type((ko_obj_t)row.cls));
    }
    EXPECT_FALSE(KO_OBJ_TYPE_HAS_SLOT(&ko_type_BaseException, parent));
    EXPECT_STREQ(qstr_str(ko_type_ReloadException.name), "ReloadException");
    // Matching climbs the parents: BrokenPipeError is found under OSError and under BaseException,
    // but not under the unrelated ValueError.
    ko_obj_t e = ko_obj_new_exception(&ko_type_BrokenPipeError);
    EXPECT_TRUE(ko_obj_exception_match(e, &ko_type_OSError));
    EXPECT_TRUE(ko_obj_exception_match(e, &ko_type_BaseException));
    EXPECT_FALSE(ko_obj_exception_match(e, &ko_type_ValueError));
    // ReloadException stands outside Exception, so a handler for Exception does not catch it.
    EXPECT_FALSE(ko_obj_exception_match(ko_obj_new_exception(&ko_type_ReloadException), &ko_type_Exception));
    EXPECT_FALSE(ko_obj_is_exception_instance(KO_OBJ_NEW_SMALL_INT(3)));
}

TEST_F(ExcTest, PrintedForms) {
    ko_obj_t two[] = {KO_OBJ_NEW_SMALL_INT(2), str("x")};
    ko_obj_t three[] = {KO_OBJ_NEW_SMALL_INT(1), KO_OBJ_NEW_SMALL_INT(2), KO_OBJ_NEW_SMALL_INT(3)};
    // A single argument keeps its tuple comma in the repr form, hence KeyError('k',). For OSError
    // the number decides the text: 2 has a full message, 9 only its symbolic name, and 200 has
    // neither and prints bare. TimeoutError shows a plain 2, as the errno text is not applied to
    // it. The plain message function leaves "%q" untouched, while the varg one formats.
    struct {
        ko_obj_t exc;
        ko_print_kind_t kind;
        const char *expected;
    } table[] = {
        {ko_obj_new_exception(&ko_type_ValueError), PRINT_EXC, "ValueError: "},
        {ko_obj_new_exception(&ko_type_ValueError), PRINT_STR, ""},
        {ko_obj_new_exception(&ko_type_ValueError), PRINT_REPR, "ValueError()"},
        {ko_obj_new_exception_arg1(&ko_type_KeyError, str("k")), PRINT_REPR, "KeyError('k',)"},
        {ko_obj_new_exception_arg1(&ko_type_KeyError, str("k")), PRINT_EXC, "KeyError: k"},
        {ko_obj_new_exception_args(&ko_type_TypeError, 3, three), PRINT_STR, "(1, 2, 3)"},
        {ko_obj_new_exception_args(&ko_type_TypeError, 3, three), PRINT_REPR, "TypeError(1, 2, 3)"},
        {ko_obj_new_exception_arg1(&ko_type_OSError, KO_OBJ_NEW_SMALL_INT(2)), PRINT_EXC,
         "OSError: [Errno 2] No such file or directory"},
        {ko_obj_new_exception_args(&ko_type_OSError, 2, two), PRINT_STR,
         "[Errno 2] No such file or directory: x"},
        {ko_obj_new_exception_arg1(&ko_type_OSError, KO_OBJ_NEW_SMALL_INT(9)), PRINT_STR, "[Errno 9] EBADF"},
        {ko_obj_new_exception_arg1(&ko_type_OSError, KO_OBJ_NEW_SMALL_INT(200)), PRINT_STR, "200"},
        {ko_obj_new_exception_arg1(&ko_type_TimeoutError, KO_OBJ_NEW_SMALL_INT(2)), PRINT_STR, "2"},
        {ko_obj_new_exception_msg(&ko_type_RuntimeError, KO_ERROR_TEXT("100%q literal")), PRINT_STR,
         "100%q literal"},
        {ko_obj_new_exception_msg_varg(&ko_type_IndexError, KO_ERROR_TEXT("%s index out of range"), "list"),
         PRINT_EXC, "IndexError: list index out of range"},
    };
    for (const auto &row : table) {
        EXPECT_EQ(printed(row.exc, row.kind), row.expected);
    }
}

TEST_F(ExcTest, RaiseHelpers) {
    // The helpers run while the table is being filled, and each row stores the object that was
    // caught. No frames are recorded on these objects, so the output is the final line without a
    // traceback heading. A null message or value yields an exception that prints with nothing
    // after the colon.
    struct {
        ko_obj_t exc;
        const char *expected;
    } table[] = {
        {raised_by([] { ko_raise_ZeroDivisionError(); }), "ZeroDivisionError: division by zero\n"},
        {raised_by([] { ko_raise_recursion_depth(); }), "RuntimeError: maximum recursion depth exceeded\n"},
        {raised_by([] { ko_raise_TypeError_int_conversion(ko_const_none); }),
         "TypeError: can't convert NoneType to int\n"},
        {raised_by([] { ko_raise_OSError(13); }), "OSError: [Errno 13] Permission denied\n"},
        {raised_by([] { ko_raise_msg(&ko_type_ValueError, nullptr); }), "ValueError: \n"},
        {raised_by([] { ko_raise_msg_str(&ko_type_ValueError, "50% plain"); }), "ValueError: 50% plain\n"},
        {raised_by([] { ko_raise_StopIteration(KO_OBJ_NULL); }), "StopIteration: \n"},
        {raised_by([] { ko_raise_OverflowError_varg(KO_ERROR_TEXT("%d too big"), 7); }),
         "OverflowError: 7 too big\n"},
    };
    for (const auto &row : table) {
        EXPECT_EQ(printed_with_traceback(row.exc), row.expected);
    }
}

TEST_F(ExcTest, Attributes) {
    auto load = [](ko_obj_t e, qstr attr) {
        // Two null entries ask for a load. The value comes back in the first entry, which stays
        // null when the exception has no such attribute, as with errno on a ValueError.
        ko_obj_t dest[2] = {KO_OBJ_NULL, KO_OBJ_NULL};
        ko_obj_exception_attr(e, attr, dest);
        return dest[0];
    };
    auto text = [](ko_obj_t s) {
        size_t len;
        const char *d = ko_obj_str_get_data(s, &len);
        return std::string(d, len);
    };
    // With the number as its sole argument, strerror is looked up from it and filename is None.
    ko_obj_t e13 = ko_obj_new_exception_arg1(&ko_type_OSError, KO_OBJ_NEW_SMALL_INT(13));
    EXPECT_EQ(text(load(e13, KO_QSTR_strerror)), "Permission denied");
    EXPECT_EQ(load(e13, KO_QSTR_errno), KO_OBJ_NEW_SMALL_INT(13));
    EXPECT_EQ(load(e13, KO_QSTR_filename), ko_const_none);
    ko_obj_t args[] = {KO_OBJ_NEW_SMALL_INT(2), str("x"), str("f")};
    // With more arguments they are taken as given: strerror is "x" and not the text for error 2,
    // and filename is the third argument.
    ko_obj_t e2 = ko_obj_new_exception_args(&ko_type_OSError, 3, args);
    EXPECT_EQ(text(load(e2, KO_QSTR_strerror)), "x");
    EXPECT_EQ(text(load(e2, KO_QSTR_filename)), "f");
    EXPECT_EQ(load(e2, KO_QSTR_filename2), ko_const_none);
    // Error 77 has no known text, so strerror is None rather than a missing attribute.
    EXPECT_EQ(load(ko_obj_new_exception_arg1(&ko_type_OSError, KO_OBJ_NEW_SMALL_INT(77)), KO_QSTR_strerror),
              ko_const_none);
    EXPECT_EQ(load(ko_obj_new_exception(&ko_type_ValueError), KO_QSTR_errno), KO_OBJ_NULL);
    EXPECT_EQ(load(ko_obj_new_exception_arg1(&ko_type_StopIteration, KO_OBJ_NEW_SMALL_INT(5)), KO_QSTR_value),
              KO_OBJ_NEW_SMALL_INT(5));
    // A StopIteration without arguments still has a value, None, while one with an argument
    // returns that argument.
    EXPECT_EQ(load(ko_obj_new_exception(&ko_type_StopIteration), KO_QSTR_value), ko_const_none);
}

TEST_F(ExcTest, StoringCauseChecksTypeAndSetsSuppress) {
    ko_obj_t a = ko_obj_new_exception(&ko_type_ValueError);
    ko_obj_t b = ko_obj_new_exception(&ko_type_KeyError);
    // The sentinel in the first entry marks a store of the second. The handler sets the first
    // entry to null to report that it accepted the store.
    ko_obj_t dest[2] = {KO_OBJ_SENTINEL, b};
    ko_obj_exception_attr(a, KO_QSTR___cause__, dest);
    EXPECT_EQ(dest[0], KO_OBJ_NULL);
    EXPECT_EQ(native(a)->cause, native(b));
    // Storing a cause also hides the context, as "raise ... from" does in Python.
    EXPECT_TRUE(native(a)->suppress_context);

    // A value of the wrong type raises instead of leaving the entry unhandled, so the caller gets
    // a message that names the type it passed.
    ko_obj_t err = raised_by([a] {
        ko_obj_t d[2] = {KO_OBJ_SENTINEL, KO_OBJ_NEW_SMALL_INT(1)};
        ko_obj_exception_attr(a, KO_QSTR___cause__, d);
    });
    EXPECT_EQ(printed(err, PRINT_EXC), "TypeError: __cause__ must be of type BaseException or None, not int");
    err = raised_by([a] {
        ko_obj_t d[2] = {KO_OBJ_SENTINEL, KO_OBJ_NEW_SMALL_INT(1)};
        ko_obj_exception_attr(a, KO_QSTR___traceback__, d);
    });
    EXPECT_EQ(printed(err, PRINT_EXC), "TypeError: __traceback__ must be of type traceback or None, not int");
}

// Outermost frame first in the output, innermost first in storage.
ko_obj_t with_frames(ko_obj_t e, int first_line, int n) {
    // Frames are added in the order of unwinding, innermost first. For first_line 10 and n 3 the
    // lines are added as 12, 11, 10, and the last one, the outermost, gets the module name.
    for (int i = n - 1; i >= 0; --i) {
        ko_obj_exception_add_traceback(e, KO_QSTR_main, first_line + i, i == 0 ? KO_QSTR__lt_module_gt_ : KO_QSTR_print);
    }
    return e;
}

TEST_F(ExcTest, TracebackAndLimits) {
    ko_obj_t e = with_frames(ko_obj_new_exception_arg1(&ko_type_ValueError, str("bad")), 10, 3);
    const char *all =
        "Traceback (most recent call last):\n"
        "  File \"main\", line 10, in <module>\n"
        "  File \"main\", line 11, in print\n"
        "  File \"main\", line 12, in print\n"
        "ValueError: bad\n";
    struct {
        ko_int_t limit;
        const char *expected;
    } table[] = {
        {0, all},
        {1, "Traceback (most recent call last):\n  File \"main\", line 10, in <module>\nValueError: bad\n"},
        {-1, "Traceback (most recent call last):\n  File \"main\", line 12, in print\nValueError: bad\n"},
        {5, all},
        {-5, all},
    };
    for (const auto &row : table) {
        EXPECT_EQ(printed_with_traceback(e, row.limit), row.expected) << "limit " << row.limit;
    }
    ko_obj_exception_add_traceback(e, KO_QSTR_main, 99, KO_QSTR_);
    // Recorded last means outermost; an empty block name ends the line after the number.
    EXPECT_NE(printed_with_traceback(e, 1).find("line 99\nValueError"), std::string::npos);
}

TEST_F(ExcTest, ChainsPrintWithSeparators) {
    const char *during = "\nDuring handling of the above exception, another exception occurred:\n\n";
    const char *cause = "\nThe above exception was the direct cause of the following exception:\n\n";
    auto make = [](const ko_obj_type_t *t, const char *msg, int line) {
        return with_frames(ko_obj_new_exception_arg1(t, str(msg)), line, 1);
    };
    auto tb = [](int line, const char *last) {
        return std::string("Traceback (most recent call last):\n  File \"main\", line ") +
               std::to_string(line) + ", in <module>\n" + last + "\n";
    };

    ko_obj_t handled = make(&ko_type_KeyError, "k", 1);
    ko_obj_t in_except = make(&ko_type_ValueError, "v", 3);
    // Sets the link that an exception raised inside an except block would have. The older
    // exception is printed first.
    native(in_except)->context = native(handled);
    EXPECT_EQ(printed_with_traceback(in_except), tb(1, "KeyError: k") + during + tb(3, "ValueError: v"));

    ko_obj_t b = make(&ko_type_OSError, "b", 5);
    ko_obj_t a = make(&ko_type_RuntimeError, "a", 6);
    native(a)->cause = native(b);
    native(a)->context = native(handled);
    // Cause and context are both set here; with the context suppressed, only the cause is printed,
    // and the KeyError does not appear.
    native(a)->suppress_context = true;
    EXPECT_EQ(printed_with_traceback(a), tb(5, "OSError: b") + cause + tb(6, "RuntimeError: a"));

    // raise ... from None: context kept but suppressed, no cause.
    native(a)->cause = nullptr;
    EXPECT_EQ(printed_with_traceback(a), tb(6, "RuntimeError: a"));

    // A loop prints each exception once.
    ko_obj_t x = make(&ko_type_ValueError, "x", 7);
    ko_obj_t y = make(&ko_type_ValueError, "y", 8);
    native(x)->context = native(y);
    native(y)->context = native(x);
    // Printing starts at x, reaches y through its context and stops on meeting x again, so y comes
    // out first as the older one.
    EXPECT_EQ(printed_with_traceback(x), tb(8, "ValueError: y") + during + tb(7, "ValueError: x"));
    // The shortest loop, an exception that is its own context, prints as a single exception
    // without a separator.
    native(x)->context = native(x);
    EXPECT_EQ(printed_with_traceback(x), tb(7, "ValueError: x"));
    // Printing must leave no mark behind, as the same object may be printed again, which happened
    // to x above.
    EXPECT_FALSE(native(x)->marked);
}

TEST_F(ExcTest, RaisingWithExhaustedHeapStillYieldsException) {
    test_heap.fail_all = true;
    ko_obj_t e = raised_by([] { ko_raise_ValueError(KO_ERROR_TEXT("no memory for this text")); });
    // With no allocation possible the preallocated object is raised, and it takes on the requested
    // type: SetUp made it a MemoryError, and here it is a ValueError.
    EXPECT_EQ(e, (ko_obj_t)&ko_state_ctx.vm.ko_emergency_exception_obj);
    EXPECT_EQ(ko_obj_get_type(e), &ko_type_ValueError);
    ko_obj_exception_add_traceback(e, KO_QSTR_main, 3, KO_QSTR_print);
    // No traceback entry fits, but the message does: it is kept in static room.
    EXPECT_EQ(printed_with_traceback(e), "ValueError: no memory for this text\n");
    e = raised_by([] {
        ko_raise_msg_varg(&ko_type_MemoryError,
                          KO_ERROR_TEXT("memory allocation failed, allocating %u bytes"), 1234u);
    });
    EXPECT_EQ(printed(e, PRINT_EXC), "MemoryError: memory allocation failed, allocating 1234 bytes");
    // The static room holds 63 bytes of text; a longer message is cut there.
    e = raised_by([] { ko_raise_ValueError_varg(KO_ERROR_TEXT("id %s"), std::string(100, 'x').c_str()); });
    // "id " takes 3 of the 63 bytes, which leaves room for 60 of the 100 letters.
    EXPECT_EQ(printed(e, PRINT_STR), "id " + std::string(60, 'x'));

    test_heap = test_heap_t{};
    // Unlike a failing allocation, this says beforehand that the heap cannot be used. The message
    // is then dropped and just the type remains.
    test_heap.possible = false;
    e = ko_obj_new_exception_msg(&ko_type_TypeError, KO_ERROR_TEXT("no heap at all"));
    EXPECT_EQ(printed(e, PRINT_EXC), "TypeError: ");
}

TEST_F(ExcTest, MessageDegradesPieceByPiece) {
    // The string object succeeds, its text buffer does not: the text goes to static room.
    test_heap.fail_nth = test_heap.allocs + 2;
    ko_obj_t e = ko_obj_new_exception_msg(&ko_type_TypeError, KO_ERROR_TEXT("kept text"));
    // One argument shows that the message was kept as a proper argument and not discarded with its
    // buffer.
    EXPECT_EQ(native(e)->args->len, 1u);
    EXPECT_EQ(printed(e, PRINT_EXC), "TypeError: kept text");

    // Formatted output that outgrows the buffer and cannot be grown is truncated to the buffer.
    test_heap.fail_realloc = true;
    e = ko_obj_new_exception_msg_varg(&ko_type_ValueError, KO_ERROR_TEXT("id %s"), "abcdefghijklmnop");
    // Five characters survive, as many as the format "id %s" has.
    EXPECT_EQ(printed(e, PRINT_STR), "id ab");
    test_heap.fail_realloc = false;
    // Once growing is allowed again, the same call gives all 19 characters.
    e = ko_obj_new_exception_msg_varg(&ko_type_ValueError, KO_ERROR_TEXT("id %s"), "abcdefghijklmnop");
    EXPECT_EQ(printed(e, PRINT_STR), "id abcdefghijklmnop");
}

TEST_F(ExcTest, TracebackStopsAtSixteenBitBound) {
    ko_obj_t e = ko_obj_new_exception(&ko_type_ValueError);
    ko_obj_exception_add_traceback(e, KO_QSTR_main, 1, KO_QSTR_print);
    ko_obj_traceback_t *tb = native(e)->traceback;
    // Pretend the exception has been re-raised through a loop until its traceback is full.
    size_t *big = (size_t *)std::calloc(KO_TRACEBACK_MAX_WORDS, sizeof(size_t));
    tb->data = big;
    tb->alloc = (uint16_t)KO_TRACEBACK_MAX_WORDS;
    // An entry takes three words, so this leaves room for exactly one more.
    tb->len = (uint16_t)(KO_TRACEBACK_MAX_WORDS - 3);
    ko_obj_exception_add_traceback(e, KO_QSTR_main, 2, KO_QSTR_print);
    EXPECT_EQ(tb->len, KO_TRACEBACK_MAX_WORDS);
    // Further entries must be dropped: len and alloc have sixteen bits, and counting on would wrap
    // them.
    for (int i = 0; i < 5; ++i) {
        ko_obj_exception_add_traceback(e, KO_QSTR_main, 3, KO_QSTR_print);
    }
    EXPECT_EQ(tb->len, KO_TRACEBACK_MAX_WORDS);
    EXPECT_EQ(tb->alloc, KO_TRACEBACK_MAX_WORDS);
    EXPECT_EQ(tb->data[KO_TRACEBACK_MAX_WORDS - 2], 2u);
}

TEST_F(ExcTest, PreallocatedExceptionForgetsChainBetweenUses) {
    // This object lives in the global state and is reused for each interrupt, so whatever one use
    // attaches to it would show up in the next.
    ko_obj_exception_t *kbd = &ko_state_ctx.vm.ko_kbd_exception;
    ko_obj_exception_initialize0(kbd, &ko_type_KeyboardInterrupt);
    ko_obj_t handled = ko_obj_new_exception(&ko_type_ValueError);
    kbd->context = native(handled);
    ko_obj_exception_add_traceback(kbd, KO_QSTR_main, 4, KO_QSTR_print);
    ko_obj_exception_reset_preallocated(kbd);
    // One bare line proves that both the context and the traceback are gone; either would have
    // added text before it.
    EXPECT_EQ(printed_with_traceback(kbd), "KeyboardInterrupt: \n");
}

}  // namespace

// The generic stream methods over a scripted native stream: end of data, would-block (EAGAIN)
// before and after data, other errors, partial transfers and the limits of readline and read on
// text streams. Each case scripts what the stream's read or write function answers call by call.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "py/gc.h"
#include "py/nlr.h"
#include "py/obj.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/stream.h"
#include "py/vstr.h"

namespace {

// One answer of the stream: bytes (empty = end of data), or an errno.
struct step_t {
    std::string data;
    int err = 0;
};

std::vector<step_t> script;
size_t script_pos;
std::string written;

ko_uint_t scripted_read(ko_obj_t, void *buf, ko_uint_t size, int *errcode) {
    if (script_pos >= script.size()) {
        return 0;
    }
    step_t &s = script[script_pos];
    if (s.err != 0) {
        script_pos++;
        *errcode = s.err;
        return KO_STREAM_ERROR;
    }
    size_t n = std::min<size_t>(size, s.data.size());
    std::memcpy(buf, s.data.data(), n);
    s.data.erase(0, n);
    if (s.data.empty()) {
        script_pos++;
    }
    return n;
}

// Writes take at most as many bytes as the step's text is long; an errno step fails.
ko_uint_t scripted_write(ko_obj_t, const void *buf, ko_uint_t size, int *errcode) {
    if (script_pos >= script.size()) {
        *errcode = KO_EAGAIN;
        return KO_STREAM_ERROR;
    }
    step_t &s = script[script_pos++];
    if (s.err != 0) {
        *errcode = s.err;
        return KO_STREAM_ERROR;
    }
    size_t n = std::min<size_t>(size, s.data.size());
    written.append((const char *)buf, n);
    return n;
}

const ko_stream_p_t bytes_p = {0, scripted_read, scripted_write, nullptr, 0, 0, 0, 0};
const ko_stream_p_t text_p = {0, scripted_read, scripted_write, nullptr, 1, 0, 0, 0};

}  // namespace

KO_DEFINE_CONST_OBJ_TYPE(scripted_bytes_type, KO_QSTR_FileIO, KO_TYPE_FLAG_NONE, protocol, &bytes_p);
KO_DEFINE_CONST_OBJ_TYPE(scripted_text_type, KO_QSTR_TextIOWrapper, KO_TYPE_FLAG_NONE, protocol, &text_p);

namespace {

alignas(8) char heap[128 * 1024];
alignas(8) char pystack[16 * 1024];

class StreamEnv : public ::testing::Environment {
  public:
    void SetUp() override {
        ko_stack_ctrl_init();
        ko_stack_set_limit(200 * 1024);
        gc_init(heap, heap + sizeof heap);
        ko_pystack_init(pystack, pystack + sizeof pystack);
        ko_init();
    }
};
const auto *const env = ::testing::AddGlobalTestEnvironment(new StreamEnv);

std::string repr(ko_obj_t o) {
    vstr_t vstr;
    ko_print_t print;
    vstr_init_print(&vstr, 16, &print);
    ko_obj_print_helper(&print, o, PRINT_REPR);
    return std::string(vstr.buf, vstr.len);
}

ko_obj_base_t bytes_stream = {&scripted_bytes_type};
ko_obj_base_t text_stream = {&scripted_text_type};

// The method's result as a repr, or the raised exception's repr.
std::string call(const ko_obj_fun_builtin_var_t *meth, bool text, std::vector<ko_obj_t> extra) {
    std::vector<ko_obj_t> args{KO_OBJ_FROM_PTR(text ? &text_stream : &bytes_stream)};
    args.insert(args.end(), extra.begin(), extra.end());
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ko_obj_t r = ko_call_function_n_kw(KO_OBJ_FROM_PTR(meth), args.size(), 0, args.data());
        nlr_pop();
        return repr(r);
    }
    return repr(KO_OBJ_FROM_PTR(nlr.ret_val));
}

ko_obj_t I(ko_int_t v) { return KO_OBJ_NEW_SMALL_INT(v); }

struct read_case_t {
    const char *name;
    const ko_obj_fun_builtin_var_t *meth;
    bool text;
    std::vector<ko_obj_t> args;
    std::vector<step_t> steps;
    const char *want;
    size_t consumed;  // script steps used up
};

const ko_obj_fun_builtin_var_t *const READ = &ko_stream_read_obj;
const ko_obj_fun_builtin_var_t *const READLINE = &ko_stream_unbuffered_readline_obj;

TEST(StreamRules, ReadTable) {
    const step_t AGAIN{"", KO_EAGAIN};
    const step_t EOD{"", 0};
    const read_case_t cases[] = {
        // read(): everything, None when it would block at once, what came before blocking.
        {"all_until_end", READ, false, {}, {{"abc"}, {"def"}}, "b'abcdef'", 2},
        {"all_blocks_first", READ, false, {}, {AGAIN, {"later"}}, "None", 1},
        {"all_blocks_after_data", READ, false, {}, {{"ab"}, AGAIN, {"cd"}}, "b'ab'", 2},
        {"all_error", READ, false, {}, {{"ab"}, {"", KO_EIO}}, "OSError(5,)", 2},
        {"all_large", READ, false, {}, {{std::string(600, 'x')}}, "", 1},
        {"all_text_none", READ, true, {}, {AGAIN}, "None", 1},
        // read(n): exactly n when there is enough, short at the end, partial before blocking.
        {"sized_exact", READ, false, {I(4)}, {{"ab"}, {"cdef"}}, "b'abcd'", 1},
        {"sized_short_at_end", READ, false, {I(10)}, {{"ab"}}, "b'ab'", 1},
        {"sized_blocks_first", READ, false, {I(3)}, {AGAIN}, "None", 1},
        {"sized_blocks_after_data", READ, false, {I(5)}, {{"ab"}, AGAIN}, "b'ab'", 2},
        {"sized_error", READ, false, {I(5)}, {{"", KO_EIO}}, "OSError(5,)", 1},
        {"sized_zero", READ, false, {I(0)}, {{"ab"}}, "b''", 0},
        {"sized_none_is_all", READ, false, {ko_const_none}, {{"ab"}, {"c"}}, "b'abc'", 2},
        // read(n) of a text stream counts characters and completes a split one.
        {"text_chars", READ, true, {I(3)}, {{"a\xc3"}, {"\xa9 b"}}, "'a\xc3\xa9 '", 1},
        {"text_four_byte", READ, true, {I(1)}, {{"\xf0\x9d"}, {"\x84\x9e" "z"}}, "'\xf0\x9d\x84\x9e'", 1},
        {"text_blocks_inside", READ, true, {I(3)}, {{"ab"}, AGAIN}, "'ab'", 2},
        {"text_blocks_first", READ, true, {I(3)}, {AGAIN}, "None", 1},
        {"text_end", READ, true, {I(5)}, {{"xy"}}, "'xy'", 1},
        // readline: keeps the line feed, limits, would-block.
        {"line", READLINE, false, {}, {{"ab\ncd"}}, "b'ab\\n'", 0},
        {"line_at_end", READLINE, false, {}, {{"tail"}}, "b'tail'", 1},
        {"line_empty", READLINE, false, {}, {}, "b''", 0},
        {"line_limit", READLINE, false, {I(2)}, {{"abc\n"}}, "b'ab'", 0},
        {"line_limit_minus_one", READLINE, false, {I(-1)}, {{"abc\nd"}}, "b'abc\\n'", 0},
        {"line_blocks_first", READLINE, false, {}, {AGAIN}, "None", 1},
        {"line_blocks_after_data", READLINE, false, {}, {{"ab"}, AGAIN, {"c\n"}}, "b'ab'", 2},
        {"line_error", READLINE, false, {}, {{"a"}, {"", KO_EIO}}, "OSError(5,)", 2},
        {"line_text_limit_chars", READLINE, true, {I(2)}, {{"\xe2\x82\xac\xc3\xa9z"}}, "'\xe2\x82\xac\xc3\xa9'", 0},
        {"line_text", READLINE, true, {}, {{"\xc3\xa9\nz"}}, "'\xc3\xa9\\n'", 0},
    };
    (void)EOD;
    for (const read_case_t &c : cases) {
        SCOPED_TRACE(c.name);
        script = c.steps;
        script_pos = 0;
        std::string got = call(c.meth, c.text, c.args);
        if (std::strcmp(c.name, "all_large") == 0) {
            EXPECT_EQ(got, "b'" + std::string(600, 'x') + "'");
        } else {
            EXPECT_EQ(got, c.want);
        }
        EXPECT_EQ(script_pos, c.consumed);
    }
}

struct write_case_t {
    const char *name;
    std::vector<step_t> steps;  // how much each call of the write function accepts
    const char *want;
    const char *written;
};

TEST(StreamRules, WriteTable) {
    const write_case_t cases[] = {
        {"whole", {{"xxxxxxxx"}}, "5", "hello"},
        {"in_pieces", {{"xx"}, {"x"}, {"xx"}}, "5", "hello"},
        {"blocks_first", {{"", KO_EAGAIN}}, "None", ""},
        {"blocks_after_part", {{"xx"}, {"", KO_EAGAIN}}, "2", "he"},
        {"error_after_part", {{"xx"}, {"", KO_ENOSPC}}, "OSError(28,)", "he"},
    };
    for (const write_case_t &c : cases) {
        SCOPED_TRACE(c.name);
        script = c.steps;
        script_pos = 0;
        written.clear();
        EXPECT_EQ(call(&ko_stream_write_obj, false, {ko_obj_new_bytes((const uint8_t *)"hello", 5)}), c.want);
        EXPECT_EQ(written, c.written);
    }
}

TEST(StreamRules, MissingOperations) {
    // No control function: seek, tell, flush and close are not supported.
    for (const ko_obj_fun_builtin_var_t *m : {&ko_stream_seek_obj}) {
        EXPECT_EQ(call(m, false, {I(0)}), "OSError('stream operation not supported',)");
    }
    EXPECT_EQ(call(&ko_stream_seek_obj, false, {I(-1)}), "OSError(22,)");
    // An object that is no stream at all.
    nlr_buf_t nlr;
    std::string got;
    if (nlr_push(&nlr) == 0) {
        ko_obj_t args[1] = {I(3)};
        ko_call_function_n_kw(KO_OBJ_FROM_PTR(&ko_stream_read_obj), 1, 0, args);
        nlr_pop();
    } else {
        got = repr(KO_OBJ_FROM_PTR(nlr.ret_val));
    }
    EXPECT_EQ(got, "OSError('stream operation not supported',)");
}

}  // namespace

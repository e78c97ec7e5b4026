// Unit tests of the settings file reader: one table of file texts, keys and readers with the
// result, the value and the console report each gives; plus the default source on a FAT root.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "py/gc.h"
#include "py/nlr.h"
#include "py/objmodule.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/state.h"
#include "py/vstr.h"
#include "shared-bindings/os/__init__.h"
#include "shared-bindings/storage/__init__.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/settings.h"

namespace {

// ---- An in-memory settings file --------------------------------------------------------------

std::string mem_file;
// Clearing this makes mem_open report failure. It outlives each test, so a test that clears it
// must set it again.
bool mem_present = true;

// The state storage belongs to the caller and is used here as a size_t read offset, so it must be
// large enough and aligned for one. Resetting it on each open makes every lookup start at the top
// of mem_file.
bool mem_open(void *state) {
    *(size_t *)state = 0;
    return mem_present;
}

// The offset never passes the end, so the subtraction below can't wrap, and at the end the result
// is 0. The eight bytes of "N = 010\n" arrive as 5, then 3, then 0.
size_t mem_read(void *state, uint8_t *buf, size_t len) {
    size_t *pos = (size_t *)state;
    // Short reads on purpose, so values cross the reader's buffer boundary.
    size_t n = std::min({len, mem_file.size() - *pos, (size_t)5});
    std::memcpy(buf, mem_file.data() + *pos, n);
    *pos += n;
    return n;
}

void mem_close(void *) {}

// Static storage keeps this valid for as long as it is installed as the source. The callbacks work
// on mem_file, so a test changes the file by assigning that string.
const settings_source_t mem_source = {mem_open, mem_read, mem_close};

// ---- One interpreter instance for the whole binary ---------------------------------------------

alignas(8) char heap[256 * 1024];
alignas(8) char pystack[16 * 1024];

// Runs once before the first test and has no TearDown, so interpreter state such as mounted
// volumes carries over from one test to the next.
class SettingsEnv : public ::testing::Environment {
  public:
    void SetUp() override {
        // Expected reports use bare line feeds and are compared byte for byte with the captured
        // output, so the output mode is fixed before any test runs.
        serial_set_cooking(false);
        ko_stack_ctrl_init();
        ko_stack_set_limit(200 * 1024);
        // Stack limit, heap and pystack are all set before ko_init starts the runtime; keep that
        // order. The end pointers lie one past the last byte, which works because both arrays are
        // of char.
        gc_init(heap, heap + sizeof heap);
        ko_pystack_init(pystack, pystack + sizeof pystack);
        ko_init();
    }
};
// The initialiser registers the environment before main runs. GoogleTest takes ownership of the
// object, so it must not be deleted here.
const auto *const env = ::testing::AddGlobalTestEnvironment(new SettingsEnv);

// Renders into a growing buffer that starts at 16 bytes, then copies by length, so no terminator
// is needed. Repr form keeps the types apart: a string shows quotes, as in 'text', and an int does
// not.
std::string repr(ko_obj_t o) {
    vstr_t vstr;
    ko_print_t print;
    vstr_init_print(&vstr, 16, &print);
    ko_obj_print_helper(&print, o, PRINT_REPR);
    return std::string(vstr.buf, vstr.len);
}

// ---- The table ----------------------------------------------------------------------------------

enum reader_kind_t { RAW, BUF, STR, INT, BOOL, OBJ };

struct settings_case_t {
    // Becomes part of the test's name, so it must be unique in the table and use only letters,
    // digits and underscores.
    const char *name;
    const char *file;
    const char *key;
    reader_kind_t reader;
    settings_err_t result;
    // Text readers can leave a partial value on failure: unterminated_quote expects "abc" along
    // with its error. For INT, BOOL and OBJ the test fills in a value only on success.
    const char *value;    // the text, the number, "true"/"false" or the repr; "" when not produced
    // In these cases only the INT and STR readers report, and a missing key is silent even for
    // them. RAW, BUF, BOOL and OBJ fail quietly.
    const char *printed;  // what the reader reported on the console
    // Used by BUF and STR only, and must not exceed the 128-byte arrays in the test body. The
    // terminator counts: "abcdef" fits in 7 bytes, while a size of 4 keeps "abc" and gives the
    // length error.
    size_t buf_size = 64;
};

constexpr const char *NOTHING = "";
// Pastes adjacent string literals, so both arguments must be literals. REPORT("N", "Invalid
// format") yields two lines, the second being the reason alone.
#define REPORT(key, what) "An error occurred while retrieving '" key "':\n" what "\n"

// Integers follow C prefixes, so 010 is 8 and 0x10000 is 65536. They must fit 32 signed bits:
// -2147483648 passes and 2147483648 does not. Overlong digit strings are refused even when their
// value is small. Quotes decide the type: STR wants them, INT and BOOL refuse them. A lookup ends
// at the first table header, so a key below "[t]" is not found, and of two equal keys the first
// wins.
const settings_case_t cases[] = {
    // Bare and quoted values.
    {"bare_int", "VELMORAFS_HEAP_START_SIZE = 65536\n", "VELMORAFS_HEAP_START_SIZE", INT,
     SETTINGS_OK, "65536", NOTHING},
    {"hex_int", "VELMORAFS_HEAP_START_SIZE = 0x10000\n", "VELMORAFS_HEAP_START_SIZE", INT,
     SETTINGS_OK, "65536", NOTHING},
    {"quoted_int_is_bad", "VELMORAFS_HEAP_START_SIZE = \"65536\"\n", "VELMORAFS_HEAP_START_SIZE",
     INT, SETTINGS_ERR_BAD_VALUE, "",
     REPORT("VELMORAFS_HEAP_START_SIZE", "Invalid format")},
    {"octal_int", "N = 010\n", "N", INT, SETTINGS_OK, "8", NOTHING},
    {"signed_int", "N = -2147483648\n", "N", INT, SETTINGS_OK, "-2147483648", NOTHING},
    {"plus_int", "N = +7 # seven\n", "N", INT, SETTINGS_OK, "7", NOTHING},
    {"int_overflow", "N = 2147483648\n", "N", INT, SETTINGS_ERR_BAD_VALUE, "", REPORT("N", "Invalid format")},
    {"int_trailing_junk", "N = 12abc\n", "N", INT, SETTINGS_ERR_BAD_VALUE, "", REPORT("N", "Invalid format")},
    {"int_no_digits", "N = 0x\n", "N", INT, SETTINGS_ERR_BAD_VALUE, "", REPORT("N", "Invalid format")},
    {"int_too_long", "N = 00000000000000001\n", "N", INT, SETTINGS_ERR_BAD_VALUE, "",
     REPORT("N", "Invalid format")},
    {"bare_two_words", "K = two words   # note\n", "K", RAW, SETTINGS_OK, "two words", NOTHING},
    {"bare_crlf", "K = v\r\n", "K", RAW, SETTINGS_OK, "v", NOTHING},
    {"bare_at_eof", "K = end", "K", RAW, SETTINGS_OK, "end", NOTHING},
    {"quoted_tab_escape", "K = \"a\\tb\"   # note\n", "K", RAW, SETTINGS_OK, "a\tb", NOTHING},
    {"quoted_hash_inside", "K = \"a#b\"\n", "K", STR, SETTINGS_OK, "a#b", NOTHING},
    {"quoted_comment_no_blank", "K = \"a\"#c\n", "K", STR, SETTINGS_OK, "a", NOTHING},
    {"quoted_crlf", "K = \"v\"\r\n", "K", STR, SETTINGS_OK, "v", NOTHING},
    {"quoted_empty", "K = \"\"\n", "K", STR, SETTINGS_OK, "", NOTHING},
    {"str_of_bare_is_bad", "K = v\n", "K", STR, SETTINGS_ERR_BAD_VALUE, "v", REPORT("K", "Invalid format")},

    // Escapes.
    {"all_escapes", "K = \"\\b\\f\\n\\r\\t\\v\\\\\\\"\\q\"\n", "K", RAW, SETTINGS_OK,
     "\b\f\n\r\t\v\\\"q", NOTHING},
    {"u_escape", "K = \"\\u00e9\\u20AC\"\n", "K", RAW, SETTINGS_OK, "\xC3\xA9\xE2\x82\xAC", NOTHING},
    {"big_u_escape", "K = \"\\U0001F40D\"\n", "K", RAW, SETTINGS_OK, "\xF0\x9F\x90\x8D", NOTHING},
    {"big_u_out_of_range", "K = \"\\U00110000\"\n", "K", STR, SETTINGS_ERR_UNICODE, "",
     REPORT("K", "Invalid unicode escape")},
    {"surrogate_escape", "K = \"\\uD800\"\n", "K", STR, SETTINGS_ERR_UNICODE, "",
     REPORT("K", "Invalid unicode escape")},
    {"short_u_escape", "K = \"\\u12\"\n", "K", STR, SETTINGS_ERR_BAD_VALUE, "", REPORT("K", "Invalid format")},
    {"non_hex_escape", "K = \"\\u12G4\"\n", "K", RAW, SETTINGS_ERR_BAD_VALUE, "", NOTHING},
    {"escape_at_line_end", "K = \"a\\\nb\"\n", "K", RAW, SETTINGS_ERR_BAD_VALUE, "a", NOTHING},

    // Comments, blanks, keys.
    {"comment_line", "# K = 1\nK = 2\n", "K", INT, SETTINGS_OK, "2", NOTHING},
    {"indented_key", "   \tK = 3\n", "K", INT, SETTINGS_OK, "3", NOTHING},
    {"tabs_around_equals", "K\t=\t4\n", "K", INT, SETTINGS_OK, "4", NOTHING},
    {"no_blanks_around_equals", "KEY=value\n", "KEY", RAW, SETTINGS_OK, "value", NOTHING},
    {"no_blank_before_equals", "KEY= value\n", "KEY", RAW, SETTINGS_OK, "value", NOTHING},
    {"first_match_wins", "K = 1\nK = 2\n", "K", INT, SETTINGS_OK, "1", NOTHING},
    {"longer_key_does_not_match", "KEYS = 1\n", "KEY", INT, SETTINGS_ERR_NOT_FOUND, "", NOTHING},
    {"longer_key_skipped", "KEYS = 1\nKEY = 2\n", "KEY", INT, SETTINGS_OK, "2", NOTHING},
    {"key_without_equals", "K 1\nK = 2\n", "K", INT, SETTINGS_OK, "2", NOTHING},
    {"case_sensitive", "k = 1\n", "K", RAW, SETTINGS_ERR_NOT_FOUND, "", NOTHING},
    {"blank_lines", "\n\n  \nK = 5", "K", INT, SETTINGS_OK, "5", NOTHING},
    {"empty_file", "", "K", INT, SETTINGS_ERR_NOT_FOUND, "", NOTHING},

    // Tables.
    {"after_table", "[t]\nK = 1\n", "K", INT, SETTINGS_ERR_NOT_FOUND, "", NOTHING},
    {"after_indented_table", "A = 0\n  [t]\nK = 1\n", "K", INT, SETTINGS_ERR_NOT_FOUND, "", NOTHING},
    {"before_table", "K = 1\n[t]\nK = 2\n", "K", INT, SETTINGS_OK, "1", NOTHING},

    // Bad values.
    {"nothing_after_equals", "K =\n", "K", RAW, SETTINGS_ERR_BAD_VALUE, "", NOTHING},
    {"nothing_after_equals_eof", "K =", "K", INT, SETTINGS_ERR_BAD_VALUE, "", REPORT("K", "Invalid format")},
    {"only_comment_after_equals", "K =   # none\n", "K", RAW, SETTINGS_ERR_BAD_VALUE, "", NOTHING},
    {"unterminated_quote", "K = \"abc\nL = 1\n", "K", STR, SETTINGS_ERR_BAD_VALUE, "abc",
     REPORT("K", "Invalid format")},
    {"junk_after_quote", "K = \"a\" b\n", "K", STR, SETTINGS_ERR_BAD_VALUE, "a", REPORT("K", "Invalid format")},

    // Lengths.
    {"buffer_too_small", "K = abcdef\n", "K", BUF, SETTINGS_ERR_LENGTH, "abc", NOTHING, 4},
    {"buffer_exact", "K = abcdef\n", "K", BUF, SETTINGS_OK, "abcdef", NOTHING, 7},
    {"str_too_long", "K = \"abcdefgh\"\n", "K", STR, SETTINGS_ERR_LENGTH, "abcd", REPORT("K", "Internal error"), 5},

    // Booleans.
    {"bool_true", "B = true\n", "B", BOOL, SETTINGS_OK, "true", NOTHING},
    {"bool_false", "B = false # no\n", "B", BOOL, SETTINGS_OK, "false", NOTHING},
    {"bool_capital", "B = True\n", "B", BOOL, SETTINGS_ERR_BAD_VALUE, "", NOTHING},
    {"bool_quoted", "B = \"true\"\n", "B", BOOL, SETTINGS_ERR_BAD_VALUE, "", NOTHING},

    // Objects.
    {"obj_str", "O = \"text\"\n", "O", OBJ, SETTINGS_OK, "'text'", NOTHING},
    {"obj_bool", "O = false\n", "O", OBJ, SETTINGS_OK, "False", NOTHING},
    {"obj_int", "O = 65536\n", "O", OBJ, SETTINGS_OK, "65536", NOTHING},
    {"obj_hex_int", "O = 0x1F\n", "O", OBJ, SETTINGS_OK, "31", NOTHING},
    {"obj_float", "O = 1.5\n", "O", OBJ, SETTINGS_OK, "1.5", NOTHING},
    {"obj_neg_inf", "O = -inf\n", "O", OBJ, SETTINGS_OK, "-inf", NOTHING},
    {"obj_nan", "O = nan\n", "O", OBJ, SETTINGS_OK, "nan", NOTHING},
    {"obj_inf_capital", "O = Inf\n", "O", OBJ, SETTINGS_ERR_BAD_VALUE, "", NOTHING},
    {"obj_infinity", "O = infinity\n", "O", OBJ, SETTINGS_ERR_BAD_VALUE, "", NOTHING},
    {"obj_word", "O = abc\n", "O", OBJ, SETTINGS_ERR_BAD_VALUE, "", NOTHING},
    {"obj_bad_utf8", "O = \"\xFF\"\n", "O", OBJ, SETTINGS_ERR_BAD_VALUE, "", NOTHING},
    {"obj_missing", "P = 1\n", "O", OBJ, SETTINGS_ERR_NOT_FOUND, "", NOTHING},
};

class SettingsTable : public ::testing::TestWithParam<settings_case_t> {
  protected:
    void SetUp() override {
        settings_set_source(&mem_source);
        mem_present = true;
    }
    // Null selects the default source again, which the last tests of this file depend on.
    void TearDown() override { settings_set_source(nullptr); }
};

TEST_P(SettingsTable, Reads) {
    const settings_case_t &c = GetParam();
    mem_file = c.file;
    std::string value;
    // Capturing begins just before the reader runs and ends before the comparisons, so failure
    // messages are not swallowed.
    testing::internal::CaptureStdout();
    settings_err_t res = SETTINGS_OK;
    switch (c.reader) {
        case RAW: {
            vstr_t vstr;
            // Starts at 4 bytes so that longer values, such as "two words", make the buffer grow
            // while reading.
            vstr_init(&vstr, 4);
            res = settings_get_raw_vstr(c.key, &vstr);
            // The text must be copied out before vstr_clear releases the buffer.
            value.assign(vstr.buf, vstr.len);
            vstr_clear(&vstr);
            break;
        }
        case BUF: {
            char buf[128];
            // With the array full of 'X', the zero byte that ends value below must come from the
            // reader and not from leftover stack contents.
            std::memset(buf, 'X', sizeof buf);
            bool quoted;
            // Passes the size from the table rather than sizeof buf, so that truncation can be
            // provoked inside a larger array.
            res = settings_get_buf_terminated(c.key, buf, c.buf_size, &quoted);
            value = buf;
            break;
        }
        case STR: {
            char buf[128];
            // Makes value an empty string if the reader fails before it writes anything.
            buf[0] = '\0';
            res = settings_get_str(c.key, buf, c.buf_size);
            value = buf;
            break;
        }
        case INT: {
            ko_int_t v = 0;
            res = settings_get_int(c.key, &v);
            // On failure value stays empty, which is what the table expects for each failing
            // number.
            if (res == SETTINGS_OK) {
                value = std::to_string(v);
            }
            break;
        }
        case BOOL: {
            bool v = false;
            res = settings_get_bool(c.key, &v);
            if (res == SETTINGS_OK) {
                value = v ? "true" : "false";
            }
            break;
        }
        case OBJ: {
            ko_obj_t v = KO_OBJ_NULL;
            res = settings_get_obj(c.key, &v);
            if (res == SETTINGS_OK) {
                // repr prints into its own buffer, so it adds nothing to the output being
                // captured.
                value = repr(v);
            }
            break;
        }
    }
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(res, c.result);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(printed, c.printed);
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsTable, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<settings_case_t> &info) {
                             // Replaces the default index, giving names such as
                             // Cases/SettingsTable.Reads/bare_int that can be picked with a
                             // filter.
                             return std::string(info.param.name);
                         });

// ---- Around the table --------------------------------------------------------------------------

TEST(Settings, UnopenedFileIsQuiet) {
    // Plain tests don't get the fixture's set-up, so each one installs the memory source and
    // removes it again itself.
    settings_set_source(&mem_source);
    mem_present = false;
    // The key is present in the text, so only the failed open can explain the result.
    mem_file = "K = 1\n";
    ko_int_t v = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(settings_get_int("K", &v), SETTINGS_ERR_OPEN);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    mem_present = true;
    settings_set_source(nullptr);
}

TEST(Settings, EmptyKeyIsNeverFound) {
    settings_set_source(&mem_source);
    // The line has nothing before its equals sign, so a plain comparison with an empty key would
    // match it.
    mem_file = "= 1\n";
    vstr_t vstr;
    vstr_init(&vstr, 4);
    EXPECT_EQ(settings_get_raw_vstr("", &vstr), SETTINGS_ERR_NOT_FOUND);
    vstr_clear(&vstr);
    settings_set_source(nullptr);
}

// Success, a file that can't be opened and a missing key print nothing. The length error has no
// text of its own and comes out as "Internal error".
TEST(Settings, PrintError) {
    testing::internal::CaptureStdout();
    print_error("A", SETTINGS_OK);
    print_error("A", SETTINGS_ERR_OPEN);
    print_error("A", SETTINGS_ERR_NOT_FOUND);
    print_error("B", SETTINGS_ERR_UNICODE);
    print_error("C", SETTINGS_ERR_BAD_VALUE);
    print_error("D", SETTINGS_ERR_LENGTH);
    // The three macros join into one literal, so the order of the reports is checked as well.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              REPORT("B", "Invalid unicode escape") REPORT("C", "Invalid format") REPORT("D", "Internal error"));
}

TEST(Settings, NoRootVolumeIsUnopened) {
    // Must run before FatRootVolume, which leaves its volume mounted. The assertion stops the test
    // if something is already mounted, since a lookup could then open a file.
    ASSERT_EQ(KO_STATE_VM(vfs_mount_table), nullptr);
    ko_int_t v;
    EXPECT_EQ(settings_get_int("K", &v), SETTINGS_ERR_OPEN);
}

// The default source reads /settings.toml of a FAT volume at "/" through the FAT engine.
TEST(Settings, FatRootVolume) {
    // Referenced here so that the modules are linked in whatever the module table says.
    const void *volatile modules[2] = {&ko_module_storage, &ko_module_os};
    (void)modules;
    // An array rather than a pointer, so sizeof gives the text length plus its terminator. Dev is
    // a RAM disk of 128 blocks of 512 bytes, 65536 in all, and its answers to ioctl 4 and 5 must
    // match that bytearray. The volume is formatted, then mounted, and only then is the file
    // written.
    const char program[] =
        "import storage\n"
        "class Dev:\n"
        "    def __init__(self):\n"
        "        self.data = bytearray(512 * 128)\n"
        "    def readblocks(self, n, buf):\n"
        "        buf[:] = self.data[n * 512:n * 512 + len(buf)]\n"
        "    def writeblocks(self, n, buf):\n"
        "        self.data[n * 512:n * 512 + len(buf)] = buf\n"
        "    def ioctl(self, op, arg):\n"
        "        if op == 4:\n"
        "            return 128\n"
        "        if op == 5:\n"
        "            return 512\n"
        "dev = Dev()\n"
        "storage.VfsFat.mkfs(dev)\n"
        "storage.mount(storage.VfsFat(dev), '/')\n"
        "with open('/settings.toml', 'w') as f:\n"
        "    f.write('# board\\nVELMORAFS_PYSTACK_SIZE=4096\\nNAME = \"velmora\"\\n')\n";
    // Without the mounted volume and its file the reads below would mean nothing, so a failing
    // script ends the test here.
    ASSERT_EQ(ko_exec_str(program, sizeof program - 1, "<test>"), KO_EXEC_OK);
    ko_int_t v = 0;
    // No source is installed here, so the lookup goes through the default one. The line in the
    // file has no blanks around its equals sign.
    EXPECT_EQ(settings_get_int("VELMORAFS_PYSTACK_SIZE", &v), SETTINGS_OK);
    EXPECT_EQ(v, 4096);
    char name[16];
    EXPECT_EQ(settings_get_str("NAME", name, sizeof name), SETTINGS_OK);
    EXPECT_STREQ(name, "velmora");
    // With a volume mounted, an absent key gives "not found", unlike the open error of the test
    // above.
    EXPECT_EQ(settings_get_int("MISSING", &v), SETTINGS_ERR_NOT_FOUND);
}

}  // namespace

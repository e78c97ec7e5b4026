// The raise helpers of the object core as test doubles: the message is expanded (compressed
// texts decompressed, formats filled in) and thrown with its class.
#include "tests/unit/common/raise_doubles.h"

#include <cstdarg>
#include <vector>

#include "py/message.h"
#include "py/objexcept.h"
#include "py/print.h"
#include "py/runtime.h"

namespace {
// Expands the message of a raise into a std::string and throws it with the exception class as a
// test_raised, which a test can catch and inspect. The variadic helpers print through ko_vcprintf
// into a string_sink_t, while ko_raise_msg decompresses its text directly, without treating it as
// a format.
struct string_sink_t {
    std::string out;
    // print stores this object's address, so a sink must stay where it was built; a copy would
    // still append to the original.
    ko_print_t print{this, [](void *d, const char *s, size_t n) {
                         static_cast<string_sink_t *>(d)->out.append(s, n);
                     }};
};
std::string format_message(ko_rom_error_text_t fmt, va_list ap) {
    string_sink_t sink;
    ko_vcprintf(&sink.print, fmt, ap);
    return sink.out;
}
}  // namespace

void ko_raise_msg(const ko_obj_type_t *type, ko_rom_error_text_t msg) {
    std::string text;
    if (msg != nullptr) {
        // The buffer lives only in this block. Assigning to text copies the characters out before
        // it is freed; a null msg leaves text empty.
        std::vector<char> buf(decompress_length(msg));
        text = decompress(msg, buf.data());
    }
    throw test_raised{type, text};
}

void ko_raise_msg_varg(const ko_obj_type_t *type, ko_rom_error_text_t fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = format_message(fmt, ap);
    va_end(ap);
    throw test_raised{type, text};
}

#define TEST_RAISE_VARG(fn, cls)                    \
    void fn(ko_rom_error_text_t fmt, ...) {         \
        va_list ap;                                 \
        va_start(ap, fmt);                          \
        std::string text = format_message(fmt, ap); \
        va_end(ap);                                 \
        throw test_raised{&ko_type_##cls, text};    \
    }
TEST_RAISE_VARG(ko_raise_TypeError_varg, TypeError)
TEST_RAISE_VARG(ko_raise_ValueError_varg, ValueError)
TEST_RAISE_VARG(ko_raise_OverflowError_varg, OverflowError)

void ko_raise_TypeError(ko_rom_error_text_t msg) { ko_raise_msg(&ko_type_TypeError, msg); }

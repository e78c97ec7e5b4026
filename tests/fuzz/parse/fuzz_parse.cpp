// libFuzzer target for the front end: the input is program text, run through the lexer, the
// parser, the compiler and the disassembler (which walks every emitted opcode). A bad program
// must end in a raised SyntaxError or IndentationError; any other raise, or a crash, is a fault.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "py/compile.h"
#include "py/disasm.h"
#include "py/qstr.h"
#include "tests/unit/parse/frontend_doubles.h"

namespace {

void compile_source(void *ctx) {
    const std::string &src = *static_cast<const std::string *>(ctx);
    ko_parse_tree_t tree = ko_parse(lexer_for(src), KO_PARSE_FILE_INPUT);
    ko_module_context_t mc = {};
    ko_raw_code_t *rc = ko_compile_to_raw_code(&tree, qstr_from_str("<fuzz>"), false, &mc);
    string_print_t sp;
    ko_disasm_raw_code(&sp.print, rc, &mc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 20000) {
        return 0;
    }
    frontend_reset();
    std::string src(reinterpret_cast<const char *>(data), size);
    raised_t r = frontend_catch(compile_source, &src);
    // Bad source is refused by raising: a syntax error, RuntimeError "name too long" for an
    // identifier of more than 255 bytes, which cannot be interned, or NotImplementedError for a
    // \N{...} escape in a string literal, which the lexer does not support. Anything else is a
    // fault.
    bool expected = r.type == "SyntaxError" || r.type == "IndentationError" ||
                    (r.type == "RuntimeError" && r.message == "name too long") ||
                    (r.type == "NotImplementedError" && r.message == "unicode name escapes");
    if (r.raised && !expected) {
        std::fprintf(stderr, "raised %s: %s (line %zu)\n", r.type.c_str(), r.message.c_str(), r.line);
        std::abort();
    }
    return 0;
}

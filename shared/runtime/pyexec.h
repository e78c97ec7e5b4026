// Running source for the console and the run cycle: one routine that compiles and runs a file or
// typed text and reports how it ended, and the friendly REPL. Owns the REPL mode and result record.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "py/parse.h"

struct vstr_t;
struct ko_print_t;

// Result-code flags of a run (a SystemExit's value is ORed into a forced end).
enum : int {
    EXIT_FLAG_FORCED = 0x100,
    EXIT_FLAG_EXCEPTION = 0x200,
    EXIT_FLAG_RELOAD = 0x800,
};

struct pyexec_result_t {
    int32_t return_code;
    ko_obj_t exception;
    int32_t exception_line;
    char exception_filename[33];
};

enum pyexec_mode_kind_t : uint8_t {
    PYEXEC_MODE_FRIENDLY_REPL = 0,
    PYEXEC_MODE_RAW_REPL = 1,
};
extern pyexec_mode_kind_t pyexec_mode_kind;

enum : int {
    EXEC_OPT_EOF_MARKERS = 0x01,
    EXEC_OPT_REPL = 0x04,
    EXEC_OPT_FROM_VSTR = 0x10,
    EXEC_OPT_FROM_FILENAME = 0x20,
    EXEC_OPT_FROM_READER = 0x40,
};

// source: a vstr_t* (EXEC_OPT_FROM_VSTR), a NUL-terminated file name (EXEC_OPT_FROM_FILENAME)
// or a ko_reader_t* (EXEC_OPT_FROM_READER).
int parse_compile_execute(const void *source, ko_parse_input_kind_t input_kind, int exec_flags,
                          pyexec_result_t *result);
int pyexec_file(const char *filename, pyexec_result_t *result);
int pyexec_friendly_repl();
int pyexec_raw_repl();

// The banner line shared by /boot_out.txt and the REPL (no line end).
const char *pyexec_banner();

// Does the friendly REPL need another line for this input.
bool ko_repl_continue_with_input(const char *text);

// Tab completion of the text before the cursor: 0 nothing, (size_t)-1 candidates were printed (the
// line must be shown again), else the number of characters at *completion to insert.
size_t ko_repl_autocomplete(const char *str, size_t len, const ko_print_t *print, const char **completion);

void ko_hal_set_interrupt_char(int c);
extern int ko_interrupt_char;

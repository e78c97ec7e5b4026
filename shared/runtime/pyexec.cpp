// Running source for the console and the run cycle: compile and run a file or typed text with the
// result record, the friendly REPL with its simple line input, and the continuation rule.
#include "shared/runtime/pyexec.h"

#include <cstring>

#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/message.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/print.h"
#include "py/map.h"
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "py/reader.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/vstr.h"
#include "supervisor/port.h"
#include "shared/readline/readline.h"
#include "supervisor/shared/serial.h"

#ifndef VELMORAFS_FIRMWARE_VERSION
// Turns console input or a file into running Python and reports the end of a run as a code built
// from the EXIT_FLAG values. Both REPL loops gather bytes in a vstr and hand them to
// parse_compile_execute, which has run_protected compile and call the source under an nlr handler,
// then sorts the exception it gets back. The loops switch to one another by setting
// pyexec_mode_kind and returning 0. Raw paste instead feeds the lexer straight from the console,
// with flow control. Tab completion walks the interned strings and keeps those that the object
// being completed has.
#define VELMORAFS_FIRMWARE_VERSION "0.1.0"
#endif
#ifndef VELMORAFS_BUILD_DATE
#define VELMORAFS_BUILD_DATE __DATE__
#endif
#ifndef VELMORAFS_MAKER_NAME
#define VELMORAFS_MAKER_NAME "Velmora"
#endif
#ifndef VELMORAFS_PRODUCT_NAME
#define VELMORAFS_PRODUCT_NAME "Python"
#endif
#ifndef VELMORAFS_BOARD_NAME
#define VELMORAFS_BOARD_NAME "FRDM-MCXN947"
#endif
#ifndef VELMORAFS_CHIP_NAME
#define VELMORAFS_CHIP_NAME "mcxn947"
#endif

pyexec_mode_kind_t pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
// -1 means that no character interrupts. run_protected sets 3 (Ctrl-C) just for the call into the
// compiled code, so the input loops test for 3 themselves.
int ko_interrupt_char = -1;

void ko_hal_set_interrupt_char(int c) { ko_interrupt_char = c; }

const char *pyexec_banner() {
    // The compiler joins adjacent string literals, so a build that overrides one of these macros
    // must give it a quoted string. The result is static and is not freed.
    return VELMORAFS_MAKER_NAME " " VELMORAFS_PRODUCT_NAME " " VELMORAFS_FIRMWARE_VERSION " on " VELMORAFS_BUILD_DATE
                                "; " VELMORAFS_BOARD_NAME " with " VELMORAFS_CHIP_NAME;
}

namespace {

void send(const char *text) { ko_hal_stdout_tx_str(text); }

// A key for the REPL's own input loops, which run outside any handler: an exception that the
// wait would raise (a KeyboardInterrupt scheduled just as a run ended) counts as Ctrl-C.
int read_key() {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        int c = ko_hal_stdin_rx_chr();
        // The buffer lives in this stack frame, so the handler must be unlinked before the normal
        // return.
        nlr_pop();
        return c;
    }
    return 3;
}

// The code a SystemExit stands for: None 0, an exact int its value, anything else printed and 1.
int system_exit_value(ko_obj_t exc) {
    ko_obj_t value = ko_obj_exception_get_value(exc);
    if (value == ko_const_none || value == KO_OBJ_NULL) {
        return 0;
    }
    // The type must be int itself: SystemExit(True) is not taken as a number but printed, and
    // gives 1.
    if (KO_OBJ_IS_SMALL_INT(value) || ko_obj_get_type(value) == &ko_type_int) {
        ko_int_t v = 0;
        if (ko_obj_get_int_maybe(value, &v)) {
            return (int)v;
        }
        // Reached when the int does not fit ko_int_t. The truncated value is enough, since
        // parse_compile_execute keeps just the low byte.
        return (int)ko_obj_int_get_truncated(value);
    }
    ko_obj_print_helper(&ko_plat_print, value, PRINT_STR);
    ko_print_str(&ko_plat_print, "\n");
    return 1;
}

}  // namespace

namespace {

// Compiles and runs the source; null when it ran to its end, else the exception that ended it.
ko_obj_t run_protected(const void *source, ko_parse_input_kind_t input_kind, int exec_flags) {
    nlr_buf_t nlr;
    // nlr_push gives 0 on the first pass. A raise in the lexer, the parser, the compiler or the
    // program comes back here as nonzero and lands in the cleanup below the block.
    if (nlr_push(&nlr) == 0) {
        ko_lexer_t *lex;
        if (exec_flags & EXEC_OPT_FROM_VSTR) {
            const vstr_t *v = (const vstr_t *)source;
            lex = ko_lexer_new_from_str_len(qstr_from_str("<stdin>"), v->buf, v->len, 0);
        } else if (exec_flags & EXEC_OPT_FROM_READER) {
            lex = ko_lexer_new(qstr_from_str("<stdin>"), *(const ko_reader_t *)source);
        } else {
            lex = ko_lexer_new_from_file(qstr_from_str((const char *)source));
        }
        qstr source_name = lex->source_name;
        if (input_kind == KO_PARSE_FILE_INPUT) {
            // This holds for typed text too: a raw REPL or paste mode run sees __file__ as
            // <stdin>, while single-line input leaves the global alone.
            ko_store_global(KO_QSTR___file__, KO_OBJ_NEW_QSTR(source_name));
        }
        ko_parse_tree_t tree = ko_parse(lex, input_kind);
        ko_obj_t module_fun = ko_compile(&tree, source_name, (exec_flags & EXEC_OPT_REPL) != 0);
        if (input_kind == KO_PARSE_FILE_INPUT) {
            // Parsing and compiling leave garbage behind; collecting it now gives the program that
            // room before it starts to allocate.
            gc_collect();
        }
        // Set this late so that Ctrl-C is still plain input while a raw paste is being read by the
        // parser; there the reader turns it into the exception.
        ko_hal_set_interrupt_char(3);
        ko_call_function_0(module_fun);
        ko_hal_set_interrupt_char(-1);
        // An exception scheduled just as the program finished is raised here, while the handler is
        // still in place, and becomes the result of this run instead of striking the caller.
        ko_handle_pending_internal(KO_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        nlr_pop();
        return KO_OBJ_NULL;
    }
    // The raise jumped over the reset in the normal path, so it is repeated here. Pending
    // exceptions are then cleared, because this run already has the one that ended it.
    ko_hal_set_interrupt_char(-1);
    ko_handle_pending_internal(KO_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
    if (exec_flags & EXEC_OPT_FROM_READER) {
        const ko_reader_t *reader = (const ko_reader_t *)source;
        // The lexer was given a copy of the reader, but both copies share the data pointer. For
        // the console reader that means the eof flag is common: close drains an unfinished paste
        // and does nothing after one that ended.
        reader->close(reader->data);
    }
    return KO_OBJ_FROM_PTR(nlr.ret_val);
}

}  // namespace

int parse_compile_execute(const void *source, ko_parse_input_kind_t input_kind, int exec_flags,
                          pyexec_result_t *result) {
    int ret = 0;
    ko_obj_t exc = run_protected(source, input_kind, exec_flags);
    if (exec_flags & EXEC_OPT_EOF_MARKERS) {
        // With markers on, the first 0x04 ends the program's own output and the second, sent
        // below, ends the error text. Whatever is printed about the exception must stay between
        // the two.
        send("\x04");
    }
    if (exc != KO_OBJ_NULL) {
        // SystemExit(3) gives 0x103. SystemExit(0x300) is cut to 0 and gives 0x100; without the
        // mask its bit 0x200 would read as EXIT_FLAG_EXCEPTION.
        if (ko_obj_exception_match(exc, &ko_type_SystemExit)) {
            // Only the exit status's low byte is kept: a value must not pose as another flag.
            ret = (system_exit_value(exc) & 0xFF) | EXIT_FLAG_FORCED;
        } else if (exc == KO_OBJ_FROM_PTR(&KO_STATE_VM(ko_reload_exception))) {
            // Recognised by identity with the one object held in the VM state, not by type, and
            // ended without printing a traceback.
            ret = EXIT_FLAG_RELOAD;
        } else {
            ko_obj_print_exception(&ko_plat_print, exc);
            ret = EXIT_FLAG_EXCEPTION;
        }
    }
    if (result != nullptr) {
        result->return_code = ret;
        // After a clean end just return_code is written; the other fields keep what they held, so
        // a caller must check the code before reading them.
        if (ret != 0) {
            result->exception_line = -1;
            result->exception = exc;
            if (ko_obj_is_exception_instance(exc)) {
                size_t n = 0;
                size_t *values = nullptr;
                ko_obj_exception_get_traceback(exc, &n, &values);
                // The traceback is a flat array of file, line and block triples. With fewer than
                // three values there is no location: the line stays -1 and the file name is left
                // unwritten.
                if (n >= 3) {
                    result->exception_line = (int32_t)values[1];
                    const char *name = qstr_str((qstr)values[0]);
                    // strncpy adds no terminator when the name fills the count, hence the explicit
                    // one at index 32. A 40-character name keeps its first 32 characters.
                    std::strncpy(result->exception_filename, name, 32);
                    result->exception_filename[32] = '\0';
                }
            }
        }
    }
    if (exec_flags & EXEC_OPT_EOF_MARKERS) {
        send("\x04");
    }
    return ret;
}

int pyexec_file(const char *filename, pyexec_result_t *result) {
    return parse_compile_execute(filename, KO_PARSE_FILE_INPUT, EXEC_OPT_FROM_FILENAME, result);
}

// ---- Continuation rule -------------------------------------------------------------------------

namespace {

bool is_ident_char(char c) {
    // Bytes from 0x80 up belong to UTF-8 letters, so a keyword followed by an accented letter
    // counts as a longer name.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           (unsigned char)c >= 0x80;
}

bool starts_compound(const char *text) {
    if (text[0] == '@') {
        return true;
    }
    static const char *const words[] = {"if", "while", "for", "try", "with", "def", "class", "async"};
    for (const char *w : words) {
        size_t n = std::strlen(w);
        // The character after the match decides: "for x" is a compound statement, "format" is not.
        // Once n characters matched, text[n] is at worst the terminator.
        if (std::strncmp(text, w, n) == 0 && !is_ident_char(text[n])) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool ko_repl_continue_with_input(const char *text) {
    size_t len = std::strlen(text);
    if (len == 0) {
        return false;
    }
    // The scan tracks which kind of string it is in, so that brackets and the other kind of quote
    // inside a string are ignored.
    enum { NONE, SQ, DQ, TSQ, TDQ } q = NONE;
    int paren = 0, bracket = 0, brace = 0;
    for (size_t i = 0; i < len; i++) {
        char c = text[i];
        if (c == '\'') {
            // A triple needs all three quotes to be present. In x = '' the first quote has just
            // one more behind it, so it opens a plain string and the next one closes it.
            if ((q == NONE || q == TSQ) && i + 2 < len && text[i + 1] == '\'' && text[i + 2] == '\'') {
                q = q == NONE ? TSQ : NONE;
                i += 2;
            } else if (q == NONE || q == SQ) {
                q = q == NONE ? SQ : NONE;
            }
        } else if (c == '"') {
            if ((q == NONE || q == TDQ) && i + 2 < len && text[i + 1] == '"' && text[i + 2] == '"') {
                q = q == NONE ? TDQ : NONE;
                i += 2;
            } else if (q == NONE || q == DQ) {
                q = q == NONE ? DQ : NONE;
            }
        } else if (c == '\\' && i + 1 < len && (text[i + 1] == '\'' || text[i + 1] == '"' || text[i + 1] == '\\')) {
            // Inside a string the escaped character is skipped, so the middle quote of 'it\'s'
            // does not close it. Outside a string the backslash is passed over and the next
            // character is examined normally.
            if (q != NONE) {
                i++;
            }
        } else if (q == NONE) {
            switch (c) {
                case '(': paren++; break;
                case ')': paren--; break;
                case '[': bracket++; break;
                case ']': bracket--; break;
                case '{': brace++; break;
                case '}': brace--; break;
                default: break;
            }
        }
    }
    if (q == TSQ || q == TDQ) {
        return true;
    }
    // Surplus closing brackets make a count negative and do not ask for more, and neither does an
    // unclosed one-line string: the input goes to the parser, which reports the error.
    if ((paren > 0 || bracket > 0 || brace > 0) && q != SQ && q != DQ) {
        return true;
    }
    if (text[len - 1] == '\\') {
        return true;
    }
    // A compound statement goes on until an empty line. "if x:" ends in a colon and asks for more;
    // after "    y" the text still does not end in a newline; an empty answer leaves the newline
    // added by the REPL last, and the input is complete.
    return starts_compound(text) && text[len - 1] != '\n';
}

// ---- Friendly REPL -----------------------------------------------------------------------------

namespace {

// Ctrl-E: raw bytes until Ctrl-D runs them (the result code) or Ctrl-C drops them (-1).
int paste_mode(vstr_t *line) {
    send("\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== ");
    vstr_reset(line);
    for (;;) {
        int c = read_key();
        if (c == 3) {
            send("\r\n");
            // Results of a run are 0 or positive flags, so -1 cannot be mistaken for one.
            return -1;
        }
        if (c == 4) {
            send("\r\n");
            // Parsed as file input, so a paste may hold many statements, unlike the single-input
            // parse of a typed line.
            return parse_compile_execute(line, KO_PARSE_FILE_INPUT, EXEC_OPT_REPL | EXEC_OPT_FROM_VSTR, nullptr);
        }
        vstr_add_byte(line, (uint8_t)c);
        if (c == '\r') {
            // Enter arrives as a bare carriage return. It is stored as received, while the echo
            // adds the line feed and the prompt for the next line.
            send("\r\n=== ");
        } else {
            char ch = (char)c;
            ko_hal_stdout_tx_strn(&ch, 1);
        }
    }
}

void send_banner() {
    send("\r\n");
    send(pyexec_banner());
    send("\r\n");
}

}  // namespace

int pyexec_friendly_repl() {
    vstr_t line;
    vstr_init(&line, 32);
    send_banner();
    for (;;) {
        // Drops whatever heap lock the last run left behind, so that the line buffer and the next
        // compile can allocate.
        KO_STATE_THREAD(gc_lock_depth) = 0;
        vstr_reset(&line);
        int code;
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            code = readline(&line, ">>> ");
            if (code == 0 && line.len > 0) {
                for (;;) {
                    // The continuation rule takes a C string, and appending may have moved the
                    // buffer, so the terminator is written and line.buf read afresh on each turn.
                    vstr_null_terminated_str(&line);
                    if (!ko_repl_continue_with_input(line.buf)) {
                        break;
                    }
                    // The newline goes in before the next line is read. An empty answer therefore
                    // leaves it as the last character, which is what ends a compound statement.
                    vstr_add_byte(&line, '\n');
                    int more = readline(&line, "... ");
                    if (more == 3) {
                        code = 3;
                        break;
                    }
                    if (more == 4) {
                        break;  // Ctrl-D on an empty continuation line ends the input
                    }
                }
            }
            nlr_pop();
        } else {
            // An exception raised while waiting for input (a KeyboardInterrupt that arrived as the
            // last run ended): the line being typed is abandoned, never run.
            ko_handle_pending_internal(KO_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
            send("\r\n");
            ko_obj_print_exception(&ko_plat_print, KO_OBJ_FROM_PTR(nlr.ret_val));
            vstr_reset(&line);
            continue;
        }
        switch (code) {
            case 1:
                send("\r\n");
                vstr_clear(&line);
                // This loop does not call the raw REPL itself: it records the new mode and returns
                // 0. The line buffer is freed here, as before the other returns; vstr_reset would
                // just empty it.
                pyexec_mode_kind = PYEXEC_MODE_RAW_REPL;
                return 0;
            case 2:
                send("\r\n");
                send_banner();
                continue;
            case 3:
                send("\r\n");
                continue;
            case 4:
                send("\r\n");
                vstr_clear(&line);
                // Ctrl-D on an empty line gives the same code as SystemExit with status 0.
                return EXIT_FLAG_FORCED;
            case 5: {
                int ret = paste_mode(&line);
                if (ret < 0) {
                    continue;
                }
                // An ordinary exception was already printed and carries neither flag, so the
                // prompt simply returns. Just a forced end or a reload leaves the REPL.
                if (ret & (EXIT_FLAG_FORCED | EXIT_FLAG_RELOAD)) {
                    vstr_clear(&line);
                    return ret;
                }
                continue;
            }
            default:
                break;
        }
        if (line.len == 0) {
            continue;
        }
        int ret = parse_compile_execute(&line, KO_PARSE_SINGLE_INPUT, EXEC_OPT_REPL | EXEC_OPT_FROM_VSTR, nullptr);
        if (ret & (EXIT_FLAG_FORCED | EXIT_FLAG_RELOAD)) {
            vstr_clear(&line);
            return ret;
        }
    }
}

// ---- Raw REPL ----------------------------------------------------------------------------------

namespace {

// The raw-paste reader: flow control by windows of 128 bytes over the console.
struct ko_reader_stdin_t {
    bool eof;
    uint16_t window_max;
    uint16_t window_remain;
};

ko_uint_t ko_reader_stdin_readbyte(void *data) {
    ko_reader_stdin_t *reader = (ko_reader_stdin_t *)data;
    // Once the terminator has been read, further calls must not touch the console, where the next
    // bytes belong to the following command.
    if (reader->eof) {
        return KO_READER_EOF;
    }
    int c = ko_hal_stdin_rx_chr();
    if (c == 3 || c == 4) {
        // Set before the raise below, so that the close in run_protected's cleanup does not wait
        // for a second terminator.
        reader->eof = true;
        send("\x04");
        if (c == 3) {
            ko_obj_exception_t *kbd = &KO_STATE_VM(ko_kbd_exception);
            // This exception object is shared and reused, so the traceback of an earlier interrupt
            // is removed before it is raised again.
            kbd->traceback = (ko_obj_traceback_t *)&ko_const_empty_traceback_obj;
            nlr_raise(KO_OBJ_FROM_PTR(kbd));
        }
        return KO_READER_EOF;
    }
    // The 128th byte brings the count to 0; the host is then granted another 128 and the count
    // starts over.
    if (--reader->window_remain == 0) {
        send("\x01");
        reader->window_remain = reader->window_max;
    }
    return (ko_uint_t)(uint8_t)c;
}

void ko_reader_stdin_close(void *data) {
    ko_reader_stdin_t *reader = (ko_reader_stdin_t *)data;
    // The source was given up early, for instance at a syntax error. The 0x04 tells the host to
    // stop, and what it has already sent is discarded up to its terminator, or it would be taken
    // for commands at the next prompt.
    if (!reader->eof) {
        reader->eof = true;
        send("\x04");
        for (;;) {
            int c = read_key();
            if (c == 3 || c == 4) {
                break;
            }
        }
    }
}

int raw_paste() {
    constexpr uint16_t WINDOW = 128;
    // The host may send this window and the one granted at once before it waits.
    static_assert(2 * WINDOW <= SERIAL_RX_QUEUE_MIN, "a raw paste must not overrun the console's queue");
    send("R\x01");
    // The size goes out low byte first, 0x80 0x00, followed by 0x01, which grants a second window
    // at once. The zero byte is why this is sent with a length and not as a C string.
    char window[3] = {(char)(WINDOW & 0xFF), (char)(WINDOW >> 8), 0x01};
    ko_hal_stdout_tx_strn(window, 3);
    // The state lives in this frame, which is enough because the source is read to its end or
    // closed before parse_compile_execute returns.
    ko_reader_stdin_t state = {false, WINDOW, WINDOW};
    ko_reader_t reader = {&state, ko_reader_stdin_readbyte, ko_reader_stdin_close};
    return parse_compile_execute(&reader, KO_PARSE_FILE_INPUT, EXEC_OPT_EOF_MARKERS | EXEC_OPT_FROM_READER, nullptr);
}

}  // namespace

int pyexec_raw_repl() {
    vstr_t line;
    vstr_init(&line, 32);
    for (;;) {
        send("raw REPL; CTRL-B to exit\r\n");
        bool banner = false;
        while (!banner) {
            vstr_reset(&line);
            send(">");
            for (;;) {
                int c = read_key();
                if (c == 1) {
                    // Ctrl-E is stored like any other byte, so the request Ctrl-E, A, Ctrl-A shows
                    // up here as a two-byte line ended by Ctrl-A.
                    if (line.len == 2 && line.buf[0] == 5 && line.buf[1] == 'A') {
                        int ret = raw_paste();
                        if (ret & EXIT_FLAG_FORCED) {
                            vstr_clear(&line);
                            return ret;
                        }
                        break;  // a new prompt
                    }
                    if (line.len == 2 && line.buf[0] == 5) {
                        // Ctrl-E with another letter is a request this REPL does not offer; R and
                        // a zero byte say so to the host.
                        ko_hal_stdout_tx_strn("R\x00", 2);
                        break;
                    }
                    // A plain Ctrl-A leaves both inner loops, which drops the typed text and sends
                    // the header line again.
                    banner = true;
                    break;
                }
                if (c == 2) {
                    send("\r\n");
                    vstr_clear(&line);
                    pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
                    return 0;
                }
                if (c == 3) {
                    vstr_reset(&line);
                    continue;
                }
                if (c == 4) {
                    // The host reads OK, the output, 0x04, the error text, 0x04, and then the next
                    // prompt character.
                    send("OK");
                    if (line.len == 0) {
                        send("\r\n");
                        vstr_clear(&line);
                        return EXIT_FLAG_FORCED;
                    }
                    int ret = parse_compile_execute(&line, KO_PARSE_FILE_INPUT, EXEC_OPT_EOF_MARKERS | EXEC_OPT_FROM_VSTR,
                                                    nullptr);
                    if (ret & (EXIT_FLAG_FORCED | EXIT_FLAG_RELOAD)) {
                        vstr_clear(&line);
                        return ret;
                    }
                    break;
                }
                // Nothing is echoed, so the host sees just the protocol's own replies.
                vstr_add_byte(&line, (uint8_t)c);
            }
        }
    }
}

// ---- Tab completion ----------------------------------------------------------------------------

namespace {

bool completes_word_char(char c) {
    // The dot counts as part of the word here, so that a whole path such as sys.stdin is picked up
    // in one piece.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

// Whether obj (null: __main__, ko_const_none: the module tables) has the attribute q.
bool has_attr(ko_obj_t obj, qstr q) {
    ko_obj_t key = KO_OBJ_NEW_QSTR(q);
    if (obj == KO_OBJ_NULL) {
        return ko_map_lookup(&KO_STATE_VM(dict_main).map, key, KO_MAP_LOOKUP) != nullptr;
    }
    if (obj == ko_const_none) {
        return ko_map_lookup((ko_map_t *)ko_builtin_module_map(false), key, KO_MAP_LOOKUP) != nullptr ||
               ko_map_lookup((ko_map_t *)ko_builtin_module_map(true), key, KO_MAP_LOOKUP) != nullptr;
    }
    ko_obj_t dest[2] = {KO_OBJ_NULL, KO_OBJ_NULL};
    ko_warnings_action_t saved = KO_STATE_THREAD(warnings_action);
    // Completion probes many names, and merely loading an attribute can raise a warning, which
    // would land in the middle of the line being edited.
    KO_STATE_THREAD(warnings_action) = WARNINGS_IGNORE;
    ko_load_method_protected(obj, q, dest, true);
    KO_STATE_THREAD(warnings_action) = saved;
    return dest[0] != KO_OBJ_NULL;
}

ko_obj_t lookup(ko_obj_t obj, qstr q) {
    if (obj == KO_OBJ_NULL) {
        ko_map_elem_t *e = ko_map_lookup(&KO_STATE_VM(dict_main).map, KO_OBJ_NEW_QSTR(q), KO_MAP_LOOKUP);
        return e != nullptr ? e->value : KO_OBJ_NULL;
    }
    ko_obj_t dest[2] = {KO_OBJ_NULL, KO_OBJ_NULL};
    ko_load_method_protected(obj, q, dest, true);
    return dest[0];
}

void print_candidates(const ko_print_t *print, const char *part, size_t part_len, ko_obj_t obj) {
    // Interned strings are numbered through a chain of pools; the last pool's own length plus all
    // before it gives the end of the range.
    size_t n_qstr = KO_STATE_VM(last_pool)->total_prev_len + KO_STATE_VM(last_pool)->len;
    int line_len = 64;  // forces a new line before the first name
    for (qstr q = 1; q < n_qstr; q++) {
        size_t len;
        const char *name = qstr_data(q, &len);
        if (len < part_len || std::strncmp(name, part, part_len) != 0) {
            continue;
        }
        if (part_len == 0 && name[0] == '_') {
            continue;
        }
        if (!has_attr(obj, q)) {
            continue;
        }
        // Names start at multiples of 16 with at least two spaces between. After 5 characters the
        // gap is 11; after 15 it would be 1 and becomes 17, so the next name starts at column 32.
        int gap = 16 - line_len % 16;
        if (gap < 2) {
            gap += 16;
        }
        if (line_len + gap + (int)len > 64) {
            ko_print_str(print, "\n");
            line_len = 0;
        } else {
            for (int i = 0; i < gap; i++) {
                ko_print_str(print, " ");
            }
            line_len += gap;
        }
        print->print_strn(print->data, name, len);
        line_len += (int)len;
    }
    ko_print_str(print, "\n");
}

}  // namespace

size_t ko_repl_autocomplete(const char *str, size_t len, const ko_print_t *print, const char **completion) {
    const char *org_str = str;
    size_t org_len = len;
    const char *top = str + len;
    while (top > str && completes_word_char(top[-1])) {
        top--;
    }
    const char *word = top;
    size_t word_len = (size_t)(str + len - top);
    ko_obj_t obj = KO_OBJ_NULL;
    // Resolve the dotted parts before the last.
    for (;;) {
        const char *dot = (const char *)std::memchr(word, '.', word_len);
        if (dot == nullptr) {
            break;
        }
        // A name that was never interned cannot be an attribute of anything, so the search ends
        // without adding a new string.
        qstr q = qstr_find_strn(word, (size_t)(dot - word));
        if (q == KO_QSTRnull) {
            return 0;
        }
        obj = lookup(obj, q);
        if (obj == KO_OBJ_NULL) {
            return 0;
        }
        // For "sys.st" the first turn removes the 4 characters of "sys." and leaves the word "st"
        // with length 2, to be looked up in sys.
        word_len -= (size_t)(dot + 1 - word);
        word = dot + 1;
    }
    if (org_len > 6 && std::strncmp(org_str, "import ", 7) == 0) {
        obj = ko_const_none;
    }
    size_t n_qstr = KO_STATE_VM(last_pool)->total_prev_len + KO_STATE_VM(last_pool)->len;
    const char *first = nullptr;
    size_t first_len = 0;
    size_t common = 0;
    size_t count = 0;
    for (qstr q = 1; q < n_qstr; q++) {
        size_t qlen;
        const char *name = qstr_data(q, &qlen);
        if (qlen < word_len || std::strncmp(name, word, word_len) != 0) {
            continue;
        }
        if (word_len == 0 && name[0] == '_') {
            continue;
        }
        if (!has_attr(obj, q)) {
            continue;
        }
        if (first == nullptr) {
            first = name;
            first_len = qlen;
            common = qlen;
        } else {
            // The filter above proved the typed part equal, so comparing starts behind it. Should
            // stdin and stdout match "st", common shrinks from 5 to 3.
            size_t i = word_len;
            while (i < common && i < qlen && first[i] == name[i]) {
                i++;
            }
            common = i;
        }
        count++;
    }
    if (count == 0) {
        static const char import_word[] = "import ";
        // Applies just to a word that starts the line: "imp" gets the 4 characters "ort ", and a
        // full "import" gets the space. The pointer stays valid because the array is static.
        if (word == org_str && word_len >= 1 && word_len <= 6 && std::strncmp(import_word, word, word_len) == 0) {
            *completion = import_word + word_len;
            return 7 - word_len;
        }
        return 0;
    }
    // With "st" typed and "std" in common, 1 character is inserted. The pointer runs on into the
    // whole name, so the caller must go by the returned length. A single match already typed in
    // full gives 0.
    if (count == 1 || common > word_len) {
        (void)first_len;
        *completion = first + word_len;
        return common - word_len;
    }
    // Several names match and share nothing beyond the typed part, so they are listed instead.
    print_candidates(print, word, word_len, obj);
    return (size_t)-1;
}

// The getpass module: getpass(prompt="Password: ", stream=None) reads a line from the console
// without echoing it. Backspace removes the last character; Ctrl-C raises KeyboardInterrupt;
// Ctrl-D on an empty line raises EOFError.
#include "py/argcheck.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/vstr.h"

// The console's input, from the supervisor (absent where the interpreter runs alone).
int ko_hal_stdin_rx_chr() __attribute__((weak));
uintptr_t ko_hal_stdio_poll(uintptr_t flags) __attribute__((weak));

namespace {

void write_to(ko_obj_t stream, const char *s) {
    if (stream == ko_const_none) {
        ko_print_str(&ko_sys_stdout_print, s);
        return;
    }
    ko_obj_t call[3];
    ko_load_method(stream, KO_QSTR_write, call);
    call[2] = ko_obj_new_str_from_cstr(s);
    ko_call_method_n_kw(1, 0, call);
}

// Reads the secret into line. Returns 0 at the end of the line, 3 for Ctrl-C, 4 for Ctrl-D or
// the end of the input on an empty line.
int read_secret(vstr_t *line) {
    for (;;) {
        int c = ko_hal_stdin_rx_chr();
        if (c == '\r' || c == '\n') {
            return 0;
        }
        if (c == 3) {
            return 3;
        }
        if (c == 4 || c == 0xFF) {
            // Ctrl-D, or a console that has nothing more (a host input that ended): an empty
            // line is the end of input, otherwise the line ends as typed.
            if (line->len == 0) {
                return 4;
            }
            if (c == 0xFF) {
                return 0;
            }
            continue;
        }
        if (c == 8 || c == 127) {
            // Drop the last character with its continuation bytes.
            while (line->len > 0 && (((uint8_t)line->buf[line->len - 1]) & 0xC0) == 0x80) {
                line->len--;
            }
            if (line->len > 0) {
                line->len--;
            }
            continue;
        }
        vstr_add_byte(line, (uint8_t)c);
    }
}

// What was typed ahead of an interrupt is part of the secret: it is dropped, never left for the
// next reader (the REPL would echo it).
void drop_typed_ahead() {
    if (ko_hal_stdio_poll == nullptr) {
        return;
    }
    while (ko_hal_stdio_poll(1) != 0) {
        ko_hal_stdin_rx_chr();
    }
}

ko_obj_t getpass_getpass(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_prompt, ARG_stream };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_prompt, KO_ARG_OBJ, {.u_obj = KO_OBJ_NULL}},
        {KO_QSTR_stream, KO_ARG_OBJ, {.u_obj = ko_const_none}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, pos_args, kw_args, allowed_args, args);
    ko_obj_t stream = args[ARG_stream].u_obj;
    const char *prompt = "Password: ";
    if (args[ARG_prompt].u_obj != KO_OBJ_NULL) {
        prompt = ko_obj_str_get_str(args[ARG_prompt].u_obj);
    }
    write_to(stream, prompt);
    if (ko_hal_stdin_rx_chr == nullptr) {
        ko_raise_msg(&ko_type_EOFError, KO_ERROR_TEXT("no console input"));
    }
    vstr_t line;
    vstr_init(&line, 16);
    int result;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        result = read_secret(&line);
        nlr_pop();
    } else {
        // Ctrl-C arrives as a pending KeyboardInterrupt raised inside the console read.
        vstr_clear(&line);
        drop_typed_ahead();
        write_to(stream, "\n");
        nlr_jump(nlr.ret_val);
    }
    write_to(stream, "\n");
    if (result != 0) {
        vstr_clear(&line);
        if (result == 3) {
            drop_typed_ahead();
            nlr_raise(ko_obj_new_exception(&ko_type_KeyboardInterrupt));
        }
        nlr_raise(ko_obj_new_exception(&ko_type_EOFError));
    }
    return ko_obj_new_str_from_utf8_vstr(&line);
}
KO_DEFINE_CONST_FUN_OBJ_KW(getpass_getpass_obj, 0, getpass_getpass);

const ko_rom_map_elem_t getpass_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_getpass)},
    {KO_ROM_QSTR(KO_QSTR_getpass), KO_ROM_PTR(&getpass_getpass_obj)},
};
KO_DEFINE_CONST_DICT(getpass_module_globals, getpass_module_globals_table);

}  // namespace

extern const ko_obj_module_t ko_module_getpass;
const ko_obj_module_t ko_module_getpass = {{&ko_type_module}, (ko_obj_dict_t *)&getpass_module_globals};

// The getpass module: getpass(prompt="Password: ", stream=None) reads a line from the console
// without echoing it. Backspace removes the last character; Ctrl-C raises KeyboardInterrupt;
// Ctrl-D on an empty line raises EOFError.
#include "py/argcheck.h"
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
    for (;;) {
        int c = ko_hal_stdin_rx_chr();
        if (c == '\r' || c == '\n') {
            break;
        }
        if (c == 0xFF) {
            // The console has nothing more (a host input that ended): the line ends as typed, an
            // empty one as with Ctrl-D.
            if (line.len == 0) {
                vstr_clear(&line);
                write_to(stream, "\n");
                nlr_raise(ko_obj_new_exception(&ko_type_EOFError));
            }
            break;
        }
        if (c == 3) {
            vstr_clear(&line);
            write_to(stream, "\n");
            nlr_raise(ko_obj_new_exception(&ko_type_KeyboardInterrupt));
        }
        if (c == 4 || c < 0) {
            if (line.len == 0) {
                vstr_clear(&line);
                write_to(stream, "\n");
                nlr_raise(ko_obj_new_exception(&ko_type_EOFError));
            }
            continue;
        }
        if (c == 8 || c == 127) {
            // Drop the last character with its continuation bytes.
            while (line.len > 0 && (((uint8_t)line.buf[line.len - 1]) & 0xC0) == 0x80) {
                line.len--;
            }
            if (line.len > 0) {
                line.len--;
            }
            continue;
        }
        vstr_add_byte(&line, (uint8_t)c);
    }
    write_to(stream, "\n");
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

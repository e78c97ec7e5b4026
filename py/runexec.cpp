// Running source text: parse, compile and execute in given namespaces (exec, eval, the console)
// and the program entry that runs a module in __main__ and reports how it ended.
#include "py/compile.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/malloc.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/persistentcode.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"

namespace {
// Restores the caller's namespaces when an exception leaves ko_parse_compile_execute.
struct saved_namespaces_t {
    nlr_jump_callback_node_t node;  // first: the callback receives the node's address
    ko_obj_dict_t *globals;
    ko_obj_dict_t *locals;
};

void restore_namespaces(void *ctx) {
    saved_namespaces_t *s = (saved_namespaces_t *)ctx;
    ko_globals_set(s->globals);
    ko_locals_set(s->locals);
}
}  // namespace

ko_obj_t ko_parse_compile_execute(ko_lexer_t *lex, ko_parse_input_kind_t input_kind,
                                  ko_obj_dict_t *globals, ko_obj_dict_t *locals) {
    saved_namespaces_t saved;
    saved.globals = ko_globals_get();
    saved.locals = ko_locals_get();
    nlr_push_jump_callback(&saved.node, restore_namespaces);
    if (globals != nullptr) {
        ko_globals_set(globals);
        ko_locals_set(locals);
    }

    qstr source_name = lex->source_name;
    ko_parse_tree_t tree = ko_parse(lex, input_kind);
    ko_obj_t module_fun = ko_compile(&tree, source_name, input_kind == KO_PARSE_SINGLE_INPUT);

    ko_obj_t ret;
    if (globals == nullptr) {
        ret = module_fun;  // compile only
    } else {
        ret = ko_call_function_0(module_fun);
    }
    nlr_pop_jump_callback(true);
    return ret;
}

// The status a SystemExit stands for: its code when an int, 0 for None, else the value is
// printed and the status is 1.
static int system_exit_status(ko_obj_t exc) {
    ko_obj_t value = ko_obj_exception_get_value(exc);
    if (value == ko_const_none || value == KO_OBJ_NULL) {
        return KO_EXEC_OK;
    }
    // Only an int itself is a status; a bool (or any other value) is printed.
    if (KO_OBJ_IS_SMALL_INT(value) || ko_obj_is_exact_type(value, &ko_type_int)) {
        return (int)ko_obj_int_get_truncated(value);
    }
    ko_obj_print_helper(&ko_plat_print, value, PRINT_STR);
    ko_print_str(&ko_plat_print, "\n");
    return KO_EXEC_EXCEPTION;
}

// Runs run(arg) as the __main__ program: an uncaught exception is printed and gives the status.
static int exec_guarded(void (*run)(const void *), const void *arg, ko_obj_t *exc_out) {
    if (exc_out != nullptr) {
        *exc_out = KO_OBJ_NULL;
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        run(arg);
        nlr_pop();
        return KO_EXEC_OK;
    }
    ko_obj_t exc = KO_OBJ_FROM_PTR(nlr.ret_val);
    if (exc_out != nullptr) {
        *exc_out = exc;
    }
    if (ko_obj_exception_match(exc, &ko_type_SystemExit)) {
        return system_exit_status(exc);
    }
    ko_obj_print_exception(&ko_plat_print, exc);
    return KO_EXEC_EXCEPTION;
}

namespace {
struct lexer_source_t {
    ko_lexer_t *(*make_lexer)(const void *);
    const void *arg;
};
void run_lexer(const void *arg) {
    const lexer_source_t *src = (const lexer_source_t *)arg;
    ko_lexer_t *lex = src->make_lexer(src->arg);
    ko_obj_dict_t *main_dict = &KO_STATE_VM(dict_main);
    ko_parse_compile_execute(lex, KO_PARSE_FILE_INPUT, main_dict, main_dict);
}
int exec_lexer(ko_lexer_t *(*make_lexer)(const void *), const void *arg, ko_obj_t *exc_out) {
    lexer_source_t src = {make_lexer, arg};
    return exec_guarded(run_lexer, &src, exc_out);
}

struct compiled_source_t {
    const uint8_t *buf;
    size_t len;
};
void run_compiled(const void *arg) {
    const compiled_source_t *src = (const compiled_source_t *)arg;
    ko_obj_dict_t *main_dict = &KO_STATE_VM(dict_main);
    ko_compiled_module_t cm;
    cm.context = m_new_obj(ko_module_context_t);
    cm.context->base.type = &ko_type_module;
    cm.context->globals = main_dict;
    ko_raw_code_load_mem(src->buf, src->len, &cm);
    ko_globals_set(main_dict);
    ko_locals_set(main_dict);
    ko_call_function_0(ko_make_function_from_proto_fun(cm.rc, cm.context, nullptr));
}

struct str_source_t {
    const char *source;
    size_t len;
    const char *filename;
};
ko_lexer_t *lexer_from_str(const void *arg) {
    const str_source_t *s = (const str_source_t *)arg;
    return ko_lexer_new_from_str_len(qstr_from_str(s->filename), s->source, s->len, 0);
}
ko_lexer_t *lexer_from_file(const void *arg) {
    return ko_lexer_new_from_file(qstr_from_str((const char *)arg));
}
struct reader_source_t {
    const char *filename;
    const ko_reader_t *reader;
};
ko_lexer_t *lexer_from_reader(const void *arg) {
    const reader_source_t *s = (const reader_source_t *)arg;
    return ko_lexer_new(qstr_from_str(s->filename), *s->reader);
}
}  // namespace

int ko_exec_reader(const char *filename, const ko_reader_t *reader, ko_obj_t *exc_out) {
    reader_source_t s = {filename, reader};
    return exec_lexer(lexer_from_reader, &s, exc_out);
}

int ko_exec_str(const char *source, size_t len, const char *filename, ko_obj_t *exc_out) {
    str_source_t s = {source, len, filename};
    return exec_lexer(lexer_from_str, &s, exc_out);
}

int ko_exec_file(const char *path, ko_obj_t *exc_out) {
    return exec_lexer(lexer_from_file, path, exc_out);
}

int ko_exec_compiled(const uint8_t *buf, size_t len, ko_obj_t *exc_out) {
    compiled_source_t src = {buf, len};
    return exec_guarded(run_compiled, &src, exc_out);
}

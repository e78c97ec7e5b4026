// compile(), eval() and exec(): source text or code objects run in given namespaces.
// Owns the code type (the wrapper of a compiled module function).
#include <cstring>

#include "py/builtin.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/malloc.h"
#include "py/message.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/qstr.h"
#include "py/runtime.h"

// Compiles source text and runs it, or an earlier compiled result, in chosen namespaces.
// builtin_compile stores a module function in a code object without calling it. eval and exec
// share eval_exec_helper, which settles the namespaces and then either calls a retargeted copy of
// that function or hands text to the parser to compile and run in one step. The current globals
// and locals are shared interpreter state, so the code-object path swaps them around the call and
// restores them on return or exception.
struct ko_obj_code_t {
    ko_obj_base_t base;
    ko_obj_t module_fun;
};

KO_DEFINE_CONST_OBJ_TYPE_EMPTY(ko_type_code, KO_QSTR_code, KO_TYPE_FLAG_NONE);

[[noreturn]] static void raise_bare(const ko_obj_type_t *type) { nlr_raise(ko_obj_new_exception(type)); }

// Strings give their data directly; other objects must offer a readable buffer. Callers must go by
// the length, as a buffer need not end in a NUL.
static const char *source_text(ko_obj_t src, size_t *len) {
    if (KO_OBJ_IS_QSTR(src) || ko_obj_is_type(src, &ko_type_str)) {
        return ko_obj_str_get_data(src, len);
    }
    ko_buffer_info_t bufinfo;
    ko_get_buffer_raise(src, &bufinfo, KO_BUFFER_READ);
    *len = bufinfo.len;
    return (const char *)bufinfo.buf;
}

// compile(source, filename, mode[, flags, dont_inherit, optimize])
static ko_obj_t builtin_compile(size_t n_args, const ko_obj_t *args) {
    (void)n_args;
    // Only the first three arguments are read; the optional ones are accepted and have no effect.
    size_t len;
    const char *text = source_text(args[0], &len);
    qstr filename = ko_obj_str_get_qstr(args[1]);
    qstr mode = ko_obj_str_get_qstr(args[2]);
    ko_parse_input_kind_t kind;
    if (mode == KO_QSTR_eval) {
        kind = KO_PARSE_EVAL_INPUT;
    } else if (mode == KO_QSTR_exec) {
        kind = KO_PARSE_FILE_INPUT;
    } else if (mode == KO_QSTR_single) {
        kind = KO_PARSE_SINGLE_INPUT;
    } else {
        ko_raise_ValueError(KO_ERROR_TEXT("bad compile mode"));
    }
    ko_lexer_t *lex = ko_lexer_new_from_str_len(filename, text, len, 0);
    ko_obj_code_t *code = ko_obj_malloc(ko_obj_code_t, &ko_type_code);
    // Null namespaces ask for the module function itself instead of a run; eval_exec_helper calls
    // it later.
    code->module_fun = ko_parse_compile_execute(lex, kind, nullptr, nullptr);
    return KO_OBJ_FROM_PTR(code);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ko_builtin_compile_obj, 3, 6, builtin_compile);

namespace {
// Lives in the stack frame of eval_exec_helper, so the callback must be popped before that frame
// ends.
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

// A copy of the module function whose module context names these globals. Every run gets its own
// context, so functions made by an earlier run keep the globals they were made with.
static ko_obj_t retarget_module_fun(ko_obj_t fun, ko_obj_dict_t *globals) {
    if (!ko_obj_is_exact_type(fun, &ko_type_fun_bc)) {
        return fun;
    }
    ko_obj_fun_bc_t *old_fun = (ko_obj_fun_bc_t *)KO_OBJ_TO_PTR(fun);
    // Copies the whole heap block, because a function object can carry data after its fixed
    // struct. The struct size is the minimum if the collector reports less.
    size_t fun_bytes = gc_nbytes(old_fun);
    if (fun_bytes < sizeof(ko_obj_fun_bc_t)) {
        fun_bytes = sizeof(ko_obj_fun_bc_t);
    }
    ko_obj_fun_bc_t *new_fun = (ko_obj_fun_bc_t *)m_malloc(fun_bytes);
    memcpy(new_fun, old_fun, fun_bytes);
    ko_module_context_t *ctx = m_new_obj(ko_module_context_t);
    // The context is copied before its globals change; writing to the old one would alter every
    // function that shares it.
    memcpy(ctx, old_fun->context, sizeof *ctx);
    ctx->globals = globals;
    new_fun->context = ctx;
    return KO_OBJ_FROM_PTR(new_fun);
}

static ko_obj_t eval_exec_helper(size_t n_args, const ko_obj_t *args, ko_parse_input_kind_t kind) {
    ko_obj_dict_t *globals = ko_globals_get();
    ko_obj_dict_t *locals = ko_locals_get();
    // None counts as omitted. Passing only globals makes locals the same dict, so names stored by
    // exec(src, d) land in d.
    if (n_args > 1 && args[1] != ko_const_none) {
        if (!ko_obj_is_dict_or_ordereddict(args[1])) {
            raise_bare(&ko_type_TypeError);
        }
        globals = (ko_obj_dict_t *)KO_OBJ_TO_PTR(args[1]);
        locals = globals;
    }
    if (n_args > 2 && args[2] != ko_const_none) {
        if (!ko_obj_is_dict_or_ordereddict(args[2])) {
            raise_bare(&ko_type_TypeError);
        }
        locals = (ko_obj_dict_t *)KO_OBJ_TO_PTR(args[2]);
    }

    if (ko_obj_is_exact_type(args[0], &ko_type_code)) {
        ko_obj_code_t *code = (ko_obj_code_t *)KO_OBJ_TO_PTR(args[0]);
        saved_namespaces_t saved;
        saved.globals = ko_globals_get();
        saved.locals = ko_locals_get();
        // The old namespaces are saved and the callback registered before either is changed, so an
        // exception in the call still restores both.
        nlr_push_jump_callback(&saved.node, restore_namespaces);
        ko_globals_set(globals);
        ko_locals_set(locals);
        ko_obj_t ret = ko_call_function_0(retarget_module_fun(code->module_fun, globals));
        // Passing true runs restore_namespaces now, so the normal exit shares the exception path's
        // cleanup.
        nlr_pop_jump_callback(true);
        return ret;
    }

    size_t len;
    const char *text = source_text(args[0], &len);
    ko_lexer_t *lex = ko_lexer_new_from_str_len(KO_QSTR__lt_string_gt_, text, len, 0);
    return ko_parse_compile_execute(lex, kind, globals, locals);
}

static ko_obj_t builtin_eval(size_t n_args, const ko_obj_t *args) {
    // The kind matters only for text; a code object runs in the mode it was compiled with.
    return eval_exec_helper(n_args, args, KO_PARSE_EVAL_INPUT);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ko_builtin_eval_obj, 1, 3, builtin_eval);

static ko_obj_t builtin_exec(size_t n_args, const ko_obj_t *args) {
    // The result is dropped, so even a code object compiled for eval gives None here.
    eval_exec_helper(n_args, args, KO_PARSE_FILE_INPUT);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ko_builtin_exec_obj, 1, 3, builtin_exec);

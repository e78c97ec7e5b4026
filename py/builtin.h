// Built-in functions shared between the builtins module and its helpers: import, compile, eval,
// exec, help, and the iterator types behind enumerate, filter, map, reversed and zip.
#pragma once

#include "py/obj.h"
#include "py/objfun.h"

// __import__(name[, globals, locals, fromlist, level])
ko_obj_t ko_builtin___import___default(size_t n_args, const ko_obj_t *args);
extern const ko_obj_fun_builtin_var_t ko_builtin___import___obj;

extern const ko_obj_fun_builtin_var_t ko_builtin_compile_obj;
extern const ko_obj_fun_builtin_var_t ko_builtin_eval_obj;
extern const ko_obj_fun_builtin_var_t ko_builtin_exec_obj;
extern const ko_obj_fun_builtin_var_t ko_builtin_help_obj;

// The code object returned by compile(): wraps the compiled module function.
extern const ko_obj_type_t ko_type_code;

extern const ko_obj_type_t ko_type_enumerate;
extern const ko_obj_type_t ko_type_filter;
extern const ko_obj_type_t ko_type_map;
extern const ko_obj_type_t ko_type_reversed;
extern const ko_obj_type_t ko_type_zip;

// The compiler: turns a parse tree into raw codes, scope by scope, and makes the module function.
// Owns the compiler state, the statement and expression schemes and compile-time syntax errors.
#pragma once

#include "py/bc.h"
#include "py/parse.h"

// Compiles the tree (freed afterwards) into a function over a new module context whose globals
// are the current globals. Raises SyntaxError (file, line, scope name) on error.
ko_obj_t ko_compile(ko_parse_tree_t *tree, qstr source_file, bool is_repl);

// The same without making the function: fills context's constant tables and returns the module's
// raw code. Used by ko_compile, the disassembler and the compiled-file writer, which also asks for
// the number of entries of the two tables.
ko_raw_code_t *ko_compile_to_raw_code(ko_parse_tree_t *tree, qstr source_file, bool is_repl,
                                      ko_module_context_t *context, size_t *n_qstr = nullptr,
                                      size_t *n_obj = nullptr);

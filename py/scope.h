// Scopes of a module being compiled (module, classes, functions, lambdas, comprehensions) with
// their identifier tables, and the decisions that turn identifiers into globals, locals and cells.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/bc.h"
#include "py/qstr.h"

enum scope_kind_t : uint8_t {
    SCOPE_MODULE = 0,
    SCOPE_CLASS = 1,
    SCOPE_LAMBDA = 2,
    SCOPE_LIST_COMP = 3,
    SCOPE_DICT_COMP = 4,
    SCOPE_SET_COMP = 5,
    SCOPE_GEN_EXPR = 6,
    SCOPE_FUNCTION = 7,
};
#define SCOPE_IS_FUNC_LIKE(k) ((k) >= SCOPE_LAMBDA)
#define SCOPE_IS_COMP_LIKE(k) ((k) >= SCOPE_LIST_COMP && (k) <= SCOPE_GEN_EXPR)

enum : uint8_t {
    ID_INFO_KIND_UNDECIDED = 0,
    ID_INFO_KIND_GLOBAL_IMPLICIT = 1,
    ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED = 2,
    ID_INFO_KIND_GLOBAL_EXPLICIT = 3,
    ID_INFO_KIND_LOCAL = 4,
    ID_INFO_KIND_CELL = 5,
    ID_INFO_KIND_FREE = 6,
};

enum : uint8_t {
    ID_FLAG_IS_PARAM = 1,
    ID_FLAG_IS_STAR_PARAM = 2,
    ID_FLAG_IS_DBL_STAR_PARAM = 4,
};

enum : uint8_t {
    KO_EMIT_OPT_NONE = 0,
    KO_EMIT_OPT_BYTECODE = 1,
    KO_EMIT_OPT_NATIVE_PYTHON = 2,
    KO_EMIT_OPT_VIPER = 3,
    KO_EMIT_OPT_ASM = 4,
};

struct id_info_t {
    uint8_t kind;
    uint8_t flags;
    uint16_t local_num;
    qstr qst;
};

struct scope_t {
    scope_kind_t kind;
    scope_t *parent;
    scope_t *next;
    uintptr_t pn;              // the scope's parse node
    ko_raw_code_t *raw_code;
    qstr simple_name;
    uint16_t scope_flags;
    uint8_t emit_options;
    size_t num_pos_args;
    size_t num_kwonly_args;
    size_t num_def_pos_args;
    size_t num_locals;
    size_t stack_size;
    size_t exc_stack_size;
    size_t id_info_alloc;
    size_t id_info_len;
    id_info_t *id_info;
};

// Scope records of one compilation are carved from a few shared blocks, all released together
// by scope_arena_free once the compilation is over.
struct scope_arena_t {
    void *blocks;     // chain of blocks, newest first; each starts with the link to the next
    size_t used;      // records handed out from the newest block
    size_t capacity;  // records the newest block holds
};

// simple_name is used for classes and functions; the other kinds have fixed names.
scope_t *scope_new(scope_arena_t *arena, scope_kind_t kind, uintptr_t pn, qstr simple_name,
                   uint8_t emit_options);
// Releases what the scope owns besides its record (an identifier table that outgrew the record).
void scope_free(scope_t *scope);
void scope_arena_free(scope_arena_t *arena);
id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, uint8_t kind);
id_info_t *scope_find(scope_t *scope, qstr qst);
id_info_t *scope_find_global(scope_t *scope, qstr qst);
// An implicit global that an enclosing function binds becomes free here (and cell there).
void scope_check_to_close_over(scope_t *scope, id_info_t *id);

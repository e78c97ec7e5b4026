// The bytecode emitter: the per-module constant tables shared by all scopes and the emitter that
// writes one scope's prelude and opcodes in the stack-size, code-size and emit passes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/bc.h"
#include "py/obj.h"
#include "py/qstr.h"

struct scope_t;

enum pass_kind_t : uint8_t {
    KO_PASS_SCOPE = 1,
    KO_PASS_STACK_SIZE = 2,
    KO_PASS_CODE_SIZE = 3,
    KO_PASS_EMIT = 4,
};

// Module-wide tables: interned strings by first use (index 0 is the source file) and constants.
struct ko_emit_common_t {
    size_t ct_cur_child;         // next child index of the scope being compiled
    ko_raw_code_t **children;    // children table of the scope being compiled
    size_t qstr_map_len;
    size_t qstr_map_alloc;       // power of two; hash slots hold index + 1, 0 = empty
    qstr *qstr_list;             // index -> qstr
    uint16_t *qstr_slots;
    size_t const_obj_len;
    size_t const_obj_alloc;
    ko_obj_t *const_obj_list;
};

void ko_emit_common_init(ko_emit_common_t *ec, qstr source_file);
size_t ko_emit_common_use_qstr(ko_emit_common_t *ec, qstr q);
size_t ko_emit_common_use_const_obj(ko_emit_common_t *ec, ko_obj_t o);
// Same type and value; tuples item by item; zero floats only with equal sign.
bool ko_emit_common_const_strict_equal(ko_obj_t a, ko_obj_t b);

// Kinds passed to the families of emitter operations.
enum : uint8_t {
    KO_EMIT_IDOP_LOCAL_FAST = 0,
    KO_EMIT_IDOP_LOCAL_DEREF = 1,
};
enum : uint8_t {
    KO_EMIT_IDOP_GLOBAL_NAME = 0,
    KO_EMIT_IDOP_GLOBAL_GLOBAL = 1,
};
enum : uint8_t {
    KO_EMIT_ATTR_LOAD = 0,
    KO_EMIT_ATTR_STORE = 1,
    KO_EMIT_ATTR_DELETE = 2,
};
enum : uint8_t {
    KO_EMIT_SUBSCR_LOAD = 0,
    KO_EMIT_SUBSCR_STORE = 1,
    KO_EMIT_SUBSCR_DELETE = 2,
};
enum : uint8_t {
    KO_EMIT_SETUP_BLOCK_WITH = 0,
    KO_EMIT_SETUP_BLOCK_EXCEPT = 1,
    KO_EMIT_SETUP_BLOCK_FINALLY = 2,
};
enum : uint8_t {
    KO_EMIT_BUILD_TUPLE = 0,
    KO_EMIT_BUILD_LIST = 1,
    KO_EMIT_BUILD_MAP = 2,
    KO_EMIT_BUILD_SET = 3,
    KO_EMIT_BUILD_SLICE = 4,
};
enum : uint8_t {
    KO_EMIT_STORE_COMP_LIST = 0,
    KO_EMIT_STORE_COMP_DICT = 1,
    KO_EMIT_STORE_COMP_SET = 2,
};
enum : uint8_t {
    KO_EMIT_YIELD_VALUE = 0,
    KO_EMIT_YIELD_FROM = 1,
};
enum : uint8_t {
    KO_EMIT_IMPORT_NAME = 0,
    KO_EMIT_IMPORT_FROM = 1,
    KO_EMIT_IMPORT_STAR = 2,
};

// A break label may carry this flag: leaving to it also drops a for-loop iterator.
#define KO_EMIT_BREAK_FROM_FOR (0x8000)
#define KO_EMIT_LABEL_UNKNOWN ((size_t)-1)

// Result of ending a pass.
enum ko_emit_end_t : uint8_t {
    KO_EMIT_END_DONE = 0,      // code final (or nothing to do in this pass)
    KO_EMIT_END_AGAIN = 1,     // emit pass must run again: sizes or labels moved
    KO_EMIT_END_OVERFLOW = 2,  // a jump does not fit its long form
};

struct emit_t {
    uint8_t pass;
    bool suppress;
    bool overflow;
    bool labels_moved;
    int stack_size;
    ko_emit_common_t *emit_common;
    scope_t *scope;
    size_t last_source_line_offset;
    size_t last_source_line;
    size_t max_num_labels;
    size_t *label_offsets;
    size_t code_info_offset;
    size_t code_info_size;
    size_t bytecode_offset;
    size_t bytecode_size;
    uint8_t *code_base;
    size_t code_alloc;
    size_t n_info;           // of the previous pass (written into the size field)
    size_t n_cell;
    size_t info_start;       // offset of the info block in this pass
};

emit_t *ko_emit_bc_new(ko_emit_common_t *ec);
void ko_emit_bc_set_max_num_labels(emit_t *emit, size_t max_num_labels);
void ko_emit_bc_free(emit_t *emit);

void ko_emit_bc_start_pass(emit_t *emit, pass_kind_t pass, scope_t *scope);
ko_emit_end_t ko_emit_bc_end_pass(emit_t *emit);
void ko_emit_bc_adjust_stack_size(emit_t *emit, int delta);
void ko_emit_bc_set_source_line(emit_t *emit, size_t line);
void ko_emit_bc_label_assign(emit_t *emit, size_t l);

void ko_emit_bc_load_const_tok(emit_t *emit, int tok);
void ko_emit_bc_load_const_small_int(emit_t *emit, ko_int_t arg);
void ko_emit_bc_load_const_str(emit_t *emit, qstr qst);
void ko_emit_bc_load_const_obj(emit_t *emit, ko_obj_t obj);
void ko_emit_bc_load_null(emit_t *emit);
void ko_emit_bc_load_local(emit_t *emit, qstr qst, size_t local_num, int kind);
void ko_emit_bc_store_local(emit_t *emit, qstr qst, size_t local_num, int kind);
void ko_emit_bc_delete_local(emit_t *emit, qstr qst, size_t local_num, int kind);
void ko_emit_bc_load_global(emit_t *emit, qstr qst, int kind);
void ko_emit_bc_store_global(emit_t *emit, qstr qst, int kind);
void ko_emit_bc_delete_global(emit_t *emit, qstr qst, int kind);
void ko_emit_bc_load_method(emit_t *emit, qstr qst, bool is_super);
void ko_emit_bc_load_build_class(emit_t *emit);
void ko_emit_bc_attr(emit_t *emit, qstr qst, int kind);
void ko_emit_bc_subscr(emit_t *emit, int kind);
void ko_emit_bc_dup_top(emit_t *emit);
void ko_emit_bc_dup_top_two(emit_t *emit);
void ko_emit_bc_pop_top(emit_t *emit);
void ko_emit_bc_rot_two(emit_t *emit);
void ko_emit_bc_rot_three(emit_t *emit);
void ko_emit_bc_jump(emit_t *emit, size_t label);
void ko_emit_bc_pop_jump_if(emit_t *emit, bool cond, size_t label);
void ko_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, size_t label);
void ko_emit_bc_unwind_jump(emit_t *emit, size_t label, size_t except_depth);
void ko_emit_bc_setup_block(emit_t *emit, size_t label, int kind);
void ko_emit_bc_with_cleanup(emit_t *emit, size_t label);
void ko_emit_bc_end_finally(emit_t *emit);
void ko_emit_bc_get_iter(emit_t *emit, bool use_stack);
void ko_emit_bc_for_iter(emit_t *emit, size_t label);
void ko_emit_bc_for_iter_end(emit_t *emit);
void ko_emit_bc_pop_except_jump(emit_t *emit, size_t label);
void ko_emit_bc_unary_op(emit_t *emit, ko_unary_op_t op);
void ko_emit_bc_binary_op(emit_t *emit, ko_binary_op_t op);
void ko_emit_bc_build(emit_t *emit, size_t n_args, int kind);
void ko_emit_bc_store_map(emit_t *emit);
void ko_emit_bc_store_comp(emit_t *emit, int kind, size_t collection_stack_index);
void ko_emit_bc_unpack_sequence(emit_t *emit, size_t n_args);
void ko_emit_bc_unpack_ex(emit_t *emit, size_t n_left, size_t n_right);
void ko_emit_bc_make_function(emit_t *emit, ko_raw_code_t *rc, bool has_defaults);
void ko_emit_bc_make_closure(emit_t *emit, ko_raw_code_t *rc, size_t n_closed_over,
                             bool has_defaults);
void ko_emit_bc_call_function(emit_t *emit, size_t n_positional, size_t n_keyword,
                              size_t star_flags);
void ko_emit_bc_call_method(emit_t *emit, size_t n_positional, size_t n_keyword,
                            size_t star_flags);
void ko_emit_bc_return_value(emit_t *emit);
void ko_emit_bc_raise_varargs(emit_t *emit, size_t n_args);
void ko_emit_bc_yield(emit_t *emit, int kind);
void ko_emit_bc_import(emit_t *emit, qstr qst, int kind);
void ko_emit_bc_start_except_handler(emit_t *emit);
void ko_emit_bc_end_except_handler(emit_t *emit);

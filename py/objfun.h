// Callable objects: bytecode functions and their frames (code states), built-in function records
// with the KO_DEFINE_CONST_FUN_OBJ_* macros, closures and cells, bound methods and generators.
#pragma once

#include "py/obj.h"
#include "py/argcheck.h"
#include "py/bc.h"

struct ko_map_t;
struct ko_print_t;
struct ko_obj_dict_t;

// ---- Built-in functions ----------------------------------------------------------------------

typedef ko_obj_t (*ko_fun_0_t)();
typedef ko_obj_t (*ko_fun_2_t)(ko_obj_t, ko_obj_t);
typedef ko_obj_t (*ko_fun_3_t)(ko_obj_t, ko_obj_t, ko_obj_t);
typedef ko_obj_t (*ko_fun_var_t)(size_t n_args, const ko_obj_t *args);
// kw_args is a fixed map over the caller's keyword pairs; never null.
typedef ko_obj_t (*ko_fun_kw_t)(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args);

extern const ko_obj_type_t ko_type_fun_builtin_0;
extern const ko_obj_type_t ko_type_fun_builtin_1;
extern const ko_obj_type_t ko_type_fun_builtin_2;
extern const ko_obj_type_t ko_type_fun_builtin_3;
extern const ko_obj_type_t ko_type_fun_builtin_var;

struct ko_obj_fun_builtin_fixed_t {
    ko_obj_base_t base;
    union {
        ko_fun_0_t _0;
        ko_fun_1_t _1;
        ko_fun_2_t _2;
        ko_fun_3_t _3;
    } fun;
};
static_assert(sizeof(ko_obj_fun_builtin_fixed_t) == 8);

struct ko_obj_fun_builtin_var_t {
    ko_obj_base_t base;
    uint32_t sig;  // KO_OBJ_FUN_MAKE_SIG
    union {
        ko_fun_var_t var;
        ko_fun_kw_t kw;
    } fun;
};
static_assert(sizeof(ko_obj_fun_builtin_var_t) == 12);

// Definitions. Put `static` in front for file-local objects; for shared ones declare them first
// with the KO_DECLARE_CONST_FUN_OBJ_* forms in a header (namespace-scope const has internal
// linkage otherwise).
#define KO_DECLARE_CONST_FUN_OBJ_0(obj_name) extern const ko_obj_fun_builtin_fixed_t obj_name
#define KO_DECLARE_CONST_FUN_OBJ_1(obj_name) extern const ko_obj_fun_builtin_fixed_t obj_name
#define KO_DECLARE_CONST_FUN_OBJ_2(obj_name) extern const ko_obj_fun_builtin_fixed_t obj_name
#define KO_DECLARE_CONST_FUN_OBJ_3(obj_name) extern const ko_obj_fun_builtin_fixed_t obj_name
#define KO_DECLARE_CONST_FUN_OBJ_VAR(obj_name) extern const ko_obj_fun_builtin_var_t obj_name
#define KO_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(obj_name) extern const ko_obj_fun_builtin_var_t obj_name
#define KO_DECLARE_CONST_FUN_OBJ_KW(obj_name) extern const ko_obj_fun_builtin_var_t obj_name

#define KO_DEFINE_CONST_FUN_OBJ_0(obj_name, fun_name) \
    const ko_obj_fun_builtin_fixed_t obj_name = {{&ko_type_fun_builtin_0}, {._0 = fun_name}}
#define KO_DEFINE_CONST_FUN_OBJ_1(obj_name, fun_name) \
    const ko_obj_fun_builtin_fixed_t obj_name = {{&ko_type_fun_builtin_1}, {._1 = fun_name}}
#define KO_DEFINE_CONST_FUN_OBJ_2(obj_name, fun_name) \
    const ko_obj_fun_builtin_fixed_t obj_name = {{&ko_type_fun_builtin_2}, {._2 = fun_name}}
#define KO_DEFINE_CONST_FUN_OBJ_3(obj_name, fun_name) \
    const ko_obj_fun_builtin_fixed_t obj_name = {{&ko_type_fun_builtin_3}, {._3 = fun_name}}
// At least n_args_min positional arguments, no keywords.
#define KO_DEFINE_CONST_FUN_OBJ_VAR(obj_name, n_args_min, fun_name)                         \
    const ko_obj_fun_builtin_var_t obj_name = {{&ko_type_fun_builtin_var},                  \
                                               KO_OBJ_FUN_MAKE_SIG(n_args_min, KO_OBJ_FUN_ARGS_MAX, false), \
                                               {.var = fun_name}}
#define KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(obj_name, n_args_min, n_args_max, fun_name)     \
    const ko_obj_fun_builtin_var_t obj_name = {{&ko_type_fun_builtin_var},                  \
                                               KO_OBJ_FUN_MAKE_SIG(n_args_min, n_args_max, false), \
                                               {.var = fun_name}}
// At least n_args_min positional arguments plus keywords; fun_name(n_args, pos_args, kw_args).
#define KO_DEFINE_CONST_FUN_OBJ_KW(obj_name, n_args_min, fun_name)                          \
    const ko_obj_fun_builtin_var_t obj_name = {{&ko_type_fun_builtin_var},                  \
                                               KO_OBJ_FUN_MAKE_SIG(n_args_min, KO_OBJ_FUN_ARGS_MAX, true), \
                                               {.kw = fun_name}}

// ---- Bytecode functions and their frames -----------------------------------------------------

extern const ko_obj_type_t ko_type_fun_bc;
extern const ko_obj_type_t ko_type_gen_wrap;
extern const ko_obj_type_t ko_type_coro_wrap;

struct ko_obj_fun_bc_t {
    ko_obj_base_t base;
    const ko_module_context_t *context;
    ko_raw_code_t *const *child_table;
    const uint8_t *bytecode;  // prelude, then opcodes
    ko_obj_t extra_args[];    // positional defaults, then the keyword-defaults dict if any
};

// One exception block of a frame. val_sp carries a tag in bit 1 for finally/with blocks.
struct ko_exc_stack_t {
    const uint8_t *handler;
    ko_obj_t *val_sp;
    ko_obj_t prev_exc;  // exception being handled by this block's handler, or null
};
static_assert(sizeof(ko_exc_stack_t) == 12);
#define KO_EXC_SP_FINALLY_TAG ((uintptr_t)2)
#define KO_EXC_SP_IS_FINALLY(e) (((uintptr_t)(e)->val_sp & KO_EXC_SP_FINALLY_TAG) != 0)
#define KO_EXC_SP_PTR(e) ((ko_obj_t *)((uintptr_t)(e)->val_sp & ~(uintptr_t)3))

// The frame of one activation. Local i is state[n_state - 1 - i]; the value stack grows up from
// state[0]; the exception blocks follow state[n_state - 1].
struct ko_code_state_t {
    ko_obj_fun_bc_t *fun_bc;
    const uint8_t *ip;
    ko_obj_t *sp;
    uint16_t n_state;
    uint16_t exc_sp_idx;
    ko_obj_dict_t *old_globals;
    ko_obj_t state[];
};
static_assert(sizeof(ko_code_state_t) == 20, "a frame header is 20 bytes");

enum ko_vm_return_kind_t {
    KO_VM_RETURN_NORMAL = 0,
    KO_VM_RETURN_YIELD = 1,
    KO_VM_RETURN_EXCEPTION = 2,
};

// def_args: null, or {positional-defaults tuple or null, keyword-defaults dict or null}.
ko_obj_t ko_obj_new_fun_bc(const ko_obj_t *def_args, const uint8_t *code,
                           const ko_module_context_t *context, ko_raw_code_t *const *child_table);
ko_obj_t ko_make_function_from_proto_fun(const ko_raw_code_t *rc, const ko_module_context_t *context,
                                         const ko_obj_t *def_args);
// n: number of cells, OR 0x100 when args starts with the two default objects.
ko_obj_t ko_make_closure_from_proto_fun(const ko_raw_code_t *rc, const ko_module_context_t *context,
                                        ko_uint_t n, const ko_obj_t *args);

// Binds n_args positional values and n_kw (name, value) pairs into a fresh frame whose fun_bc
// and n_state are set. Raises the argument TypeErrors.
void ko_setup_code_state(ko_code_state_t *code_state, size_t n_args, size_t n_kw,
                         const ko_obj_t *args);
// The call slot of plain bytecode functions (ko_type_fun_bc): binds the arguments into a frame on
// the Python stack, runs it with the function's globals and returns its result or raises.
ko_obj_t ko_fun_bc_call(ko_obj_t self_in, size_t n_args, size_t n_kw, const ko_obj_t *args);
// A function called many times over with one argument (a sort's key): whether it is a plain
// bytecode function whose frame the short path of ko_fun_bc_call binds is decided once, by
// ko_fun_bc_call1_prepare (false: call it the general way); ko_fun_bc_call1 then calls it
// exactly as ko_fun_bc_call(fn, 1, 0, &arg) would.
struct ko_fun_bc_call1_t {
    ko_obj_fun_bc_t *fun;
    size_t n_bytes;     // the frame's size on the Python stack
    const uint8_t *ip;  // the first opcode
    uint16_t n_state;
};
bool ko_fun_bc_call1_prepare(ko_fun_bc_call1_t *c, ko_obj_t fn);
ko_obj_t ko_fun_bc_call1(const ko_fun_bc_call1_t *c, ko_obj_t arg);
// Runs one activation; never raises (exceptions come back as KO_VM_RETURN_EXCEPTION in state[0]).
// plain_call tells that the frame is a fresh one of a plain (not generator) function whose caller
// saved its globals in old_globals: such a frame may run without a handler buffer of its own.
ko_vm_return_kind_t ko_execute_bytecode(ko_code_state_t *code_state, ko_obj_t inject_exc,
                                        bool plain_call = false);

qstr ko_obj_fun_get_name(ko_const_obj_t fun);
// Slots shared by every kind of bytecode function (plain, generator, coroutine).
void ko_obj_fun_bc_attr(ko_obj_t self_in, qstr attr, ko_obj_t *dest);
void ko_obj_fun_bc_print(const ko_print_t *print, ko_obj_t o_in, ko_print_kind_t kind);
ko_obj_dict_t *ko_obj_fun_get_globals(ko_const_obj_t fun);

// ---- Closures and cells -------------------------------------------------------------------------

extern const ko_obj_type_t ko_type_closure;
extern const ko_obj_type_t ko_type_cell;

struct ko_obj_cell_t {
    ko_obj_base_t base;
    ko_obj_t obj;  // null while unbound
};
struct ko_obj_closure_t {
    ko_obj_base_t base;
    ko_obj_t fun;
    size_t n_closed;
    ko_obj_t closed[];
};

ko_obj_t ko_obj_new_cell(ko_obj_t obj);
inline ko_obj_t ko_obj_cell_get(ko_obj_t self) { return ((ko_obj_cell_t *)self)->obj; }
inline void ko_obj_cell_set(ko_obj_t self, ko_obj_t obj) { ((ko_obj_cell_t *)self)->obj = obj; }
ko_obj_t ko_obj_new_closure(ko_obj_t fun, size_t n_closed, const ko_obj_t *closed);

// ---- Bound methods ------------------------------------------------------------------------------

extern const ko_obj_type_t ko_type_bound_meth;

struct ko_obj_bound_meth_t {
    ko_obj_base_t base;
    ko_obj_t meth;
    ko_obj_t self;
};

ko_obj_t ko_obj_new_bound_meth(ko_obj_t meth, ko_obj_t self);
ko_obj_t ko_call_method_self_n_kw(ko_obj_t meth, ko_obj_t self, size_t n_args, size_t n_kw,
                                  const ko_obj_t *args);

// ---- Generators ---------------------------------------------------------------------------------

extern const ko_obj_type_t ko_type_gen_instance;
extern const ko_obj_type_t ko_type_coro_instance;

struct ko_obj_gen_instance_t {
    ko_obj_base_t base;
    ko_obj_t pend_exc;  // None idle, null running, else a queued exception
    ko_code_state_t code_state;  // state and exception blocks follow
};
static_assert(sizeof(ko_obj_gen_instance_t) == 28);

// The iteration slot of generators and coroutines: the next value, or KO_OBJ_STOP_ITERATION with
// the return value in stop_iteration_arg.
ko_obj_t ko_obj_gen_instance_iternext(ko_obj_t self_in);
ko_vm_return_kind_t ko_obj_gen_resume(ko_obj_t self_in, ko_obj_t send_value, ko_obj_t throw_value,
                                      ko_obj_t *ret_val);

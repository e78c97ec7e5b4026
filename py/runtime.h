// The runtime core: what Python operations mean (names, attributes, operators, calls, iteration,
// unpacking, import helpers), the interpreter instance lifecycle and the program entry points.
#pragma once

#include "py/obj.h"
#include "py/objfun.h"
#include "py/argcheck.h"
#include "py/pystack.h"
#include "py/stackctrl.h"
#include "py/parse.h"

struct ko_map_t;
struct ko_obj_dict_t;

// ---- Interpreter instance ----------------------------------------------------------------------

// Start an interpreter instance: interned strings, pending slot, pre-allocated exceptions,
// sys.modules, __main__ (globals = locals = {'__name__': '__main__'}), sys.path [''], sys.argv [].
// A program run on the host is, in order:
//   ko_stack_ctrl_init();                 // or ko_stack_set_top(top of the thread stack)
//   ko_stack_set_limit(stack_size - 1024);
//   gc_init(heap, heap + heap_size);
//   ko_pystack_init(pystack, pystack + pystack_size);
//   ko_init();
//   int status = ko_exec_str(text, len, "file.py");   // or ko_exec_file(path)
//   ko_deinit(); gc_deinit();
void ko_init();
void ko_deinit();

// Status of a program run from ko_exec_str / ko_exec_file.
enum : int {
    KO_EXEC_OK = 0,         // the module ran to its end
    KO_EXEC_EXCEPTION = 1,  // an uncaught exception (its traceback printed to ko_plat_print)
    // a SystemExit gives its code: an int as is, None as 0, anything else printed and 1
};

// Compile source (len bytes; the text need not be NUL-terminated) as a module named by filename
// and run it in __main__'s namespace. An uncaught exception is printed with its traceback to
// ko_plat_print; the exception, when there was one (SystemExit included), is stored in *exc_out
// (may be null). Returns the status above. Never raises.
int ko_exec_str(const char *source, size_t len, const char *filename, ko_obj_t *exc_out = nullptr);
// Same for a file opened through the virtual file system (ko_lexer_new_from_file); a missing
// file is reported like any other uncaught exception.
int ko_exec_file(const char *path, ko_obj_t *exc_out = nullptr);
// Same for source pulled from a reader (closed by the lexer when it is done with it): the text is
// never held whole in the heap, and an error while reading is reported like any other.
struct ko_reader_t;
int ko_exec_reader(const char *filename, const ko_reader_t *reader, ko_obj_t *exc_out = nullptr);
// Runs a compiled (.kxb) program held in memory as __main__.
int ko_exec_compiled(const uint8_t *buf, size_t len, ko_obj_t *exc_out = nullptr);

// globals null: compile only, returning the module function.
ko_obj_t ko_parse_compile_execute(ko_lexer_t *lex, ko_parse_input_kind_t input_kind,
                                  ko_obj_dict_t *globals, ko_obj_dict_t *locals);

// ---- Names ---------------------------------------------------------------------------------------

ko_obj_dict_t *ko_locals_get();
void ko_locals_set(ko_obj_dict_t *d);
ko_obj_dict_t *ko_globals_get();
void ko_globals_set(ko_obj_dict_t *d);

ko_obj_t ko_load_name(qstr qst);
ko_obj_t ko_load_global(qstr qst);
// The rest of ko_load_global once the name is known to be absent from the globals: the built-ins
// override dictionary, then the built-ins (NameError when neither has it).
ko_obj_t ko_load_global_not_in_globals(qstr qst);
ko_obj_t ko_load_build_class();
void ko_store_name(qstr qst, ko_obj_t obj);
void ko_store_global(qstr qst, ko_obj_t obj);
void ko_delete_name(qstr qst);
void ko_delete_global(qstr qst);

// ---- Attributes ----------------------------------------------------------------------------------
//
// dest[2] after a lookup: (null, null) missing; (value, null) a value; (function, self) a method.

void ko_load_method_maybe(ko_obj_t obj, qstr attr, ko_obj_t *dest);
void ko_load_method(ko_obj_t obj, qstr attr, ko_obj_t *dest);
void ko_load_method_protected(ko_obj_t obj, qstr attr, ko_obj_t *dest, bool catch_all_exc);
// dest = {x, class, self} on entry; (method, self or null) on exit. Provided by the class layer.
void ko_load_super_method(qstr attr, ko_obj_t *dest);
ko_obj_t ko_load_attr(ko_obj_t obj, qstr attr);
// value null deletes.
void ko_store_attr(ko_obj_t obj, qstr attr, ko_obj_t value);
void ko_convert_member_lookup(ko_obj_t self, const ko_obj_type_t *type, ko_obj_t member,
                              ko_obj_t *dest);
// What an attribute opcode remembers (runtime.cpp): the name, its hash and the slot of the last
// instance's members that held it. Direct-mapped by the opcode's address.
struct ko_attr_site_t {
    qstr attr;  // KO_QSTRnull: nothing recorded
    uint16_t member_slot;
    uint8_t hash;  // attr's qstr hash
};
constexpr size_t KO_ATTR_SITE_BITS = 8;
extern ko_attr_site_t ko_attr_sites[1u << KO_ATTR_SITE_BITS];
inline ko_attr_site_t *ko_attr_site_for(const uint8_t *ip) {
    return &ko_attr_sites[((uint32_t)(uintptr_t)ip * 2654435761u) >> (32 - KO_ATTR_SITE_BITS)];
}

// The same operations for the attribute opcodes: site is the opcode's address, under which
// where the name was found last time is remembered (see runtime.cpp).
void ko_load_method_at(ko_obj_t obj, qstr attr, ko_obj_t *dest, const uint8_t *site);
ko_obj_t ko_load_attr_at(ko_obj_t obj, qstr attr, const uint8_t *site);
// value null deletes.
void ko_store_attr_at(ko_obj_t obj, qstr attr, ko_obj_t value, const uint8_t *site);
// Forgets every remembered site and class-level search.
void ko_attr_sites_clear();
// Forgets the interpreter's remembered built-in loads (vm.cpp).
void ko_vm_hints_clear();
// The same at the start of a run, also forgetting which names instances have used and which maps
// are class dicts.
void ko_attr_sites_reset();

// A built-in method read from its native class (not through an instance).
struct ko_obj_checked_fun_t {
    ko_obj_base_t base;
    const ko_obj_type_t *type;
    ko_obj_t fun;
};
extern const ko_obj_type_t ko_type_checked_fun;

// ---- Operators -----------------------------------------------------------------------------------

ko_obj_t ko_unary_op(ko_unary_op_t op, ko_obj_t arg);
ko_obj_t ko_binary_op(ko_binary_op_t op, ko_obj_t lhs, ko_obj_t rhs);

// The four orderings (LESS, MORE, LESS_EQUAL, MORE_EQUAL) of two plain values into *res; false for
// any other operation.
template <typename T>
inline bool ko_ordering_result(ko_binary_op_t op, T a, T b, ko_obj_t *res) {
    switch (op) {
        case KO_BINARY_OP_LESS:
            *res = ko_obj_new_bool(a < b);
            return true;
        case KO_BINARY_OP_LESS_EQUAL:
            *res = ko_obj_new_bool(a <= b);
            return true;
        case KO_BINARY_OP_MORE:
            *res = ko_obj_new_bool(a > b);
            return true;
        case KO_BINARY_OP_MORE_EQUAL:
            *res = ko_obj_new_bool(a >= b);
            return true;
        default:
            return false;
    }
}

// ko_binary_op for an order comparison (LESS, MORE, LESS_EQUAL, MORE_EQUAL), answering two small
// ints, two floats, or a float and a small int without the call, for the sort and the sequence
// comparisons. The operands are converted exactly as the full path converts them: a small-int
// left operand of a float goes through the float word, a small-int right operand does not.
inline ko_obj_t ko_binary_op_order(ko_binary_op_t op, ko_obj_t lhs, ko_obj_t rhs) {
    ko_obj_t res;
    if (KO_OBJ_IS_SMALL_INT(lhs) && KO_OBJ_IS_SMALL_INT(rhs)) {
        ko_int_t a = KO_OBJ_SMALL_INT_VALUE(lhs), b = KO_OBJ_SMALL_INT_VALUE(rhs);
        if (ko_ordering_result(op, a, b, &res)) {
            return res;
        }
    } else if (KO_OBJ_IS_FLOAT(lhs) || KO_OBJ_IS_FLOAT(rhs)) {
        ko_float_t a, b;
        if (KO_OBJ_IS_FLOAT(lhs)) {
            a = ko_obj_float_get(lhs);
        } else if (KO_OBJ_IS_SMALL_INT(lhs)) {
            a = ko_obj_float_get(ko_obj_new_float((ko_float_t)KO_OBJ_SMALL_INT_VALUE(lhs)));
        } else {
            return ko_binary_op(op, lhs, rhs);
        }
        if (KO_OBJ_IS_FLOAT(rhs)) {
            b = ko_obj_float_get(rhs);
        } else if (KO_OBJ_IS_SMALL_INT(rhs)) {
            b = (ko_float_t)KO_OBJ_SMALL_INT_VALUE(rhs);
        } else {
            return ko_binary_op(op, lhs, rhs);
        }
        if (ko_ordering_result(op, a, b, &res)) {
            return res;
        }
    }
    return ko_binary_op(op, lhs, rhs);
}

// ---- Calls ---------------------------------------------------------------------------------------

// args: n_args positional words, then n_kw (name, value) pairs.
ko_obj_t ko_call_function_n_kw(ko_obj_t fun, size_t n_args, size_t n_kw, const ko_obj_t *args);
ko_obj_t ko_call_function_0(ko_obj_t fun);
ko_obj_t ko_call_function_1(ko_obj_t fun, ko_obj_t arg);
ko_obj_t ko_call_function_2(ko_obj_t fun, ko_obj_t arg1, ko_obj_t arg2);
// args[0] function, args[1] self or null, then the arguments.
ko_obj_t ko_call_method_n_kw(size_t n_args, size_t n_kw, const ko_obj_t *args);
// The star-call layout: n_args_n_kw = n_pos | n_kw << 8; a star bitmap follows the pairs.
ko_obj_t ko_call_method_n_kw_var(bool have_self, size_t n_args_n_kw, const ko_obj_t *args);
// Calls fun(arg); an exception is printed to ko_plat_print instead of propagating.
void ko_call_function_1_protected(ko_obj_t fun, ko_obj_t arg);

// ---- Iteration and unpacking ---------------------------------------------------------------------

ko_obj_t ko_getiter(ko_obj_t o, ko_obj_iter_buf_t *iter_buf);
// KO_OBJ_STOP_ITERATION (null) when exhausted.
ko_obj_t ko_iternext_allow_raise(ko_obj_t it);
ko_obj_t ko_iternext(ko_obj_t it);
ko_vm_return_kind_t ko_resume(ko_obj_t self_in, ko_obj_t send_value, ko_obj_t throw_value,
                              ko_obj_t *ret_val);
void ko_unpack_sequence(ko_obj_t seq, size_t num, ko_obj_t *items);
void ko_unpack_ex(ko_obj_t seq, size_t num, ko_obj_t *items);

// Exception instance to raise for o (a class is instantiated; a non-exception gives TypeError).
ko_obj_t ko_make_raise_obj(ko_obj_t o);

// ---- Import helpers (the machinery lives with the built-ins) -----------------------------------

ko_obj_t ko_import_name(qstr name, ko_obj_t fromlist, ko_obj_t level);
ko_obj_t ko_import_from(ko_obj_t module, qstr name);
void ko_import_all(ko_obj_t module);

// ---- Pending exception and scheduler --------------------------------------------------------------

enum ko_handle_pending_behaviour_t {
    KO_HANDLE_PENDING_CALLBACKS_ONLY = 0,
    KO_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS = 1,
    KO_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS = 2,
};
// May run in interrupt context; allocates nothing.
void ko_sched_keyboard_interrupt();
void ko_handle_pending_internal(ko_handle_pending_behaviour_t behaviour);
inline void ko_handle_pending(bool raise_exc) {
    ko_handle_pending_internal(raise_exc ? KO_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS
                                         : KO_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
}

// ---- Operator method objects (dict locals) ------------------------------------------------------

extern const ko_obj_fun_builtin_fixed_t ko_op_getitem_obj;
extern const ko_obj_fun_builtin_fixed_t ko_op_setitem_obj;
extern const ko_obj_fun_builtin_fixed_t ko_op_delitem_obj;
extern const ko_obj_fun_builtin_fixed_t ko_op_contains_obj;

// The built-in next(), used for __next__ of native iterators (see py/builtin.h).
extern const ko_obj_fun_builtin_var_t ko_builtin_next_obj;

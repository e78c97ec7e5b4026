// Function objects: built-in functions of fixed and variable arity, bytecode functions with the
// binding of call arguments into a fresh frame, and the call path that runs that frame.
#include "py/objfun.h"

#include "py/bc.h"
#include "py/malloc.h"
#include "py/map.h"
#include "py/message.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"

// ---- Built-in functions -----------------------------------------------------------------------

static ko_obj_t fun_builtin_0_call(ko_obj_t self_in, size_t n_args, size_t n_kw,
                                   const ko_obj_t *args) {
    (void)args;
    ko_obj_fun_builtin_fixed_t *self = (ko_obj_fun_builtin_fixed_t *)KO_OBJ_TO_PTR(self_in);
    if (n_args != 0 || n_kw != 0) {
        ko_arg_check_num_sig(n_args, n_kw, KO_OBJ_FUN_MAKE_SIG(0, 0, false));  // raises
    }
    return self->fun._0();
}

static ko_obj_t fun_builtin_1_call(ko_obj_t self_in, size_t n_args, size_t n_kw,
                                   const ko_obj_t *args) {
    ko_obj_fun_builtin_fixed_t *self = (ko_obj_fun_builtin_fixed_t *)KO_OBJ_TO_PTR(self_in);
    if (n_args != 1 || n_kw != 0) {
        ko_arg_check_num_sig(n_args, n_kw, KO_OBJ_FUN_MAKE_SIG(1, 1, false));  // raises
    }
    return self->fun._1(args[0]);
}

static ko_obj_t fun_builtin_2_call(ko_obj_t self_in, size_t n_args, size_t n_kw,
                                   const ko_obj_t *args) {
    ko_obj_fun_builtin_fixed_t *self = (ko_obj_fun_builtin_fixed_t *)KO_OBJ_TO_PTR(self_in);
    if (n_args != 2 || n_kw != 0) {
        ko_arg_check_num_sig(n_args, n_kw, KO_OBJ_FUN_MAKE_SIG(2, 2, false));  // raises
    }
    return self->fun._2(args[0], args[1]);
}

static ko_obj_t fun_builtin_3_call(ko_obj_t self_in, size_t n_args, size_t n_kw,
                                   const ko_obj_t *args) {
    ko_obj_fun_builtin_fixed_t *self = (ko_obj_fun_builtin_fixed_t *)KO_OBJ_TO_PTR(self_in);
    if (n_args != 3 || n_kw != 0) {
        ko_arg_check_num_sig(n_args, n_kw, KO_OBJ_FUN_MAKE_SIG(3, 3, false));  // raises
    }
    return self->fun._3(args[0], args[1], args[2]);
}

static ko_obj_t fun_builtin_var_call(ko_obj_t self_in, size_t n_args, size_t n_kw,
                                     const ko_obj_t *args) {
    ko_obj_fun_builtin_var_t *self = (ko_obj_fun_builtin_var_t *)KO_OBJ_TO_PTR(self_in);
    // The usual call passes: the check runs out of line only to raise.
    const uint32_t sig = self->sig;
    if (n_args < (sig >> 17) || n_args > ((sig >> 1) & 0xffff) || (n_kw != 0 && !(sig & 1))) {
        ko_arg_check_num_sig(n_args, n_kw, sig);
    }
    if (sig & 1) {
        // A read-only map over the caller's keyword pairs, no copy.
        ko_map_t kw_args;
        ko_map_init_fixed_table(&kw_args, n_kw, (const ko_rom_map_elem_t *)(args + n_args));
        return self->fun.kw(n_args, args, &kw_args);
    }
    return self->fun.var(n_args, args);
}

#define KO_BUILTIN_FUN_FLAGS (KO_TYPE_FLAG_BINDS_SELF | KO_TYPE_FLAG_BUILTIN_FUN)
KO_DEFINE_CONST_OBJ_TYPE(ko_type_fun_builtin_0, KO_QSTR_function, KO_BUILTIN_FUN_FLAGS,
                         call, fun_builtin_0_call);
KO_DEFINE_CONST_OBJ_TYPE(ko_type_fun_builtin_1, KO_QSTR_function, KO_BUILTIN_FUN_FLAGS,
                         call, fun_builtin_1_call);
KO_DEFINE_CONST_OBJ_TYPE(ko_type_fun_builtin_2, KO_QSTR_function, KO_BUILTIN_FUN_FLAGS,
                         call, fun_builtin_2_call);
KO_DEFINE_CONST_OBJ_TYPE(ko_type_fun_builtin_3, KO_QSTR_function, KO_BUILTIN_FUN_FLAGS,
                         call, fun_builtin_3_call);
KO_DEFINE_CONST_OBJ_TYPE(ko_type_fun_builtin_var, KO_QSTR_function, KO_BUILTIN_FUN_FLAGS,
                         call, fun_builtin_var_call);

// ---- Bytecode functions -------------------------------------------------------------------------

static inline qstr fun_qstr(const ko_obj_fun_bc_t *fun, size_t idx) {
    // Bytecode stores names as indexes into its module's table, so the function's own context is
    // needed to turn one into a qstr.
    return fun->context->constants.qstr_table[idx];
}

qstr ko_obj_fun_get_name(ko_const_obj_t fun_in) {
    const ko_obj_fun_bc_t *fun = (const ko_obj_fun_bc_t *)fun_in;
    const uint8_t *p = fun->bytecode;
    ko_bc_prelude_sig_t sig;
    // Both decoders advance p, so they must run in this order even though their results go unused:
    // the name index is the first entry after the signature and size fields.
    ko_bc_decode_prelude_sig(&p, &sig);
    size_t n_info, n_cell;
    ko_bc_decode_prelude_size(&p, &n_info, &n_cell);
    return fun_qstr(fun, ko_decode_uint_value(p));
}

ko_obj_dict_t *ko_obj_fun_get_globals(ko_const_obj_t fun_in) {
    return ((const ko_obj_fun_bc_t *)fun_in)->context->globals;
}

void ko_obj_fun_bc_print(const ko_print_t *print, ko_obj_t o_in, ko_print_kind_t kind) {
    (void)kind;
    ko_printf(print, "<function %q at %p>", ko_obj_fun_get_name(o_in), o_in);
}

// The expected count is the maximum when too many values came and the minimum when too few did.
// Because this never returns, callers need no exit path after it.
[[noreturn]] static void arg_count_error(size_t expected, size_t given) {
    ko_raise_TypeError_varg(KO_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                            (int)expected, (int)given);
}

// Binding runs in a fixed order: clear the frame, place extra and positional values, match
// keywords, fill defaults, then wrap captured locals in cells. Later steps read a null slot as
// "not bound yet", so a default filled in too early would look like a duplicate argument.
void ko_setup_code_state(ko_code_state_t *code_state, size_t n_args, size_t n_kw,
                         const ko_obj_t *args) {
    ko_obj_fun_bc_t *self = code_state->fun_bc;
    ko_bytecode_prelude_t pr;
    ko_bytecode_prelude_decode(self->bytecode, &pr);
    const size_t n_state = code_state->n_state;
    const size_t n_pos_args = pr.sig.n_pos_args;
    const size_t n_kwonly_args = pr.sig.n_kwonly_args;
    const size_t n_def_pos_args = pr.sig.n_def_pos_args;
    const unsigned scope_flags = pr.sig.scope_flags;
    // This has to be taken before n_args is cut down to n_pos_args further on; afterwards the sum
    // would point into the surplus positional values.
    const ko_obj_t *kwargs = args + n_args;  // the pairs follow every positional value

    // sp addresses the top value, so an empty stack points one word below state[0].
    code_state->sp = &code_state->state[0] - 1;
    code_state->exc_sp_idx = 0;
    ko_obj_t *fastn = &code_state->state[n_state - 1];
    for (size_t i = 0; i < n_state; i++) {
        code_state->state[i] = KO_OBJ_NULL;
    }
// Locals run downwards from the end of the state: with n_state 6, FAST(0) is state[5] and FAST(2)
// is state[3]. The signed cast comes before the negation so that the index is truly negative.
#define FAST(i) (fastn[-(ptrdiff_t)(i)])

    // Locals after the parameters: *args, then **kwargs.
    size_t var_pos_kw_args = n_pos_args + n_kwonly_args;

    if (n_args > n_pos_args) {
        if (!(scope_flags & KO_SCOPE_FLAG_VARARGS)) {
            arg_count_error(n_pos_args, n_args);
        }
        // With one positional parameter and four values, the tuple takes the three values from
        // args + 1.
        FAST(var_pos_kw_args) = ko_obj_new_tuple(n_args - n_pos_args, args + n_pos_args);
        var_pos_kw_args += 1;
        // Without this cut the copy loop below would write surplus values over the slots that
        // follow the positional parameters, including the tuple just stored.
        n_args = n_pos_args;
    } else {
        if (scope_flags & KO_SCOPE_FLAG_VARARGS) {
            FAST(var_pos_kw_args) = ko_const_empty_tuple;
            var_pos_kw_args += 1;
        }
        // This shortcut fills defaults only when the keyword section below will not run; otherwise
        // that section fills them after matching names.
        if (n_kw == 0 && !(scope_flags & KO_SCOPE_FLAG_DEFKWARGS)) {
            if (n_args >= n_pos_args - n_def_pos_args) {
                for (size_t i = n_args; i < n_pos_args; i++) {
                    // The defaults belong to the last parameters. With 3 parameters, 2 defaults
                    // and 2 values given, i is 2 and the index is 2 - (3 - 2) = 1, the second
                    // default.
                    FAST(i) = self->extra_args[i - (n_pos_args - n_def_pos_args)];
                }
            } else {
                arg_count_error(n_pos_args - n_def_pos_args, n_args);
            }
        }
    }

    for (size_t i = 0; i < n_args; i++) {
        FAST(i) = args[i];
    }

    // Keyword-only defaults bring a call here even without keywords, and positional defaults are
    // then filled here too, since the shortcut above was skipped.
    if (n_kw != 0 || (scope_flags & KO_SCOPE_FLAG_DEFKWARGS)) {
        ko_obj_t dict = KO_OBJ_NULL;
        if (scope_flags & KO_SCOPE_FLAG_VARKEYWORDS) {
            dict = ko_obj_new_dict(n_kw);
            // The slot index already accounts for a *args tuple, so the dict lands one slot later
            // when there is one.
            FAST(var_pos_kw_args) = dict;
        }
        const size_t n_params = n_pos_args + n_kwonly_args;
        for (size_t i = 0; i < n_kw; i++) {
            ko_obj_t wanted = kwargs[2 * i];
            // A name that is not a qstr is compared as 0, while the dict for surplus keywords
            // still receives the original object as its key.
            qstr wanted_q = KO_OBJ_IS_QSTR(wanted) ? KO_OBJ_QSTR_VALUE(wanted) : (qstr)0;
            // The name indexes have variable length and can only be read in sequence, so each
            // keyword starts again at the first one.
            const uint8_t *name_p = pr.arg_names;
            bool matched = false;
            for (size_t j = 0; j < n_params; j++) {
                qstr arg_q = fun_qstr(self, ko_decode_uint(&name_p));
                if (arg_q == wanted_q) {
                    // No defaults are in place yet, so a filled slot means that a positional value
                    // or an earlier keyword already set this parameter, as in f(1, a=2) where a
                    // comes first.
                    if (FAST(j) != KO_OBJ_NULL) {
                        ko_raise_TypeError_varg(
                            KO_ERROR_TEXT("function got multiple values for argument '%q'"), arg_q);
                    }
                    FAST(j) = kwargs[2 * i + 1];
                    matched = true;
                    break;
                }
            }
            if (matched) {
                continue;
            }
            // Only a function with a **kwargs parameter has a dict here; without one an unmatched
            // name is an error.
            if (dict == KO_OBJ_NULL) {
                ko_raise_TypeError_varg(KO_ERROR_TEXT("unexpected keyword argument '%q'"), wanted_q);
            }
            ko_map_elem_t *elem =
                ko_map_lookup(ko_obj_dict_get_map(dict), wanted, KO_MAP_LOOKUP_ADD_IF_NOT_FOUND);
            // A newly added entry has a null value, so a non-null one shows that the same surplus
            // keyword was passed twice.
            if (elem->value != KO_OBJ_NULL) {
                ko_raise_TypeError_varg(
                    KO_ERROR_TEXT("function got multiple values for argument '%q'"), wanted_q);
            }
            elem->value = kwargs[2 * i + 1];
        }

        // Defaults fill unset positional parameters from the last one backwards.
        for (size_t i = 0; i < n_def_pos_args; i++) {
            size_t param = n_pos_args - 1 - i;
            if (FAST(param) == KO_OBJ_NULL) {
                // With 3 parameters and 2 defaults, parameter 2 takes extra_args[1] and then
                // parameter 1 takes extra_args[0].
                FAST(param) = self->extra_args[n_def_pos_args - 1 - i];
            }
        }
        // The parameters left over have no default, so a null slot is an error. The scan runs
        // downwards, so the last missing parameter is the one reported; testing before the
        // decrement ends the unsigned loop at 0.
        for (size_t k = n_pos_args - n_def_pos_args; k-- > 0;) {
            if (FAST(k) == KO_OBJ_NULL) {
                ko_raise_TypeError_varg(
                    KO_ERROR_TEXT("function missing required positional argument #%d"), (int)k);
            }
        }
        if (n_kwonly_args != 0) {
            const uint8_t *name_p = pr.arg_names;
            // The positional names come first in the list and must be stepped over one by one to
            // reach the keyword-only names.
            for (size_t j = 0; j < n_pos_args; j++) {
                name_p = ko_decode_uint_skip(name_p);
            }
            // The dict sits directly behind the positional defaults, where ko_obj_new_fun_bc puts
            // it.
            ko_obj_t kw_defaults = (scope_flags & KO_SCOPE_FLAG_DEFKWARGS)
                                       ? self->extra_args[n_def_pos_args]
                                       : KO_OBJ_NULL;
            for (size_t j = n_pos_args; j < n_params; j++) {
                // The name is decoded before the slot is tested, because skipping a bound
                // parameter must still move name_p on to the next name.
                qstr arg_q = fun_qstr(self, ko_decode_uint(&name_p));
                if (FAST(j) != KO_OBJ_NULL) {
                    continue;
                }
                ko_map_elem_t *elem = nullptr;
                if (kw_defaults != KO_OBJ_NULL) {
                    // Plain lookup leaves the defaults dict unchanged, which matters because every
                    // call of the function shares it. A missing entry means that the parameter is
                    // required.
                    elem = ko_map_lookup(ko_obj_dict_get_map(kw_defaults), KO_OBJ_NEW_QSTR(arg_q),
                                         KO_MAP_LOOKUP);
                }
                if (elem == nullptr) {
                    ko_raise_TypeError_varg(
                        KO_ERROR_TEXT("function missing required keyword argument '%q'"), arg_q);
                }
                FAST(j) = elem->value;
            }
        }
    } else {
        // No keywords and no keyword defaults exist on this path, so a keyword-only parameter can
        // have no value.
        if (n_kwonly_args != 0) {
            ko_raise_TypeError(KO_ERROR_TEXT("function missing keyword-only argument"));
        }
        if (scope_flags & KO_SCOPE_FLAG_VARKEYWORDS) {
            FAST(var_pos_kw_args) = ko_obj_new_dict(0);
        }
    }

    // Captured locals become cells holding their current value (arguments keep what was passed).
    for (size_t i = 0; i < pr.n_cell; i++) {
        size_t local_num = pr.cells[i];
        // This must follow all binding, since the steps above store plain values in the slots. A
        // captured local that is still null gets a cell holding null, which marks it as unbound.
        FAST(local_num) = ko_obj_new_cell(FAST(local_num));
    }
#undef FAST
    code_state->ip = pr.opcodes;
}

// The frame allocation of ko_pystack_alloc, written out for the call path; the out-of-line version
// is called only to raise its error.
static inline ko_code_state_t *frame_alloc_rounded(size_t n_bytes) {
    uint8_t *cur = KO_STATE_THREAD(pystack_cur);
    if (n_bytes > (size_t)(KO_STATE_THREAD(pystack_end) - cur)) {
        return (ko_code_state_t *)ko_pystack_alloc(n_bytes);
    }
    KO_STATE_THREAD(pystack_cur) = cur + n_bytes;
    return (ko_code_state_t *)cur;
}

static inline ko_code_state_t *frame_alloc(size_t n_bytes) {
    return frame_alloc_rounded((n_bytes + 7) & ~(size_t)7);
}

// Allocates and binds the frame of any other function or call. The state is cleared word by
// word: frames are small, and a library call or vector code costs more than the few stores.
__attribute__((noinline, optimize("no-tree-loop-distribute-patterns", "no-tree-vectorize")))
static ko_code_state_t *
frame_setup_general(ko_obj_fun_bc_t *self, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    const uint8_t *p = self->bytecode;
    ko_bc_prelude_sig_t sig;
    ko_bc_decode_prelude_sig(&p, &sig);
    // The exception blocks share the allocation and follow the state words. Five words and one
    // block need 20 + 12 bytes, to which the 20-byte header is added.
    size_t state_size = sig.n_state * sizeof(ko_obj_t) + sig.n_exc_stack * sizeof(ko_exc_stack_t);
    ko_code_state_t *code_state = frame_alloc(sizeof(ko_code_state_t) + state_size);
    // ko_setup_code_state reads fun_bc and n_state from the frame, so both are set before either
    // branch.
    code_state->fun_bc = self;
    code_state->n_state = (uint16_t)sig.n_state;

    // Exactly the positional parameters, no keywords, no defaults in play, no star parameters
    // and no cells: the arguments go straight into the frame without decoding the rest of the
    // prelude (the names are only needed to match keywords).
    const unsigned star_flags =
        KO_SCOPE_FLAG_VARARGS | KO_SCOPE_FLAG_VARKEYWORDS | KO_SCOPE_FLAG_DEFKWARGS;
    size_t n_info, n_cell;
    const uint8_t *sizes = p;
    ko_bc_decode_prelude_size(&sizes, &n_info, &n_cell);
    if (n_kw == 0 && n_args == sig.n_pos_args && sig.n_kwonly_args == 0 &&
        (sig.scope_flags & star_flags) == 0 && n_cell == 0) {
        code_state->sp = &code_state->state[0] - 1;
        code_state->exc_sp_idx = 0;
        ko_obj_t *fastn = &code_state->state[sig.n_state - 1];
        // Only the words below the arguments are cleared; the argument loop writes the rest. With
        // 5 words and 2 arguments, state[0] to state[2] become null, state[4] gets args[0] and
        // state[3] gets args[1].
        size_t n_rest = sig.n_state - n_args;
        for (size_t i = 0; i < n_rest; i++) {
            code_state->state[i] = KO_OBJ_NULL;
        }
        for (size_t i = 0; i < n_args; i++) {
            fastn[-(ptrdiff_t)i] = args[i];
        }
        // Decoding left sizes at the start of the info section. With no cells to skip, the opcodes
        // begin n_info bytes further on.
        code_state->ip = sizes + n_info;
    } else {
        // An argument error frees the frame too: the Python stack is reset by whoever catches
        // it.
        ko_setup_code_state(code_state, n_args, n_kw, args);
    }
    return code_state;
}

// Clears the n (at most 16) state words below the arguments by straight-line stores.
static inline void frame_clear_words(ko_obj_t *st, size_t n) {
    switch (n) {
#define KO_CLEAR_FROM(n)         \
    case n:                      \
        st[n - 1] = KO_OBJ_NULL; \
        [[fallthrough]];
        KO_CLEAR_FROM(16) KO_CLEAR_FROM(15) KO_CLEAR_FROM(14) KO_CLEAR_FROM(13)
        KO_CLEAR_FROM(12) KO_CLEAR_FROM(11) KO_CLEAR_FROM(10) KO_CLEAR_FROM(9)
        KO_CLEAR_FROM(8) KO_CLEAR_FROM(7) KO_CLEAR_FROM(6) KO_CLEAR_FROM(5)
        KO_CLEAR_FROM(4) KO_CLEAR_FROM(3) KO_CLEAR_FROM(2) KO_CLEAR_FROM(1)
#undef KO_CLEAR_FROM
        default:
            break;
    }
}

// Runs a bound frame with the function's globals, frees it and returns the result or raises.
// The globals switch of ko_globals_get/set is written out: this is the hottest call path.
static inline ko_obj_t frame_run(ko_obj_fun_bc_t *self, ko_code_state_t *code_state) {
    code_state->old_globals = KO_STATE_THREAD(dict_globals);
    KO_STATE_THREAD(dict_globals) = self->context->globals;
    ko_vm_return_kind_t kind = ko_execute_bytecode(code_state, KO_OBJ_NULL, true);
    KO_STATE_THREAD(dict_globals) = code_state->old_globals;

    KO_STATE_THREAD(pystack_cur) = (uint8_t *)code_state;  // ko_pystack_free
    if (kind == KO_VM_RETURN_NORMAL) {
        return *code_state->sp;
    }
    nlr_raise(code_state->state[0]);
}

// The usual small function: a one-byte signature (at most 16 state words, one exception block,
// three positional parameters, no defaults, star or keyword-only parameters) and a one-byte size
// field without cells. Its number of positional parameters, state words, frame bytes (before
// rounding) and first opcode follow from those two bytes.
static inline bool small_signature(const uint8_t *bc) {
    return (bc[0] & 0x80) == 0 && (bc[1] & 0x81) == 0;
}
static inline size_t small_n_params(const uint8_t *bc) { return bc[0] & 3; }
static inline size_t small_n_state(const uint8_t *bc) { return ((bc[0] >> 3) & 0xF) + 1; }
static inline size_t small_frame_bytes(const uint8_t *bc) {
    return sizeof(ko_code_state_t) + small_n_state(bc) * sizeof(ko_obj_t) +
           ((bc[0] >> 2) & 1) * sizeof(ko_exc_stack_t);
}
static inline const uint8_t *small_first_opcode(const uint8_t *bc) {
    return bc + 2 + ((bc[1] >> 1) & 0x3F);
}

ko_obj_t ko_fun_bc_call(ko_obj_t self_in, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    ko_cstack_check_inline();
    ko_obj_fun_bc_t *self = (ko_obj_fun_bc_t *)KO_OBJ_TO_PTR(self_in);
    const uint8_t *bc = self->bytecode;
    ko_code_state_t *code_state;

    if (small_signature(bc) && n_kw == 0 && n_args == small_n_params(bc)) {
        // A small function called with exactly its positional parameters.
        size_t n_state = small_n_state(bc);
        code_state = frame_alloc(small_frame_bytes(bc));
        code_state->fun_bc = self;
        code_state->n_state = (uint16_t)n_state;
        code_state->sp = &code_state->state[0] - 1;
        code_state->exc_sp_idx = 0;
        ko_obj_t *fastn = &code_state->state[n_state - 1];
        frame_clear_words(code_state->state, n_state - n_args);
        switch (n_args) {
            case 3:
                fastn[-2] = args[2];
                [[fallthrough]];
            case 2:
                fastn[-1] = args[1];
                [[fallthrough]];
            case 1:
                fastn[0] = args[0];
                break;
            default:
                break;
        }
        code_state->ip = small_first_opcode(bc);
    } else {
        code_state = frame_setup_general(self, n_args, n_kw, args);
    }
    return frame_run(self, code_state);
}

bool ko_fun_bc_call1_prepare(ko_fun_bc_call1_t *c, ko_obj_t fn) {
    if (!KO_OBJ_IS_OBJ(fn) || fn == KO_OBJ_NULL ||
        ((const ko_obj_base_t *)KO_OBJ_TO_PTR(fn))->type != &ko_type_fun_bc) {
        return false;
    }
    ko_obj_fun_bc_t *self = (ko_obj_fun_bc_t *)KO_OBJ_TO_PTR(fn);
    const uint8_t *bc = self->bytecode;
    // The small-function signature of ko_fun_bc_call with exactly one positional parameter.
    if (!small_signature(bc) || small_n_params(bc) != 1) {
        return false;
    }
    c->fun = self;
    c->n_bytes = (small_frame_bytes(bc) + 7) & ~(size_t)7;
    c->ip = small_first_opcode(bc);
    c->n_state = (uint16_t)small_n_state(bc);
    return true;
}

ko_obj_t ko_fun_bc_call1(const ko_fun_bc_call1_t *c, ko_obj_t arg) {
    ko_cstack_check_inline();
    size_t n_state = c->n_state;
    ko_code_state_t *code_state = frame_alloc_rounded(c->n_bytes);
    code_state->fun_bc = c->fun;
    code_state->n_state = (uint16_t)n_state;
    code_state->sp = &code_state->state[0] - 1;
    code_state->exc_sp_idx = 0;
    frame_clear_words(code_state->state, n_state - 1);
    code_state->state[n_state - 1] = arg;
    code_state->ip = c->ip;
    return frame_run(c->fun, code_state);
}

void ko_obj_fun_bc_attr(ko_obj_t self_in, qstr attr, ko_obj_t *dest) {
    // A null dest[0] asks for a load. Leaving it null at the end tells the caller that the
    // attribute was not found.
    if (dest[0] != KO_OBJ_NULL) {
        return;  // stores fail
    }
    if (attr == KO_QSTR___name__) {
        dest[0] = KO_OBJ_NEW_QSTR(ko_obj_fun_get_name(self_in));
    } else if (attr == KO_QSTR___globals__) {
        dest[0] = KO_OBJ_FROM_PTR(ko_obj_fun_get_globals(self_in));
    }
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_fun_bc, KO_QSTR_function, KO_TYPE_FLAG_BINDS_SELF,
                         call, ko_fun_bc_call, print, ko_obj_fun_bc_print, attr, ko_obj_fun_bc_attr);

ko_obj_t ko_obj_new_fun_bc(const ko_obj_t *def_args, const uint8_t *code,
                           const ko_module_context_t *context, ko_raw_code_t *const *child_table) {
    size_t n_def_args = 0;
    size_t n_extra_args = 0;
    ko_obj_t def_pos = KO_OBJ_NULL;
    ko_obj_t def_kw = KO_OBJ_NULL;
    if (def_args != nullptr) {
        def_pos = def_args[0];
        def_kw = def_args[1];
        if (def_pos != KO_OBJ_NULL) {
            ko_obj_t *items;
            // The number of defaults is needed before allocation, because they are stored inline
            // at the end of the object.
            ko_obj_tuple_get(def_pos, &n_def_args, &items);
        }
        n_extra_args = n_def_args + (def_kw != KO_OBJ_NULL ? 1 : 0);
    }
    ko_obj_fun_bc_t *o = (ko_obj_fun_bc_t *)ko_obj_malloc_helper(
        ko_obj_var_size(sizeof(ko_obj_fun_bc_t), sizeof(ko_obj_t), n_extra_args), &ko_type_fun_bc);
    o->context = context;
    o->child_table = child_table;
    o->bytecode = code;
    if (def_pos != KO_OBJ_NULL) {
        size_t n;
        ko_obj_t *items;
        ko_obj_tuple_get(def_pos, &n, &items);
        for (size_t i = 0; i < n; i++) {
            o->extra_args[i] = items[i];
        }
    }
    if (def_kw != KO_OBJ_NULL) {
        // ko_setup_code_state looks for this dict at index n_def_pos_args, so the tuple length
        // must agree with the count in the bytecode prelude.
        o->extra_args[n_def_args] = def_kw;
    }
    return KO_OBJ_FROM_PTR(o);
}

ko_obj_t ko_make_function_from_proto_fun(const ko_raw_code_t *rc, const ko_module_context_t *context,
                                         const ko_obj_t *def_args) {
    ko_obj_t fun = ko_obj_new_fun_bc(def_args, rc->fun_data, context, rc->children);
    ko_obj_fun_bc_t *f = (ko_obj_fun_bc_t *)KO_OBJ_TO_PTR(fun);
    // Only the type pointer changes: the record keeps the same layout, and the new type supplies
    // another call slot. The async test comes first and wins if both flags are set.
    if (rc->is_async) {
        f->base.type = &ko_type_coro_wrap;
    } else if (rc->is_generator) {
        f->base.type = &ko_type_gen_wrap;
    }
    return fun;
}

ko_obj_t ko_make_closure_from_proto_fun(const ko_raw_code_t *rc, const ko_module_context_t *context,
                                        ko_uint_t n, const ko_obj_t *args) {
    ko_obj_t fun;
    // For n = 0x102, args holds the two default objects followed by 2 cells. Stepping over the
    // defaults leaves args at the first cell, as in the case without defaults.
    if (n & 0x100) {
        fun = ko_make_function_from_proto_fun(rc, context, args);
        args += 2;
    } else {
        fun = ko_make_function_from_proto_fun(rc, context, nullptr);
    }
    // The cell count is the low byte of n, which limits a closure made here to 255 cells.
    return ko_obj_new_closure(fun, n & 0xff, args);
}

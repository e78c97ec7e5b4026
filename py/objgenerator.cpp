// Generators and coroutines: generator functions, instances whose frame lives on the heap with
// them, and resume, send, throw, close and pend_throw.
#include "py/bc.h"
#include "py/map.h"
#include "py/message.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"

// ---- Generator functions ----------------------------------------------------------------------

static ko_obj_t gen_wrap_call(ko_obj_t self_in, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    ko_obj_fun_bc_t *self_fun = (ko_obj_fun_bc_t *)KO_OBJ_TO_PTR(self_in);
    const uint8_t *p = self_fun->bytecode;
    ko_bc_prelude_sig_t sig;
    ko_bc_decode_prelude_sig(&p, &sig);

    // Both function types share this call, so the wrapper's own type is what tells a coroutine
    // from a generator; the instance type chosen here later decides the printed form and whether
    // __await__ exists.
    const ko_obj_type_t *inst_type =
        self_fun->base.type == &ko_type_coro_wrap ? &ko_type_coro_instance : &ko_type_gen_instance;
    // One block holds the instance, then n_state value slots, then n_exc_stack handler records, so
    // the frame outlives each resume. With 5 slots and 1 handler the extra space is 5 object words
    // plus one ko_exc_stack_t.
    size_t size = sizeof(ko_obj_gen_instance_t) + sig.n_state * sizeof(ko_obj_t) +
                  sig.n_exc_stack * sizeof(ko_exc_stack_t);
    ko_obj_gen_instance_t *o = (ko_obj_gen_instance_t *)ko_obj_malloc_helper(size, inst_type);
    // pend_exc doubles as the run state: None means idle with nothing pending, null means the
    // frame is executing, and another value is an exception waiting for the next resume.
    o->pend_exc = ko_const_none;
    o->code_state.fun_bc = self_fun;
    o->code_state.n_state = (uint16_t)sig.n_state;
    ko_setup_code_state(&o->code_state, n_args, n_kw, args);
    return KO_OBJ_FROM_PTR(o);
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_gen_wrap, KO_QSTR_function, KO_TYPE_FLAG_BINDS_SELF,
                         call, gen_wrap_call, print, ko_obj_fun_bc_print, attr, ko_obj_fun_bc_attr);
KO_DEFINE_CONST_OBJ_TYPE(ko_type_coro_wrap, KO_QSTR_function, KO_TYPE_FLAG_BINDS_SELF,
                         call, gen_wrap_call, print, ko_obj_fun_bc_print, attr, ko_obj_fun_bc_attr);

// ---- Resuming ---------------------------------------------------------------------------------------

// Written once, inlined into both the exported resume and the iteration path.
static inline ko_vm_return_kind_t gen_resume(ko_obj_t self_in, ko_obj_t send_value,
                                             ko_obj_t throw_value, ko_obj_t *ret_val) {
    ko_cstack_check_inline();
    ko_obj_gen_instance_t *self = (ko_obj_gen_instance_t *)KO_OBJ_TO_PTR(self_in);
    ko_code_state_t *cs = &self->code_state;

    // A null ip marks a finished frame. It answers like a plain return of None, so next ends again
    // and close succeeds without entering the interpreter.
    if (cs->ip == nullptr) {
        *ret_val = ko_const_none;
        return KO_VM_RETURN_NORMAL;
    }
    // Catches a body that resumes itself, directly or through a callee. It has to come before the
    // stack write below, which would corrupt the running frame.
    if (self->pend_exc == KO_OBJ_NULL) {
        ko_raise_ValueError(KO_ERROR_TEXT("generator already executing"));
    }
    // A throw passes no value (null); it counts as None.
    if (send_value == KO_OBJ_NULL) {
        send_value = ko_const_none;
    }
    // sp one below the first slot means an empty value stack: the body has not reached a yield, so
    // no expression can receive a value. Otherwise sp points at the slot of the last yield, and
    // what is stored there becomes that expression's result.
    if (cs->sp == &cs->state[0] - 1) {
        if (send_value != ko_const_none) {
            ko_raise_TypeError(KO_ERROR_TEXT("can't send non-None value to a just-started generator"));
        }
    } else {
        *cs->sp = send_value;
    }

    ko_obj_t inject = throw_value;
    // An exception left by pend_throw wins over throw_value: after pend_throw(A), throw(B) injects
    // A.
    if (self->pend_exc != ko_const_none) {
        inject = self->pend_exc;
    }
    // Marks the frame as running and uses up the pending exception in one store, so it must follow
    // the read above and precede the interpreter call.
    self->pend_exc = KO_OBJ_NULL;
    // The globals switch of ko_globals_get/set, written out: every resume passes here.
    cs->old_globals = KO_STATE_THREAD(dict_globals);
    KO_STATE_THREAD(dict_globals) = cs->fun_bc->context->globals;
    ko_vm_return_kind_t ret_kind = ko_execute_bytecode(cs, inject);
    // Exceptions arrive as a return kind, so the caller's globals and the idle mark are restored
    // for them too.
    KO_STATE_THREAD(dict_globals) = cs->old_globals;
    self->pend_exc = ko_const_none;

    switch (ret_kind) {
        case KO_VM_RETURN_NORMAL:
        default:
            cs->ip = nullptr;
            *ret_val = *cs->sp;
            break;
        // The yielded value leaves through ret_val and its slot is reset to None, so the suspended
        // frame does not keep the object reachable. The slot itself stays for the next resume to
        // fill.
        case KO_VM_RETURN_YIELD:
            *ret_val = *cs->sp;
            *cs->sp = ko_const_none;
            break;
        case KO_VM_RETURN_EXCEPTION: {
            cs->ip = nullptr;
            // On this path the exception is taken from the first state slot, not from sp. A
            // StopIteration escaping the body would look like a normal end to the caller, hence
            // the RuntimeError.
            ko_obj_t exc = cs->state[0];
            if (ko_obj_exception_match(exc, &ko_type_StopIteration)) {
                exc = ko_obj_new_exception_msg(&ko_type_RuntimeError,
                                               KO_ERROR_TEXT("generator raised StopIteration"));
            }
            *ret_val = exc;
            break;
        }
    }
    return ret_kind;
}

ko_vm_return_kind_t ko_obj_gen_resume(ko_obj_t self_in, ko_obj_t send_value, ko_obj_t throw_value,
                                      ko_obj_t *ret_val) {
    return gen_resume(self_in, send_value, throw_value, ret_val);
}

// Turns the return kind into what callers expect. For a body ending in return 5, send raises
// StopIteration(5), while iteration stores 5 in stop_iteration_arg and returns the sentinel, so a
// finished loop needs no raised exception.
static inline ko_obj_t gen_resume_and_raise(ko_obj_t self_in, ko_obj_t send_value,
                                            ko_obj_t throw_value, bool raise_stop_iteration) {
    ko_obj_t ret;
    switch (gen_resume(self_in, send_value, throw_value, &ret)) {
        case KO_VM_RETURN_NORMAL:
        default:
            if (ret == ko_const_none) {
                ret = KO_OBJ_NULL;
            }
            if (raise_stop_iteration) {
                ko_raise_StopIteration(ret);
            }
            KO_STATE_THREAD(stop_iteration_arg) = ret;
            return KO_OBJ_STOP_ITERATION;
        case KO_VM_RETURN_YIELD:
            return ret;
        case KO_VM_RETURN_EXCEPTION:
            nlr_raise(ret);
    }
}

ko_obj_t ko_obj_gen_instance_iternext(ko_obj_t self_in) {
    return gen_resume_and_raise(self_in, ko_const_none, KO_OBJ_NULL, false);
}

static ko_obj_t gen_instance_send(ko_obj_t self_in, ko_obj_t send_value) {
    return gen_resume_and_raise(self_in, send_value, KO_OBJ_NULL, true);
}
static KO_DEFINE_CONST_FUN_OBJ_2(gen_instance_send_obj, gen_instance_send);

static ko_obj_t gen_instance_throw(size_t n_args, const ko_obj_t *args) {
    // throw(type[, value[, traceback]]): the value when given and not None, else the type.
    ko_obj_t exc = args[1];
    if (n_args > 2 && args[2] != ko_const_none) {
        exc = args[2];
    }
    return gen_resume_and_raise(args[0], ko_const_none, exc, true);
}
static KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gen_instance_throw_obj, 2, 4, gen_instance_throw);

static ko_obj_t gen_instance_close(ko_obj_t self_in) {
    // GeneratorExit is one static object shared by every close, so what an earlier use left in it
    // is cleared first.
    ko_obj_exception_reset_preallocated(&ko_static_GeneratorExit_obj);
    ko_obj_t ret;
    switch (ko_obj_gen_resume(self_in, ko_const_none, KO_OBJ_FROM_PTR(&ko_static_GeneratorExit_obj),
                              &ret)) {
        // A yield in answer to GeneratorExit is an error. The same exception coming back out, or a
        // normal return, counts as closed, and other exceptions pass on to the caller.
        case KO_VM_RETURN_YIELD:
            ko_raise_RuntimeError(KO_ERROR_TEXT("generator ignored GeneratorExit"));
        case KO_VM_RETURN_EXCEPTION:
            if (ko_obj_exception_match(ret, &ko_type_GeneratorExit)) {
                return ko_const_none;
            }
            nlr_raise(ret);
        default:
            return ko_const_none;
    }
}
static KO_DEFINE_CONST_FUN_OBJ_1(gen_instance_close_obj, gen_instance_close);

static ko_obj_t gen_instance_pend_throw(ko_obj_t self_in, ko_obj_t exc_in) {
    ko_obj_gen_instance_t *self = (ko_obj_gen_instance_t *)KO_OBJ_TO_PTR(self_in);
    // Null is the running mark set by gen_resume; overwriting it would make the active frame look
    // idle.
    if (self->pend_exc == KO_OBJ_NULL) {
        ko_raise_ValueError(KO_ERROR_TEXT("generator already executing"));
    }
    // Nothing runs here; the exception waits for the next resume. If pend_throw(e) returned None,
    // pend_throw(None) then returns e and cancels it.
    ko_obj_t prev = self->pend_exc;
    self->pend_exc = exc_in;
    return prev;
}
static KO_DEFINE_CONST_FUN_OBJ_2(gen_instance_pend_throw_obj, gen_instance_pend_throw);

static ko_obj_t coro_instance_await(ko_obj_t self_in) { return self_in; }
static KO_DEFINE_CONST_FUN_OBJ_1(coro_instance_await_obj, coro_instance_await);

static void gen_instance_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    (void)kind;
    ko_obj_gen_instance_t *self = (ko_obj_gen_instance_t *)KO_OBJ_TO_PTR(self_in);
    qstr name = ko_obj_fun_get_name(KO_OBJ_FROM_PTR(self->code_state.fun_bc));
    if (self->base.type == &ko_type_coro_instance) {
        ko_printf(print, "<coroutine object '%q' at %p>", name, self_in);
    } else {
        ko_printf(print, "<generator object '%q' at %p>", name, self_in);
    }
}

static const ko_rom_map_elem_t gen_instance_locals_dict_table[] = {
    {KO_ROM_QSTR(KO_QSTR_close), KO_ROM_PTR(&gen_instance_close_obj)},
    {KO_ROM_QSTR(KO_QSTR_send), KO_ROM_PTR(&gen_instance_send_obj)},
    {KO_ROM_QSTR(KO_QSTR_throw), KO_ROM_PTR(&gen_instance_throw_obj)},
    {KO_ROM_QSTR(KO_QSTR_pend_throw), KO_ROM_PTR(&gen_instance_pend_throw_obj)},
};
static KO_DEFINE_CONST_DICT(gen_instance_locals_dict, gen_instance_locals_dict_table);

static const ko_rom_map_elem_t coro_instance_locals_dict_table[] = {
    {KO_ROM_QSTR(KO_QSTR_close), KO_ROM_PTR(&gen_instance_close_obj)},
    {KO_ROM_QSTR(KO_QSTR_send), KO_ROM_PTR(&gen_instance_send_obj)},
    {KO_ROM_QSTR(KO_QSTR_throw), KO_ROM_PTR(&gen_instance_throw_obj)},
    {KO_ROM_QSTR(KO_QSTR_pend_throw), KO_ROM_PTR(&gen_instance_pend_throw_obj)},
    {KO_ROM_QSTR(KO_QSTR___await__), KO_ROM_PTR(&coro_instance_await_obj)},
};
static KO_DEFINE_CONST_DICT(coro_instance_locals_dict, coro_instance_locals_dict_table);

// With this flag the iter slot holds the next function itself, and the instance serves as its own
// iterator.
KO_DEFINE_CONST_OBJ_TYPE(ko_type_gen_instance, KO_QSTR_generator, KO_TYPE_FLAG_ITER_IS_ITERNEXT,
                         print, gen_instance_print, iter, (const void *)ko_obj_gen_instance_iternext,
                         locals_dict, &gen_instance_locals_dict);
KO_DEFINE_CONST_OBJ_TYPE(ko_type_coro_instance, KO_QSTR_coroutine, KO_TYPE_FLAG_ITER_IS_ITERNEXT,
                         print, gen_instance_print, iter, (const void *)ko_obj_gen_instance_iternext,
                         locals_dict, &coro_instance_locals_dict);

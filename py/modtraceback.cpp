// The traceback module: print_exception and format_exception over the exception printer, with a
// temporary override of the traceback and the chain that is always undone.
#include "py/argcheck.h"
#include "py/map.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/vstr.h"

// The stream layer's entry points used for file=.
struct ko_stream_p_t;
const ko_stream_p_t *ko_get_stream_raise(ko_obj_t obj, int flags);
void ko_stream_write_adaptor(void *self, const char *buf, size_t len);

namespace {

constexpr int STREAM_MUST_WRITE = 2;

// These indices select entries in both the table below and the parsed value arrays, so the two
// orders must change together.
enum { ARG_exc, ARG_value, ARG_tb, ARG_limit, ARG_file, ARG_chain };
// file defaults to null (absent) so that format_exception can refuse any file at all.
const ko_arg_t traceback_args[] = {
    {KO_QSTR_, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = KO_OBJ_NULL}},
    {KO_QSTR_value, KO_ARG_OBJ, {.u_obj = KO_OBJ_NULL}},
    {KO_QSTR_tb, KO_ARG_OBJ, {.u_obj = KO_OBJ_NULL}},
    {KO_QSTR_limit, KO_ARG_OBJ, {.u_obj = ko_const_none}},
    {KO_QSTR_file, KO_ARG_OBJ, {.u_obj = KO_OBJ_NULL}},
    {KO_QSTR_chain, KO_ARG_BOOL, {.u_bool = true}},
};

// Shared core of both module functions. It picks and validates the exception, swaps in the
// requested traceback on the exception object itself, prints, then puts the old one back. Every
// type check comes before the swap, so a TypeError raised here leaves the exception unchanged.
void print_with_overrides(const ko_print_t *print, ko_arg_val_t *args) {
    // A given value wins over the first argument, which allows the three-argument form (type,
    // value, tb). An explicit None counts as given and so fails the instance check.
    ko_obj_t exc = args[ARG_value].u_obj != KO_OBJ_NULL ? args[ARG_value].u_obj : args[ARG_exc].u_obj;
    if (!ko_obj_is_exception_instance(exc)) {
        ko_raise_TypeError(KO_ERROR_TEXT("invalid exception"));
    }
    ko_obj_t limit_obj = args[ARG_limit].u_obj;
    // None and an explicit 0 both become 0 here, which is why the test below looks at limit_obj as
    // well as limit.
    ko_int_t limit = limit_obj == ko_const_none ? 0 : ko_obj_get_int(limit_obj);
    ko_obj_t tb = args[ARG_tb].u_obj;
    // A given traceback is used unless it is None or an explicit limit of 0 asks for no entries;
    // limit=None (all entries) keeps it.
    bool use_tb = tb != KO_OBJ_NULL && tb != ko_const_none && (limit_obj == ko_const_none || limit != 0);
    // The type is checked only when the traceback will be used: with limit=0, a tb of another type
    // is not rejected.
    if (use_tb && !ko_obj_is_exact_type(tb, &ko_type_traceback)) {
        ko_raise_msg_varg(&ko_type_TypeError, KO_ERROR_TEXT("%q must be of type %q, not %q"),
                          (qstr)KO_QSTR_tb, (qstr)KO_QSTR_traceback, ko_obj_get_type_qstr(tb));
    }

    ko_obj_exception_t *native = ko_obj_exception_get_native(exc);
    // With no native exception object there is no traceback field to override, so tb and chain
    // have no effect on this path.
    if (native == nullptr) {
        ko_obj_print_exception_with_limit(print, exc, limit);
        return;
    }
    ko_obj_traceback_t *saved_traceback = native->traceback;
    // An absent tb keeps the exception's own traceback, while tb=None or limit=0 substitutes the
    // empty one.
    if (tb != KO_OBJ_NULL) {
        native->traceback = use_tb ? (ko_obj_traceback_t *)KO_OBJ_TO_PTR(tb)
                                : (ko_obj_traceback_t *)&ko_const_empty_traceback_obj;
    }
    nlr_buf_t nlr;
    // Printing may raise, for example from the target stream. Catching that here lets the restore
    // below run on both paths before the error is passed on.
    unsigned raised = nlr_push(&nlr);
    if (raised == 0) {
        ko_obj_print_exception_chain(print, exc, limit, args[ARG_chain].u_bool);
        nlr_pop();
    }
    native->traceback = saved_traceback;
    if (raised != 0) {
        nlr_jump(nlr.ret_val);
    }
}

ko_obj_t traceback_print_exception(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    ko_arg_val_t args[KO_ARRAY_SIZE(traceback_args)];
    ko_arg_parse_all(n_args, pos_args, kw_args, traceback_args, args);
    ko_obj_t file = args[ARG_file].u_obj;
    // Declared outside the if because print may still point to it during the call below.
    ko_print_t stream_print;
    const ko_print_t *print = &ko_plat_print;
    if (file != KO_OBJ_NULL && file != ko_const_none) {
        // Called for its check alone: an unsuitable file raises before anything is printed.
        ko_get_stream_raise(file, STREAM_MUST_WRITE);
        stream_print = {KO_OBJ_TO_PTR(file), ko_stream_write_adaptor};
        print = &stream_print;
    }
    print_with_overrides(print, args);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(traceback_print_exception_obj, 0, traceback_print_exception);

ko_obj_t traceback_format_exception(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    ko_arg_val_t args[KO_ARRAY_SIZE(traceback_args)];
    ko_arg_parse_all(n_args, pos_args, kw_args, traceback_args, args);
    // Even file=None is refused, since only null means absent.
    if (args[ARG_file].u_obj != KO_OBJ_NULL) {
        ko_raise_msg_varg(&ko_type_TypeError, KO_ERROR_TEXT("unexpected keyword argument '%q'"),
                          (qstr)KO_QSTR_file);
    }
    vstr_t vstr;
    ko_print_t print;
    vstr_init_print(&vstr, 16, &print);
    print_with_overrides(&print, args);
    ko_obj_t text = ko_obj_new_str(vstr.buf, vstr.len);
    // The list holds one string with the whole text, not one string per line.
    return ko_obj_new_list(1, &text);
}
KO_DEFINE_CONST_FUN_OBJ_KW(traceback_format_exception_obj, 0, traceback_format_exception);

const ko_rom_map_elem_t traceback_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_traceback)},
    {KO_ROM_QSTR(KO_QSTR_format_exception), KO_ROM_PTR(&traceback_format_exception_obj)},
    {KO_ROM_QSTR(KO_QSTR_print_exception), KO_ROM_PTR(&traceback_print_exception_obj)},
};
KO_DEFINE_CONST_DICT(traceback_module_globals, traceback_module_globals_table);

}  // namespace

const ko_obj_module_t ko_module_traceback = {{&ko_type_module},
                                             (ko_obj_dict_t *)&traceback_module_globals};

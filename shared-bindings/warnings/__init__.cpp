// The warnings module: warn(message, category=Warning, stacklevel=1) and simplefilter(action,
// category=Warning), over the interpreter's one warnings action. A shown warning is printed to
// the console as "Category: message"; the "error" action raises it instead.
#include <cstring>

#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/state.h"

namespace {

// The action names in the order of their values.
const char *const ACTIONS[] = {"default", "error", "ignore", "always", "module", "once"};
// simplefilter turns an index into this table straight into a ko_warnings_action_t, so a name
// added to the enum without one here must not compile. Only the count is checked; the order has to
// be kept by hand.
static_assert(sizeof(ACTIONS) / sizeof(ACTIONS[0]) == WARNINGS_ONCE + 1);

// The exception-type test runs first, so a category that is no class at all, such as 3, gives
// false without reaching the subclass test.
bool is_warning_class(ko_obj_t c) {
    return ko_obj_is_exception_type(c) && ko_obj_is_subclass_fast(c, KO_OBJ_FROM_PTR(&ko_type_Warning));
}

// warn(message, category=None, stacklevel=1)
ko_obj_t warnings_warn(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    // These indices pick entries out of args, so their order must match allowed_args below.
    enum { ARG_message, ARG_category, ARG_stacklevel };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_message, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_category, KO_ARG_OBJ, {.u_obj = ko_const_none}},
        {KO_QSTR_stacklevel, KO_ARG_INT, {.u_int = 1}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, pos_args, kw_args, allowed_args, args);
    ko_obj_t message = args[ARG_message].u_obj;
    ko_obj_t category = args[ARG_category].u_obj;
    // A Warning instance brings its own class.
    if (ko_obj_is_exception_instance(message) &&
        ko_obj_is_subclass_fast(KO_OBJ_FROM_PTR(ko_obj_get_type(message)), KO_OBJ_FROM_PTR(&ko_type_Warning))) {
        // On this path the category argument is neither used nor checked.
        category = KO_OBJ_FROM_PTR(ko_obj_get_type(message));
    } else if (category == ko_const_none) {
        category = KO_OBJ_FROM_PTR(&ko_type_Warning);
    } else if (!is_warning_class(category)) {
        // The category is checked before the action is looked at, so a bad one raises TypeError
        // even while warnings are ignored.
        ko_raise_TypeError_varg(KO_ERROR_TEXT("category must be a Warning subclass, not '%s'"),
                                ko_obj_get_type_str(category));
    }
    // "default", "always", "module" and "once" all take the default branch and print on each call.
    switch (KO_STATE_THREAD(warnings_action)) {
        case WARNINGS_IGNORE:
            return ko_const_none;
        case WARNINGS_ERROR:
            // An exception instance is raised as it stands, whatever its class; other messages
            // become the one argument of a new category instance, so warn("low") raises
            // Warning("low").
            if (ko_obj_is_exception_instance(message)) {
                nlr_raise(message);
            }
            nlr_raise(ko_call_function_1(category, message));
        default:
            break;
    }
    const ko_obj_type_t *t = (const ko_obj_type_t *)KO_OBJ_TO_PTR(category);
    ko_printf(&ko_sys_stdout_print, "%q: ", (qstr)t->name);
    // PRINT_STR leaves a string unquoted: warn("low") prints "Warning: low".
    ko_obj_print_helper(&ko_sys_stdout_print, message, PRINT_STR);
    ko_print_str(&ko_sys_stdout_print, "\n");
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(warnings_warn_obj, 1, warnings_warn);

// simplefilter(action, category=Warning, lineno=0, append=False)
ko_obj_t warnings_simplefilter(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_action, ARG_category, ARG_lineno, ARG_append };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_action, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_category, KO_ARG_OBJ, {.u_obj = ko_const_none}},
        {KO_QSTR_lineno, KO_ARG_INT, {.u_int = 0}},
        {KO_QSTR_append, KO_ARG_BOOL, {.u_bool = false}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, pos_args, kw_args, allowed_args, args);
    ko_obj_t action = args[ARG_action].u_obj;
    // An action that is not a str skips the lookup and ends in the same error as an unknown name.
    if (ko_obj_is_type(action, &ko_type_str)) {
        const char *name = ko_obj_str_get_str(action);
        for (size_t i = 0; i < KO_ARRAY_SIZE(ACTIONS); i++) {
            if (std::strcmp(name, ACTIONS[i]) == 0) {
                // The index is the enum value: "ignore" is found at 2 and stored as 2. The store
                // replaces the earlier action, so the last call wins.
                KO_STATE_THREAD(warnings_action) = (ko_warnings_action_t)i;
                return ko_const_none;
            }
        }
    }
    vstr_t text;
    ko_print_t print;
    vstr_init_print(&text, 32, &print);
    ko_print_str(&print, "invalid action: ");
    // The repr makes the type of the bad value visible: 'x' is reported with its quotes, 5
    // without.
    ko_obj_print_helper(&print, action, PRINT_REPR);
    ko_raise_msg_str(&ko_type_AssertionError, vstr_null_terminated_str(&text));
}
KO_DEFINE_CONST_FUN_OBJ_KW(warnings_simplefilter_obj, 1, warnings_simplefilter);

const ko_rom_map_elem_t warnings_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_warnings)},
    {KO_ROM_QSTR(KO_QSTR_warn), KO_ROM_PTR(&warnings_warn_obj)},
    {KO_ROM_QSTR(KO_QSTR_simplefilter), KO_ROM_PTR(&warnings_simplefilter_obj)},
};
KO_DEFINE_CONST_DICT(warnings_module_globals, warnings_module_globals_table);

}  // namespace

// A const object at namespace scope has internal linkage in C++; this declaration makes the
// definition below visible to other files.
extern const ko_obj_module_t ko_module_warnings;
const ko_obj_module_t ko_module_warnings = {{&ko_type_module}, (ko_obj_dict_t *)&warnings_module_globals};

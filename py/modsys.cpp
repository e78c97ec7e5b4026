// The sys module: argv, path, modules, version texts, implementation record, exit and the console
// streams. Owns the fixed globals of sys and its attributes that are computed or replaceable.
#include "py/message.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"

#ifndef VELMORAFS_FIRMWARE_VERSION
// These five belong together, but the guard tests only the version text. A build that defines the
// text has to supply the other four as well.
#define VELMORAFS_FIRMWARE_VERSION "0.1.0"
#define VELMORAFS_FIRMWARE_VERSION_MAJOR 0
#define VELMORAFS_FIRMWARE_VERSION_MINOR 1
#define VELMORAFS_FIRMWARE_VERSION_MICRO 0
#define VELMORAFS_FIRMWARE_VERSION_PRE ""
#endif
#ifndef VELMORAFS_BUILD_DATE
// __DATE__ is the day of compilation, so without a fixed value sys.version differs between builds
// made on different days.
#define VELMORAFS_BUILD_DATE __DATE__
#endif

// The console streams belong to the console layer; absent until it is linked in.
extern const ko_obj_base_t ko_sys_stdin_obj __attribute__((weak));
// An undefined weak symbol links with a null address instead of failing, so its entry in the
// module table then holds a null pointer.
extern const ko_obj_base_t ko_sys_stdout_obj __attribute__((weak));
extern const ko_obj_base_t ko_sys_stderr_obj __attribute__((weak));

// A string constant in read-only memory (hash 0: computed when first needed).
#define SYS_ROM_STR(sym, text) \
    static const ko_obj_str_t sym = {{&ko_type_str}, 0, sizeof(text) - 1, (const uint8_t *)(text)}

// Joined from adjacent literals at compile time, so both macros must expand to string literals,
// not to numbers or variables.
SYS_ROM_STR(sys_version_obj, "3.4.0; Velmora " VELMORAFS_FIRMWARE_VERSION " on " VELMORAFS_BUILD_DATE);
SYS_ROM_STR(sys_machine_obj, "FRDM-MCXN947 with mcxn947");
SYS_ROM_STR(sys_version_pre_obj, VELMORAFS_FIRMWARE_VERSION_PRE);

// Lets a tuple with a fixed number of items be a compile-time constant. Its layout has to match
// the interpreter's own tuple object, because instances carry ko_type_tuple or are handed to the
// ko_obj_tuple_ functions.
template <size_t N>
struct sys_rom_tuple_t {
    ko_obj_base_t base;
    // Must equal N, as code that sees the object as a plain tuple knows its size only from here.
    size_t len;
    ko_obj_t items[N];
};

static const sys_rom_tuple_t<3> sys_version_info_obj = {
    {&ko_type_tuple}, 3, {KO_ROM_INT(3), KO_ROM_INT(4), KO_ROM_INT(0)}};
static const sys_rom_tuple_t<4> sys_impl_version_obj = {
    {&ko_type_tuple},
    4,
    {KO_ROM_INT(VELMORAFS_FIRMWARE_VERSION_MAJOR), KO_ROM_INT(VELMORAFS_FIRMWARE_VERSION_MINOR),
     KO_ROM_INT(VELMORAFS_FIRMWARE_VERSION_MICRO), KO_ROM_PTR(&sys_version_pre_obj)}};

// sys.implementation: a tuple whose items can also be read by name.
static const uint16_t sys_impl_fields[4] = {KO_QSTR_name, KO_QSTR_version, KO_QSTR__machine,
                                            KO_QSTR__kxb};

// A null dest[0] on entry asks for a load; anything else is a store or delete and is left
// unhandled, which keeps the record read-only. An unknown name leaves dest[0] null, meaning not
// found.
static void sys_impl_attr(ko_obj_t self_in, qstr attr, ko_obj_t *dest) {
    if (dest[0] != KO_OBJ_NULL) {
        return;
    }
    const sys_rom_tuple_t<4> *self = (const sys_rom_tuple_t<4> *)KO_OBJ_TO_PTR(self_in);
    for (size_t i = 0; i < 4; i++) {
        // The position in sys_impl_fields is the position in items: _machine is found at index 2
        // and yields items[2].
        if (sys_impl_fields[i] == attr) {
            dest[0] = self->items[i];
            return;
        }
    }
}

// Prints the items with their names, in the form (name='velmora', version=(0, 1, 0, ...), ...).
static void sys_impl_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    (void)kind;
    const sys_rom_tuple_t<4> *self = (const sys_rom_tuple_t<4> *)KO_OBJ_TO_PTR(self_in);
    ko_print_str(print, "(");
    for (size_t i = 0; i < 4; i++) {
        if (i > 0) {
            ko_print_str(print, ", ");
        }
        // The cast matters because the field is a uint16_t, which a variadic call would pass as
        // int, while %q reads a qstr.
        ko_printf(print, "%q=", (qstr)sys_impl_fields[i]);
        ko_obj_print_helper(print, self->items[i], PRINT_REPR);
    }
    ko_print_str(print, ")");
}

// Indexing, iteration and operators are the plain tuple's functions; only printing and attribute
// access are its own.
KO_DEFINE_CONST_OBJ_TYPE(ko_type_sys_implementation, KO_QSTR_tuple, KO_TYPE_FLAG_NONE,
                                print, sys_impl_print,
                                unary_op, ko_obj_tuple_unary_op,
                                binary_op, ko_obj_tuple_binary_op,
                                attr, sys_impl_attr,
                                subscr, ko_obj_tuple_subscr,
                                iter, (const void *)ko_obj_tuple_getiter);

// The items must stay in the order of sys_impl_fields, or names would yield the wrong values.
static const sys_rom_tuple_t<4> sys_implementation_obj = {
    {&ko_type_sys_implementation},
    4,
    {KO_ROM_QSTR(KO_QSTR_velmora), KO_ROM_PTR(&sys_impl_version_obj), KO_ROM_PTR(&sys_machine_obj),
     KO_ROM_INT(774)}};

// sys.exit([arg])
static ko_obj_t sys_exit(size_t n_args, const ko_obj_t *args) {
    // Exits by raising, so finally blocks in the Python program still run. Without an argument the
    // exception carries none.
    if (n_args == 0) {
        nlr_raise(ko_obj_new_exception(&ko_type_SystemExit));
    }
    ko_raise_type_arg(&ko_type_SystemExit, args[0]);
}
static KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(sys_exit_obj, 0, 1, sys_exit);

// argv and modules are addresses inside ko_state_ctx: the table is constant, yet programs see the
// current contents.
static const ko_rom_map_elem_t sys_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_sys)},
    {KO_ROM_QSTR(KO_QSTR_argv), KO_ROM_PTR(&ko_state_ctx.vm.ko_sys_argv_obj)},
    {KO_ROM_QSTR(KO_QSTR_version), KO_ROM_PTR(&sys_version_obj)},
    {KO_ROM_QSTR(KO_QSTR_version_info), KO_ROM_PTR(&sys_version_info_obj)},
    {KO_ROM_QSTR(KO_QSTR_implementation), KO_ROM_PTR(&sys_implementation_obj)},
    {KO_ROM_QSTR(KO_QSTR_platform), KO_ROM_QSTR(KO_QSTR_Zephyr)},
    {KO_ROM_QSTR(KO_QSTR_byteorder), KO_ROM_QSTR(KO_QSTR_little)},
    {KO_ROM_QSTR(KO_QSTR_exit), KO_ROM_PTR(&sys_exit_obj)},
    {KO_ROM_QSTR(KO_QSTR_stdin), KO_ROM_PTR(&ko_sys_stdin_obj)},
    {KO_ROM_QSTR(KO_QSTR_stdout), KO_ROM_PTR(&ko_sys_stdout_obj)},
    {KO_ROM_QSTR(KO_QSTR_stderr), KO_ROM_PTR(&ko_sys_stderr_obj)},
    {KO_ROM_QSTR(KO_QSTR_modules), KO_ROM_PTR(&ko_state_ctx.vm.ko_loaded_modules_dict)},
};
static KO_DEFINE_CONST_DICT(sys_module_globals, sys_module_globals_table);

const ko_obj_module_t ko_module_sys = {{&ko_type_module}, (ko_obj_dict_t *)&sys_module_globals};

// Supplies names that are absent from the constant table. For others dest is left as it was, so
// the caller can tell that nothing was found.
void ko_module_sys_attr(qstr attr, ko_obj_t *dest) {
    if (attr == KO_QSTR_path) {
        dest[0] = KO_STATE_VM(sys_mutable)[KO_SYS_MUTABLE_PATH];
    } else if (attr == KO_QSTR_maxsize) {
        dest[0] = ko_obj_new_int_from_ll(2147483647);
    }
}

// dest[1] holds the new value, and null there means delete, which is not handled. Setting dest[0]
// to null reports the store as done; for any other name it stays unchanged.
void ko_module_sys_store_attr(qstr attr, ko_obj_t *dest) {
    if (attr == KO_QSTR_path && dest[1] != KO_OBJ_NULL) {
        KO_STATE_VM(sys_mutable)[KO_SYS_MUTABLE_PATH] = dest[1];
        dest[0] = KO_OBJ_NULL;
    }
}

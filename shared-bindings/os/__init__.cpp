// The os module's Python-facing layer: each function checks its arguments and calls the portable
// logic. Owns the module's globals table.
#include "shared-bindings/os/__init__.h"

#include "extmod/vfs.h"
#include "py/argcheck.h"
#include "py/map.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared-module/os/__init__.h"

// Offers file-system and system calls to Python as thin wrappers. Path arguments go through
// os_path_arg, which accepts a str and yields its C text, and then to a common_hal function that
// does the work. Wrappers that perform an action return None, and those that query return the
// object from the lower layer. urandom differs by allocating its result first and having it filled
// in place. The module table at the end makes the wrappers reachable from Python.
const char *os_path_arg(ko_obj_t path, qstr arg_name) {
    // Interned strings are accepted by the first test. The exact-type test admits other str
    // objects but turns away bytes and instances of str subclasses.
    if (!KO_OBJ_IS_QSTR(path) && !ko_obj_is_exact_type(path, &ko_type_str)) {
        // chdir(3), for example, reports that path must be of type str, not int.
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q, not %q"), arg_name,
                                (qstr)KO_QSTR_str, (qstr)ko_obj_get_type_qstr(path));
    }
    size_t len;
    // The length is required by the call but not used; callers work from the pointer alone.
    return ko_vfs_path_text(path, &len);
}

namespace {

// Shorthand for parameters named path; getenv and rename call os_path_arg directly so that errors
// name their own arguments.
const char *path_of(ko_obj_t path) { return os_path_arg(path, KO_QSTR_path); }

// chdir(path)
ko_obj_t os_chdir(ko_obj_t path) {
    common_hal_os_chdir(path_of(path));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(os_chdir_obj, os_chdir);

// getcwd()
ko_obj_t os_getcwd() { return common_hal_os_getcwd(); }
KO_DEFINE_CONST_FUN_OBJ_0(os_getcwd_obj, os_getcwd);

// getenv(key, default=None)
ko_obj_t os_getenv(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_key, ARG_default };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_key, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_default, KO_ARG_OBJ, {.u_obj = ko_const_none}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, pos_args, kw_args, allowed_args, args);
    // A key is no path, but it needs the same str check and text.
    const char *key = os_path_arg(args[ARG_key].u_obj, KO_QSTR_key);
    // The default may be of any type, as it is passed down unchecked.
    return common_hal_os_getenv(key, args[ARG_default].u_obj);
}
// With a minimum of 0, a missing key is left for the KO_ARG_REQUIRED flag to report, and key can
// be given by keyword.
KO_DEFINE_CONST_FUN_OBJ_KW(os_getenv_obj, 0, os_getenv);

// listdir(path=getcwd())
ko_obj_t os_listdir(size_t n_args, const ko_obj_t *args) {
    if (n_args == 0) {
        // The current directory comes from the lower layer, not the caller, so its text is read
        // without os_path_arg.
        return common_hal_os_listdir(ko_obj_str_get_str(common_hal_os_getcwd()));
    }
    return common_hal_os_listdir(path_of(args[0]));
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(os_listdir_obj, 0, 1, os_listdir);

// mkdir(path)
ko_obj_t os_mkdir(ko_obj_t path) {
    common_hal_os_mkdir(path_of(path));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(os_mkdir_obj, os_mkdir);

// remove(path), also unlink(path)
ko_obj_t os_remove(ko_obj_t path) {
    common_hal_os_remove(path_of(path));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(os_remove_obj, os_remove);

// rename(old, new)
ko_obj_t os_rename(ko_obj_t old_path, ko_obj_t new_path) {
    // Both names are checked before the rename starts, so a bad new name leaves the file system
    // untouched. If both are bad, the error names old.
    const char *old_text = os_path_arg(old_path, KO_QSTR_old);
    const char *new_text = os_path_arg(new_path, KO_QSTR_new);
    common_hal_os_rename(old_text, new_text);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(os_rename_obj, os_rename);

// rmdir(path)
ko_obj_t os_rmdir(ko_obj_t path) {
    common_hal_os_rmdir(path_of(path));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(os_rmdir_obj, os_rmdir);

// stat(path)
ko_obj_t os_stat(ko_obj_t path) { return common_hal_os_stat(path_of(path)); }
KO_DEFINE_CONST_FUN_OBJ_1(os_stat_obj, os_stat);

// statvfs(path)
ko_obj_t os_statvfs(ko_obj_t path) { return common_hal_os_statvfs(path_of(path)); }
KO_DEFINE_CONST_FUN_OBJ_1(os_statvfs_obj, os_statvfs);

// utime(path, times)
ko_obj_t os_utime(ko_obj_t path, ko_obj_t times) {
    // times is forwarded as it came; its form is checked, if at all, further down.
    common_hal_os_utime(path_of(path), times);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(os_utime_obj, os_utime);

// sync()
ko_obj_t os_sync() {
    common_hal_os_sync();
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_0(os_sync_obj, os_sync);

// uname()
ko_obj_t os_uname() { return common_hal_os_uname(); }
KO_DEFINE_CONST_FUN_OBJ_0(os_uname_obj, os_uname);

// urandom(size)
ko_obj_t os_urandom(ko_obj_t size_in) {
    // Negative sizes must be refused before the cast to size_t, where -1 would become a huge
    // length. Zero is allowed.
    ko_int_t size = ko_arg_validate_int_min(ko_obj_get_int(size_in), 0, KO_QSTR_size);
    ko_obj_t result = ko_obj_new_bytes_of_zeros((size_t)size);
    // Writing into a bytes object is acceptable here only because no script has seen it yet.
    ko_obj_str_t *bytes = (ko_obj_str_t *)KO_OBJ_TO_PTR(result);
    // On failure the zero-filled buffer is dropped, so zeros are not handed out as random data.
    if (!common_hal_os_urandom((uint8_t *)bytes->data, (size_t)size)) {
        ko_raise_NotImplementedError(KO_ERROR_TEXT("No hardware random available"));
    }
    return result;
}
KO_DEFINE_CONST_FUN_OBJ_1(os_urandom_obj, os_urandom);

// remove and unlink share one function object, so a change to os_remove affects both names.
const ko_rom_map_elem_t os_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_os)},
    {KO_ROM_QSTR(KO_QSTR_chdir), KO_ROM_PTR(&os_chdir_obj)},
    {KO_ROM_QSTR(KO_QSTR_getcwd), KO_ROM_PTR(&os_getcwd_obj)},
    {KO_ROM_QSTR(KO_QSTR_getenv), KO_ROM_PTR(&os_getenv_obj)},
    {KO_ROM_QSTR(KO_QSTR_listdir), KO_ROM_PTR(&os_listdir_obj)},
    {KO_ROM_QSTR(KO_QSTR_mkdir), KO_ROM_PTR(&os_mkdir_obj)},
    {KO_ROM_QSTR(KO_QSTR_remove), KO_ROM_PTR(&os_remove_obj)},
    {KO_ROM_QSTR(KO_QSTR_rename), KO_ROM_PTR(&os_rename_obj)},
    {KO_ROM_QSTR(KO_QSTR_rmdir), KO_ROM_PTR(&os_rmdir_obj)},
    {KO_ROM_QSTR(KO_QSTR_stat), KO_ROM_PTR(&os_stat_obj)},
    {KO_ROM_QSTR(KO_QSTR_statvfs), KO_ROM_PTR(&os_statvfs_obj)},
    {KO_ROM_QSTR(KO_QSTR_unlink), KO_ROM_PTR(&os_remove_obj)},
    {KO_ROM_QSTR(KO_QSTR_utime), KO_ROM_PTR(&os_utime_obj)},
    {KO_ROM_QSTR(KO_QSTR_sync), KO_ROM_PTR(&os_sync_obj)},
    {KO_ROM_QSTR(KO_QSTR_uname), KO_ROM_PTR(&os_uname_obj)},
    {KO_ROM_QSTR(KO_QSTR_urandom), KO_ROM_PTR(&os_urandom_obj)},
    {KO_ROM_QSTR(KO_QSTR_sep), KO_ROM_QSTR(KO_QSTR__slash_)},
};
// The count must be updated along with the table.
static_assert(KO_ARRAY_SIZE(os_module_globals_table) == 17);

KO_DEFINE_CONST_DICT(os_module_globals, os_module_globals_table);

}  // namespace

// Needs no extern line here, since the included header already declares it.
const ko_obj_module_t ko_module_os = {{&ko_type_module}, (ko_obj_dict_t *)&os_module_globals};

// The storage module's Python-facing layer: each function parses its arguments and calls the
// portable logic. Owns the module's globals table.
#include "shared-bindings/storage/__init__.h"

#include "extmod/vfs_fat.h"
#include "py/argcheck.h"
#include "py/map.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared-bindings/os/__init__.h"
#include "shared-module/storage/__init__.h"

namespace {

// mount(filesystem, mount_path, *, readonly=False)
ko_obj_t storage_mount(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    // These values index args below, so their order must match the rows of allowed_args. A row
    // added in the middle without its enum entry would make the later reads pick up the wrong
    // argument.
    enum { ARG_filesystem, ARG_mount_path, ARG_readonly };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_filesystem, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_mount_path, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_readonly, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = false}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, pos_args, kw_args, allowed_args, args);
    // Type and path checks run before the portable call, so a wrong argument raises while the
    // mount table is still untouched.
    ko_obj_t vfs_obj = ko_arg_validate_type(args[ARG_filesystem].u_obj, &ko_fat_vfs_type, KO_QSTR_filesystem);
    const char *path = os_path_arg(args[ARG_mount_path].u_obj, KO_QSTR_mount_path);
    common_hal_storage_mount(vfs_obj, path, args[ARG_readonly].u_bool);
    return ko_const_none;
}
// The minimum positional count is 0 because the table's REQUIRED flags demand the arguments; that
// lets both be passed by keyword.
KO_DEFINE_CONST_FUN_OBJ_KW(storage_mount_obj, 0, storage_mount);

// umount(mount): a mount-point text or a mounted file-system object
ko_obj_t storage_umount(ko_obj_t mnt_in) {
    // A str can be an interned qstr or a heap object, and both forms must take the path route.
    // Anything else is compared by identity with the mounted objects: umount(5) matches none and
    // ends in OSError EINVAL.
    if (KO_OBJ_IS_QSTR(mnt_in) || ko_obj_is_exact_type(mnt_in, &ko_type_str)) {
        common_hal_storage_umount_path(ko_obj_str_get_str(mnt_in));
    } else {
        common_hal_storage_umount_object(mnt_in);
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(storage_umount_obj, storage_umount);

// remount(mount_path, readonly=False, *, disable_concurrent_write_protection=False)
ko_obj_t storage_remount(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    // readonly has no KW_ONLY flag, so remount("/", True) is accepted, while the write-protection
    // switch must be named.
    enum { ARG_mount_path, ARG_readonly, ARG_disable_concurrent_write_protection };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_mount_path, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_readonly, KO_ARG_BOOL, {.u_bool = false}},
        {KO_QSTR_disable_concurrent_write_protection, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = false}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, pos_args, kw_args, allowed_args, args);
    const char *path = os_path_arg(args[ARG_mount_path].u_obj, KO_QSTR_mount_path);
    // With both defaults, remount("/") gives writing back to Python and turns concurrent write
    // protection on.
    common_hal_storage_remount(path, args[ARG_readonly].u_bool,
                               args[ARG_disable_concurrent_write_protection].u_bool);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(storage_remount_obj, 0, storage_remount);

// getmount(mount_path)
ko_obj_t storage_getmount(ko_obj_t path) {
    // Returns the mounted object itself, so the result can be handed straight to umount().
    return common_hal_storage_getmount(os_path_arg(path, KO_QSTR_mount_path));
}
KO_DEFINE_CONST_FUN_OBJ_1(storage_getmount_obj, storage_getmount);

// erase_filesystem(*, extended=None)
ko_obj_t storage_erase_filesystem(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_extended };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_extended, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, pos_args, kw_args, allowed_args, args);
    // The truth value decides: None, False and 0 ask for the plain erase, and a true value ends in
    // NotImplementedError. There is no return statement because the callee is declared noreturn;
    // it raises or resets the board.
    common_hal_storage_erase_filesystem(ko_obj_is_true(args[ARG_extended].u_obj));
}
KO_DEFINE_CONST_FUN_OBJ_KW(storage_erase_filesystem_obj, 0, storage_erase_filesystem);

// disable_usb_drive(), enable_usb_drive()
ko_obj_t storage_disable_usb_drive() {
    // The portable function reports refusal by returning false, and the Python exception is raised
    // here. It returns false unconditionally in this configuration, so a call ends in the
    // RuntimeError.
    if (!common_hal_storage_disable_usb_drive()) {
        ko_raise_RuntimeError(KO_ERROR_TEXT("Cannot change USB devices now"));
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_0(storage_disable_usb_drive_obj, storage_disable_usb_drive);

// Same contract and same message as the disable call, so a program can handle both alike.
ko_obj_t storage_enable_usb_drive() {
    if (!common_hal_storage_enable_usb_drive()) {
        ko_raise_RuntimeError(KO_ERROR_TEXT("Cannot change USB devices now"));
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_0(storage_enable_usb_drive_obj, storage_enable_usb_drive);

// These rows are the attributes Python sees on the module. VfsFat is the type itself, the same one
// mount() demands for its filesystem argument.
const ko_rom_map_elem_t storage_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_storage)},
    {KO_ROM_QSTR(KO_QSTR_mount), KO_ROM_PTR(&storage_mount_obj)},
    {KO_ROM_QSTR(KO_QSTR_umount), KO_ROM_PTR(&storage_umount_obj)},
    {KO_ROM_QSTR(KO_QSTR_remount), KO_ROM_PTR(&storage_remount_obj)},
    {KO_ROM_QSTR(KO_QSTR_getmount), KO_ROM_PTR(&storage_getmount_obj)},
    {KO_ROM_QSTR(KO_QSTR_erase_filesystem), KO_ROM_PTR(&storage_erase_filesystem_obj)},
    {KO_ROM_QSTR(KO_QSTR_disable_usb_drive), KO_ROM_PTR(&storage_disable_usb_drive_obj)},
    {KO_ROM_QSTR(KO_QSTR_enable_usb_drive), KO_ROM_PTR(&storage_enable_usb_drive_obj)},
    {KO_ROM_QSTR(KO_QSTR_VfsFat), KO_ROM_PTR(&ko_fat_vfs_type)},
};
// One name row, seven functions and one type make 9. Adding or removing a row must change this
// number too.
static_assert(KO_ARRAY_SIZE(storage_module_globals_table) == 9);

KO_DEFINE_CONST_DICT(storage_module_globals, storage_module_globals_table);

}  // namespace

// The cast drops const to fit the field's type; the table stays constant data and must not be
// written through this pointer.
const ko_obj_module_t ko_module_storage = {{&ko_type_module},
                                           (ko_obj_dict_t *)&storage_module_globals};

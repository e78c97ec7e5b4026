// The mount table of the virtual file system: longest-prefix path lookup, forwarding to the
// mounted objects, open(), unmounting and the import status that import asks for.
#include "extmod/vfs.h"

#include <cstring>

#include "py/argcheck.h"
#include "py/malloc.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"
#include "shared-module/os/__init__.h"

// ---- Lookup --------------------------------------------------------------------------------------

ko_vfs_mount_t *ko_vfs_lookup_path(const char *path, const char **path_out) {
    // Callers give paths made absolute against the current directory (vfs_absolute below); a
    // relative path that still arrives is taken from the top, never from some volume's own
    // current directory, which need not be the one Python sees.
    bool is_abs = false;
    if (*path == '/') {
        ++path;
        is_abs = true;
    }
    if (*path == '\0') {
        return VFS_LOOKUP_ROOT;
    }
    for (ko_vfs_mount_t *vfs = KO_STATE_VM(vfs_mount_table); vfs != nullptr; vfs = vfs->next) {
        size_t len = vfs->len > 0 ? vfs->len - 1 : 0;
        if (vfs->len <= 1) {
            // "/" takes every path.
            *path_out = is_abs ? path - 1 : path;
            return vfs;
        }
        if (std::strncmp(path, vfs->str + 1, len) == 0) {
            if (path[len] == '/') {
                *path_out = path + len;
                return vfs;
            }
            if (path[len] == '\0') {
                *path_out = "/";
                return vfs;
            }
        }
    }
    return VFS_LOOKUP_NONE;
}

// The path made absolute against the current directory and normalised, so that "../sd/x" from
// "/lib" reaches the volume mounted at "/sd". The text lives on the GC heap; callers keep the
// returned head pointer alive while they use the rest, which may point into its middle.
static const char *vfs_absolute(const char *path) { return common_hal_os_path_abspath(path); }

// Keeps a GC-heap pointer in a register or on the stack up to this point: the collector only
// recognises pointers to the start of a block.
static inline void keep_alive(const void *p) { __asm__ volatile("" : : "r"(p) : "memory"); }

ko_obj_t ko_vfs_proxy_call(ko_vfs_mount_t *vfs, qstr meth_name, size_t n_args, const ko_obj_t *args) {
    if (vfs == VFS_LOOKUP_NONE) {
        ko_raise_OSError(KO_ENODEV);
    }
    if (vfs == VFS_LOOKUP_ROOT) {
        ko_raise_OSError(KO_EPERM);
    }
    constexpr size_t MAX_ARGS = 4;
    if (n_args > MAX_ARGS) {
        n_args = MAX_ARGS;
    }
    ko_obj_t meth[2 + MAX_ARGS];
    ko_load_method(vfs->obj, meth_name, meth);
    for (size_t i = 0; i < n_args; i++) {
        meth[2 + i] = args[i];
    }
    return ko_call_method_n_kw(n_args, 0, meth);
}

// ---- Mounting ------------------------------------------------------------------------------------

ko_vfs_mount_t *ko_vfs_mount_add(const char *path, ko_obj_t obj) {
    size_t len = std::strlen(path);
    char *text = (char *)m_malloc(len + 1);
    std::memcpy(text, path, len + 1);
    ko_vfs_mount_t *vfs = m_new_obj(ko_vfs_mount_t);
    vfs->str = text;
    vfs->len = len;
    vfs->obj = obj;
    vfs->next = KO_STATE_VM(vfs_mount_table);
    KO_STATE_VM(vfs_mount_table) = vfs;
    return vfs;
}

void ko_vfs_umount(ko_obj_t mnt_in) {
    const char *mnt_str = nullptr;
    size_t mnt_len = 0;
    if (ko_obj_is_str_or_bytes(mnt_in)) {
        mnt_str = ko_obj_str_get_data(mnt_in, &mnt_len);
    }
    ko_vfs_mount_t **link = &KO_STATE_VM(vfs_mount_table);
    ko_vfs_mount_t *found = nullptr;
    for (ko_vfs_mount_t *vfs = *link; vfs != nullptr; link = &vfs->next, vfs = vfs->next) {
        bool match = mnt_str != nullptr
                         ? (vfs->len == mnt_len && std::memcmp(vfs->str, mnt_str, mnt_len) == 0)
                         : vfs->obj == mnt_in;
        if (match) {
            found = vfs;
            *link = vfs->next;
            break;
        }
    }
    if (found == nullptr) {
        ko_raise_OSError(KO_EINVAL);
    }
    if (KO_STATE_VM(vfs_cur) == found) {
        KO_STATE_VM(vfs_cur) = nullptr;
    }
    found->next = nullptr;
    ko_vfs_proxy_call(found, KO_QSTR_umount, 0, nullptr);
}

void ko_vfs_raise_arg_type(ko_obj_t arg, qstr arg_name) {
    ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q, not %q"), arg_name, (qstr)KO_QSTR_str,
                            (qstr)ko_obj_get_type_qstr(arg));
}

const char *ko_vfs_path_text(ko_obj_t path, size_t *len) {
    const char *data = ko_obj_str_get_data(path, len);
    if (std::memchr(data, '\0', *len) != nullptr) {
        ko_raise_ValueError(KO_ERROR_TEXT("embedded null byte"));
    }
    return data;
}

// ---- open() --------------------------------------------------------------------------------------

static ko_obj_t vfs_open_on(ko_obj_t file, ko_obj_t mode) {
    size_t len;
    const char *abs = vfs_absolute(ko_vfs_path_text(file, &len));
    const char *rest;
    ko_vfs_mount_t *vfs = ko_vfs_lookup_path(abs, &rest);
    if (vfs == VFS_LOOKUP_ROOT || vfs == VFS_LOOKUP_NONE) {
        return ko_vfs_proxy_call(vfs, KO_QSTR_open, 0, nullptr);
    }
    ko_obj_t args[2];
    args[0] = ko_obj_new_str(rest, std::strlen(rest));
    args[1] = mode;
    keep_alive(abs);
    return ko_vfs_proxy_call(vfs, KO_QSTR_open, 2, args);
}

ko_obj_t ko_vfs_open(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_file, ARG_mode, ARG_buffering, ARG_encoding };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_file, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_mode, KO_ARG_OBJ, {.u_obj = KO_ROM_QSTR(KO_QSTR_r)}},
        {KO_QSTR_buffering, KO_ARG_INT, {.u_int = -1}},
        {KO_QSTR_encoding, KO_ARG_OBJ, {.u_obj = ko_const_none}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, pos_args, kw_args, allowed_args, args);
    ko_obj_t file = args[ARG_file].u_obj;
    if (!ko_obj_is_str_or_bytes(file) || ko_obj_is_type(file, &ko_type_bytes)) {
        ko_vfs_raise_arg_type(file, KO_QSTR_file);
    }
    ko_obj_t mode = args[ARG_mode].u_obj;
    if (!ko_obj_is_str_or_bytes(mode)) {
        ko_vfs_raise_arg_type(mode, KO_QSTR_mode);
    }
    return vfs_open_on(file, mode);
}
KO_DEFINE_CONST_FUN_OBJ_KW(ko_vfs_open_obj, 1, ko_vfs_open);

ko_obj_t ko_vfs_open_path(const char *path, const char *mode) {
    return vfs_open_on(ko_obj_new_str(path, std::strlen(path)), ko_obj_new_str(mode, std::strlen(mode)));
}

static int vfs_import_stat_abs(const char *abs);

// ---- Import status -------------------------------------------------------------------------------

int ko_vfs_import_stat(const char *path) {
    const char *abs = vfs_absolute(path);
    int result = vfs_import_stat_abs(abs);
    keep_alive(abs);
    return result;
}

static int vfs_import_stat_abs(const char *abs) {
    const char *rest;
    ko_vfs_mount_t *vfs = ko_vfs_lookup_path(abs, &rest);
    if (vfs == VFS_LOOKUP_ROOT || vfs == VFS_LOOKUP_NONE) {
        return KO_IMPORT_STAT_NO_EXIST;
    }
    const ko_vfs_proto_t *proto = (const ko_vfs_proto_t *)ko_proto_get(KO_QSTR_vfs, vfs->obj);
    if (proto != nullptr) {
        return proto->import_stat(vfs->obj, rest);
    }
    // Any other volume: its stat() answers, and an exception means the path does not exist.
    volatile int result = KO_IMPORT_STAT_NO_EXIST;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ko_obj_t arg = ko_obj_new_str(rest, std::strlen(rest));
        ko_obj_t st = ko_vfs_proxy_call(vfs, KO_QSTR_stat, 1, &arg);
        size_t len;
        ko_obj_t *items;
        ko_obj_get_array(st, &len, &items);
        if (len > 0) {
            result = (ko_obj_get_int(items[0]) & 0x4000) ? KO_IMPORT_STAT_DIR : KO_IMPORT_STAT_FILE;
        }
        nlr_pop();
    } else {
        result = KO_IMPORT_STAT_NO_EXIST;
    }
    return result;
}

ko_import_stat_t ko_import_stat(const char *path) { return (ko_import_stat_t)ko_vfs_import_stat(path); }

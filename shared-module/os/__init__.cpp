// Portable logic of the os module: path normalisation, the current directory, and the tree
// operations that look a path up in the mount table and call the volume. Owns os.uname()'s record.
#include "shared-module/os/__init__.h"

#include <cstring>

#include <zephyr/random/random.h>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/malloc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/unicode.h"
#include "py/vstr.h"
#include "supervisor/shared/settings.h"

#ifndef VELMORAFS_FIRMWARE_VERSION
// The fallbacks apply when the build defines no value. An override must be a string literal,
// because the texts are joined by adjacency and measured with sizeof further down.
#define VELMORAFS_FIRMWARE_VERSION "0.1.0"
#endif
#ifndef VELMORAFS_BUILD_DATE
// __DATE__ is the day this source was compiled, so an incremental build that skips it keeps the
// older date.
#define VELMORAFS_BUILD_DATE __DATE__
#endif
#ifndef VELMORAFS_CHIP_NAME
#define VELMORAFS_CHIP_NAME "mcxn947"
#endif
#ifndef VELMORAFS_BOARD_NAME
#define VELMORAFS_BOARD_NAME "FRDM-MCXN947"
#endif

// Queued USB and display work; absent in builds without the port's background queue.
void background_callback_run_all() __attribute__((weak));

// ---- Paths -----------------------------------------------------------------------------------

const char *common_hal_os_path_abspath(const char *path) {
    // The current directory is null until the first chdir, which counts as "/".
    const char *cwd = KO_STATE_VM(cwd_path);
    if (cwd == nullptr) {
        cwd = "/";
    }
    size_t path_len = std::strlen(path);
    size_t cwd_len = 0;
    bool sep = false;
    // An absolute path leaves cwd_len at 0 and sep false, so the current directory drops out of
    // the copy below.
    if (path[0] != '/') {
        cwd_len = std::strlen(cwd);
        // A separator is added only where the directory lacks one: "/" and "a" join to "/a", "/sd"
        // and "a" to "/sd/a".
        sep = cwd_len == 0 || cwd[cwd_len - 1] != '/';
    }
    // Directory, separator, path and final NUL: "/sd" with "a.txt" needs 3 + 1 + 5 + 1 = 10 bytes.
    // Normalising can only shorten the text, so this size is enough for the result too.
    size_t n = m_array_bytes(1, cwd_len + (sep ? 1 : 0) + path_len + 1);
    char *buf = (char *)m_malloc_without_collect(n);
    std::memcpy(buf, cwd, cwd_len);
    size_t len = cwd_len;
    if (sep) {
        buf[len++] = '/';
    }
    std::memcpy(buf + len, path, path_len);
    len += path_len;

    // Normalise in place: the text written never overtakes the text read.
    bool trailing = len > 1 && buf[len - 1] == '/';
    // w is the length written so far and i the read position. The leading "/" is already in place,
    // so w starts at 1 and never falls below it.
    size_t w = 1;
    size_t i = 0;
    buf[0] = '/';
    // One pass handles one component. For "/sd/x/../b//c" the written text grows to "/sd/x" (w =
    // 5), ".." cuts it back to "/sd" (w = 3), and then "/sd/b" and "/sd/b/c" follow, ending with w
    // = 7.
    for (;;) {
        while (i < len && buf[i] == '/') {
            i++;
        }
        size_t start = i;
        while (i < len && buf[i] != '/') {
            i++;
        }
        size_t clen = i - start;
        // Slashes were skipped first, so an empty component means the end of the text, not a
        // doubled "/".
        if (clen == 0) {
            break;
        }
        if (clen == 1 && buf[start] == '.') {
            continue;
        }
        if (clen == 2 && buf[start] == '.' && buf[start + 1] == '.') {
            // Steps back over the last written component. At the top w is already 1 and nothing is
            // removed, so "/../a" becomes "/a".
            while (w > 1 && buf[w - 1] != '/') {
                w--;
            }
            if (w > 1) {
                w--;  // the separator before the dropped component
            }
            continue;
        }
        if (w > 1) {
            buf[w++] = '/';
        }
        // Source and destination can overlap once something has been dropped, which memcpy does
        // not allow.
        std::memmove(buf + w, buf + start, clen);
        w += clen;
    }
    // The trailing "/" was noted before the loop because the loop overwrites the buffer. The w > 1
    // test keeps "/sd/../" from turning into "//".
    if (trailing && w > 1) {
        buf[w++] = '/';
    }
    buf[w] = '\0';
    return buf;
}

ko_vfs_mount_t *common_hal_os_root_mount() {
    for (ko_vfs_mount_t *m = KO_STATE_VM(vfs_mount_table); m != nullptr; m = m->next) {
        // len is the length of the mount-point text, so 1 can only be "/".
        if (m->len == 1) {
            return m;
        }
    }
    return nullptr;
}

ko_vfs_mount_t *common_hal_os_lookup(const char *abs_path, const char **rest) {
    *rest = abs_path;
    ko_vfs_mount_t *vfs = ko_vfs_lookup_path(abs_path, rest);
    if (*rest != abs_path) {
        // The rest points into the middle of the heap block holding abs_path, which the collector
        // would not keep alive through it: give the rest a block of its own.
        size_t len = std::strlen(*rest);
        // The extra byte carries the final NUL. When the rest is the path itself no copy is made,
        // so *rest may be the very pointer passed in.
        char *copy = m_new(char, len + 1);
        std::memcpy(copy, *rest, len + 1);
        *rest = copy;
    }
    return vfs;
}

namespace {

// The common first step of the tree operations: normalising before the lookup means relative paths
// and ".." are resolved before a volume is chosen.
ko_vfs_mount_t *lookup(const char *path, const char **rest) {
    return common_hal_os_lookup(common_hal_os_path_abspath(path), rest);
}

ko_obj_t str_of(const char *text) { return ko_obj_new_str(text, std::strlen(text)); }

// The rest of a path for a directory operation: without trailing "/", but "/" itself stays.
ko_obj_t dir_rest(const char *rest) {
    // "/lib/" becomes "/lib". Stopping at length 1 leaves "/" as the volume's own top directory.
    size_t len = std::strlen(rest);
    while (len > 1 && rest[len - 1] == '/') {
        len--;
    }
    return ko_obj_new_str(rest, len);
}

bool is_mount_point(ko_vfs_mount_t *vfs, const char *rest) {
    // The two lookup markers are not real mounts, so they must be ruled out before len is read.
    // The volume at "/" does not count as a mount point here.
    if (vfs == VFS_LOOKUP_ROOT || vfs == VFS_LOOKUP_NONE || vfs->len <= 1) {
        return false;
    }
    while (*rest == '/') {
        rest++;
    }
    return *rest == '\0';
}

// The mount value goes on unchanged, lookup markers included, so callers need not filter
// VFS_LOOKUP_NONE first.
ko_obj_t call1(ko_vfs_mount_t *vfs, qstr meth, ko_obj_t arg) { return ko_vfs_proxy_call(vfs, meth, 1, &arg); }

}  // namespace

// ---- Current directory ------------------------------------------------------------------------

void common_hal_os_chdir(const char *path) {
    // Dropping const is allowed because the text is a fresh block that nobody else holds. The
    // slash is trimmed here so that getcwd() later gives "/sd" and not "/sd/".
    char *abs = (char *)common_hal_os_path_abspath(path);
    size_t len = std::strlen(abs);
    if (len > 1 && abs[len - 1] == '/') {
        abs[len - 1] = '\0';
    }
    const char *rest = abs;
    ko_vfs_mount_t *vfs = common_hal_os_lookup(abs, &rest);
    // Must be read before vfs_cur is replaced below; it is needed to release the old volume.
    ko_vfs_mount_t *before = KO_STATE_VM(vfs_cur);
    // The volume is asked first: a directory it refuses never becomes the current one.
    if (vfs == VFS_LOOKUP_ROOT) {
        // The marker is swapped for the real root mount so that its chdir can be called, and so
        // that the comparison further down recognises a move from "/lib" to "/" as staying on one
        // volume.
        vfs = common_hal_os_root_mount();
        if (vfs != nullptr) {
            call1(vfs, KO_QSTR_chdir, KO_OBJ_NEW_QSTR(KO_QSTR__slash_));
        }
        // Null in vfs_cur stands for the top of the tree, whether or not a volume is mounted
        // there.
        KO_STATE_VM(vfs_cur) = nullptr;
    } else {
        call1(vfs, KO_QSTR_chdir, dir_rest(rest));
        KO_STATE_VM(vfs_cur) = vfs;
    }
    // Reached only if the volume's chdir did not raise, so cwd_path and vfs_cur change together or
    // not at all.
    KO_STATE_VM(cwd_path) = abs;
    // The volume left behind goes back to its top, so its old directory is not held busy.
    if (before != nullptr && before != vfs && before != VFS_LOOKUP_NONE) {
        nlr_buf_t nlr;
        // The new directory is already current, so an exception from the old volume is dropped
        // here instead of making a completed chdir look failed.
        if (nlr_push(&nlr) == 0) {
            call1(before, KO_QSTR_chdir, KO_OBJ_NEW_QSTR(KO_QSTR__slash_));
            nlr_pop();
        }
    }
}

ko_obj_t common_hal_os_getcwd() {
    const char *cwd = KO_STATE_VM(cwd_path);
    // Same null convention as in the path function: before the first chdir the answer is "/".
    if (cwd == nullptr) {
        return KO_OBJ_NEW_QSTR(KO_QSTR__slash_);
    }
    return str_of(cwd);
}

// ---- Environment ------------------------------------------------------------------------------

ko_obj_t common_hal_os_getenv(const char *key, ko_obj_t default_val) {
    vstr_t vstr;
    vstr_init(&vstr, 32);
    settings_err_t res = settings_get_raw_vstr(key, &vstr);
    // A str must hold valid UTF-8, so a value with other bytes is treated like a missing one. Any
    // settings error also yields the default, without an exception.
    if (res != SETTINGS_OK || !utf8_check((const uint8_t *)vstr.buf, vstr.len)) {
        // No str is built from the buffer on this path, so it is released here.
        vstr_clear(&vstr);
        return default_val;
    }
    return ko_obj_new_str_from_utf8_vstr(&vstr);
}

// ---- Tree operations ----------------------------------------------------------------------------

ko_obj_t common_hal_os_listdir(const char *path) {
    const char *rest;
    ko_vfs_mount_t *vfs = lookup(path, &rest);
    ko_obj_t dir_arg;
    if (vfs == VFS_LOOKUP_ROOT) {
        vfs = common_hal_os_root_mount();
        // With no volume at "/" the marker changes from ROOT to NONE, so the call below is made
        // without a volume to list.
        if (vfs == nullptr) {
            vfs = VFS_LOOKUP_NONE;
        }
        dir_arg = KO_OBJ_NEW_QSTR(KO_QSTR__slash_);
    } else {
        dir_arg = dir_rest(rest);
    }
    ko_obj_t iter = call1(vfs, KO_QSTR_ilistdir, dir_arg);
    ko_obj_t list = ko_obj_new_list(0, nullptr);
    ko_obj_t entry;
    while ((entry = ko_iternext(iter)) != KO_OBJ_STOP_ITERATION) {
        // Item 0 of an entry is its name; the other items ilistdir supplies are left out of the
        // list.
        ko_obj_list_append(list, ko_obj_subscr(entry, KO_OBJ_NEW_SMALL_INT(0), KO_OBJ_SENTINEL));
        // A long listing must not stall USB or the display.
        if (background_callback_run_all) {
            // The symbol is weak, so its address is null in a build that lacks it and must be
            // tested before the call.
            background_callback_run_all();
        }
    }
    return list;
}

void common_hal_os_mkdir(const char *path) {
    const char *rest;
    ko_vfs_mount_t *vfs = lookup(path, &rest);
    // The top of the tree and a mounted volume's top exist already. Without this test mkdir("/sd")
    // would reach the volume as a request to create its own "/".
    if (vfs == VFS_LOOKUP_ROOT || is_mount_point(vfs, rest)) {
        ko_raise_OSError(KO_EEXIST);
    }
    call1(vfs, KO_QSTR_mkdir, dir_rest(rest));
}

void common_hal_os_remove(const char *path) {
    const char *rest;
    ko_vfs_mount_t *vfs = lookup(path, &rest);
    // The rest is passed untrimmed, unlike in the directory operations: a trailing "/" reaches the
    // volume, which can then tell it from a plain file name.
    call1(vfs, KO_QSTR_remove, str_of(rest));
}

void common_hal_os_rmdir(const char *path) {
    const char *rest;
    ko_vfs_mount_t *vfs = lookup(path, &rest);
    call1(vfs, KO_QSTR_rmdir, dir_rest(rest));
}

void common_hal_os_rename(const char *old_path, const char *new_path) {
    // Both paths are normalised like every other: ".." cannot carry either across volumes.
    const char *old_rest;
    const char *new_rest;
    ko_vfs_mount_t *old_vfs = lookup(old_path, &old_rest);
    ko_vfs_mount_t *new_vfs = lookup(new_path, &new_rest);
    // A rename happens inside one volume, so the mounts are compared by pointer. With a card at
    // "/sd", renaming "/sd/a" to "/b" raises EPERM; moving it needs a copy.
    if (old_vfs != new_vfs) {
        ko_raise_OSError(KO_EPERM);
    }
    ko_obj_t args[2] = {str_of(old_rest), str_of(new_rest)};
    ko_vfs_proxy_call(old_vfs, KO_QSTR_rename, 2, args);
}

ko_obj_t common_hal_os_stat(const char *path) {
    const char *rest;
    ko_vfs_mount_t *vfs = lookup(path, &rest);
    if (vfs == VFS_LOOKUP_ROOT) {
        // The top of the tree is answered without asking a volume, so it works with nothing
        // mounted at "/". 0x4000 is the directory bit in the mode, the bit storage's mount check
        // looks for; the other nine items are 0.
        ko_obj_t items[10];
        items[0] = KO_OBJ_NEW_SMALL_INT(0x4000);
        for (size_t i = 1; i < 10; i++) {
            items[i] = KO_OBJ_NEW_SMALL_INT(0);
        }
        return ko_obj_new_tuple(10, items);
    }
    return call1(vfs, KO_QSTR_stat, str_of(rest));
}

ko_obj_t common_hal_os_statvfs(const char *path) {
    const char *rest;
    ko_vfs_mount_t *vfs = lookup(path, &rest);
    if (vfs == VFS_LOOKUP_ROOT) {
        ko_vfs_mount_t *root = common_hal_os_root_mount();
        if (root != nullptr) {
            return call1(root, KO_QSTR_statvfs, KO_OBJ_NEW_QSTR(KO_QSTR__slash_));
        }
        // With no root volume there is nothing to measure: items 0 to 8 are 0 and the last one is
        // filled separately.
        ko_obj_t items[10];
        for (size_t i = 0; i < 9; i++) {
            items[i] = KO_OBJ_NEW_SMALL_INT(0);
        }
        items[9] = KO_OBJ_NEW_SMALL_INT(96);  // the longest name
        return ko_obj_new_tuple(10, items);
    }
    return call1(vfs, KO_QSTR_statvfs, str_of(rest));
}

void common_hal_os_utime(const char *path, ko_obj_t times) {
    const char *rest;
    ko_vfs_mount_t *vfs = lookup(path, &rest);
    ko_obj_t args[2] = {str_of(rest), times};
    ko_vfs_proxy_call(vfs, KO_QSTR_utime, 2, args);
}

// ---- System ---------------------------------------------------------------------------------------

bool common_hal_os_urandom(uint8_t *buffer, size_t length) {
    // Zephyr's call returns 0 on success. After false the buffer must not be used as random data.
    return sys_csrand_get(buffer, length) == 0;
}

void common_hal_os_sync() {
    for (ko_vfs_mount_t *m = KO_STATE_VM(vfs_mount_table); m != nullptr; m = m->next) {
        // The cast below is valid for VfsFat objects alone, so volumes of another type are passed
        // over.
        if (ko_obj_is_exact_type(m->obj, &ko_fat_vfs_type)) {
            fat_vfs_sync((fs_user_mount_t *)KO_OBJ_TO_PTR(m->obj));
        }
    }
}

// ---- os.uname() -------------------------------------------------------------------------------------

namespace {

// A tuple whose items can also be read by name. The texts are writable: a str caches its hash.
struct uname_result_t {
    // The type below borrows the tuple functions, which read this object as an ordinary tuple;
    // base, len and items must therefore keep the tuple's layout.
    ko_obj_base_t base;
    size_t len;
    ko_obj_t items[5];
};

// Position i here names items[i] of the record, so both must be reordered together.
const uint16_t uname_fields[5] = {KO_QSTR_sysname, KO_QSTR_nodename, KO_QSTR_release,
                                  KO_QSTR_version, KO_QSTR_machine};

// sizeof counts the final NUL, hence the - 1: "mcxn947" gives 8 - 1 = 7. It measures the text only
// for a literal; a pointer would give the pointer's size.
#define OS_STR(sym, text) \
    ko_obj_str_t sym = {{&ko_type_str}, 0, sizeof(text) - 1, (const uint8_t *)(text)}

OS_STR(uname_chip_obj, VELMORAFS_CHIP_NAME);
OS_STR(uname_release_obj, VELMORAFS_FIRMWARE_VERSION);
OS_STR(uname_version_obj, VELMORAFS_FIRMWARE_VERSION " on " VELMORAFS_BUILD_DATE);
OS_STR(uname_machine_obj, VELMORAFS_BOARD_NAME " with " VELMORAFS_CHIP_NAME);

// On entry dest[0] is null for a read and set for a store or delete. An unknown name leaves dest
// untouched, which is how the lookup reports that nothing was found.
void uname_attr(ko_obj_t self_in, qstr attr, ko_obj_t *dest) {
    if (dest[0] != KO_OBJ_NULL) {
        return;  // fields are read-only
    }
    const uname_result_t *self = (const uname_result_t *)KO_OBJ_TO_PTR(self_in);
    for (size_t i = 0; i < 5; i++) {
        if (uname_fields[i] == attr) {
            dest[0] = self->items[i];
            return;
        }
    }
}

void uname_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    (void)kind;
    const uname_result_t *self = (const uname_result_t *)KO_OBJ_TO_PTR(self_in);
    ko_print_str(print, "(");
    for (size_t i = 0; i < 5; i++) {
        if (i > 0) {
            ko_print_str(print, ", ");
        }
        // The cast matters in a variadic call: the uint16_t would be passed as an int, while %q
        // reads a qstr. Values print as reprs, so the output starts (sysname='mcxn947', nodename=.
        ko_printf(print, "%q=", (qstr)uname_fields[i]);
        ko_obj_print_helper(print, self->items[i], PRINT_REPR);
    }
    ko_print_str(print, ")");
}

}  // namespace

// Carries the name of tuple but is a type object of its own, so an exact-type test against
// ko_type_tuple does not match it.
KO_DEFINE_CONST_OBJ_TYPE(ko_type_os_uname_result, KO_QSTR_tuple, KO_TYPE_FLAG_NONE,
                         print, uname_print,
                         unary_op, ko_obj_tuple_unary_op,
                         binary_op, ko_obj_tuple_binary_op,
                         attr, uname_attr,
                         subscr, ko_obj_tuple_subscr,
                         iter, (const void *)ko_obj_tuple_getiter);

// The chip text serves as both sysname and nodename. The 5 must equal the number of items, since
// the tuple functions go by len.
static const uname_result_t uname_result_obj = {
    {&ko_type_os_uname_result},
    5,
    {KO_ROM_PTR(&uname_chip_obj), KO_ROM_PTR(&uname_chip_obj), KO_ROM_PTR(&uname_release_obj),
     KO_ROM_PTR(&uname_version_obj), KO_ROM_PTR(&uname_machine_obj)}};

// The same static record is returned on each call, so nothing is allocated.
ko_obj_t common_hal_os_uname() { return KO_OBJ_FROM_PTR(&uname_result_obj); }

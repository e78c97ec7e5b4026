// Portable logic of the storage module: the mount rules (root-volume directories only, one volume
// per place), unmounting, the write-protection flags of remount, and erasing the internal drive.
#include "shared-module/storage/__init__.h"

#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/message.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"
#include "shared-module/os/__init__.h"

// The internal drive and the board's reset belong to the supervisor and the port; a build without
// them (the host's program runner) has no internal drive to remount or erase.
fs_user_mount_t *filesystem_velmorafs() __attribute__((weak));
// A weak function that is not linked in has a null address, so these are tested before use.
bool filesystem_init(bool create_allowed, bool force_create) __attribute__((weak));
void filesystem_flush() __attribute__((weak));
void usb_disconnect() __attribute__((weak));
void ko_hal_delay_ms(uint32_t ms) __attribute__((weak));
[[noreturn]] void common_hal_mcu_reset() __attribute__((weak));
[[noreturn]] void reset_cpu() __attribute__((weak));

namespace {

// A mount point: absolute, normalised, without a trailing "/" (except "/" itself).
char *mount_point_of(const char *path) {
    // The mount table is searched by text, so paths must be brought to one form first: from "/",
    // both "sd/" and "/sd" give "/sd". The block is fresh, which makes cutting it in place
    // possible.
    char *abs = (char *)common_hal_os_path_abspath(path);
    size_t len = std::strlen(abs);
    if (len > 1 && abs[len - 1] == '/') {
        abs[len - 1] = '\0';
    }
    return abs;
}

ko_vfs_mount_t *find_exact(const char *abs) {
    size_t len = std::strlen(abs);
    for (ko_vfs_mount_t *m = KO_STATE_VM(vfs_mount_table); m != nullptr; m = m->next) {
        // The whole text must match. With a volume at "/sd", neither "/sdx" nor "/sd/lib" is
        // found, unlike in the path lookup, which accepts paths below a mount.
        if (m->len == len && std::memcmp(m->str, abs, len) == 0) {
            return m;
        }
    }
    return nullptr;
}

ko_vfs_mount_t *find_object(ko_obj_t obj) {
    for (ko_vfs_mount_t *m = KO_STATE_VM(vfs_mount_table); m != nullptr; m = m->next) {
        // Compares identity: another object over the same device does not match.
        if (m->obj == obj) {
            return m;
        }
    }
    return nullptr;
}

fs_user_mount_t *fat_of(ko_obj_t obj) {
    // Null tells callers the volume is not FAT and has no block-device flags to read; the cast is
    // valid only after this test.
    if (!ko_obj_is_exact_type(obj, &ko_fat_vfs_type)) {
        return nullptr;
    }
    return (fs_user_mount_t *)KO_OBJ_TO_PTR(obj);
}

[[noreturn]] void raise_not_board_drive() {
    char buf[KO_DECOMPRESS_MAX];
    const char *text = decompress(KO_ERROR_TEXT("The root volume is not the board's drive"), buf);
    ko_raise_OSError_errno_str(KO_EOPNOTSUPP, ko_obj_new_str(text, std::strlen(text)));
}

// The volume at "/" stays for the whole run unless a program mounted it there itself: the system's
// own root (the internal drive, the host directory) would otherwise vanish for good.
void check_may_unmount(ko_vfs_mount_t *m) {
    // Length 1 means "/". Volumes mounted elsewhere may be unmounted freely.
    if (m->len != 1) {
        return;
    }
    fs_user_mount_t *fat = fat_of(m->obj);
    // BDEV_FLAG_FREE_OBJ is what tells a program's volume from the system's own. A root that is
    // not FAT has no such flag and is refused as well.
    if (fat == nullptr || (fat->blockdev.flags & BDEV_FLAG_FREE_OBJ) == 0) {
        ko_raise_OSError(KO_EPERM);
    }
}

bool is_directory(const char *abs) {
    // Volatile because it is changed after nlr_push; an ordinary local could have an undefined
    // value after the jump back.
    volatile bool dir = false;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        // stat raises for a missing path. The jump skips the rest of the block, dir stays false,
        // and the caller sees "not a directory" whatever the exception was.
        ko_obj_t st = common_hal_os_stat(abs);
        if (ko_obj_is_exact_type(st, &ko_type_tuple)) {
            size_t n;
            ko_obj_t *items;
            ko_obj_tuple_get(st, &n, &items);
            // Item 0 is the mode and 0x4000 its directory bit. The shape is checked first because
            // the tuple comes from the volume's own stat method.
            dir = n > 0 && KO_OBJ_IS_SMALL_INT(items[0]) && (KO_OBJ_SMALL_INT_VALUE(items[0]) & 0x4000) != 0;
        }
        nlr_pop();
    }
    return dir;
}

}  // namespace

void common_hal_storage_mount(ko_obj_t vfs_obj, const char *mount_path, bool readonly) {
    // The order below matters: place checks first, then the volume's own mount method, then its
    // flags, and the table entry last. A volume that raises is therefore never entered in the
    // table.
    const char *abs = mount_point_of(mount_path);
    bool at_root = std::strcmp(abs, "/") == 0;
    // "/" is exempt, since there is no parent volume that could hold a directory for it.
    if (!at_root && !is_directory(abs)) {
        ko_raise_RuntimeError(KO_ERROR_TEXT("Mount point directory missing"));
    }
    // Volumes go on directories of the root volume only, and never two at one place.
    if (at_root) {
        if (common_hal_os_root_mount() != nullptr) {
            ko_raise_OSError(KO_EPERM);
        }
    } else {
        const char *rest;
        ko_vfs_mount_t *existing = common_hal_os_lookup(abs, &rest);
        // Only the root volume (length 1) may carry a mount point. With a volume at "/sd", both
        // "/sd" and "/sd/sub" resolve to that mount, whose length is 3, and raise EPERM.
        if (existing != VFS_LOOKUP_ROOT && existing != VFS_LOOKUP_NONE && existing->len != 1) {
            ko_raise_OSError(KO_EPERM);
        }
    }
    // Four slots: ko_load_method fills the first two, and the two positional arguments follow
    // them.
    ko_obj_t meth[4];
    ko_load_method(vfs_obj, KO_QSTR_mount, meth);
    meth[2] = ko_obj_new_bool(readonly);
    meth[3] = ko_const_false;
    ko_call_method_n_kw(2, 0, meth);
    fs_user_mount_t *fat = fat_of(vfs_obj);
    if (fat != nullptr) {
        // Read-only for Python means writable for the USB host, so the flag follows readonly
        // directly. The else branch is needed because the object may still carry the flag from an
        // earlier mount.
        if (readonly) {
            fat->blockdev.flags |= BDEV_FLAG_USB_WRITABLE;
        } else {
            fat->blockdev.flags &= (uint16_t)~BDEV_FLAG_USB_WRITABLE;
        }
        // A new mount starts with concurrent write protection on; remount can take it off.
        fat->blockdev.flags |= BDEV_FLAG_CONCURRENT_WRITE_PROTECTED;
    }
    ko_vfs_mount_add(abs, vfs_obj);
}

void common_hal_storage_umount_path(const char *mount_path) {
    const char *abs = mount_point_of(mount_path);
    ko_vfs_mount_t *m = find_exact(abs);
    if (m == nullptr) {
        ko_raise_OSError(KO_EINVAL);
    }
    check_may_unmount(m);
    // Passes the normalised text, the same form mount entered in the table, not the caller's
    // spelling.
    ko_vfs_umount(ko_obj_new_str(abs, std::strlen(abs)));
}

void common_hal_storage_umount_object(ko_obj_t vfs_obj) {
    ko_vfs_mount_t *m = find_object(vfs_obj);
    if (m == nullptr) {
        ko_raise_OSError(KO_EINVAL);
    }
    // The root rule applies here too; otherwise passing the object would get round the refusal
    // given for the path "/".
    check_may_unmount(m);
    ko_vfs_umount(vfs_obj);
}

ko_obj_t common_hal_storage_getmount(const char *mount_path) {
    // A path inside a volume is not enough: with a card at "/sd", "/sd/lib" raises EINVAL.
    ko_vfs_mount_t *m = find_exact(mount_point_of(mount_path));
    if (m == nullptr) {
        ko_raise_OSError(KO_EINVAL);
    }
    return m->obj;
}

void common_hal_storage_remount(const char *mount_path, bool readonly,
                                bool disable_concurrent_write_protection) {
    const char *abs = mount_point_of(mount_path);
    ko_vfs_mount_t *m;
    if (std::strcmp(abs, "/") == 0) {
        m = common_hal_os_root_mount();
    } else {
        m = find_exact(abs);
    }
    if (m == nullptr) {
        ko_raise_OSError(KO_EINVAL);
    }
    fs_user_mount_t *fat = fat_of(m->obj);
    if (fat == nullptr) {
        raise_not_board_drive();
    }
    uint16_t flags = fat->blockdev.flags;
    // The three flags are cleared first and rebuilt from the arguments, so the result does not
    // depend on earlier remounts. LOCKED is not set again here.
    flags &= (uint16_t)~(BDEV_FLAG_USB_WRITABLE | BDEV_FLAG_CONCURRENT_WRITE_PROTECTED | BDEV_FLAG_LOCKED);
    if (readonly) {
        flags |= BDEV_FLAG_USB_WRITABLE;
    }
    if (!disable_concurrent_write_protection) {
        flags |= BDEV_FLAG_CONCURRENT_WRITE_PROTECTED;
    }
    // The new value is built in a local and stored once, so the field never holds a half-changed
    // combination.
    fat->blockdev.flags = flags;
}

void common_hal_storage_erase_filesystem(bool extended) {
    // Tested before anything else, so an unsupported request leaves the drive and the USB
    // connection as they were.
    if (extended) {
        ko_raise_NotImplementedError_varg(KO_ERROR_TEXT("%q=%q"), (qstr)KO_QSTR_extended, (qstr)KO_QSTR_True);
    }
    fs_user_mount_t *internal = filesystem_velmorafs ? filesystem_velmorafs() : nullptr;
    ko_vfs_mount_t *root = common_hal_os_root_mount();
    // Everything that can refuse is checked here, before USB is cut and the drive formatted. The
    // volume at "/" must be the internal drive itself, and one of the two reset functions must
    // exist.
    if (internal == nullptr || filesystem_init == nullptr || root == nullptr ||
        root->obj != KO_OBJ_FROM_PTR(internal) || (common_hal_mcu_reset == nullptr && reset_cpu == nullptr)) {
        raise_not_board_drive();
    }
    if (usb_disconnect) {
        usb_disconnect();
    }
    if (ko_hal_delay_ms) {
        // Gives the USB host a second to let go of the drive before its contents are replaced.
        ko_hal_delay_ms(1000);
    }
    filesystem_init(false, true);
    // A normal start is what the next reset gives on this port: nothing to request.
    if (common_hal_mcu_reset) {
        // Does not return, so the steps below run only in a build without this function.
        common_hal_mcu_reset();
    }
    if (filesystem_flush) {
        filesystem_flush();
    }
    // Needs no null test: the check above made sure one reset function exists, and the other is
    // absent here.
    reset_cpu();
}

// False is what makes the Python-facing calls raise their RuntimeError.
bool common_hal_storage_disable_usb_drive() { return false; }
bool common_hal_storage_enable_usb_drive() { return false; }

// The virtual file system: the mount table and path lookup, the block-device record with its
// native and Python protocols, and the operations (open, umount, import status) built on them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/objfun.h"
#include "py/vfs_hooks.h"

struct ko_map_t;

// ---- Mount table ---------------------------------------------------------------------------------

struct ko_vfs_mount_t {
    const char *str;  // absolute mount point, "/" or "/sd"
    size_t len;
    ko_obj_t obj;     // the mounted file-system object
    ko_vfs_mount_t *next;
};

// Lookup answers besides a real entry.
#define VFS_LOOKUP_ROOT ((ko_vfs_mount_t *)0)
#define VFS_LOOKUP_NONE ((ko_vfs_mount_t *)1)

// The mount for an absolute path; *rest receives the part of the path the mount resolves (it
// starts with "/", and may point into path). A relative path is taken from the top: make it
// absolute against the current directory first. May return VFS_LOOKUP_ROOT or VFS_LOOKUP_NONE.
ko_vfs_mount_t *ko_vfs_lookup_path(const char *path, const char **rest);
// Calls the method on the mount's object; ROOT raises OSError EPERM, NONE OSError ENODEV.
ko_obj_t ko_vfs_proxy_call(ko_vfs_mount_t *vfs, qstr meth_name, size_t n_args, const ko_obj_t *args);
// Puts a new entry (GC heap) at the head of the table: str is copied.
ko_vfs_mount_t *ko_vfs_mount_add(const char *path, ko_obj_t obj);
// Removes the entry by mount-point text (str) or by mounted object and calls its umount().
// No such entry: OSError EINVAL.
void ko_vfs_umount(ko_obj_t mnt_in);

// open(file, mode="r", buffering=-1, encoding=None): the built-in open.
ko_obj_t ko_vfs_open(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args);
KO_DECLARE_CONST_FUN_OBJ_KW(ko_vfs_open_obj);
// Opens a path of the tree with a mode text (the C form used by readers and the supervisor).
ko_obj_t ko_vfs_open_path(const char *path, const char *mode);

// TypeError for a path or mode argument that is not text: "<arg> must be of type str, not <type>".
[[noreturn]] void ko_vfs_raise_arg_type(ko_obj_t arg, qstr arg_name);
// The text of a str or bytes path, NUL-terminated. A path holding a NUL byte is refused with
// ValueError: cut at the NUL it would name another file.
const char *ko_vfs_path_text(ko_obj_t path, size_t *len);

// KO_IMPORT_STAT_* for a path of the tree.
int ko_vfs_import_stat(const char *path);

// Native file-system types offer this record through their protocol slot (name KO_QSTR_vfs), so
// that import and the supervisor can ask without building Python objects.
struct ko_vfs_proto_t {
    uint16_t name;
    ko_import_stat_t (*import_stat)(ko_obj_t self, const char *path);
};

// ---- Block devices -------------------------------------------------------------------------------

enum : uint16_t {
    BDEV_FLAG_NATIVE = 0x01,
    BDEV_FLAG_FREE_OBJ = 0x02,
    BDEV_FLAG_HAVE_IOCTL = 0x04,
    BDEV_FLAG_NO_FILESYSTEM = 0x08,
    BDEV_FLAG_USB_WRITABLE = 0x10,
    BDEV_FLAG_CONCURRENT_WRITE_PROTECTED = 0x20,
    BDEV_FLAG_LOCKED = 0x40,
    BDEV_FLAG_IGNORE_WRITE_PROTECTION = 0x80,
};

enum : uint32_t {
    BDEV_OP_INIT = 1,
    BDEV_OP_DEINIT = 2,
    BDEV_OP_SYNC = 3,
    BDEV_OP_BLOCK_COUNT = 4,
    BDEV_OP_BLOCK_SIZE = 5,
    BDEV_OP_BLOCK_ERASE = 6,
};

// Native device entries: word 0 None, word 1 the first argument, word 2 the function.
// Block functions answer 0 on success; the control function answers false when it does not
// handle the request and leaves its answer in *out otherwise.
typedef int (*ko_vfs_native_block_fun_t)(ko_obj_t self, uint8_t *buf, uint32_t block, uint32_t count);
typedef bool (*ko_vfs_native_ioctl_fun_t)(ko_obj_t self, uint32_t request, uint32_t arg, uint32_t *out);

struct ko_vfs_blockdev_t {
    uint16_t flags;
    size_t block_size;
    ko_obj_t readblocks[5];   // bound method + room for the arguments; native: see above
    ko_obj_t writeblocks[5];  // word 0 null when the device cannot write
    union {
        ko_obj_t ioctl[4];    // with BDEV_FLAG_HAVE_IOCTL
        struct {
            ko_obj_t sync[2];   // optional (word 0 null when absent)
            ko_obj_t count[2];
        } old;
    } u;
};

// Reads the device's methods; a missing readblocks (or count, without ioctl) raises AttributeError.
void ko_vfs_blockdev_init(ko_vfs_blockdev_t *self, ko_obj_t bdev);
// 0 on success, a negative errno otherwise (-EROFS for a device that cannot write).
int ko_vfs_blockdev_read(ko_vfs_blockdev_t *self, size_t block_num, size_t num_blocks, uint8_t *buf);
int ko_vfs_blockdev_write(ko_vfs_blockdev_t *self, size_t block_num, size_t num_blocks,
                          const uint8_t *buf);
// The device's answer (None when it has none).
ko_obj_t ko_vfs_blockdev_ioctl(ko_vfs_blockdev_t *self, uint32_t cmd, uint32_t arg);

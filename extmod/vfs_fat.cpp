// The VfsFat type: a FAT volume on a block device, with its Python methods (mkfs, mount, open,
// ilistdir, stat, rename, ...), the write rule and the mapping of FAT results to errno values.
#include "extmod/vfs_fat.h"

#include <cstring>
#include <new>

#include "py/argcheck.h"
#include "py/gc.h"
#include "py/malloc.h"
#include "py/map.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/qstr.h"
#include "py/runtime.h"

// ---- Results and errors --------------------------------------------------------------------------

const uint8_t fresult_to_errno_table[20] = {
    0,          // FR_OK
    KO_EIO,     // FR_DISK_ERR
    KO_EIO,     // FR_INT_ERR
    16,         // FR_NOT_READY (EBUSY)
    KO_ENOENT,  // FR_NO_FILE
    KO_ENOENT,  // FR_NO_PATH
    KO_EINVAL,  // FR_INVALID_NAME
    KO_EACCES,  // FR_DENIED
    KO_EEXIST,  // FR_EXIST
    KO_EINVAL,  // FR_INVALID_OBJECT
    KO_EROFS,   // FR_WRITE_PROTECTED
    KO_ENODEV,  // FR_INVALID_DRIVE
    KO_ENODEV,  // FR_NOT_ENABLED
    KO_ENODEV,  // FR_NO_FILESYSTEM
    KO_EIO,     // FR_MKFS_ABORTED
    KO_EIO,     // FR_TIMEOUT
    KO_EIO,     // FR_LOCKED
    KO_ENOMEM,  // FR_NOT_ENOUGH_CORE
    24,         // FR_TOO_MANY_OPEN_FILES (EMFILE)
    KO_EINVAL,  // FR_INVALID_PARAMETER
};

// The unsigned cast sends negative codes past the end of the table as well, so a code outside
// 0..19 becomes EIO instead of an out-of-bounds read. FR_DENIED, for example, is index 7 and
// raises EACCES.
void ko_raise_OSError_fresult(FRESULT res) {
    int e = ((unsigned)res < sizeof fresult_to_errno_table) ? fresult_to_errno_table[res] : (int)KO_EIO;
    ko_raise_OSError(e);
}

// A parked device exception wins over the result code, because the engine reports it merely as a
// disk error. A null vfs is allowed and goes straight to the errno.
void fat_vfs_raise(fs_user_mount_t *vfs, FRESULT res) {
    if (vfs != nullptr && vfs->pending_exc != KO_OBJ_NULL) {
        ko_obj_t exc = vfs->pending_exc;
        // Cleared before the raise, since nlr_raise does not return; left in place, it would
        // surface again in a later, unrelated operation.
        vfs->pending_exc = KO_OBJ_NULL;
        nlr_raise(exc);
    }
    ko_raise_OSError_fresult(res);
}

// Closes the pattern used by the operations below: clear pending_exc, call the engine, pass its
// result here. On FR_OK a parked exception is dropped, as the engine finished in spite of it.
// Unlike fat_vfs_raise, the success path dereferences vfs, so it must not be null.
void fat_vfs_check(fs_user_mount_t *vfs, FRESULT res) {
    if (res != FR_OK) {
        fat_vfs_raise(vfs, res);
    }
    vfs->pending_exc = KO_OBJ_NULL;
}

// ---- Write rule ----------------------------------------------------------------------------------

// The supervisor's rule when it is linked in.
bool filesystem_is_writable_by_python(fs_user_mount_t *vfs) __attribute__((weak));

bool fat_vfs_is_writable_by_python(fs_user_mount_t *vfs) {
    // An undefined weak function has a null address, so this test chooses the rule at run time.
    // When the linked-in rule exists, the flags below are not consulted here.
    if (filesystem_is_writable_by_python != nullptr) {
        return filesystem_is_writable_by_python(vfs);
    }
    uint16_t f = vfs->blockdev.flags;
    if (f & BDEV_FLAG_IGNORE_WRITE_PROTECTION) {
        return true;
    }
    // Writing is refused only when both bits are set. With just one of them, the masked value
    // differs from the full mask and Python may write.
    return (f & (BDEV_FLAG_USB_WRITABLE | BDEV_FLAG_CONCURRENT_WRITE_PROTECTED)) !=
           (BDEV_FLAG_USB_WRITABLE | BDEV_FLAG_CONCURRENT_WRITE_PROTECTED);
}

// Raises EROFS before the engine is entered, so a refused operation leaves the volume and
// pending_exc as they were.
static void check_writable(fs_user_mount_t *vfs) {
    if (!fat_vfs_is_writable_by_python(vfs)) {
        ko_raise_OSError(KO_EROFS);
    }
}

// ---- Helpers -------------------------------------------------------------------------------------

static fs_user_mount_t *fat_self(ko_obj_t self) {
    return (fs_user_mount_t *)KO_OBJ_TO_PTR(ko_obj_cast_to_native_base(self, &ko_fat_vfs_type));
}

// A NUL-terminated copy of a str or bytes path (bytes need not be terminated).
static const char *path_text(ko_obj_t path) {
    if (!ko_obj_is_str_or_bytes(path)) {
        ko_vfs_raise_arg_type(path, KO_QSTR_path);
    }
    size_t len;
    const char *data = ko_vfs_path_text(path, &len);
    // One extra byte for the terminator. The copy lives on the garbage-collected heap and the
    // callers here do not free it. A NUL inside the path survives the copy, but code reading it as
    // a C string stops there.
    char *copy = (char *)m_malloc(len + 1);
    std::memcpy(copy, data, len);
    copy[len] = '\0';
    return copy;
}

// True for the empty path and for a single slash. The FAT root has no directory entry of its own
// to look up, so the stat functions answer for it without asking the engine.
static bool is_root_path(const char *p) { return p[0] == '\0' || (p[0] == '/' && p[1] == '\0'); }

// Prepares raw memory, so FATFS is constructed in place. The order matters: block_size has to
// follow the memset, and drv has to follow the constructor, or they would be wiped. As drv holds
// this object's address, the object must not be moved or copied afterwards.
void fat_vfs_init_mount(fs_user_mount_t *vfs) {
    vfs->base.type = &ko_fat_vfs_type;
    std::memset(&vfs->blockdev, 0, sizeof vfs->blockdev);
    vfs->blockdev.block_size = 512;
    new (&vfs->fatfs) FATFS();
    vfs->fatfs.drv = vfs;
    vfs->lock_count = 0;
    vfs->pending_exc = KO_OBJ_NULL;
}

void fat_vfs_sync(fs_user_mount_t *vfs) {
    // The disk glue parks an exception only when the slot is empty, so a stale one would hide the
    // one raised by this sync.
    vfs->pending_exc = KO_OBJ_NULL;
    if (vfs->fatfs.fs_type != 0) {
        fat_vfs_check(vfs, f_syncfs(&vfs->fatfs));
    } else {
        // With no volume mounted there is no cached state to flush, so just the device is told to
        // sync. Its answer is not used, and the check with FR_OK clears whatever it raised.
        disk_ioctl(vfs, CTRL_SYNC, nullptr);
        fat_vfs_check(vfs, FR_OK);
    }
}

// Seconds since 1970-01-01 of a FAT date and time.
static ko_uint_t fat_time_to_seconds(WORD fdate, WORD ftime) {
    // The date packs year minus 1980 in the top 7 bits, then 4 bits of month and 5 of day. 0x4921
    // gives 36, 9 and 1, which is 2016-09-01.
    int y = 1980 + (fdate >> 9);
    unsigned m = (fdate >> 5) & 15;
    unsigned d = fdate & 31;
    // Blank or damaged entries can hold month 0, day 0 or months 13 to 15. Clamping keeps the
    // arithmetic in range: an all-zero date reads as 1980-01-01.
    if (m < 1) m = 1;
    if (m > 12) m = 12;
    if (d < 1) d = 1;
    // Days from the civil date (proleptic Gregorian calendar).
    int yy = y - (m <= 2 ? 1 : 0);
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the end. An era is 400 such years, or 146097 days.
    int era = yy / 400;
    unsigned yoe = (unsigned)(yy - era * 400);
    // Adding -3 to the unsigned month wraps round to the right value. For 2016-09-01 the shifted
    // month is 6 and doy is 184; with era 5 and yoe 16, doe is 6028 and days comes to 17045.
    unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    int64_t days = (int64_t)era * 146097 + doe - 719468;
    // The time packs 5 bits of hours, 6 of minutes and 5 of seconds halved, so the result is
    // always even. 0x8571 is 16:43:34, and on day 17045 that gives 1472748214.
    int64_t secs = days * 86400 + (ftime >> 11) * 3600 + ((ftime >> 5) & 63) * 60 + (ftime & 31) * 2;
    return (ko_uint_t)secs;
}

// The FAT date (high half) and time (low half) of seconds since 1970; clamped to 1980..2107.
static DWORD seconds_to_fat_time(int64_t secs) {
    const int64_t min = 315532800;  // 1980-01-01
    // FAT cannot express a date before 1980. Raising the value first also keeps the divisions
    // below on positive numbers.
    if (secs < min) {
        secs = min;
    }
    int64_t days = secs / 86400;
    int64_t rem = secs % 86400;
    // Civil date from days (proleptic Gregorian calendar).
    int64_t z = days + 719468;
    int64_t era = z / 146097;
    unsigned doe = (unsigned)(z - era * 146097);
    // The corrections take out the leap days gathered within the era, so that dividing by 365
    // lands on the right year. Day 17045 gives doe 6028 and yoe 16, the inverse of
    // fat_time_to_seconds.
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = (int64_t)yoe + era * 400;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March as 0. With doy 184 it is 6, which maps back to September, and d
    // is 1.
    unsigned mp = (5 * doy + 2) / 153;
    unsigned d = doy - (153 * mp + 2) / 5 + 1;
    unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February were counted with the preceding March-based year, so the civil year is
    // one higher.
    if (m <= 2) {
        y++;
    }
    // The 7-bit year field ends at 127, which is 2107. Later times become 2107-12-31 23:59:58, the
    // last moment the format can hold.
    if (y > 2107) {
        return (DWORD)(127u << 25 | 12u << 21 | 31u << 16 | 23u << 11 | 59u << 5 | 29u);
    }
    DWORD date = (DWORD)((y - 1980) << 9 | m << 5 | d);
    // Seconds are stored halved, so an odd value rounds down: 35 is kept as 17 and reads back as
    // 34.
    DWORD time = (DWORD)((rem / 3600) << 11 | ((rem / 60) % 60) << 5 | (rem % 60) / 2);
    return date << 16 | time;
}

// ---- Construction, formatting and mounting -------------------------------------------------------

static ko_obj_t fat_vfs_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw,
                                 const ko_obj_t *args) {
    ko_arg_check_num(n_args, n_kw, 1, 1, false);
    fs_user_mount_t *vfs = ko_obj_malloc(fs_user_mount_t, type);
    fat_vfs_init_mount(vfs);
    // Replaces the type set by fat_vfs_init_mount, so an object made through another type keeps
    // that type.
    vfs->base.type = type;
    // A plain assignment, so it must come before ko_vfs_blockdev_init, which adds its own bits
    // such as BDEV_FLAG_HAVE_IOCTL; after it, those bits would be lost.
    vfs->blockdev.flags = BDEV_FLAG_FREE_OBJ;
    ko_vfs_blockdev_init(&vfs->blockdev, args[0]);
    // Only 512-byte blocks: a device with other blocks would be read and written in windows of
    // the wrong size.
    if (vfs->blockdev.flags & BDEV_FLAG_HAVE_IOCTL) {
        ko_obj_t bs = ko_vfs_blockdev_ioctl(&vfs->blockdev, BDEV_OP_BLOCK_SIZE, 0);
        // None means the device gave no answer and is taken as 512. The call is made outside the
        // engine, so an exception from the device reaches the caller directly.
        if (bs != ko_const_none && ko_obj_get_int(bs) != 512) {
            ko_raise_OSError(KO_EINVAL);
        }
    }
    FRESULT res = f_mount(&vfs->fatfs);
    // A blank device is not an error yet: the object is still returned, flagged, so that mount can
    // format it or refuse it. Other failures raise here.
    if (res == FR_NO_FILESYSTEM) {
        vfs->blockdev.flags |= BDEV_FLAG_NO_FILESYSTEM;
        // This branch skips fat_vfs_check, so the slot is cleared by hand.
        vfs->pending_exc = KO_OBJ_NULL;
    } else {
        fat_vfs_check(vfs, res);
    }
    return KO_OBJ_FROM_PTR(vfs);
}

static void fat_vfs_format(fs_user_mount_t *vfs) {
    uint8_t work[FF_SECTOR_SIZE];
    vfs->pending_exc = KO_OBJ_NULL;
    // First tries a FAT volume that starts at sector 0, without a partition table. If the engine
    // aborts because that does not suit the device, FAT32 is tried next. An abort with a parked
    // exception is not retried, so the device's own error is the one raised.
    FRESULT res = f_mkfs(&vfs->fatfs, FM_FAT | FM_SFD, 0, work, sizeof work);
    if (res == FR_MKFS_ABORTED && vfs->pending_exc == KO_OBJ_NULL) {
        res = f_mkfs(&vfs->fatfs, FM_FAT32, 0, work, sizeof work);
    }
    fat_vfs_check(vfs, res);
}

// Builds a temporary mount object just to reach the engine; make_new accepts a device with no file
// system, so blank media work. The object is not handed back, so the caller has to create a VfsFat
// to use the new volume.
static ko_obj_t fat_vfs_mkfs(ko_obj_t bdev) {
    ko_obj_t vfs_obj = fat_vfs_make_new(&ko_fat_vfs_type, 1, 0, &bdev);
    fat_vfs_format((fs_user_mount_t *)KO_OBJ_TO_PTR(vfs_obj));
    return ko_const_none;
}
static KO_DEFINE_CONST_FUN_OBJ_1(fat_vfs_mkfs_fun_obj, fat_vfs_mkfs);
// Wrapped as a static method, so the block device arrives as the sole argument, with no self
// before it.
static const ko_obj_static_class_method_t fat_vfs_mkfs_obj = {{&ko_type_staticmethod},
                                                              KO_ROM_PTR(&fat_vfs_mkfs_fun_obj)};

static ko_obj_t fat_vfs_mount(ko_obj_t self_in, ko_obj_t readonly, ko_obj_t mkfs) {
    fs_user_mount_t *self = fat_self(self_in);
    // The flag is updated before the file system check, so it changes even when the call then
    // raises ENODEV.
    if (ko_obj_is_true(readonly)) {
        self->blockdev.flags |= BDEV_FLAG_USB_WRITABLE;
    } else {
        self->blockdev.flags &= (uint16_t)~BDEV_FLAG_USB_WRITABLE;
    }
    if (self->blockdev.flags & BDEV_FLAG_NO_FILESYSTEM) {
        if (!ko_obj_is_true(mkfs)) {
            ko_raise_OSError(KO_ENODEV);
        }
        fat_vfs_format(self);
        // Formatting only writes the new structures; mounting again loads them into fatfs.
        fat_vfs_check(self, f_mount(&self->fatfs));
    }
    // Reached only once the volume is mounted. If formatting or mounting raised, the flag stays
    // set and a later call can try again.
    self->blockdev.flags &= (uint16_t)~BDEV_FLAG_NO_FILESYSTEM;
    return ko_const_none;
}
static KO_DEFINE_CONST_FUN_OBJ_3(fat_vfs_mount_obj, fat_vfs_mount);

// Leaves the volume state and the device untouched.
static ko_obj_t fat_vfs_umount(ko_obj_t self_in) {
    (void)self_in;
    return ko_const_none;
}
static KO_DEFINE_CONST_FUN_OBJ_1(fat_vfs_umount_obj, fat_vfs_umount);

static ko_obj_t fat_vfs_open_method(ko_obj_t self_in, ko_obj_t path, ko_obj_t mode) {
    return fat_vfs_open(self_in, path, mode);
}
static KO_DEFINE_CONST_FUN_OBJ_3(fat_vfs_open_obj, fat_vfs_open_method);

// ---- Directory listing ---------------------------------------------------------------------------

struct fat_ilistdir_t {
    ko_obj_base_t base;
    ko_obj_t vfs;  // keeps the volume alive while the directory is open
    // Entry names come back as bytes when the path was given as bytes, otherwise as str.
    bool is_str;
    // True from a successful f_opendir until the first close, so the directory is closed once,
    // whether the end, an error or the finaliser comes first.
    bool open;
    FF_DIR dir;
};

static void ilistdir_close(fat_ilistdir_t *it) {
    if (it->open) {
        it->open = false;
        (void)f_closedir(&it->dir);
    }
}

static ko_obj_t ilistdir_iternext(ko_obj_t self_in) {
    fat_ilistdir_t *it = (fat_ilistdir_t *)KO_OBJ_TO_PTR(self_in);
    if (!it->open) {
        return KO_OBJ_STOP_ITERATION;
    }
    fs_user_mount_t *vfs = (fs_user_mount_t *)KO_OBJ_TO_PTR(it->vfs);
    for (;;) {
        FILINFO fno;
        FRESULT res = f_readdir(&it->dir, &fno);
        // Cleared after each read because nothing here raises it: an engine error ends the listing
        // in the same way as the last entry does.
        vfs->pending_exc = KO_OBJ_NULL;
        if (res != FR_OK || fno.fname[0] == '\0') {
            ilistdir_close(it);
            return KO_OBJ_STOP_ITERATION;
        }
        // FAT subdirectories store entries for themselves and their parent. Only these two exact
        // names are skipped; a name such as ".x" is returned.
        if (fno.fname[0] == '.' &&
            (fno.fname[1] == '\0' || (fno.fname[1] == '.' && fno.fname[2] == '\0'))) {
            continue;
        }
        size_t len = std::strlen(fno.fname);
        // The tuple is name, type, inode and size. The type uses the stat mode values for
        // directory and regular file, and the inode is 0 because FAT has none.
        ko_obj_t items[4];
        items[0] = it->is_str ? ko_obj_new_str(fno.fname, len)
                              : ko_obj_new_bytes((const uint8_t *)fno.fname, len);
        items[1] = KO_OBJ_NEW_SMALL_INT((fno.fattrib & AM_DIR) ? 0x4000 : 0x8000);
        items[2] = KO_OBJ_NEW_SMALL_INT(0);
        items[3] = ko_obj_new_int_from_uint(fno.fsize);
        return ko_obj_new_tuple(4, items);
    }
}

// Closes a directory whose iteration was abandoned early; after a completed listing it finds open
// false and does nothing.
static ko_obj_t ilistdir_del(ko_obj_t self_in) {
    ilistdir_close((fat_ilistdir_t *)KO_OBJ_TO_PTR(self_in));
    return ko_const_none;
}
static KO_DEFINE_CONST_FUN_OBJ_1(ilistdir_del_obj, ilistdir_del);

static const ko_rom_map_elem_t ilistdir_locals_dict_table[] = {
    {KO_ROM_QSTR(KO_QSTR___del__), KO_ROM_PTR(&ilistdir_del_obj)},
};
static KO_DEFINE_CONST_DICT(ilistdir_locals_dict, ilistdir_locals_dict_table);

// With this flag the iter slot holds the next function itself, and the object serves as its own
// iterator.
KO_DEFINE_CONST_OBJ_TYPE(ko_type_vfs_fat_ilistdir, KO_QSTR_iterator, KO_TYPE_FLAG_ITER_IS_ITERNEXT,
                         iter, (const void *)ilistdir_iternext,
                         locals_dict, &ilistdir_locals_dict);

static ko_obj_t fat_vfs_ilistdir(size_t n_args, const ko_obj_t *args) {
    fs_user_mount_t *self = fat_self(args[0]);
    bool is_str = true;
    const char *path = "";
    if (n_args == 2) {
        is_str = !ko_obj_is_type(args[1], &ko_type_bytes);
        path = path_text(args[1]);
    }
    fat_ilistdir_t *it = ko_obj_malloc_with_finaliser(fat_ilistdir_t, &ko_type_vfs_fat_ilistdir);
    it->vfs = KO_OBJ_FROM_PTR(self);
    it->is_str = is_str;
    // Must be false before f_opendir can fail: the check below may raise, and the finaliser later
    // runs on this object and must not close a directory that was never opened.
    it->open = false;
    new (&it->dir) FF_DIR();
    self->pending_exc = KO_OBJ_NULL;
    fat_vfs_check(self, f_opendir(&self->fatfs, &it->dir, path));
    it->open = true;
    return KO_OBJ_FROM_PTR(it);
}
static KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(fat_vfs_ilistdir_obj, 1, 2, fat_vfs_ilistdir);

// ---- Tree changes --------------------------------------------------------------------------------

// remove (want_dir false) or rmdir (true): the kind is checked before the entry goes.
static void fat_vfs_remove_internal(fs_user_mount_t *self, const char *path, bool want_dir) {
    // The write rule comes first, so a protected volume answers EROFS even for a path that does
    // not exist.
    check_writable(self);
    FILINFO fno;
    self->pending_exc = KO_OBJ_NULL;
    fat_vfs_check(self, f_stat(&self->fatfs, path, &fno));
    bool is_dir = (fno.fattrib & AM_DIR) != 0;
    // f_unlink removes files and empty directories alike, so remove and rmdir differ only through
    // these two tests.
    if (is_dir && !want_dir) {
        ko_raise_OSError(21);  // EISDIR
    }
    if (!is_dir && want_dir) {
        ko_raise_OSError(20);  // ENOTDIR
    }
    // The engine refuses a directory that still has entries with FR_DENIED, which becomes EACCES.
    fat_vfs_check(self, f_unlink(&self->fatfs, path));
}

static ko_obj_t fat_vfs_remove(ko_obj_t self_in, ko_obj_t path) {
    fat_vfs_remove_internal(fat_self(self_in), path_text(path), false);
    return ko_const_none;
}
static KO_DEFINE_CONST_FUN_OBJ_2(fat_vfs_remove_obj, fat_vfs_remove);

static ko_obj_t fat_vfs_rmdir(ko_obj_t self_in, ko_obj_t path) {
    fat_vfs_remove_internal(fat_self(self_in), path_text(path), true);
    return ko_const_none;
}
static KO_DEFINE_CONST_FUN_OBJ_2(fat_vfs_rmdir_obj, fat_vfs_rmdir);

// Replaces an existing target file: the engine itself refuses to overwrite, so the target is
// removed and the rename repeated. If the target is a directory, the removal raises EISDIR and
// both entries stay.
static ko_obj_t fat_vfs_rename(ko_obj_t self_in, ko_obj_t old_in, ko_obj_t new_in) {
    fs_user_mount_t *self = fat_self(self_in);
    check_writable(self);
    const char *old_path = path_text(old_in);
    const char *new_path = path_text(new_in);
    self->pending_exc = KO_OBJ_NULL;
    FRESULT res = f_rename(&self->fatfs, old_path, new_path);
    if (res == FR_EXIST) {
        // The engine answers "exists" only when the new name is another entry than the old one:
        // an entry renamed onto itself (another case, or reached through "." and "..") is
        // simply renamed, so deleting the target can never delete the source.
        fat_vfs_remove_internal(self, new_path, false);
        res = f_rename(&self->fatfs, old_path, new_path);
    }
    fat_vfs_check(self, res);
    return ko_const_none;
}
static KO_DEFINE_CONST_FUN_OBJ_3(fat_vfs_rename_obj, fat_vfs_rename);

static ko_obj_t fat_vfs_mkdir(ko_obj_t self_in, ko_obj_t path) {
    fs_user_mount_t *self = fat_self(self_in);
    check_writable(self);
    self->pending_exc = KO_OBJ_NULL;
    fat_vfs_check(self, f_mkdir(&self->fatfs, path_text(path)));
    return ko_const_none;
}
static KO_DEFINE_CONST_FUN_OBJ_2(fat_vfs_mkdir_obj, fat_vfs_mkdir);

// There is no write check, since this only moves the current directory kept in the volume state.
static ko_obj_t fat_vfs_chdir(ko_obj_t self_in, ko_obj_t path) {
    fs_user_mount_t *self = fat_self(self_in);
    self->pending_exc = KO_OBJ_NULL;
    fat_vfs_check(self, f_chdir(&self->fatfs, path_text(path)));
    return ko_const_none;
}
static KO_DEFINE_CONST_FUN_OBJ_2(fat_vfs_chdir_obj, fat_vfs_chdir);

static ko_obj_t fat_vfs_getcwd(ko_obj_t self_in) {
    fs_user_mount_t *self = fat_self(self_in);
    // The size includes the terminator. A longer path makes the engine report FR_NOT_ENOUGH_CORE,
    // which is raised as ENOMEM.
    char buf[96];
    self->pending_exc = KO_OBJ_NULL;
    fat_vfs_check(self, f_getcwd(&self->fatfs, buf, sizeof buf));
    return ko_obj_new_str(buf, std::strlen(buf));
}
static KO_DEFINE_CONST_FUN_OBJ_1(fat_vfs_getcwd_obj, fat_vfs_getcwd);

// ---- Status --------------------------------------------------------------------------------------

static ko_obj_t stat_tuple(ko_int_t mode, ko_uint_t size, ko_uint_t time) {
    // Follows the order of os.stat: mode, five fields FAT has no values for, size, then access,
    // modification and change time.
    ko_obj_t items[10];
    items[0] = KO_OBJ_NEW_SMALL_INT(mode);
    for (size_t i = 1; i < 6; i++) {
        items[i] = KO_OBJ_NEW_SMALL_INT(0);
    }
    items[6] = ko_obj_new_int_from_uint(size);
    // One time fills all three fields, as the callers pass a single time stamp.
    items[7] = items[8] = items[9] = ko_obj_new_int_from_uint(time);
    return ko_obj_new_tuple(10, items);
}

static ko_obj_t fat_vfs_stat(ko_obj_t self_in, ko_obj_t path_in) {
    fs_user_mount_t *self = fat_self(self_in);
    const char *path = path_text(path_in);
    if (is_root_path(path)) {
        return stat_tuple(0x4000, 0, 946684800);  // 2000-01-01 00:00:00
    }
    FILINFO fno;
    self->pending_exc = KO_OBJ_NULL;
    FRESULT res = f_stat(&self->fatfs, path, &fno);
    if (res != FR_OK) {
        // Raising may need heap memory for the exception, so when no allocation is possible the
        // failure is reported as None instead.
        if (!gc_alloc_possible()) {
            self->pending_exc = KO_OBJ_NULL;
            return ko_const_none;
        }
        fat_vfs_raise(self, res);
    }
    return stat_tuple((fno.fattrib & AM_DIR) ? 0x4000 : 0x8000, fno.fsize,
                      fat_time_to_seconds(fno.fdate, fno.ftime));
}
static KO_DEFINE_CONST_FUN_OBJ_2(fat_vfs_stat_obj, fat_vfs_stat);

static ko_obj_t fat_vfs_statvfs(ko_obj_t self_in, ko_obj_t path_in) {
    (void)path_in;
    fs_user_mount_t *self = fat_self(self_in);
    DWORD nclst = 0;
    self->pending_exc = KO_OBJ_NULL;
    fat_vfs_check(self, f_getfree(&self->fatfs, &nclst));
    // csize counts 512-byte sectors per cluster, so 8 gives blocks of 4096 bytes. The path
    // argument is ignored because the figures describe the whole volume.
    ko_uint_t cluster_bytes = (ko_uint_t)self->fatfs.csize * 512;
    ko_obj_t items[10];
    items[0] = items[1] = ko_obj_new_int_from_uint(cluster_bytes);
    // The first two FAT entries are reserved and stand for no cluster, so 1002 entries mean 1000
    // clusters.
    items[2] = ko_obj_new_int_from_uint(self->fatfs.n_fatent - 2);
    items[3] = items[4] = ko_obj_new_int_from_uint(nclst);
    items[5] = items[6] = items[7] = items[8] = KO_OBJ_NEW_SMALL_INT(0);
    items[9] = KO_OBJ_NEW_SMALL_INT(255);
    return ko_obj_new_tuple(10, items);
}
static KO_DEFINE_CONST_FUN_OBJ_2(fat_vfs_statvfs_obj, fat_vfs_statvfs);

static ko_obj_t fat_vfs_utime(ko_obj_t self_in, ko_obj_t path_in, ko_obj_t times) {
    fs_user_mount_t *self = fat_self(self_in);
    const char *path = path_text(path_in);
    ko_arg_validate_type(times, &ko_type_tuple, KO_QSTR_times);
    size_t len;
    ko_obj_t *items;
    ko_obj_tuple_get(times, &len, &items);
    ko_arg_validate_length(len, 2, KO_QSTR_times);
    // The first number becomes the entry's time stamp; the second is checked for its type only.
    ko_int_t atime = ko_arg_validate_type_int(items[0], KO_QSTR_times);
    (void)ko_arg_validate_type_int(items[1], KO_QSTR_times);
    check_writable(self);
    // Going through uint32_t allows values up to 4294967295, in February 2106, which the FAT range
    // still covers. Values before 1980, such as 0, are stored as 1980-01-01.
    DWORD ft = seconds_to_fat_time((int64_t)(uint32_t)atime);
    FILINFO fno;
    fno.fdate = (WORD)(ft >> 16);
    fno.ftime = (WORD)ft;
    self->pending_exc = KO_OBJ_NULL;
    fat_vfs_check(self, f_utime(&self->fatfs, path, &fno));
    return ko_const_none;
}
static KO_DEFINE_CONST_FUN_OBJ_3(fat_vfs_utime_obj, fat_vfs_utime);

// ---- Properties ----------------------------------------------------------------------------------

static ko_obj_t fat_vfs_get_readonly(ko_obj_t self_in) {
    // Worked out from the write rule on each access, so it follows later changes of the flags.
    return ko_obj_new_bool(!fat_vfs_is_writable_by_python(fat_self(self_in)));
}
static KO_DEFINE_CONST_FUN_OBJ_1(fat_vfs_get_readonly_obj, fat_vfs_get_readonly);
// The setter and deleter slots are None, so the attribute can only be read.
static const ko_obj_property_t fat_vfs_readonly_obj = {
    {&ko_type_property}, {KO_ROM_PTR(&fat_vfs_get_readonly_obj), ko_const_none, ko_const_none}};

static ko_obj_t fat_vfs_get_label(ko_obj_t self_in) {
    fs_user_mount_t *self = fat_self(self_in);
    char label[12 * 3 + 1];
    self->pending_exc = KO_OBJ_NULL;
    // The null argument tells the engine that the volume serial number is not wanted.
    fat_vfs_check(self, f_getlabel(&self->fatfs, label, nullptr));
    return ko_obj_new_str(label, std::strlen(label));
}
static KO_DEFINE_CONST_FUN_OBJ_1(fat_vfs_get_label_obj, fat_vfs_get_label);

static ko_obj_t fat_vfs_set_label(ko_obj_t self_in, ko_obj_t label_in) {
    fs_user_mount_t *self = fat_self(self_in);
    check_writable(self);
    const char *label = path_text(label_in);
    self->pending_exc = KO_OBJ_NULL;
    FRESULT res = f_setlabel(&self->fatfs, label);
    // The engine can report write protection even after check_writable has passed. That case gets
    // a message instead of an errno, unless the device raised its own exception, which
    // fat_vfs_check then raises.
    if (res == FR_WRITE_PROTECTED && self->pending_exc == KO_OBJ_NULL) {
        ko_raise_msg(&ko_type_OSError, KO_ERROR_TEXT("Read-only filesystem"));
    }
    fat_vfs_check(self, res);
    return ko_const_none;
}
static KO_DEFINE_CONST_FUN_OBJ_2(fat_vfs_set_label_obj, fat_vfs_set_label);
static const ko_obj_property_t fat_vfs_label_obj = {
    {&ko_type_property},
    {KO_ROM_PTR(&fat_vfs_get_label_obj), KO_ROM_PTR(&fat_vfs_set_label_obj), ko_const_none}};

// ---- Import status -------------------------------------------------------------------------------

ko_import_stat_t fat_vfs_import_stat(ko_obj_t self_in, const char *path) {
    fs_user_mount_t *self = fat_self(self_in);
    if (is_root_path(path)) {
        return KO_IMPORT_STAT_DIR;
    }
    FILINFO fno;
    FRESULT res = f_stat(&self->fatfs, path, &fno);
    // An import search tries many paths, so failures are not raised: an engine error or a device
    // exception counts as "does not exist", and the slot is emptied for the next operation.
    self->pending_exc = KO_OBJ_NULL;
    if (res != FR_OK) {
        return KO_IMPORT_STAT_NO_EXIST;
    }
    return (fno.fattrib & AM_DIR) ? KO_IMPORT_STAT_DIR : KO_IMPORT_STAT_FILE;
}

static const ko_vfs_proto_t fat_vfs_proto = {KO_QSTR_vfs, fat_vfs_import_stat};

// ---- The type ------------------------------------------------------------------------------------

static const ko_rom_map_elem_t fat_vfs_locals_dict_table[] = {
    {KO_ROM_QSTR(KO_QSTR_mkfs), KO_ROM_PTR(&fat_vfs_mkfs_obj)},
    {KO_ROM_QSTR(KO_QSTR_mount), KO_ROM_PTR(&fat_vfs_mount_obj)},
    {KO_ROM_QSTR(KO_QSTR_umount), KO_ROM_PTR(&fat_vfs_umount_obj)},
    {KO_ROM_QSTR(KO_QSTR_open), KO_ROM_PTR(&fat_vfs_open_obj)},
    {KO_ROM_QSTR(KO_QSTR_ilistdir), KO_ROM_PTR(&fat_vfs_ilistdir_obj)},
    {KO_ROM_QSTR(KO_QSTR_mkdir), KO_ROM_PTR(&fat_vfs_mkdir_obj)},
    {KO_ROM_QSTR(KO_QSTR_rmdir), KO_ROM_PTR(&fat_vfs_rmdir_obj)},
    {KO_ROM_QSTR(KO_QSTR_chdir), KO_ROM_PTR(&fat_vfs_chdir_obj)},
    {KO_ROM_QSTR(KO_QSTR_getcwd), KO_ROM_PTR(&fat_vfs_getcwd_obj)},
    {KO_ROM_QSTR(KO_QSTR_remove), KO_ROM_PTR(&fat_vfs_remove_obj)},
    {KO_ROM_QSTR(KO_QSTR_rename), KO_ROM_PTR(&fat_vfs_rename_obj)},
    {KO_ROM_QSTR(KO_QSTR_stat), KO_ROM_PTR(&fat_vfs_stat_obj)},
    {KO_ROM_QSTR(KO_QSTR_statvfs), KO_ROM_PTR(&fat_vfs_statvfs_obj)},
    {KO_ROM_QSTR(KO_QSTR_utime), KO_ROM_PTR(&fat_vfs_utime_obj)},
    {KO_ROM_QSTR(KO_QSTR_readonly), KO_ROM_PTR(&fat_vfs_readonly_obj)},
    {KO_ROM_QSTR(KO_QSTR_label), KO_ROM_PTR(&fat_vfs_label_obj)},
};
static KO_DEFINE_CONST_DICT(fat_vfs_locals_dict, fat_vfs_locals_dict_table);

// The flag is needed because readonly and label are property objects in the locals dict; it makes
// attribute access run their getters and setters.
KO_DEFINE_CONST_OBJ_TYPE(ko_fat_vfs_type, KO_QSTR_VfsFat, KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, fat_vfs_make_new,
                         protocol, &fat_vfs_proto,
                         locals_dict, &fat_vfs_locals_dict);

// The internal drive: bring-up and creation of the volume with its starter files, the write
// permission rules, the delayed flush driven by the supervisor tick, timestamps and serial numbers.
#include "supervisor/shared/filesystem.h"

#include <cstring>

#include "extmod/fat/ff.h"
#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/message.h"
#include "py/state.h"
#include "supervisor/internal_flash.h"
#include "supervisor/shared/flash.h"

// Brings up the internal FAT volume, formatting a blank drive when allowed, and links it into the
// interpreter's mount table through a static entry. The length in that entry doubles as the
// presence flag: zero while no volume is up, one after a successful filesystem_init.
// filesystem_tick counts down to a flush request, which filesystem_background later carries out.
// Write permission is worked out from flag bits on the block device; filesystem_init clears them,
// so the setters must be called after it.
bool common_hal_os_urandom(uint8_t *buffer, size_t length) __attribute__((weak));
// Weak like its neighbours: the address is null when nothing provides the function, so it is
// tested before use.
void common_hal_mcu_processor_get_uid(uint8_t *raw_id) __attribute__((weak));
void sdcardio_init() __attribute__((weak));

namespace {

fs_user_mount_t _velmorafs_usermount;
// Static, not on the interpreter's heap, so the entry outlives a run and the unmount pass in
// stop_ko leaves it alone.
ko_vfs_mount_t _velmorafs_vfs = {"/", 0, KO_OBJ_NULL, nullptr};

// Why the last bring-up left the volume absent, or null.
ko_rom_error_text_t mount_problem = nullptr;

// Ticks left until the next flush request; zero stops the countdown.
volatile uint32_t filesystem_flush_interval_ms = 1000;
volatile bool filesystem_flush_requested = false;

// One file operation at a time on the main thread: the file state is too large for the stack.
FIL starter_fil;

void make_file(FATFS *fs, const char *path, const char *content) {
    // The same object served the previous file, so its state is cleared before it is opened again.
    starter_fil = FIL();
    if (f_open(fs, &starter_fil, path, FA_WRITE | FA_CREATE_ALWAYS) != FR_OK) {
        return;
    }
    // Null content leaves an empty file.
    if (content != nullptr) {
        UINT written;
        (void)f_write(&starter_fil, content, (UINT)std::strlen(content), &written);
    }
    (void)f_close(&starter_fil);
}

bool create_volume(FATFS *fs) {
    static uint8_t work[512];
    if (f_mkfs(fs, FM_ANY, 0, work, sizeof work) != FR_OK) {
        return false;
    }
    supervisor_flash_flush();
    // A failure to set the label or to make /.fseventsd or /lib fails the whole creation, while a
    // starter file that cannot be written is passed over.
    if (f_setlabel(fs, "VELMORAFS") != FR_OK || f_mkdir(fs, "/.fseventsd") != FR_OK) {
        return false;
    }
    // These markers keep macOS from logging and indexing the drive; the plain files named like
    // trash folders stop desktops from creating such folders.
    make_file(fs, "/.fseventsd/no_log", nullptr);
    make_file(fs, "/.metadata_never_index", nullptr);
    make_file(fs, "/.Trashes", nullptr);
    make_file(fs, "/.Trash-1000", nullptr);
    (void)f_mkdir(fs, "/sd");
    make_file(fs, "/sd/placeholder.txt", "SD cards mounted at /sd will hide this file from Python.\n");
    make_file(fs, "/settings.toml", nullptr);
    make_file(fs, "/code.py", "print(\"Hello World!\")\n");
    if (f_mkdir(fs, "/lib") != FR_OK) {
        return false;
    }
    supervisor_flash_flush();
    return true;
}

// Whether the volume's first sector holds nothing: erased, or without the boot signature. Only such
// a drive is formatted without the user asking; anything else may be a damaged volume whose files
// a computer can still rescue.
bool volume_area_blank(fs_user_mount_t *vfs) {
    uint8_t sector[512];
    // Device block 0 is the made-up partition table and carries a signature of its own, so the
    // volume's first sector is block 1. A read error counts as not blank, which prevents
    // formatting.
    if (flash_read_blocks(KO_OBJ_FROM_PTR(&vfs->blockdev), sector, 1, 1) != 0) {
        return false;
    }
    bool erased = true;
    for (uint8_t b : sector) {
        erased = erased && b == 0xFF;
    }
    // A sector of zeros is not erased, but it lacks 0x55 0xAA at offsets 510 and 511 and so still
    // counts as blank.
    return erased || sector[510] != 0x55 || sector[511] != 0xAA;
}

void set_flag(fs_user_mount_t *vfs, uint16_t flag, bool on) {
    // A null mount is ignored, so the setters accept the result of filesystem_velmorafs when no
    // volume is present.
    if (vfs == nullptr) {
        return;
    }
    if (on) {
        vfs->blockdev.flags |= flag;
    } else {
        vfs->blockdev.flags &= uint16_t(~flag);
    }
}

}  // namespace

bool filesystem_init(bool create_allowed, bool force_create) {
    fs_user_mount_t *vfs = &_velmorafs_usermount;
    fat_vfs_init_mount(vfs);
    // Must come before supervisor_flash_init_vfs, which ORs in its own flags; the reverse order
    // would wipe them.
    vfs->blockdev.flags = 0;
    supervisor_flash_init_vfs(vfs);
    // Marks the volume absent first, so each failure return below leaves filesystem_present false.
    _velmorafs_vfs.len = 0;

    mount_problem = nullptr;
    FRESULT res = f_mount(&vfs->fatfs);
    bool create = force_create;
    // A forced creation goes ahead whatever the mount returned and skips these checks, the one for
    // a blank drive included.
    if (!force_create && res != FR_OK) {
        if (supervisor_flash_get_block_count() == 0) {
            mount_problem = KO_ERROR_TEXT("No flash memory was found for the drive.\n");
            return false;
        }
        if (res != FR_NO_FILESYSTEM) {
            mount_problem = KO_ERROR_TEXT("The drive could not be read.\n");
            return false;
        }
        if (!volume_area_blank(vfs)) {
            mount_problem = KO_ERROR_TEXT(
                "The drive holds a damaged file system. It was left as it is, so that its files can be rescued.\n");
            return false;
        }
        // No problem text is set here: the drive is merely blank and the caller did not allow
        // formatting.
        if (!create_allowed) {
            return false;
        }
        create = true;
    }
    if (create && !create_volume(&vfs->fatfs)) {
        mount_problem = KO_ERROR_TEXT("The drive could not be formatted.\n");
        return false;
    }
    _velmorafs_vfs.str = "/";
    // The length of "/", and from here on the sign that the volume is present;
    // filesystem_enter_mount_table does nothing without it.
    _velmorafs_vfs.len = 1;
    _velmorafs_vfs.obj = KO_OBJ_FROM_PTR(vfs);
    _velmorafs_vfs.next = nullptr;
    filesystem_enter_mount_table();
    if (sdcardio_init != nullptr) {
        sdcardio_init();
    }
    return true;
}

void filesystem_enter_mount_table() {
    if (_velmorafs_vfs.len == 0) {
        return;
    }
    // Cuts off whatever was linked behind the entry, so the internal volume becomes the whole
    // table.
    _velmorafs_vfs.next = nullptr;
    KO_STATE_VM(vfs_mount_table) = &_velmorafs_vfs;
    KO_STATE_VM(vfs_cur) = &_velmorafs_vfs;
}

ko_rom_error_text_t filesystem_mount_problem() { return mount_problem; }

bool filesystem_present() { return _velmorafs_vfs.len != 0; }

fs_user_mount_t *filesystem_velmorafs() { return filesystem_present() ? &_velmorafs_usermount : nullptr; }

void filesystem_flush() {
    // The cache is written out right now, so the countdown starts afresh.
    filesystem_flush_interval_ms = 1000;
    supervisor_flash_flush();
    supervisor_flash_release_cache();
}

void filesystem_tick() {
    uint32_t left = filesystem_flush_interval_ms;
    if (left == 0) {
        return;
    }
    // The step from 1 raises the request and reloads 1000 instead of storing 0, so the countdown
    // repeats and does not stop itself.
    if (left == 1) {
        filesystem_flush_requested = true;
        filesystem_flush_interval_ms = 1000;
    } else {
        filesystem_flush_interval_ms = left - 1;
    }
}

void filesystem_background() {
    if (!filesystem_flush_requested) {
        return;
    }
    filesystem_flush_interval_ms = 1000;
    supervisor_flash_flush();
    filesystem_flush_requested = false;
}

void filesystem_set_writable_by_usb(fs_user_mount_t *vfs, bool writable) {
    set_flag(vfs, BDEV_FLAG_USB_WRITABLE, writable);
}

void filesystem_set_concurrent_write_protection(fs_user_mount_t *vfs, bool on) {
    set_flag(vfs, BDEV_FLAG_CONCURRENT_WRITE_PROTECTED, on);
}

void filesystem_set_ignore_write_protection(fs_user_mount_t *vfs, bool on) {
    set_flag(vfs, BDEV_FLAG_IGNORE_WRITE_PROTECTION, on);
}

void filesystem_set_internal_writable_by_usb(bool writable) {
    filesystem_set_writable_by_usb(&_velmorafs_usermount, writable);
}

void filesystem_set_internal_concurrent_write_protection(bool on) {
    filesystem_set_concurrent_write_protection(&_velmorafs_usermount, on);
}

bool filesystem_is_writable_by_python(fs_user_mount_t *vfs) {
    uint16_t f = vfs->blockdev.flags;
    if (f & BDEV_FLAG_IGNORE_WRITE_PROTECTION) {
        return true;
    }
    // Python is shut out only when both bits are set, that is, when the host may write and
    // concurrent writes are barred. With either one clear it may write.
    return (f & (BDEV_FLAG_USB_WRITABLE | BDEV_FLAG_CONCURRENT_WRITE_PROTECTED)) !=
           (BDEV_FLAG_USB_WRITABLE | BDEV_FLAG_CONCURRENT_WRITE_PROTECTED);
}

bool filesystem_is_writable_by_usb(fs_user_mount_t *vfs) {
    uint16_t f = vfs->blockdev.flags;
    // Without concurrent protection the host may write whatever the other flags say; with it, the
    // USB flag or the ignore flag is needed.
    return (f & BDEV_FLAG_CONCURRENT_WRITE_PROTECTED) == 0 ||
           (f & (BDEV_FLAG_USB_WRITABLE | BDEV_FLAG_IGNORE_WRITE_PROTECTION)) != 0;
}

// Does not wait: false means the lock is already held, and that caller must not call
// blockdev_unlock.
bool blockdev_lock(fs_user_mount_t *vfs) {
    if (vfs->blockdev.flags & BDEV_FLAG_LOCKED) {
        return false;
    }
    vfs->blockdev.flags |= BDEV_FLAG_LOCKED;
    return true;
}

void blockdev_unlock(fs_user_mount_t *vfs) { vfs->blockdev.flags &= uint16_t(~BDEV_FLAG_LOCKED); }

fs_user_mount_t *filesystem_for_path(const char *path, const char **rest) {
    ko_vfs_mount_t *m = ko_vfs_lookup_path(path, rest);
    if (m == VFS_LOOKUP_ROOT) {
        return nullptr;
    }
    // A path that belongs to no mount falls back to the internal volume, with the path unchanged;
    // the result is null when that volume is absent.
    if (m == VFS_LOOKUP_NONE) {
        *rest = path;
        return filesystem_velmorafs();
    }
    // A mount of length 1 sits at "/", so the path inside it is the whole path, leading slash
    // included.
    if (m->len == 1) {
        *rest = path;
    }
    return (fs_user_mount_t *)KO_OBJ_TO_PTR(m->obj);
}

// The board has no clock: every file carries 2016-09-01 16:43:34.
DWORD get_fattime() { return 0x49218571; }

DWORD make_volid() {
    uint8_t bytes[4] = {0, 0, 0, 0};
    // Random bytes come first, then the first four bytes of the processor's identifier; with
    // neither source the number stays zero.
    if (common_hal_os_urandom == nullptr || !common_hal_os_urandom(bytes, sizeof bytes)) {
        if (common_hal_mcu_processor_get_uid != nullptr) {
            uint8_t uid[32];
            common_hal_mcu_processor_get_uid(uid);
            std::memcpy(bytes, uid, sizeof bytes);
        }
    }
    // The first byte is the lowest: 0x12, 0x34, 0x56, 0x78 give 0x78563412.
    return DWORD(bytes[0]) | DWORD(bytes[1]) << 8 | DWORD(bytes[2]) << 16 | DWORD(bytes[3]) << 24;
}

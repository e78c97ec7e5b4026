// The control command "drive": a computer's view of the internal drive. It mounts the volume on
// its own (as the computer's file system would) over the same block device, so every block goes
// through the flash cache as the mass-storage class's writes do. While it writes, auto-reload is
// suspended as during a host's write; afterwards the write counts as a host's sync and triggers
// auto-reload. The board's own view of a block the computer rewrote is refreshed, as the
// mass-storage glue does.
#include "host_drive.h"

#include <cstdio>
#include <cstring>
#include <pthread.h>

#include <host/world.h>

#include "extmod/fat/ff.h"
#include "extmod/vfs_fat.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/flash.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/run_cycle.h"

namespace {

pthread_mutex_t drive_lock = PTHREAD_MUTEX_INITIALIZER;
fs_user_mount_t computer_view;
FIL computer_file;
constexpr size_t MAX_DATA = 768;
uint8_t data[MAX_DATA];

int computer_write_blocks(ko_obj_t self, uint8_t *src, uint32_t block, uint32_t count) {
    int rc = flash_write_blocks(self, src, block, count);
    fs_user_mount_t *board = filesystem_velmorafs();
    if (rc == 0 && board != nullptr && board->fatfs.wflag == 0 && board->fatfs.winsect >= block &&
        board->fatfs.winsect - block < count) {
        std::memcpy(board->fatfs.win, src + (board->fatfs.winsect - block) * 512, 512);
    }
    return rc;
}

int b64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Decodes standard base64 ("=" padding optional); -1 for a bad text or more than `room` bytes.
long b64_decode(const char *text, uint8_t *out, size_t room) {
    size_t n = 0;
    uint32_t acc = 0;
    int bits = 0;
    for (const char *p = text; *p != '\0' && *p != '='; p++) {
        int v = b64_value(*p);
        if (v < 0) {
            return -1;
        }
        acc = (acc << 6) | (uint32_t)v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            if (n == room) {
                return -1;
            }
            out[n++] = (uint8_t)(acc >> bits);
        }
    }
    return (long)n;
}

void b64_encode(const uint8_t *in, size_t len, char *out) {
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t o = 0;
    for (size_t i = 0; i < len; i += 3) {
        uint32_t v = (uint32_t)in[i] << 16;
        if (i + 1 < len) v |= (uint32_t)in[i + 1] << 8;
        if (i + 2 < len) v |= in[i + 2];
        out[o++] = table[(v >> 18) & 63];
        out[o++] = table[(v >> 12) & 63];
        out[o++] = i + 1 < len ? table[(v >> 6) & 63] : '=';
        out[o++] = i + 2 < len ? table[v & 63] : '=';
    }
    out[o] = '\0';
}

bool mount_computer_view(char *reply, size_t reply_size) {
    fs_user_mount_t *board = filesystem_velmorafs();
    if (!supervisor_workflow_started()) {
        snprintf(reply, reply_size, "the drive is not on the USB port yet (the board is starting)");
        return false;
    }
    if (board == nullptr) {
        snprintf(reply, reply_size, "the board has no drive");
        return false;
    }
    computer_view = fs_user_mount_t();
    supervisor_flash_init_vfs(&computer_view);
    computer_view.blockdev.writeblocks[2] = KO_OBJ_FROM_PTR((void *)computer_write_blocks);
    if (f_mount(&computer_view.fatfs) != FR_OK) {
        snprintf(reply, reply_size, "the drive holds no FAT volume");
        return false;
    }
    return true;
}

int drive_write(const char *path, const uint8_t *bytes, size_t len, char *reply, size_t reply_size) {
    fs_user_mount_t *board = filesystem_velmorafs();
    if (board != nullptr && !filesystem_is_writable_by_usb(board)) {
        snprintf(reply, reply_size, "the drive is read-only to the computer (Python may write it)");
        return 1;
    }
    if (!mount_computer_view(reply, reply_size)) {
        return 1;
    }
    autoreload_suspend(AUTORELOAD_SUSPEND_USB);
    computer_file = FIL();
    UINT written = 0;
    FRESULT fr = f_open(&computer_view.fatfs, &computer_file, path, FA_WRITE | FA_CREATE_ALWAYS);
    if (fr == FR_OK) {
        fr = f_write(&computer_file, bytes, (UINT)len, &written);
        FRESULT closed = f_close(&computer_file);
        fr = fr != FR_OK ? fr : closed;
    }
    (void)f_umount(&computer_view.fatfs);
    autoreload_resume(AUTORELOAD_SUSPEND_USB);
    if (fr != FR_OK || written != len) {
        snprintf(reply, reply_size, "can't write %s (FAT error %d)", path, (int)fr);
        return 1;
    }
    // The computer's sync after its write.
    autoreload_trigger();
    snprintf(reply, reply_size, "%u", (unsigned)written);
    return 0;
}

int drive_read(const char *path, char *reply, size_t reply_size) {
    if (!mount_computer_view(reply, reply_size)) {
        return 1;
    }
    computer_file = FIL();
    UINT got = 0;
    size_t room = (reply_size - 1) / 4 * 3;
    room = room < MAX_DATA ? room : MAX_DATA;
    FRESULT fr = f_open(&computer_view.fatfs, &computer_file, path, FA_READ);
    if (fr == FR_OK) {
        fr = f_read(&computer_file, data, (UINT)room, &got);
        (void)f_close(&computer_file);
    }
    (void)f_umount(&computer_view.fatfs);
    if (fr != FR_OK) {
        snprintf(reply, reply_size, "can't read %s (FAT error %d)", path, (int)fr);
        return 1;
    }
    b64_encode(data, got, reply);
    return 0;
}

int cmd_drive(int argc, char **argv, char *reply, size_t reply_size) {
    pthread_mutex_lock(&drive_lock);
    int rc = 1;
    if (argc == 4 && std::strcmp(argv[1], "write") == 0) {
        long n = b64_decode(argv[3], data, sizeof data);
        if (n < 0) {
            snprintf(reply, reply_size, "the data must be base64, at most %u bytes", (unsigned)MAX_DATA);
        } else {
            rc = drive_write(argv[2], data, (size_t)n, reply, reply_size);
        }
    } else if (argc == 3 && std::strcmp(argv[1], "write") == 0) {
        rc = drive_write(argv[2], data, 0, reply, reply_size);
    } else if (argc == 3 && std::strcmp(argv[1], "read") == 0) {
        rc = drive_read(argv[2], reply, reply_size);
    } else {
        snprintf(reply, reply_size, "usage: drive write PATH [BASE64] | drive read PATH");
    }
    pthread_mutex_unlock(&drive_lock);
    return rc;
}

}  // namespace

void host_drive_control_init() { host_control_register("drive", cmd_drive); }

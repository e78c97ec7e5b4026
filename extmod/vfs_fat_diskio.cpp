// Disk glue of the FAT engine: disk_read, disk_write and disk_ioctl over a mount object's block
// device, plus fallback time-stamp and serial-number sources for the engine.
#include "extmod/vfs_fat.h"
#include "py/nlr.h"
#include "py/obj.h"
#include "py/objexcept.h"
#include "py/objint.h"

namespace {

fs_user_mount_t *mount_of(void *drv) { return (fs_user_mount_t *)drv; }

// Python devices may raise; the exception is parked in the mount object (it must not unwind
// through the engine, whose volume state would be left half-updated).
struct guarded_call_t {
    enum kind_t { READ, WRITE, IOCTL } kind;
    fs_user_mount_t *vfs;
    uint8_t *buf;
    uint32_t block;
    uint32_t count;
    uint32_t cmd;
    ko_obj_t result;
    int status;
};

bool guarded(guarded_call_t *c) {
    if (c->vfs->blockdev.flags & BDEV_FLAG_NATIVE) {
        switch (c->kind) {
            case guarded_call_t::READ:
                c->status = ko_vfs_blockdev_read(&c->vfs->blockdev, c->block, c->count, c->buf);
                break;
            case guarded_call_t::WRITE:
                c->status = ko_vfs_blockdev_write(&c->vfs->blockdev, c->block, c->count, c->buf);
                break;
            case guarded_call_t::IOCTL:
                c->result = ko_vfs_blockdev_ioctl(&c->vfs->blockdev, c->cmd, 0);
                break;
        }
        return true;
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        switch (c->kind) {
            case guarded_call_t::READ:
                c->status = ko_vfs_blockdev_read(&c->vfs->blockdev, c->block, c->count, c->buf);
                break;
            case guarded_call_t::WRITE:
                c->status = ko_vfs_blockdev_write(&c->vfs->blockdev, c->block, c->count, c->buf);
                break;
            case guarded_call_t::IOCTL:
                c->result = ko_vfs_blockdev_ioctl(&c->vfs->blockdev, c->cmd, 0);
                break;
        }
        nlr_pop();
        return true;
    }
    if (c->vfs->pending_exc == KO_OBJ_NULL) {
        c->vfs->pending_exc = KO_OBJ_FROM_PTR(nlr.ret_val);
    }
    return false;
}

// The integer answer of a control request, or false when it has none usable.
bool ioctl_int(fs_user_mount_t *vfs, uint32_t op, ko_obj_t *out) {
    guarded_call_t c = {guarded_call_t::IOCTL, vfs, nullptr, 0, 0, op, ko_const_none, 0};
    if (!guarded(&c)) {
        return false;
    }
    *out = c.result;
    return true;
}

}  // namespace

DRESULT disk_read(void *drv, BYTE *buff, LBA_t sector, UINT count) {
    fs_user_mount_t *vfs = mount_of(drv);
    if (vfs == nullptr) {
        return RES_PARERR;
    }
    guarded_call_t c = {guarded_call_t::READ, vfs, buff, sector, count, 0, KO_OBJ_NULL, 0};
    if (!guarded(&c)) {
        return RES_ERROR;
    }
    return c.status == 0 ? RES_OK : RES_ERROR;
}

DRESULT disk_write(void *drv, const BYTE *buff, LBA_t sector, UINT count) {
    fs_user_mount_t *vfs = mount_of(drv);
    if (vfs == nullptr) {
        return RES_PARERR;
    }
    guarded_call_t c = {guarded_call_t::WRITE, vfs, (uint8_t *)buff, sector, count, 0, KO_OBJ_NULL, 0};
    if (!guarded(&c)) {
        return RES_ERROR;
    }
    if (c.status == 0) {
        return RES_OK;
    }
    return c.status == -KO_EROFS ? RES_WRPRT : RES_ERROR;
}

DRESULT disk_ioctl(void *drv, BYTE cmd, void *buff) {
    fs_user_mount_t *vfs = mount_of(drv);
    if (vfs == nullptr) {
        return RES_PARERR;
    }
    ko_obj_t ret = ko_const_none;
    switch (cmd) {
        case CTRL_SYNC:
            if (!ioctl_int(vfs, BDEV_OP_SYNC, &ret)) {
                return RES_ERROR;
            }
            // A device answers a failed write-back with a nonzero number.
            if (KO_OBJ_IS_SMALL_INT(ret) && KO_OBJ_SMALL_INT_VALUE(ret) != 0) {
                return RES_ERROR;
            }
            return RES_OK;
        case GET_SECTOR_COUNT: {
            if (!ioctl_int(vfs, BDEV_OP_BLOCK_COUNT, &ret)) {
                return RES_ERROR;
            }
            ko_int_t n;
            if (!ko_obj_get_int_maybe(ret, &n) || n < 0) {
                return RES_ERROR;
            }
            *(LBA_t *)buff = (LBA_t)n;
            return RES_OK;
        }
        case GET_SECTOR_SIZE: {
            if (!ioctl_int(vfs, BDEV_OP_BLOCK_SIZE, &ret)) {
                return RES_ERROR;
            }
            ko_int_t n = 512;
            if (ret != ko_const_none && !ko_obj_get_int_maybe(ret, &n)) {
                return RES_ERROR;
            }
            // The engine refuses any size but its 512-byte sectors; the record keeps 512 so
            // that no transfer ever spans more than the engine's window.
            if (n == 512) {
                vfs->blockdev.block_size = 512;
                *(WORD *)buff = 512;
            } else {
                *(WORD *)buff = 0;
            }
            return RES_OK;
        }
        case GET_BLOCK_SIZE:
            *(DWORD *)buff = 1;
            return RES_OK;
        case IOCTL_INIT: {
            if (!ioctl_int(vfs, BDEV_OP_INIT, &ret)) {
                *(DSTATUS *)buff = STA_NOINIT;
                return RES_OK;
            }
            if (ret == ko_const_none || ret == KO_OBJ_NULL ||
                (KO_OBJ_IS_SMALL_INT(ret) && KO_OBJ_SMALL_INT_VALUE(ret) == 0)) {
                *(DSTATUS *)buff = fat_vfs_is_writable_by_python(vfs) ? 0 : STA_PROTECT;
            } else {
                *(DSTATUS *)buff = STA_NOINIT;
            }
            return RES_OK;
        }
        case IOCTL_STATUS:
            *(DSTATUS *)buff = fat_vfs_is_writable_by_python(vfs) ? 0 : STA_PROTECT;
            return RES_OK;
        default:
            return RES_PARERR;
    }
}

// The board has no clock: 2016-09-01 16:43:34. The supervisor's definition takes precedence.
__attribute__((weak)) DWORD get_fattime() { return 0x49218571; }

// Fallback serial number when the supervisor's random source is not linked in.
__attribute__((weak)) DWORD make_volid() {
    static DWORD seed = 0x5EED1234;
    seed = seed * 1103515245u + 12345u;
    return seed;
}

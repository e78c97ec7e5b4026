// Block-device record: binds a native device's functions or a Python object's readblocks,
// writeblocks and ioctl (or the older sync/count) methods, and calls them block by block.
#include <cstring>

#include "extmod/vfs.h"
#include "py/nlr.h"
#include "py/objarray.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/qstr.h"
#include "py/runtime.h"

// An SD card's driver functions are called directly; weak, so the file system links without it.
bool sdcardio_sdcard_bind_blockdev(ko_vfs_blockdev_t *record, ko_obj_t device) __attribute__((weak));

void ko_vfs_blockdev_init(ko_vfs_blockdev_t *self, ko_obj_t bdev) {
    if (sdcardio_sdcard_bind_blockdev != nullptr && sdcardio_sdcard_bind_blockdev(self, bdev)) {
        return;
    }
    ko_load_method(bdev, KO_QSTR_readblocks, self->readblocks);
    ko_load_method_maybe(bdev, KO_QSTR_writeblocks, self->writeblocks);
    ko_load_method_maybe(bdev, KO_QSTR_ioctl, self->u.ioctl);
    if (self->u.ioctl[0] != KO_OBJ_NULL) {
        self->flags |= BDEV_FLAG_HAVE_IOCTL;
    } else {
        // The older protocol: sync() is optional, count() is not.
        ko_load_method_maybe(bdev, KO_QSTR_sync, self->u.old.sync);
        ko_load_method(bdev, KO_QSTR_count, self->u.old.count);
    }
}

// None or True: success; False: EIO; an int <= 0 as it is; anything else EINVAL.
static int blockdev_result(ko_obj_t ret) {
    if (ret == ko_const_none || ret == ko_const_true) {
        return 0;
    }
    if (ret == ko_const_false) {
        return -KO_EIO;
    }
    // A negative integer passes through as the device's own errno, so -19 stays -19, while a
    // positive one such as 5 becomes -EINVAL.
    ko_int_t v;
    if (ko_obj_get_int_maybe(ret, &v)) {
        return v <= 0 ? (int)v : -KO_EINVAL;
    }
    return -KO_EINVAL;
}

static int blockdev_transfer(ko_vfs_blockdev_t *self, ko_obj_t *meth, size_t block_num,
                             size_t num_blocks, uint8_t *buf) {
    if (self->flags & BDEV_FLAG_NATIVE) {
        ko_vfs_native_block_fun_t f = (ko_vfs_native_block_fun_t)meth[2];
        return f(meth[1], buf, (uint32_t)block_num, (uint32_t)num_blocks);
    }
    size_t bytes = num_blocks * self->block_size;
    // A bytearray viewing the caller's memory: the device reads or writes it in place. It is lent
    // for this call only: it cannot be resized, and it is emptied when the call ends (also when
    // the device raises), so a device that keeps it never reaches the caller's memory later.
    ko_obj_t ba = ko_obj_new_bytearray_borrowed(bytes, buf);
    meth[2] = ko_obj_new_int_from_uint((ko_uint_t)block_num);
    meth[3] = ba;
    nlr_buf_t nlr;
    volatile ko_obj_t ret = KO_OBJ_NULL;
    unsigned raised = nlr_push(&nlr);
    if (raised == 0) {
        ret = ko_call_method_n_kw(2, 0, meth);
        nlr_pop();
    }
    ko_obj_bytearray_release_borrowed(ba);
    meth[2] = KO_OBJ_NULL;
    meth[3] = KO_OBJ_NULL;
    if (raised != 0) {
        nlr_jump(nlr.ret_val);
    }
    return blockdev_result(ret);
}

int ko_vfs_blockdev_read(ko_vfs_blockdev_t *self, size_t block_num, size_t num_blocks, uint8_t *buf) {
    return blockdev_transfer(self, self->readblocks, block_num, num_blocks, buf);
}

int ko_vfs_blockdev_write(ko_vfs_blockdev_t *self, size_t block_num, size_t num_blocks,
                          const uint8_t *buf) {
    if (self->writeblocks[0] == KO_OBJ_NULL) {
        return -KO_EROFS;
    }
    return blockdev_transfer(self, self->writeblocks, block_num, num_blocks, (uint8_t *)buf);
}

ko_obj_t ko_vfs_blockdev_ioctl(ko_vfs_blockdev_t *self, uint32_t cmd, uint32_t arg) {
    if (self->flags & BDEV_FLAG_HAVE_IOCTL) {
        if (self->flags & BDEV_FLAG_NATIVE) {
            ko_vfs_native_ioctl_fun_t f = (ko_vfs_native_ioctl_fun_t)self->u.ioctl[2];
            // A native handler that returns false has not handled the request, and the caller sees
            // None instead of a number.
            uint32_t out = 0;
            if (f(self->u.ioctl[1], cmd, arg, &out)) {
                return ko_obj_new_int_from_uint(out);
            }
            return ko_const_none;
        }
        self->u.ioctl[2] = KO_OBJ_NEW_SMALL_INT((ko_int_t)cmd);
        self->u.ioctl[3] = ko_obj_new_int_from_uint(arg);
        ko_obj_t ret = ko_call_method_n_kw(2, 0, self->u.ioctl);
        self->u.ioctl[2] = KO_OBJ_NULL;
        self->u.ioctl[3] = KO_OBJ_NULL;
        return ret;
    }
    // Without ioctl only sync and block count have a counterpart. Other requests, the block size
    // among them, answer None, so callers must be ready for it.
    switch (cmd) {
        case BDEV_OP_SYNC:
            if (self->u.old.sync[0] != KO_OBJ_NULL) {
                ko_call_method_n_kw(0, 0, self->u.old.sync);
            }
            return ko_const_none;
        case BDEV_OP_BLOCK_COUNT:
            return ko_call_method_n_kw(0, 0, self->u.old.count);
        default:
            return ko_const_none;
    }
}

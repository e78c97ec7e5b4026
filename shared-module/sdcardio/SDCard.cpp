// The SD card driver: commands with CRC7, the initialisation of version 1 and 2 cards, CSD
// capacity, single and multiple block reads, write streams left open between consecutive writes.
// Every operation takes the bus for the card, selects it, and ends with a byte of clocks deselected
// and the bus released.
#include "shared-module/sdcardio/SDCard.h"

#include <string.h>

#include <zephyr/kernel.h>

#include "extmod/vfs.h"
#include "py/gc.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/run_cycle.h"
#include "supervisor/tick.h"

namespace {

constexpr int k_block = 512;
constexpr uint32_t k_lock_timeout_ms = 250;
constexpr uint32_t k_cmd_timeout_ms = 500;
constexpr uint32_t k_ready_timeout_ms = 300;
constexpr int k_init_baudrate = 250000;

const char *const k_msg_reset = "SD card did not answer the reset command";
const char *const k_msg_v2_timeout = "SD card (version 2) did not become ready";
const char *const k_msg_v1_timeout = "SD card (version 1) did not become ready";
const char *const k_msg_cmd8 = "SD card gave an unexpected answer to the interface check";
const char *const k_msg_csd = "SD card register CSD could not be read";
const char *const k_msg_csd_version = "SD card CSD version is not supported";
const char *const k_msg_blocklen = "SD card did not accept a 512-byte block length";

void cs_set(sdcardio_sdcard_obj_t *self, bool value) { self->cs_write(self->cs, value); }

bool deinited(sdcardio_sdcard_obj_t *self) { return self->bus == nullptr || common_hal_busio_spi_deinited(self->bus); }

bool lock_and_configure_bus(sdcardio_sdcard_obj_t *self) {
    if (deinited(self)) {
        return false;
    }
    if (!common_hal_busio_spi_wait_for_lock_for(self->bus, self, k_lock_timeout_ms)) {
        return false;
    }
    if (!vm_is_running() && !self->persistent_mount) {
        common_hal_busio_spi_unlock_for(self->bus, self);
        return false;
    }
    common_hal_busio_spi_configure(self->bus, (uint32_t)self->baudrate, 0, 0, 8);
    cs_set(self, false);
    return true;
}

void clock_card(sdcardio_sdcard_obj_t *self, int bytes) {
    uint8_t ff[16];
    memset(ff, 0xFF, sizeof ff);
    cs_set(self, true);
    while (bytes > 0) {
        int n = bytes < (int)sizeof ff ? bytes : (int)sizeof ff;
        common_hal_busio_spi_write(self->bus, ff, (size_t)n);
        bytes -= n;
    }
}

void extraclock_and_unlock_bus(sdcardio_sdcard_obj_t *self) {
    clock_card(self, 1);
    common_hal_busio_spi_unlock_for(self->bus, self);
}

bool read_bytes(sdcardio_sdcard_obj_t *self, uint8_t *buf, size_t n) {
    return common_hal_busio_spi_read(self->bus, buf, n, 0xFF);
}

bool write_bytes(sdcardio_sdcard_obj_t *self, const uint8_t *buf, size_t n) {
    return common_hal_busio_spi_write(self->bus, buf, n);
}

int wait_for_masked_response(sdcardio_sdcard_obj_t *self, uint8_t mask, uint8_t value, bool not_match,
                             uint32_t timeout_ms) {
    uint64_t deadline = supervisor_ticks_ms64() + timeout_ms;
    while (supervisor_ticks_ms64() < deadline) {
        uint8_t b;
        if (!read_bytes(self, &b, 1)) {
            return -1;  // the transfer failed (an interrupt is pending, or the bus errored)
        }
        if (((b & mask) == value) != not_match) {
            return b;
        }
    }
    return -1;
}

bool wait_for_ready(sdcardio_sdcard_obj_t *self) {
    return wait_for_masked_response(self, 0xFF, 0xFF, false, k_ready_timeout_ms) >= 0;
}

bool wait_for_response(sdcardio_sdcard_obj_t *self, uint8_t v) {
    return wait_for_masked_response(self, 0xFF, v, false, k_cmd_timeout_ms) >= 0;
}

uint8_t crc7(const uint8_t *data, size_t n) {
    uint8_t crc = 0;
    for (size_t i = 0; i < n; i++) {
        for (int bit = 7; bit >= 0; bit--) {
            uint8_t in = (uint8_t)(((data[i] >> bit) & 1) ^ ((crc >> 6) & 1));
            crc = (uint8_t)((crc << 1) & 0x7F);
            if (in) {
                crc ^= 0x09;
            }
        }
    }
    return crc;
}

int exit_cmd25(sdcardio_sdcard_obj_t *self) {
    self->in_cmd25 = false;
    static const uint8_t stop[2] = {0xFD, 0xFF};
    write_bytes(self, stop, 2);
    return wait_for_response(self, 0x00) ? 0 : -KO_EIO;
}

int cmd(sdcardio_sdcard_obj_t *self, uint8_t command, uint32_t argument, uint8_t *response, size_t response_len,
        bool data_block, bool wait) {
    if (self->in_cmd25 && exit_cmd25(self) != 0) {
        return -KO_EIO;
    }
    uint8_t frame[6] = {(uint8_t)(0x40 | command), (uint8_t)(argument >> 24), (uint8_t)(argument >> 16),
                        (uint8_t)(argument >> 8), (uint8_t)argument, 0};
    frame[5] = (uint8_t)((crc7(frame, 5) << 1) | 1);
    if (wait && !wait_for_ready(self)) {
        return -KO_ETIMEDOUT;
    }
    if (!write_bytes(self, frame, 6)) {
        return -KO_EIO;
    }
    int r = wait_for_masked_response(self, 0x80, 0x00, false, k_cmd_timeout_ms);
    if (r < 0) {
        return -KO_EIO;
    }
    if (response == nullptr) {
        return r;
    }
    if (data_block) {
        // A card that refused the command sends no data: fail now instead of waiting for a token.
        if (r != 0 || !wait_for_response(self, 0xFE)) {
            return -KO_EIO;
        }
    }
    if (!read_bytes(self, response, response_len)) {
        return -KO_EIO;
    }
    if (data_block) {
        uint8_t crc[2];
        if (!read_bytes(self, crc, 2)) {
            return -KO_EIO;
        }
    }
    return r;
}

// Card initialisation with the bus held and the card selected; null or the failure.
const char *init_card(sdcardio_sdcard_obj_t *self) {
    clock_card(self, 10);
    cs_set(self, false);
    self->in_cmd25 = false;
    bool reset = false;
    for (int attempt = 0; attempt < 5 && !reset; attempt++) {
        wait_for_ready(self);
        reset = cmd(self, 0, 0, nullptr, 0, false, false) == 1;
    }
    if (!reset) {
        return k_msg_reset;
    }
    uint8_t r7[4];
    int r = cmd(self, 8, 0x1AA, r7, 4, false, true);
    if (r == 1) {
        uint64_t deadline = supervisor_ticks_ms64() + 500;
        bool ready = false;
        while (supervisor_ticks_ms64() < deadline) {
            k_msleep(50);
            uint8_t ocr[4];
            cmd(self, 58, 0, ocr, 4, false, true);
            cmd(self, 55, 0, nullptr, 0, false, true);
            if (cmd(self, 41, 0x40000000, nullptr, 0, false, true) == 0) {
                ready = true;
                break;
            }
        }
        if (!ready) {
            return k_msg_v2_timeout;
        }
        uint8_t ocr[4];
        if (cmd(self, 58, 0, ocr, 4, false, true) == 0 && (ocr[0] & 0x40)) {
            self->cdv = 1;
        }
    } else if (r == 5) {
        uint64_t deadline = supervisor_ticks_ms64() + 500;
        bool ready = false;
        while (supervisor_ticks_ms64() < deadline) {
            if (cmd(self, 41, 0, nullptr, 0, false, true) == 0) {
                ready = true;
                break;
            }
        }
        if (!ready) {
            return k_msg_v1_timeout;
        }
    } else {
        return k_msg_cmd8;
    }
    uint8_t csd[16];
    if (cmd(self, 9, 0, csd, 16, true, true) != 0) {
        return k_msg_csd;
    }
    switch (csd[0] >> 6) {
        case 0: {
            uint32_t c_size = ((uint32_t)(csd[6] & 3) << 10) | ((uint32_t)csd[7] << 2) | (csd[8] >> 6);
            uint32_t c_size_mult = ((uint32_t)(csd[9] & 3) << 1) | (csd[10] >> 7);
            uint32_t read_bl_len = csd[5] & 0x0F;
            // Block lengths below 512 bytes do not occur on cards that take CMD16 with 512.
            uint32_t blocks_per_unit = read_bl_len >= 9 ? (1u << read_bl_len) / 512 : 1;
            self->sectors = (blocks_per_unit << (c_size_mult + 2)) * (c_size + 1);
            break;
        }
        case 1: {
            uint32_t c_size = ((uint32_t)(csd[7] & 0x3F) << 16) | ((uint32_t)csd[8] << 8) | csd[9];
            self->sectors = (c_size + 1) * 1024;
            break;
        }
        default:
            return k_msg_csd_version;
    }
    if (cmd(self, 16, 512, nullptr, 0, false, true) != 0) {
        return k_msg_blocklen;
    }
    return nullptr;
}

void default_cs_write(ko_obj_t cs, bool value) { digitalinout_set_value(cs, value); }

void release_cs(sdcardio_sdcard_obj_t *self) {
    if (self->own_cs && self->cs != ko_const_none) {
        digitalinout_deinit(self->cs);
        if (self->cs_on_port_heap) {
            port_free(KO_OBJ_TO_PTR(self->cs));
        }
    }
    self->cs_on_port_heap = false;
    self->own_cs = false;
    self->cs = ko_const_none;
}

// The card's first answer to a block command decides: anything but 0 is a refusal.
int block_result(int r) { return r > 0 ? -KO_EIO : r; }

}  // namespace

const char *sdcardio_sdcard_construct_with_cs(sdcardio_sdcard_obj_t *self, busio_spi_obj_t *bus, ko_obj_t cs,
                                              sdcardio_cs_write_t cs_write, int baudrate, bool persistent_mount) {
    self->base.type = &sdcardio_sdcard_type;
    self->bus = bus;
    self->persistent_mount = persistent_mount;
    self->cs = cs;
    self->cs_write = cs_write;
    self->cdv = 512;
    self->baudrate = k_init_baudrate;
    self->sectors = 0;
    self->next_block = 0;
    self->in_cmd25 = false;
    cs_set(self, true);
    if (!lock_and_configure_bus(self)) {
        ko_raise_OSError(KO_EAGAIN);
    }
    const char *failure = init_card(self);
    extraclock_and_unlock_bus(self);
    if (failure != nullptr) {
        return failure;
    }
    self->baudrate = baudrate;
    return nullptr;
}

const char *sdcardio_sdcard_construct(sdcardio_sdcard_obj_t *self, busio_spi_obj_t *bus, ko_obj_t cs, int baudrate,
                                      bool persistent_mount) {
    // The chip select: a DigitalInOut of the pin, driven as a push-pull output at 1 (deselected).
    bool port_heap = !(gc_alloc_possible() && gc_ptr_on_heap(self));
    bool owns = false;
    ko_obj_t dio = digitalinout_protocol_from_pin(cs, KO_QSTR_cs, false, port_heap, &owns);
    digitalinout_switch_to_output(dio, true, DRIVE_MODE_PUSH_PULL);
    self->own_cs = owns;
    self->cs_on_port_heap = owns && port_heap;
    const char *failure = sdcardio_sdcard_construct_with_cs(self, bus, dio, default_cs_write, baudrate,
                                                            persistent_mount);
    if (failure != nullptr) {
        release_cs(self);
    }
    return failure;
}

void common_hal_sdcardio_sdcard_construct(sdcardio_sdcard_obj_t *self, busio_spi_obj_t *bus, ko_obj_t cs,
                                          int baudrate) {
    self->own_cs = false;
    self->cs_on_port_heap = false;
    const char *failure = sdcardio_sdcard_construct(self, bus, cs, baudrate, false);
    if (failure != nullptr) {
        ko_raise_msg_str(&ko_type_OSError, failure);
    }
}

int sdcardio_sdcard_readblocks(ko_obj_t self_in, uint8_t *buffer, uint32_t start_block, uint32_t count) {
    auto *self = (sdcardio_sdcard_obj_t *)KO_OBJ_TO_PTR(self_in);
    if (!lock_and_configure_bus(self)) {
        return -KO_ETIMEDOUT;
    }
    uint32_t address = start_block * (uint32_t)self->cdv;
    int result;
    if (count == 1) {
        result = block_result(cmd(self, 17, address, buffer, k_block, true, true));
    } else {
        int r = cmd(self, 18, address, nullptr, 0, false, true);
        bool missing = false;
        if (r == 0) {
            for (uint32_t i = 0; i < count; i++) {
                uint8_t crc[2];
                if (!wait_for_response(self, 0xFE) || !read_bytes(self, buffer, k_block) || !read_bytes(self, crc, 2)) {
                    missing = true;
                    break;
                }
                buffer += k_block;
            }
        }
        // Stop transmission. The card may still send a data byte or two before its answer; the
        // wait for that answer is bounded like every other wait.
        int r12 = cmd(self, 12, 0, nullptr, 0, false, false);
        uint64_t deadline = supervisor_ticks_ms64() + k_cmd_timeout_ms;
        while (r12 > 0) {
            uint8_t b;
            if (supervisor_ticks_ms64() >= deadline || !read_bytes(self, &b, 1)) {
                r12 = -KO_EIO;
                break;
            }
            if (b & 0x80) {
                break;
            }
            r12 = b;
        }
        if (r < 0) {
            result = r;
        } else if (r > 0 || missing) {
            result = -KO_EIO;
        } else {
            result = block_result(r12);
        }
    }
    extraclock_and_unlock_bus(self);
    return result;
}

int sdcardio_sdcard_writeblocks(ko_obj_t self_in, uint8_t *buffer, uint32_t start_block, uint32_t count) {
    auto *self = (sdcardio_sdcard_obj_t *)KO_OBJ_TO_PTR(self_in);
    if (!lock_and_configure_bus(self)) {
        return -KO_ETIMEDOUT;
    }
    int result = 0;
    if (!self->in_cmd25 || start_block != self->next_block) {
        int r = cmd(self, 25, start_block * (uint32_t)self->cdv, nullptr, 0, false, true);
        if (r != 0) {
            extraclock_and_unlock_bus(self);
            return block_result(r);
        }
        self->in_cmd25 = true;
    }
    for (uint32_t i = 0; i < count && result == 0; i++) {
        self->next_block = start_block + i;
        if (!wait_for_ready(self)) {
            result = -KO_ETIMEDOUT;
            break;
        }
        static const uint8_t token = 0xFC;
        static const uint8_t no_crc[2] = {0xFF, 0xFF};
        write_bytes(self, &token, 1);
        write_bytes(self, buffer, k_block);
        write_bytes(self, no_crc, 2);
        buffer += k_block;
        int response = wait_for_masked_response(self, 0x11, 0x01, false, k_cmd_timeout_ms);
        if (response < 0 || (response & 0x1F) != 0x05) {
            result = -KO_EIO;
        } else if (wait_for_masked_response(self, 0xFF, 0x00, true, k_cmd_timeout_ms) < 0) {
            result = -KO_EIO;
        }
    }
    if (result == 0) {
        self->next_block = start_block + count;
    } else {
        self->in_cmd25 = false;
    }
    extraclock_and_unlock_bus(self);
    return result;
}

int common_hal_sdcardio_sdcard_sync(sdcardio_sdcard_obj_t *self) {
    if (!lock_and_configure_bus(self)) {
        return -KO_ETIMEDOUT;
    }
    int r = self->in_cmd25 ? exit_cmd25(self) : 0;
    extraclock_and_unlock_bus(self);
    return r;
}

bool sdcardio_sdcard_ioctl(ko_obj_t self_in, uint32_t request, uint32_t, uint32_t *out_value) {
    auto *self = (sdcardio_sdcard_obj_t *)KO_OBJ_TO_PTR(self_in);
    *out_value = 0;
    switch (request) {
        case BDEV_OP_DEINIT:
        case BDEV_OP_SYNC:
            return common_hal_sdcardio_sdcard_sync(self) == 0;
        case BDEV_OP_BLOCK_COUNT:
            *out_value = common_hal_sdcardio_sdcard_get_blockcount(self);
            return true;
        case BDEV_OP_BLOCK_SIZE:
            *out_value = k_block;
            return true;
        default:
            return false;
    }
}

namespace {
int check_buffer(ko_buffer_info_t *buf) {
    if (buf->len % k_block != 0) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("Buffer must be a multiple of %d bytes"), k_block);
    }
    return (int)(buf->len / k_block);
}
}  // namespace

int common_hal_sdcardio_sdcard_readblocks(sdcardio_sdcard_obj_t *self, uint32_t start_block, ko_buffer_info_t *buf) {
    uint32_t n = (uint32_t)check_buffer(buf);
    return sdcardio_sdcard_readblocks(KO_OBJ_FROM_PTR(self), (uint8_t *)buf->buf, start_block, n);
}

int common_hal_sdcardio_sdcard_writeblocks(sdcardio_sdcard_obj_t *self, uint32_t start_block, ko_buffer_info_t *buf) {
    uint32_t n = (uint32_t)check_buffer(buf);
    return sdcardio_sdcard_writeblocks(KO_OBJ_FROM_PTR(self), (uint8_t *)buf->buf, start_block, n);
}

void common_hal_sdcardio_sdcard_deinit(sdcardio_sdcard_obj_t *self) {
    if (deinited(self)) {
        return;
    }
    common_hal_sdcardio_sdcard_sync(self);
    self->bus = nullptr;
    release_cs(self);
}

bool common_hal_sdcardio_sdcard_deinited(sdcardio_sdcard_obj_t *self) { return deinited(self); }

void sdcardio_raise_deinited() { raise_deinited_error(); }

uint32_t common_hal_sdcardio_sdcard_get_blockcount(sdcardio_sdcard_obj_t *self) {
    if (deinited(self)) {
        sdcardio_raise_deinited();
    }
    return self->sectors;
}

bool sdcardio_sdcard_bind_blockdev(ko_vfs_blockdev_t *record, ko_obj_t device) {
    if (!ko_obj_is_type(device, &sdcardio_sdcard_type)) {
        return false;
    }
    record->readblocks[0] = ko_const_none;
    record->readblocks[1] = device;
    record->readblocks[2] = (ko_obj_t)(uintptr_t)sdcardio_sdcard_readblocks;
    record->writeblocks[0] = ko_const_none;
    record->writeblocks[1] = device;
    record->writeblocks[2] = (ko_obj_t)(uintptr_t)sdcardio_sdcard_writeblocks;
    record->u.ioctl[0] = ko_const_none;
    record->u.ioctl[1] = device;
    record->u.ioctl[2] = (ko_obj_t)(uintptr_t)sdcardio_sdcard_ioctl;
    record->flags |= BDEV_FLAG_NATIVE | BDEV_FLAG_HAVE_IOCTL;
    return true;
}

void sdcardio_init() {}
void automount_sd_card() {}

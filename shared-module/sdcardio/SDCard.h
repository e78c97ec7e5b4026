// An SD card in SPI mode on a shared SPI bus, as a block device of 512-byte blocks.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common-hal/busio/SPI.h"
#include "py/obj.h"

struct ko_vfs_blockdev_t;

// Drives the chip select (true: high, the card deselected).
typedef void (*sdcardio_cs_write_t)(ko_obj_t cs, bool value);

struct sdcardio_sdcard_obj_t {
    ko_obj_base_t base;
    busio_spi_obj_t *bus;  // null after deinit
    ko_obj_t cs;
    sdcardio_cs_write_t cs_write;
    int cdv;               // 512 for a byte-addressed card, 1 for a block-addressed one
    int baudrate;
    uint32_t sectors;
    uint32_t next_block;
    bool in_cmd25;
    bool persistent_mount;
    bool own_cs;
    bool cs_on_port_heap;  // the owned chip-select object came from the port heap
};

extern const ko_obj_type_t sdcardio_sdcard_type;

// Initialises the card; null on success, else the reason it failed. `cs` is a pin; the driver makes
// its own DigitalInOut of it (from the port heap when the card object is not on the GC heap).
const char *sdcardio_sdcard_construct(sdcardio_sdcard_obj_t *self, busio_spi_obj_t *bus, ko_obj_t cs, int baudrate,
                                      bool persistent_mount);
// The same with a chip select the caller drives through `cs_write` (boards with their own select
// logic, and tests).
const char *sdcardio_sdcard_construct_with_cs(sdcardio_sdcard_obj_t *self, busio_spi_obj_t *bus, ko_obj_t cs,
                                              sdcardio_cs_write_t cs_write, int baudrate, bool persistent_mount);
void common_hal_sdcardio_sdcard_construct(sdcardio_sdcard_obj_t *self, busio_spi_obj_t *bus, ko_obj_t cs,
                                          int baudrate);

// Native block functions: 0, or a negative error number. A card that answers a command with an
// error bit set fails the operation with -EIO.
int sdcardio_sdcard_readblocks(ko_obj_t self, uint8_t *buffer, uint32_t start_block, uint32_t count);
int sdcardio_sdcard_writeblocks(ko_obj_t self, uint8_t *buffer, uint32_t start_block, uint32_t count);
bool sdcardio_sdcard_ioctl(ko_obj_t self, uint32_t request, uint32_t argument, uint32_t *out_value);

int common_hal_sdcardio_sdcard_readblocks(sdcardio_sdcard_obj_t *self, uint32_t start_block, ko_buffer_info_t *buf);
int common_hal_sdcardio_sdcard_writeblocks(sdcardio_sdcard_obj_t *self, uint32_t start_block, ko_buffer_info_t *buf);
int common_hal_sdcardio_sdcard_sync(sdcardio_sdcard_obj_t *self);
void common_hal_sdcardio_sdcard_deinit(sdcardio_sdcard_obj_t *self);
bool common_hal_sdcardio_sdcard_deinited(sdcardio_sdcard_obj_t *self);
uint32_t common_hal_sdcardio_sdcard_get_blockcount(sdcardio_sdcard_obj_t *self);
[[noreturn]] void sdcardio_raise_deinited();

// Binds the native functions when `device` is an SDCard (the file-system layer's block-device set-up).
bool sdcardio_sdcard_bind_blockdev(ko_vfs_blockdev_t *record, ko_obj_t device);

// Start-up hooks: no card is mounted automatically in this configuration.
void sdcardio_init();
void automount_sd_card();

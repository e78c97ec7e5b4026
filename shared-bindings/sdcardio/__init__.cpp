// The sdcardio module: the SDCard class, whose arguments and results are checked here.
#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-module/sdcardio/SDCard.h"

namespace {

// Gives Python block-level access to an SD card over an SPI bus. A data call resolves its object
// here, which raises if the card has been deinited, then converts the block number, borrows the
// caller's buffer and passes both to the shared module. The integer that comes back goes through
// check_result(), which turns a failure into an OSError. Shutting down bypasses the check made
// here, so it can be repeated and can double as the finaliser.
sdcardio_sdcard_obj_t *card_self(ko_obj_t o) {
    auto *self = (sdcardio_sdcard_obj_t *)KO_OBJ_TO_PTR(o);
    if (common_hal_sdcardio_sdcard_deinited(self)) {
        sdcardio_raise_deinited();
    }
    return self;
}

// Results are negated error numbers: -5 raises OSError(5), while zero and positive values pass
// silently and are not handed to the script.
void check_result(int r) {
    if (r < 0) {
        ko_raise_OSError(-r);
    }
}

// SDCard(spi=None, cs=None, baudrate=8000000)
ko_obj_t sdcard_make_new(const ko_obj_type_t *, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    // The order must match the rows of allowed_args, which decide where each parsed value lands.
    enum { ARG_spi, ARG_cs, ARG_baudrate };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_spi, KO_ARG_OBJ, {.u_obj = ko_const_none}},
        {KO_QSTR_cs, KO_ARG_OBJ, {.u_obj = ko_const_none}},
        {KO_QSTR_baudrate, KO_ARG_INT, {.u_int = 8000000}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, allowed_args, args);
    busio_spi_obj_t *spi = validate_obj_is_spi_bus(args[ARG_spi].u_obj, KO_QSTR_spi);
    // cs is not marked as required in the table, so leaving it out arrives here as None and is
    // refused. This comes before the allocation, so no object exists yet when it raises.
    if (args[ARG_cs].u_obj == ko_const_none) {
        ko_arg_error_invalid(KO_QSTR_cs);
    }
    auto *self = ko_obj_malloc_with_finaliser(sdcardio_sdcard_obj_t, &sdcardio_sdcard_type);
    common_hal_sdcardio_sdcard_construct(self, spi, args[ARG_cs].u_obj, (int)args[ARG_baudrate].u_int);
    return KO_OBJ_FROM_PTR(self);
}

// Converted as unsigned, so a large count does not come out negative.
ko_obj_t sdcard_count(ko_obj_t self_in) {
    return ko_obj_new_int_from_uint(common_hal_sdcardio_sdcard_get_blockcount(card_self(self_in)));
}
KO_DEFINE_CONST_FUN_OBJ_1(sdcard_count_obj, sdcard_count);

// Takes the pointer directly, not through card_self(), since raising on an already deinited card
// would break a repeated deinit() and the __del__ entry.
ko_obj_t sdcard_deinit(ko_obj_t self_in) {
    common_hal_sdcardio_sdcard_deinit((sdcardio_sdcard_obj_t *)KO_OBJ_TO_PTR(self_in));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(sdcard_deinit_obj, sdcard_deinit);

ko_obj_t sdcard_readblocks(ko_obj_t self_in, ko_obj_t start_block, ko_obj_t buf_in) {
    sdcardio_sdcard_obj_t *self = card_self(self_in);
    uint32_t start = (uint32_t)ko_obj_get_int(start_block);
    ko_buffer_info_t buf;
    // The access mode describes what happens to the buffer, not to the card: reading the card
    // fills it, so a read-only object such as bytes is refused.
    ko_get_buffer_raise(buf_in, &buf, KO_BUFFER_WRITE);
    check_result(common_hal_sdcardio_sdcard_readblocks(self, start, &buf));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_3(sdcard_readblocks_obj, sdcard_readblocks);

ko_obj_t sdcard_writeblocks(ko_obj_t self_in, ko_obj_t start_block, ko_obj_t buf_in) {
    sdcardio_sdcard_obj_t *self = card_self(self_in);
    uint32_t start = (uint32_t)ko_obj_get_int(start_block);
    ko_buffer_info_t buf;
    // Here the buffer is only read from, so bytes is accepted as well as bytearray.
    ko_get_buffer_raise(buf_in, &buf, KO_BUFFER_READ);
    check_result(common_hal_sdcardio_sdcard_writeblocks(self, start, &buf));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_3(sdcard_writeblocks_obj, sdcard_writeblocks);

// Has no data to return; a failed sync shows up only as the OSError from check_result().
ko_obj_t sdcard_sync(ko_obj_t self_in) {
    check_result(common_hal_sdcardio_sdcard_sync(card_self(self_in)));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(sdcard_sync_obj, sdcard_sync);

// deinit and __del__ share one function, so a card dropped without deinit() is still shut down
// when it is collected.
const ko_rom_map_elem_t sdcard_locals_dict_table[] = {
    {KO_ROM_QSTR(KO_QSTR_count), KO_ROM_PTR(&sdcard_count_obj)},
    {KO_ROM_QSTR(KO_QSTR_readblocks), KO_ROM_PTR(&sdcard_readblocks_obj)},
    {KO_ROM_QSTR(KO_QSTR_writeblocks), KO_ROM_PTR(&sdcard_writeblocks_obj)},
    {KO_ROM_QSTR(KO_QSTR_sync), KO_ROM_PTR(&sdcard_sync_obj)},
    {KO_ROM_QSTR(KO_QSTR_deinit), KO_ROM_PTR(&sdcard_deinit_obj)},
    {KO_ROM_QSTR(KO_QSTR___del__), KO_ROM_PTR(&sdcard_deinit_obj)},
};
KO_DEFINE_CONST_DICT(sdcard_locals_dict, sdcard_locals_dict_table);

}  // namespace

// The flags are 0 because the locals table holds plain functions and no properties; count is
// therefore called as card.count().
KO_DEFINE_CONST_OBJ_TYPE(sdcardio_sdcard_type, KO_QSTR_SDCard, 0,
                         make_new, sdcard_make_new,
                         locals_dict, &sdcard_locals_dict);

namespace {
const ko_rom_map_elem_t sdcardio_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_sdcardio)},
    {KO_ROM_QSTR(KO_QSTR_SDCard), KO_ROM_PTR(&sdcardio_sdcard_type)},
};
KO_DEFINE_CONST_DICT(sdcardio_module_globals, sdcardio_module_globals_table);
}  // namespace

// Gives the const module object external linkage, which C++ would otherwise deny it.
extern const ko_obj_module_t ko_module_sdcardio;
const ko_obj_module_t ko_module_sdcardio = {{&ko_type_module}, (ko_obj_dict_t *)&sdcardio_module_globals};

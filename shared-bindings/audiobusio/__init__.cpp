// The audiobusio module's Python-facing layer: I2SOut (outputs come from the board table) and
// PDMIn, which this board does not offer.
#include "shared-bindings/audiobusio/I2SOut.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared-bindings/audiocore/__init__.h"
#include "shared-bindings/microcontroller/Pin.h"

namespace {

// Unwraps self and raises if the output was already deinitialised. Methods that touch a live
// output go through this first; deinit and __exit__ do not, so they can be reached on an object
// that is already shut down.
audiobusio_i2sout_obj_t *checked(ko_obj_t self_in) {
    auto *self = (audiobusio_i2sout_obj_t *)KO_OBJ_TO_PTR(self_in);
    if (common_hal_audiobusio_i2sout_deinited(self)) {
        audiosample_raise_deinited();
    }
    return self;
}

// I2SOut(bit_clock, word_select, data, *, main_clock=None, left_justified=False)
ko_obj_t i2sout_make_new(const ko_obj_type_t *, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    enum { ARG_bit_clock, ARG_word_select, ARG_data, ARG_main_clock, ARG_left_justified };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_bit_clock, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_word_select, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_data, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_main_clock, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
        {KO_QSTR_left_justified, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = false}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, allowed_args, args);
    // The pins are checked before the refusal below, so a wrong or busy pin is reported as such
    // and the user sees the device tree message only when all the pins are acceptable.
    validate_obj_is_free_pin(args[ARG_bit_clock].u_obj, KO_QSTR_bit_clock);
    validate_obj_is_free_pin(args[ARG_word_select].u_obj, KO_QSTR_word_select);
    validate_obj_is_free_pin(args[ARG_data].u_obj, KO_QSTR_data);
    validate_obj_is_free_pin_or_none(args[ARG_main_clock].u_obj, KO_QSTR_main_clock);
    // Every call that gets this far ends here: no object is allocated, and the function needs no
    // return because this raises. Usable outputs are built through
    // common_hal_audiobusio_i2sout_construct_from_device instead.
    ko_raise_NotImplementedError_varg(KO_ERROR_TEXT("Use device tree to define %q devices"), KO_QSTR_I2S);
}

// Skips checked on purpose of its callers: the table also binds it as __del__, which may run after
// an explicit deinit and must not raise the deinitialised error.
ko_obj_t i2sout_deinit(ko_obj_t self_in) {
    common_hal_audiobusio_i2sout_deinit((audiobusio_i2sout_obj_t *)KO_OBJ_TO_PTR(self_in));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(i2sout_deinit_obj, i2sout_deinit);

// Takes exactly four arguments, self and the three exception values that Python passes to
// __exit__. They are ignored and None is returned, so an exception raised in the with block
// carries on.
ko_obj_t i2sout_exit(size_t, const ko_obj_t *args) { return i2sout_deinit(args[0]); }
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(i2sout_exit_obj, 4, 4, i2sout_exit);

// Unlike the shared audiosample_enter_obj, this refuses a deinitialised output, so a with block
// cannot start on one.
ko_obj_t i2sout_enter(ko_obj_t self_in) {
    checked(self_in);
    return self_in;
}
KO_DEFINE_CONST_FUN_OBJ_1(i2sout_enter_obj, i2sout_enter);

// play(sample, *, loop=False)
ko_obj_t i2sout_play(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_sample, ARG_loop };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_sample, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_loop, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = false}},
    };
    // Self is checked before the remaining arguments are parsed, so a deinitialised output is
    // reported ahead of a bad argument.
    audiobusio_i2sout_obj_t *self = checked(pos_args[0]);
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    // Self is skipped, which makes index 0 of the parsed values the sample, in line with
    // ARG_sample.
    ko_arg_parse_all(n_args - 1, pos_args + 1, kw_args, allowed_args, args);
    common_hal_audiobusio_i2sout_play(self, args[ARG_sample].u_obj, args[ARG_loop].u_bool);
    return ko_const_none;
}
// The 1 counts self alone; a missing sample is caught by the required flag in the argument table.
KO_DEFINE_CONST_FUN_OBJ_KW(i2sout_play_obj, 1, i2sout_play);

ko_obj_t i2sout_stop(ko_obj_t self_in) {
    common_hal_audiobusio_i2sout_stop(checked(self_in));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(i2sout_stop_obj, i2sout_stop);

// Pausing needs a sample in progress, and an idle output raises RuntimeError. Stop and resume make
// no such check at this level and pass straight to the port.
ko_obj_t i2sout_pause(ko_obj_t self_in) {
    audiobusio_i2sout_obj_t *self = checked(self_in);
    if (!common_hal_audiobusio_i2sout_get_playing(self)) {
        ko_raise_RuntimeError(KO_ERROR_TEXT("Not playing"));
    }
    common_hal_audiobusio_i2sout_pause(self);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(i2sout_pause_obj, i2sout_pause);

ko_obj_t i2sout_resume(ko_obj_t self_in) {
    common_hal_audiobusio_i2sout_resume(checked(self_in));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(i2sout_resume_obj, i2sout_resume);

ko_obj_t i2sout_get_playing(ko_obj_t self_in) {
    return ko_obj_new_bool(common_hal_audiobusio_i2sout_get_playing(checked(self_in)));
}
KO_DEFINE_CONST_FUN_OBJ_1(i2sout_get_playing_obj, i2sout_get_playing);
// The three slots are getter, setter and deleter; None in the last two makes the property
// read-only.
const ko_obj_property_t i2sout_playing_obj = {
    {&ko_type_property}, {KO_ROM_PTR(&i2sout_get_playing_obj), ko_const_none, ko_const_none}};

ko_obj_t i2sout_get_paused(ko_obj_t self_in) {
    return ko_obj_new_bool(common_hal_audiobusio_i2sout_get_paused(checked(self_in)));
}
KO_DEFINE_CONST_FUN_OBJ_1(i2sout_get_paused_obj, i2sout_get_paused);
const ko_obj_property_t i2sout_paused_obj = {
    {&ko_type_property}, {KO_ROM_PTR(&i2sout_get_paused_obj), ko_const_none, ko_const_none}};

// Deinit appears twice so that garbage collection shuts the output down as an explicit call does.
// The two property objects sit among the methods, which is why the type below needs the special
// accessors flag.
const ko_rom_map_elem_t i2sout_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_deinit), KO_ROM_PTR(&i2sout_deinit_obj)},
    {KO_ROM_QSTR(KO_QSTR___del__), KO_ROM_PTR(&i2sout_deinit_obj)},
    {KO_ROM_QSTR(KO_QSTR___enter__), KO_ROM_PTR(&i2sout_enter_obj)},
    {KO_ROM_QSTR(KO_QSTR___exit__), KO_ROM_PTR(&i2sout_exit_obj)},
    {KO_ROM_QSTR(KO_QSTR_play), KO_ROM_PTR(&i2sout_play_obj)},
    {KO_ROM_QSTR(KO_QSTR_stop), KO_ROM_PTR(&i2sout_stop_obj)},
    {KO_ROM_QSTR(KO_QSTR_pause), KO_ROM_PTR(&i2sout_pause_obj)},
    {KO_ROM_QSTR(KO_QSTR_resume), KO_ROM_PTR(&i2sout_resume_obj)},
    {KO_ROM_QSTR(KO_QSTR_playing), KO_ROM_PTR(&i2sout_playing_obj)},
    {KO_ROM_QSTR(KO_QSTR_paused), KO_ROM_PTR(&i2sout_paused_obj)},
};
KO_DEFINE_CONST_DICT(i2sout_locals_dict, i2sout_locals_table);

// Keeps the name importable from the module while any attempt to construct one raises
// NotImplementedError carrying just the type name.
ko_obj_t pdmin_make_new(const ko_obj_type_t *, size_t, size_t, const ko_obj_t *) {
    ko_raise_NotImplementedError_varg(KO_ERROR_TEXT("%q"), KO_QSTR_PDMIn);
}

}  // namespace

// The flag makes attribute access run the property getters; without it, reading playing would
// yield the property object itself.
KO_DEFINE_CONST_OBJ_TYPE(audiobusio_i2sout_type, KO_QSTR_I2SOut, KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, i2sout_make_new,
                         locals_dict, &i2sout_locals_dict);

KO_DEFINE_CONST_OBJ_TYPE(audiobusio_pdmin_type, KO_QSTR_PDMIn, KO_TYPE_FLAG_NONE,
                                make_new, pdmin_make_new);

namespace {
const ko_rom_map_elem_t audiobusio_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_audiobusio)},
    {KO_ROM_QSTR(KO_QSTR_I2SOut), KO_ROM_PTR(&audiobusio_i2sout_type)},
    {KO_ROM_QSTR(KO_QSTR_PDMIn), KO_ROM_PTR(&audiobusio_pdmin_type)},
};
KO_DEFINE_CONST_DICT(audiobusio_module_globals, audiobusio_module_globals_table);
}  // namespace

// Gives the const definition below external linkage, which C++ would otherwise withhold.
extern const ko_obj_module_t ko_module_audiobusio;
const ko_obj_module_t ko_module_audiobusio = {{&ko_type_module}, (ko_obj_dict_t *)&audiobusio_module_globals};

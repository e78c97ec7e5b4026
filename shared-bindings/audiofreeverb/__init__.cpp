// The audiofreeverb module's Python-facing layer: Freeverb.
#include "shared-module/audiofreeverb/Freeverb.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objexcept.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared-bindings/audiocore/effect.h"

// Builds a reverb effect object from keyword arguments and publishes its type and module to
// Python. The constructor parses its own three arguments together with the shared effect
// arguments, checks the sample format, has audio_effect_make create the object, fills the three
// block slots and then runs the setup hook. From then on the properties work on those same slots,
// and the type's protocol record is the shared audio_effect_proto.
extern const ko_obj_type_t audiofreeverb_freeverb_type;

namespace {

ko_obj_t freeverb_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    // ARG_common is the index of the first entry from AUDIO_EFFECT_COMMON_ARGS, so an argument
    // added for this effect must go before it in both the enum and the table.
    enum { ARG_roomsize, ARG_damp, ARG_mix, ARG_common };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_roomsize, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_obj_new_float(0.5f)}},
        {KO_QSTR_damp, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_obj_new_float(0.5f)}},
        {KO_QSTR_mix, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_obj_new_float(0.5f)}},
        AUDIO_EFFECT_COMMON_ARGS,
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, allowed_args, args);
    // Shared arguments are read by offset from ARG_common: +3 is samples_signed and +2 is
    // bits_per_sample. Reordering the macro would make these checks test the wrong values. Both
    // run before the object is made.
    if (!args[ARG_common + 3].u_bool) {
        ko_raise_ValueError(KO_ERROR_TEXT("samples_signed must be true"));
    }
    if (args[ARG_common + 2].u_int != 16) {
        ko_raise_ValueError(KO_ERROR_TEXT("bits_per_sample must be 16"));
    }
    // args + ARG_common passes on only the shared arguments, so audio_effect_make sees them
    // starting at index 0.
    auto *self = (audiofreeverb_freeverb_obj_t *)audio_effect_make(type, sizeof(audiofreeverb_freeverb_obj_t),
                                                                   &audiofreeverb_freeverb_ops, args + ARG_common);
    synthio_block_assign_slot(args[ARG_roomsize].u_obj, &self->roomsize, KO_QSTR_roomsize);
    synthio_block_assign_slot(args[ARG_damp].u_obj, &self->damp, KO_QSTR_damp);
    synthio_block_assign_slot(args[ARG_mix].u_obj, &self->mix, KO_QSTR_mix);
    common_hal_audiofreeverb_freeverb_setup(self);
    return KO_OBJ_FROM_PTR(self);
}

// Each line generates the property object, such as freeverb_roomsize_obj, that the table below
// points to.
EFFECT_BLOCK_PROPERTY(freeverb, audiofreeverb_freeverb_obj_t, roomsize)
EFFECT_BLOCK_PROPERTY(freeverb, audiofreeverb_freeverb_obj_t, damp)
EFFECT_BLOCK_PROPERTY(freeverb, audiofreeverb_freeverb_obj_t, mix)

const ko_rom_map_elem_t freeverb_locals_table[] = {
    AUDIO_EFFECT_LOCALS,
    {KO_ROM_QSTR(KO_QSTR_roomsize), KO_ROM_PTR(&freeverb_roomsize_obj)},
    {KO_ROM_QSTR(KO_QSTR_damp), KO_ROM_PTR(&freeverb_damp_obj)},
    {KO_ROM_QSTR(KO_QSTR_mix), KO_ROM_PTR(&freeverb_mix_obj)},
};
KO_DEFINE_CONST_DICT(freeverb_locals_dict, freeverb_locals_table);

}  // namespace

KO_DEFINE_CONST_OBJ_TYPE(audiofreeverb_freeverb_type, KO_QSTR_Freeverb, KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, freeverb_make_new,
                         protocol, &audio_effect_proto,
                         locals_dict, &freeverb_locals_dict);

namespace {
const ko_rom_map_elem_t audiofreeverb_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_audiofreeverb)},
    {KO_ROM_QSTR(KO_QSTR_Freeverb), KO_ROM_PTR(&audiofreeverb_freeverb_type)},
};
KO_DEFINE_CONST_DICT(audiofreeverb_module_globals, audiofreeverb_module_globals_table);
}  // namespace

// A namespace-scope const has internal linkage in C++; this prior extern declaration makes the
// module object visible to the linker.
extern const ko_obj_module_t ko_module_audiofreeverb;
const ko_obj_module_t ko_module_audiofreeverb = {{&ko_type_module}, (ko_obj_dict_t *)&audiofreeverb_module_globals};

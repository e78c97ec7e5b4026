// RawSample's Python-facing layer: argument table, deinit, context manager and protocol record.
#include "shared-module/audiocore/RawSample.h"

#include "py/argcheck.h"
#include "py/objfun.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared-bindings/audiocore/__init__.h"

namespace {

// RawSample(buffer, *, channel_count=1, sample_rate=8000, single_buffer=True)
ko_obj_t rawsample_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    enum { ARG_buffer, ARG_channel_count, ARG_sample_rate, ARG_single_buffer };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_buffer, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_channel_count, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 1}},
        {KO_QSTR_sample_rate, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 8000}},
        {KO_QSTR_single_buffer, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = true}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, allowed_args, args);
    // Mono and stereo are the only layouts accepted; 0 or 3 raises an error naming channel_count.
    // Both numbers are checked before the object is allocated, and the range makes the cast to
    // uint8_t below lossless.
    ko_int_t channels = ko_arg_validate_int_range(args[ARG_channel_count].u_int, 1, 2, KO_QSTR_channel_count);
    ko_int_t rate = ko_arg_validate_int_min(args[ARG_sample_rate].u_int, 1, KO_QSTR_sample_rate);
    auto *self = ko_obj_malloc(audioio_rawsample_obj_t, type);
    common_hal_audioio_rawsample_construct(self, args[ARG_buffer].u_obj, (uint8_t)channels, (uint32_t)rate,
                                           args[ARG_single_buffer].u_bool);
    return KO_OBJ_FROM_PTR(self);
}

// No check for an earlier deinit is made here, so an explicit call inside a with block is followed
// by a second one from __exit__.
ko_obj_t rawsample_deinit(ko_obj_t self_in) {
    common_hal_audioio_rawsample_deinit((audioio_rawsample_obj_t *)KO_OBJ_TO_PTR(self_in));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(rawsample_deinit_obj, rawsample_deinit);

// Receives self and the three exception values, ignores the latter, and returns None so that an
// exception from the with block is not suppressed.
ko_obj_t rawsample_exit(size_t, const ko_obj_t *args) { return rawsample_deinit(args[0]); }
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(rawsample_exit_obj, 4, 4, rawsample_exit);

// The shared macro adds sample_rate, bits_per_sample and channel_count, so these stay the same for
// each type that uses it.
const ko_rom_map_elem_t rawsample_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_deinit), KO_ROM_PTR(&rawsample_deinit_obj)},
    {KO_ROM_QSTR(KO_QSTR___enter__), KO_ROM_PTR(&audiosample_enter_obj)},
    {KO_ROM_QSTR(KO_QSTR___exit__), KO_ROM_PTR(&rawsample_exit_obj)},
    AUDIOSAMPLE_FIELDS_LOCALS,
};
KO_DEFINE_CONST_DICT(rawsample_locals_dict, rawsample_locals_table);

// This record is how a player drives the sample without knowing its type: one function rewinds it,
// the other hands out data.
const audiosample_p_t rawsample_proto = {
    KO_QSTR_protocol_audiosample, audioio_rawsample_reset_buffer, audioio_rawsample_get_buffer};

}  // namespace

// The special accessors flag is needed because the shared fields are property objects in the
// locals table.
KO_DEFINE_CONST_OBJ_TYPE(audioio_rawsample_type, KO_QSTR_RawSample, KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, rawsample_make_new,
                         protocol, &rawsample_proto,
                         locals_dict, &rawsample_locals_dict);

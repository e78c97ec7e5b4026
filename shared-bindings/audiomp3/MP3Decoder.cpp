// MP3Decoder's Python-facing layer: the file argument and property, deinit, context manager and
// protocol record.
#include "shared-module/audiomp3/MP3Decoder.h"

#include "extmod/vfs.h"
#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/audiocore/__init__.h"
#include "shared-module/audiocore/file_access.h"

namespace {

// A path is opened for reading in byte mode; a file object must be one.
ko_obj_t open_file(ko_obj_t file) {
    // Only an interned string or an exact str counts as a path. Anything else, a subclass of str
    // included, goes on unchanged to the stream checks.
    if (KO_OBJ_IS_QSTR(file) || ko_obj_is_exact_type(file, &ko_type_str)) {
        file = ko_vfs_open_path(ko_obj_str_get_str(file), "rb");
    }
    // An object without the stream protocol yields a null pointer, so that test must stand first,
    // ahead of the field reads. Both read and ioctl have to be present, which keeps later code
    // from calling a null entry.
    const ko_stream_p_t *stream = ko_get_stream(file);
    if (stream == nullptr || stream->is_text || stream->read == nullptr || stream->ioctl == nullptr) {
        ko_raise_TypeError(KO_ERROR_TEXT("file must be a file opened in byte mode"));
    }
    // Reached only with an accepted file. The constructor and the file setter both come through
    // here, so each new stream triggers the call.
    audio_file_note_python_thread();
    return file;
}

audiomp3_mp3decoder_obj_t *checked(ko_obj_t self_in) {
    auto *self = (audiomp3_mp3decoder_obj_t *)KO_OBJ_TO_PTR(self_in);
    audiosample_check_for_deinit(&self->base);
    return self;
}

// MP3Decoder(file): file is a path or a file opened in byte mode.
ko_obj_t mp3decoder_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    // Exactly one positional argument and no keywords.
    ko_arg_check_num(n_args, n_kw, 1, 1, false);
    // Opened and checked before the object is allocated, so a bad path raises without leaving a
    // half-built decoder.
    ko_obj_t file = open_file(args[0]);
    auto *self = ko_obj_malloc(audiomp3_mp3decoder_obj_t, type);
    common_hal_audiomp3_mp3decoder_construct(self, file);
    return KO_OBJ_FROM_PTR(self);
}

// Skips checked(), so a second deinit is passed on instead of being refused.
ko_obj_t mp3decoder_deinit(ko_obj_t self_in) {
    common_hal_audiomp3_mp3decoder_deinit((audiomp3_mp3decoder_obj_t *)KO_OBJ_TO_PTR(self_in));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(mp3decoder_deinit_obj, mp3decoder_deinit);

// The exception details in args[1] to args[3] are ignored, and the None result lets an exception
// from the with body carry on.
ko_obj_t mp3decoder_exit(size_t, const ko_obj_t *args) { return mp3decoder_deinit(args[0]); }
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(mp3decoder_exit_obj, 4, 4, mp3decoder_exit);

ko_obj_t get_file(ko_obj_t self_in) { return checked(self_in)->file; }
KO_DEFINE_CONST_FUN_OBJ_1(get_file_obj, get_file);

// Switches the decoder to another stream; its rate and channel count may differ.
ko_obj_t set_file(ko_obj_t self_in, ko_obj_t file) {
    // Checked first, so no path is opened on behalf of a deinitialized decoder.
    audiomp3_mp3decoder_obj_t *self = checked(self_in);
    // open_file finishes before the switch begins. If it raises, the decoder keeps its current
    // stream.
    common_hal_audiomp3_mp3decoder_set_file(self, open_file(file));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(set_file_obj, set_file);

const ko_obj_property_t file_obj = {{&ko_type_property},
                                    {KO_ROM_PTR(&get_file_obj), KO_ROM_PTR(&set_file_obj), ko_const_none}};

// Converted as unsigned, so a large count does not show up as a negative number.
ko_obj_t get_samples_decoded(ko_obj_t self_in) { return ko_obj_new_int_from_uint(checked(self_in)->samples_decoded); }
KO_DEFINE_CONST_FUN_OBJ_1(get_samples_decoded_obj, get_samples_decoded);

const ko_obj_property_t samples_decoded_obj = {
    {&ko_type_property}, {KO_ROM_PTR(&get_samples_decoded_obj), ko_const_none, ko_const_none}};

// Entry is the shared audiosample method, but exit is defined here because it must run this
// decoder's own deinit.
const ko_rom_map_elem_t mp3decoder_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_deinit), KO_ROM_PTR(&mp3decoder_deinit_obj)},
    {KO_ROM_QSTR(KO_QSTR___enter__), KO_ROM_PTR(&audiosample_enter_obj)},
    {KO_ROM_QSTR(KO_QSTR___exit__), KO_ROM_PTR(&mp3decoder_exit_obj)},
    {KO_ROM_QSTR(KO_QSTR_file), KO_ROM_PTR(&file_obj)},
    {KO_ROM_QSTR(KO_QSTR_samples_decoded), KO_ROM_PTR(&samples_decoded_obj)},
    AUDIOSAMPLE_FIELDS_LOCALS,
};
KO_DEFINE_CONST_DICT(mp3decoder_locals_dict, mp3decoder_locals_table);

// Positional: protocol name, reset, get_buffer.
const audiosample_p_t mp3decoder_proto = {
    KO_QSTR_protocol_audiosample, audiomp3_mp3decoder_reset_buffer, audiomp3_mp3decoder_get_buffer};

}  // namespace

KO_DEFINE_CONST_OBJ_TYPE(audiomp3_mp3decoder_type, KO_QSTR_MP3Decoder, KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, mp3decoder_make_new,
                         protocol, &mp3decoder_proto,
                         locals_dict, &mp3decoder_locals_dict);

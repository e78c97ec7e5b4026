// The synthio module object: its functions (midi_to_hz, voct_to_hz, from_file), enums and globals.
#include "shared-bindings/synthio/__init__.h"

#include <cmath>

#include "extmod/vfs.h"
#include "py/map.h"
#include "py/malloc.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stream.h"

// Builds the Python-visible synthio module: two pitch conversions, a MIDI file loader, two enum
// definitions and the table of module globals. The conversions are pure arithmetic on one
// argument. The loader takes an open binary file through its stream protocol, rewinds it, reads a
// fixed-size header and then the track data, and hands the data on as a bytes object to a new
// MidiTrack. The order of reads matters, because the length of the second part comes out of the
// first. The two enums expand member lists from the header, while the MathOperation type in the
// globals is defined beside Math in blocks.cpp.
VL_ENUM_DEFINE(synthio_filter_mode, KO_QSTR_synthio, KO_QSTR_FilterMode, SYNTHIO_FILTER_MODE_MEMBERS);
VL_ENUM_DEFINE(synthio_envelope_state, KO_QSTR_synthio, KO_QSTR_EnvelopeState, SYNTHIO_ENVELOPE_STATE_MEMBERS);

namespace {

// 8372 × 2^(v - 7): v = 7 is the top octave's C.
ko_obj_t synthio_voct_to_hz(ko_obj_t arg) {
    // Values outside -11 to 11 are refused before the power is taken. With v = 0 the result is
    // 8372 / 128, about 65.41 Hz; one unit more doubles it.
    ko_float_t v = ko_arg_validate_obj_float_range(arg, -11, 11, KO_QSTR_ctrl);
    return ko_obj_new_float(8372.0f * std::exp2f(v - 7.0f));
}
KO_DEFINE_CONST_FUN_OBJ_1(synthio_voct_to_hz_obj, synthio_voct_to_hz);

// Equal temperament around A4 = 440 Hz, so that every A is exact (the top-octave C of 8372 Hz is
// itself a rounded value and would put note 69 at 439.999 Hz).
ko_obj_t synthio_midi_to_hz(ko_obj_t arg) {
    ko_float_t m;
    // The failed conversion is reported here so that the error can name the argument and the type
    // received. Fractional notes are accepted.
    if (!ko_obj_get_float_maybe(arg, &m)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q, not %q"), KO_QSTR_note, KO_QSTR_float,
                                (qstr)ko_obj_get_type(arg)->name);
    }
    // The power is computed in double and narrowed once at the end. Note 81 gives 440 × 2^(12/12)
    // = 880 Hz, and note 60 gives about 261.63 Hz.
    return ko_obj_new_float((ko_float_t)(440.0 * std::exp2(((double)m - 69.0) / 12.0)));
}
KO_DEFINE_CONST_FUN_OBJ_1(synthio_midi_to_hz_obj, synthio_midi_to_hz);

// Makes one read request and returns the number of bytes obtained, which may be below n at the end
// of the file. A short read is no error here, so callers must compare the count; a stream error
// becomes OSError.
int32_t read_all(ko_obj_t file, const ko_stream_p_t *stream, void *buf, uint32_t n) {
    int err = 0;
    size_t got = ko_stream_rw(file, buf, n, &err, KO_STREAM_RW_READ);
    if (err != 0) {
        (void)stream;
        ko_raise_OSError(KO_EIO);
    }
    return (int32_t)got;
}

// from_file(file, *, sample_rate=11025, waveform=None, envelope=None)
ko_obj_t synthio_from_file(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_file, ARG_sample_rate, ARG_waveform, ARG_envelope };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_file, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_sample_rate, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 11025}},
        {KO_QSTR_waveform, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
        {KO_QSTR_envelope, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, pos_args, kw_args, allowed_args, args);
    ko_obj_t file = args[ARG_file].u_obj;
    const ko_stream_p_t *stream = ko_get_stream(file);
    // Both functions used below must exist: read for the data and ioctl for the seek. Text streams
    // are refused because the header and the track are taken as raw bytes.
    if (stream == nullptr || stream->is_text || stream->read == nullptr || stream->ioctl == nullptr) {
        ko_raise_TypeError(KO_ERROR_TEXT("file must be a file opened in byte mode"));
    }
    ko_int_t rate = ko_arg_validate_int_min(args[ARG_sample_rate].u_int, 1, KO_QSTR_sample_rate);
    int err = 0;
    // Offset 0 from the start of the file, so the file is parsed from its beginning wherever its
    // position was before the call.
    ko_stream_seek_t seek = {0, 0};
    if (stream->ioctl(file, KO_STREAM_SEEK, (uintptr_t)&seek, &err) == KO_STREAM_ERROR) {
        ko_raise_OSError(KO_EIO);
    }
    uint8_t head[22];
    int32_t got = read_all(file, stream, head, 14);
    // The second read is made after a complete first one, so got reaches 22 just when both parts
    // are whole. A file of 10 bytes leaves got at 10, which makes tempo 0 below and ends in
    // ValueError.
    if (got == 14) {
        got += read_all(file, stream, head + 14, 8);
    }
    // Filled in by the header parser and used as the size of the track data to read next.
    uint32_t length = 0;
    // A time division that gives no ticks per second would stop the track's clock.
    uint32_t tempo = got == 22 ? synthio_midi_file_header(head, 22, &length) : 0;
    if (tempo == 0) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("Invalid %q"), KO_QSTR_file);
    }
    uint8_t *data = (uint8_t *)m_malloc_without_collect(length);
    // A file that ends before the length its header announces is refused rather than played in
    // part.
    if (read_all(file, stream, data, length) != (int32_t)length) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("Invalid %q"), KO_QSTR_file);
    }
    ko_obj_t bytes = ko_obj_new_bytes(data, length);
    // The scratch buffer is released as soon as the bytes object exists; the track is built from
    // that object and never sees this buffer.
    m_free(data);
    auto *self = ko_obj_malloc(synthio_miditrack_obj_t, &synthio_miditrack_type);
    // Waveform and envelope are passed on as given, None included, without a check at this point.
    common_hal_synthio_miditrack_construct(self, bytes, tempo, (uint32_t)rate, args[ARG_waveform].u_obj,
                                           args[ARG_envelope].u_obj);
    return KO_OBJ_FROM_PTR(self);
}
KO_DEFINE_CONST_FUN_OBJ_KW(synthio_from_file_obj, 1, synthio_from_file);

const ko_rom_map_elem_t synthio_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_synthio)},
    {KO_ROM_QSTR(KO_QSTR_Synthesizer), KO_ROM_PTR(&synthio_synthesizer_type)},
    {KO_ROM_QSTR(KO_QSTR_Note), KO_ROM_PTR(&synthio_note_type)},
    {KO_ROM_QSTR(KO_QSTR_Envelope), KO_ROM_PTR(&synthio_envelope_type)},
    {KO_ROM_QSTR(KO_QSTR_EnvelopeState), KO_ROM_PTR(&synthio_envelope_state_type)},
    {KO_ROM_QSTR(KO_QSTR_MidiTrack), KO_ROM_PTR(&synthio_miditrack_type)},
    {KO_ROM_QSTR(KO_QSTR_LFO), KO_ROM_PTR(&synthio_lfo_type)},
    {KO_ROM_QSTR(KO_QSTR_Math), KO_ROM_PTR(&synthio_math_type)},
    {KO_ROM_QSTR(KO_QSTR_MathOperation), KO_ROM_PTR(&synthio_mathop_type)},
    {KO_ROM_QSTR(KO_QSTR_Biquad), KO_ROM_PTR(&synthio_biquad_type_obj)},
    {KO_ROM_QSTR(KO_QSTR_FilterMode), KO_ROM_PTR(&synthio_filter_mode_type)},
    {KO_ROM_QSTR(KO_QSTR_from_file), KO_ROM_PTR(&synthio_from_file_obj)},
    {KO_ROM_QSTR(KO_QSTR_midi_to_hz), KO_ROM_PTR(&synthio_midi_to_hz_obj)},
    {KO_ROM_QSTR(KO_QSTR_voct_to_hz), KO_ROM_PTR(&synthio_voct_to_hz_obj)},
    {KO_ROM_QSTR(KO_QSTR_waveform_max_length), KO_ROM_INT(SYNTHIO_WAVEFORM_MAX_LENGTH)},
};
KO_DEFINE_CONST_DICT(synthio_module_globals, synthio_module_globals_table);

}  // namespace

// The globals dictionary is constant, so the cast serves to fit the module structure's pointer
// field.
const ko_obj_module_t ko_module_synthio = {{&ko_type_module}, (ko_obj_dict_t *)&synthio_module_globals};

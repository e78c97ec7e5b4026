// The audiomixer module's Python-facing layer: Mixer and the MixerVoice objects it makes.
#include "shared-module/audiomixer/Mixer.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared-bindings/audiocore/__init__.h"

namespace {

// Exposes a mixer and its voices to Python, turning checked arguments into calls on the shared
// mixer code. Apart from construction, deinit and __exit__, the Python methods and properties pass
// self through mixer_checked or voice_checked, which test for deinitialization before handing back
// the typed pointer. Playing or stopping through the mixer ends in the same voice functions that a
// MixerVoice calls directly; the mixer only picks the voice by number first. The level, panning
// and loop settings exist on the voices alone.
audiomixer_mixer_obj_t *mixer_checked(ko_obj_t self_in) {
    auto *self = (audiomixer_mixer_obj_t *)KO_OBJ_TO_PTR(self_in);
    audiosample_check_for_deinit(&self->base);
    return self;
}

// The test is made on the parent mixer, since a voice has no deinitialized state of its own here.
// A voice kept in a Python variable is therefore refused once its mixer is gone, and parent must
// be set before a voice reaches Python.
audiomixer_mixervoice_obj_t *voice_checked(ko_obj_t self_in) {
    auto *self = (audiomixer_mixervoice_obj_t *)KO_OBJ_TO_PTR(self_in);
    audiosample_check_for_deinit(&self->parent->base);
    return self;
}

// Mixer(*, voice_count=2, buffer_size=1024, channel_count=2, bits_per_sample=16, samples_signed=True,
//       sample_rate=8000)
ko_obj_t mixer_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    // The parser fills args in table order, so this enum and allowed_args must list the arguments
    // in the same order.
    enum { ARG_voice_count, ARG_buffer_size, ARG_channel_count, ARG_bits_per_sample, ARG_samples_signed,
           ARG_sample_rate };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_voice_count, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 2}},
        {KO_QSTR_buffer_size, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 1024}},
        {KO_QSTR_channel_count, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 2}},
        {KO_QSTR_bits_per_sample, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 16}},
        {KO_QSTR_samples_signed, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = true}},
        {KO_QSTR_sample_rate, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 8000}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, allowed_args, args);
    // The range is checked on the full-width integer, ahead of the uint8_t cast below. Without it
    // a voice_count of 256 would wrap to 0.
    ko_int_t voices = ko_arg_validate_int_range(args[ARG_voice_count].u_int, 1, 255, KO_QSTR_voice_count);
    ko_int_t channels = ko_arg_validate_int_range(args[ARG_channel_count].u_int, 1, 2, KO_QSTR_channel_count);
    ko_int_t rate = ko_arg_validate_int_min(args[ARG_sample_rate].u_int, 1, KO_QSTR_sample_rate);
    ko_int_t bits = args[ARG_bits_per_sample].u_int;
    // Must come before the construct call, where bits is narrowed to uint8_t.
    audiosample_validate_bits_per_sample(bits);
    // A buffer must hold at least one 32-bit word; the upper bound keeps the two buffers on a board.
    ko_int_t size = ko_arg_validate_int_range(args[ARG_buffer_size].u_int, 8, 65536, KO_QSTR_buffer_size);
    // The object is created inside this call, which is why it takes the type. A rejected argument
    // has already raised by now, so no mixer is left half built.
    audiomixer_mixer_obj_t *self = common_hal_audiomixer_mixer_construct(
        type, (uint8_t)voices, (uint32_t)size, (uint8_t)bits, args[ARG_samples_signed].u_bool, (uint8_t)channels,
        (uint32_t)rate);
    return KO_OBJ_FROM_PTR(self);
}

// Takes the pointer without mixer_checked, so calling deinit on an already deinitialized mixer is
// not refused here but passed on to the shared function.
ko_obj_t mixer_deinit(ko_obj_t self_in) {
    common_hal_audiomixer_mixer_deinit((audiomixer_mixer_obj_t *)KO_OBJ_TO_PTR(self_in));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(mixer_deinit_obj, mixer_deinit);

// A with statement calls __exit__ with the object, exception type, value and traceback, hence
// exactly 4 arguments. The last three are ignored, and the None result lets an exception from the
// body carry on.
ko_obj_t mixer_exit(size_t, const ko_obj_t *args) { return mixer_deinit(args[0]); }
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(mixer_exit_obj, 4, 4, mixer_exit);

// Returning self is what binds the mixer in "with Mixer() as m". The check refuses a mixer that
// was deinitialized before the with statement.
ko_obj_t mixer_enter(ko_obj_t self_in) {
    mixer_checked(self_in);
    return self_in;
}
KO_DEFINE_CONST_FUN_OBJ_1(mixer_enter_obj, mixer_enter);

audiomixer_mixervoice_obj_t *voice_arg(audiomixer_mixer_obj_t *self, ko_int_t voice) {
    // Taken as 8 bits, so negative numbers name high voices and are refused like them.
    uint8_t v = (uint8_t)voice;
    // Voices count from 0, so with voice_count 2 the values 0 and 1 pass and 2 raises. The test
    // must come before the index into voice.
    if (v >= self->voice_count) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("Invalid %q"), KO_QSTR_voice);
    }
    return self->voice[v];
}

// play(sample, *, voice=0, loop=False)
ko_obj_t mixer_play(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_sample, ARG_voice, ARG_loop };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_sample, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_voice, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0}},
        {KO_QSTR_loop, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = false}},
    };
    // Checked ahead of parsing, so a deinitialized mixer is reported before any mistake in the
    // other arguments.
    audiomixer_mixer_obj_t *self = mixer_checked(pos_args[0]);
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    // pos_args[0] is self, which the table does not describe, so parsing starts one later. The
    // function object demands at least 1 positional argument, so n_args - 1 cannot wrap below
    // zero.
    ko_arg_parse_all(n_args - 1, pos_args + 1, kw_args, allowed_args, args);
    common_hal_audiomixer_mixervoice_play(voice_arg(self, args[ARG_voice].u_int), args[ARG_sample].u_obj,
                                          args[ARG_loop].u_bool);
    // Gives back the mixer, so calls can be chained, as in mixer.play(a).play(b, voice=1).
    // MixerVoice.play returns None instead.
    return pos_args[0];
}
KO_DEFINE_CONST_FUN_OBJ_KW(mixer_play_obj, 1, mixer_play);

// stop_voice(voice=0)
ko_obj_t mixer_stop_voice(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_voice };
    // Not keyword-only here, unlike in play: stop_voice(1) and stop_voice(voice=1) are both
    // accepted, and stop_voice() means voice 0.
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_voice, KO_ARG_INT, {.u_int = 0}},
    };
    audiomixer_mixer_obj_t *self = mixer_checked(pos_args[0]);
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args - 1, pos_args + 1, kw_args, allowed_args, args);
    common_hal_audiomixer_mixervoice_stop(voice_arg(self, args[ARG_voice].u_int));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(mixer_stop_voice_obj, 1, mixer_stop_voice);

// Asks the shared code about the mixer as a whole, while voice_get_playing looks at a single
// voice's sample.
ko_obj_t mixer_get_playing(ko_obj_t self_in) {
    return ko_obj_new_bool(common_hal_audiomixer_mixer_get_playing(mixer_checked(self_in)));
}
KO_DEFINE_CONST_FUN_OBJ_1(mixer_get_playing_obj, mixer_get_playing);
// The three entries are getter, setter and deleter. None in the last two makes the property
// read-only.
const ko_obj_property_t mixer_playing_obj = {
    {&ko_type_property}, {KO_ROM_PTR(&mixer_get_playing_obj), ko_const_none, ko_const_none}};

// Hands out the tuple stored on the mixer instead of building one for each read. Its items are the
// voice objects, so settings are changed through mixer.voice[0].level and the like.
ko_obj_t mixer_get_voice(ko_obj_t self_in) { return mixer_checked(self_in)->voice_tuple; }
KO_DEFINE_CONST_FUN_OBJ_1(mixer_get_voice_obj, mixer_get_voice);
const ko_obj_property_t mixer_voice_obj = {
    {&ko_type_property}, {KO_ROM_PTR(&mixer_get_voice_obj), ko_const_none, ko_const_none}};

const ko_rom_map_elem_t mixer_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_deinit), KO_ROM_PTR(&mixer_deinit_obj)},
    {KO_ROM_QSTR(KO_QSTR___enter__), KO_ROM_PTR(&mixer_enter_obj)},
    {KO_ROM_QSTR(KO_QSTR___exit__), KO_ROM_PTR(&mixer_exit_obj)},
    {KO_ROM_QSTR(KO_QSTR_play), KO_ROM_PTR(&mixer_play_obj)},
    {KO_ROM_QSTR(KO_QSTR_stop_voice), KO_ROM_PTR(&mixer_stop_voice_obj)},
    {KO_ROM_QSTR(KO_QSTR_playing), KO_ROM_PTR(&mixer_playing_obj)},
    {KO_ROM_QSTR(KO_QSTR_voice), KO_ROM_PTR(&mixer_voice_obj)},
    AUDIOSAMPLE_FIELDS_LOCALS,
};
KO_DEFINE_CONST_DICT(mixer_locals_dict, mixer_locals_table);

// Filled by position: protocol name, then reset, then get_buffer. The voice type has no such
// record, so the mixer is what acts as an audio sample, not its voices.
const audiosample_p_t mixer_proto = {
    KO_QSTR_protocol_audiosample, audiomixer_mixer_reset_buffer, audiomixer_mixer_get_buffer};

// ---- MixerVoice ------------------------------------------------------------------------------------

// play(sample, *, loop=False)
ko_obj_t voice_play(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_sample, ARG_loop };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_sample, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_loop, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = false}},
    };
    // Unlike Mixer.play there is no voice argument, because self already is the voice.
    audiomixer_mixervoice_obj_t *self = voice_checked(pos_args[0]);
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args - 1, pos_args + 1, kw_args, allowed_args, args);
    common_hal_audiomixer_mixervoice_play(self, args[ARG_sample].u_obj, args[ARG_loop].u_bool);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(voice_play_obj, 1, voice_play);

// stop(voice=0): the argument is accepted and not used
ko_obj_t voice_stop(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_voice };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_voice, KO_ARG_INT, {.u_int = 0}},
    };
    audiomixer_mixervoice_obj_t *self = voice_checked(pos_args[0]);
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    // Parsed for its checks alone: an unknown keyword or a value that is not an integer still
    // raises, although the number itself is then dropped.
    ko_arg_parse_all(n_args - 1, pos_args + 1, kw_args, allowed_args, args);
    common_hal_audiomixer_mixervoice_stop(self);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(voice_stop_obj, 1, voice_stop);

ko_obj_t voice_end(ko_obj_t self_in) {
    common_hal_audiomixer_mixervoice_end(voice_checked(self_in));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(voice_end_obj, voice_end);

// A voice counts as playing for as long as it holds a sample. KO_OBJ_NULL, which is not Python's
// None, marks an idle voice, so whatever ends playback has to clear this field for playing to turn
// false.
ko_obj_t voice_get_playing(ko_obj_t self_in) { return ko_obj_new_bool(voice_checked(self_in)->sample != KO_OBJ_NULL); }
KO_DEFINE_CONST_FUN_OBJ_1(voice_get_playing_obj, voice_get_playing);
const ko_obj_property_t voice_playing_obj = {
    {&ko_type_property}, {KO_ROM_PTR(&voice_get_playing_obj), ko_const_none, ko_const_none}};

// The level is kept in a synthio block slot, not a plain float field, so both reading and writing
// go through the slot helpers.
ko_obj_t voice_get_level(ko_obj_t self_in) { return synthio_block_slot_obj(&voice_checked(self_in)->level); }
KO_DEFINE_CONST_FUN_OBJ_1(voice_get_level_obj, voice_get_level);
ko_obj_t voice_set_level(ko_obj_t self_in, ko_obj_t value) {
    // The qstr gives the helper the name of the property being set.
    synthio_block_assign_slot(value, &voice_checked(self_in)->level, KO_QSTR_level);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(voice_set_level_obj, voice_set_level);
const ko_obj_property_t voice_level_obj = {
    {&ko_type_property}, {KO_ROM_PTR(&voice_get_level_obj), KO_ROM_PTR(&voice_set_level_obj), ko_const_none}};

// Handled like level, but on its own slot, so the two settings are independent.
ko_obj_t voice_get_panning(ko_obj_t self_in) { return synthio_block_slot_obj(&voice_checked(self_in)->panning); }
KO_DEFINE_CONST_FUN_OBJ_1(voice_get_panning_obj, voice_get_panning);
ko_obj_t voice_set_panning(ko_obj_t self_in, ko_obj_t value) {
    synthio_block_assign_slot(value, &voice_checked(self_in)->panning, KO_QSTR_panning);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(voice_set_panning_obj, voice_set_panning);
const ko_obj_property_t voice_panning_obj = {
    {&ko_type_property},
    {KO_ROM_PTR(&voice_get_panning_obj), KO_ROM_PTR(&voice_set_panning_obj), ko_const_none}};

ko_obj_t voice_get_loop(ko_obj_t self_in) { return ko_obj_new_bool(voice_checked(self_in)->loop); }
KO_DEFINE_CONST_FUN_OBJ_1(voice_get_loop_obj, voice_get_loop);
// Takes an object of any type by its truth value, so 1 and True have the same effect. Only the
// flag changes here; the current sample is neither restarted nor replaced.
ko_obj_t voice_set_loop(ko_obj_t self_in, ko_obj_t value) {
    voice_checked(self_in)->loop = ko_obj_is_true(value);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(voice_set_loop_obj, voice_set_loop);
const ko_obj_property_t voice_loop_obj = {
    {&ko_type_property}, {KO_ROM_PTR(&voice_get_loop_obj), KO_ROM_PTR(&voice_set_loop_obj), ko_const_none}};

// Has no deinit or context manager entries, since a voice's usable life follows that of its mixer.
const ko_rom_map_elem_t voice_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_play), KO_ROM_PTR(&voice_play_obj)},
    {KO_ROM_QSTR(KO_QSTR_stop), KO_ROM_PTR(&voice_stop_obj)},
    {KO_ROM_QSTR(KO_QSTR_end), KO_ROM_PTR(&voice_end_obj)},
    {KO_ROM_QSTR(KO_QSTR_playing), KO_ROM_PTR(&voice_playing_obj)},
    {KO_ROM_QSTR(KO_QSTR_level), KO_ROM_PTR(&voice_level_obj)},
    {KO_ROM_QSTR(KO_QSTR_panning), KO_ROM_PTR(&voice_panning_obj)},
    {KO_ROM_QSTR(KO_QSTR_loop), KO_ROM_PTR(&voice_loop_obj)},
};
KO_DEFINE_CONST_DICT(voice_locals_dict, voice_locals_table);

}  // namespace

KO_DEFINE_CONST_OBJ_TYPE(audiomixer_mixer_type, KO_QSTR_Mixer, KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, mixer_make_new,
                         protocol, &mixer_proto,
                         locals_dict, &mixer_locals_dict);

// With no make_new given, Python code cannot construct a voice by calling this type; voices are
// reached through Mixer.voice. With no protocol record, a voice cannot itself be passed as a
// sample.
KO_DEFINE_CONST_OBJ_TYPE(audiomixer_mixervoice_type, KO_QSTR_MixerVoice, KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         locals_dict, &voice_locals_dict);

namespace {
// MixerVoice is listed even though it cannot be called to make an object, so that scripts can name
// the type, for example in isinstance.
const ko_rom_map_elem_t audiomixer_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_audiomixer)},
    {KO_ROM_QSTR(KO_QSTR_Mixer), KO_ROM_PTR(&audiomixer_mixer_type)},
    {KO_ROM_QSTR(KO_QSTR_MixerVoice), KO_ROM_PTR(&audiomixer_mixervoice_type)},
};
KO_DEFINE_CONST_DICT(audiomixer_module_globals, audiomixer_module_globals_table);
}  // namespace

// Declared extern first because a const object at namespace scope would otherwise be private to
// this translation unit.
extern const ko_obj_module_t ko_module_audiomixer;
const ko_obj_module_t ko_module_audiomixer = {{&ko_type_module}, (ko_obj_dict_t *)&audiomixer_module_globals};

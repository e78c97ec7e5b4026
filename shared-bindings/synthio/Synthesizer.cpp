// Synthesizer and MidiTrack: argument tables, pressing and releasing notes, note_info, the
// blocks list and the protocol records.
#include "shared-bindings/synthio/__init__.h"

#include "py/map.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared-bindings/audiocore/__init__.h"

// Binds the synthesizer engine to Python in two forms: one played live through method calls, and
// one that plays a track decoded from a buffer. Presses and releases from Python change the
// engine's current span of sounding notes, and the audio side later pulls samples through the
// protocol records, which render that span. The live form also keeps a Python list of blocks
// beside the engine state and advances them with every rendered buffer. Python-facing methods
// other than deinit and exit first check that the object is still open, while the live form's
// buffer callback reports a closed object through its result.
struct synthio_synthesizer_obj_t {
    synthio_synth_t synth;
    ko_obj_t blocks;
};

namespace {

// Turns the Python object into the struct and raises if it has been deinitialised. Deinit and the
// audio callbacks skip it: closing must not fail on a closed object, and a callback has no Python
// caller to raise to.
synthio_synthesizer_obj_t *synth_checked(ko_obj_t self_in) {
    auto *self = (synthio_synthesizer_obj_t *)KO_OBJ_TO_PTR(self_in);
    audiosample_check_for_deinit(&self->synth.base);
    return self;
}

// Synthesizer(*, sample_rate=11025, channel_count=1, waveform=None, envelope=None)
ko_obj_t synthesizer_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    // These indexes must stay in the same order as the rows of allowed_args, since the parser
    // fills args by position.
    enum { ARG_sample_rate, ARG_channel_count, ARG_waveform, ARG_envelope };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_sample_rate, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 11025}},
        {KO_QSTR_channel_count, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 1}},
        {KO_QSTR_waveform, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
        {KO_QSTR_envelope, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, allowed_args, args);
    auto *self = ko_obj_malloc(synthio_synthesizer_obj_t, type);
    // The list starts empty and belongs to this object for its whole life; Python code fills it
    // through the blocks property.
    self->blocks = ko_obj_new_list(0, nullptr);
    // The lower bound is checked before the cast to unsigned, where -1 would turn into 4294967295.
    // A rate of 0 is refused too.
    ko_arg_validate_int_min(args[ARG_sample_rate].u_int, 1, KO_QSTR_sample_rate);
    synthio_synth_init(&self->synth, (uint32_t)args[ARG_sample_rate].u_int, (int)args[ARG_channel_count].u_int,
                       args[ARG_waveform].u_obj, args[ARG_envelope].u_obj);
    return KO_OBJ_FROM_PTR(self);
}

// Accepts a small integer from 0 to 127, the MIDI note range, or a Note object. The note is
// returned unchanged, so callers can nest the check inside another call.
ko_obj_t validate_note(ko_obj_t note) {
    if (KO_OBJ_IS_SMALL_INT(note)) {
        ko_arg_validate_int_range(KO_OBJ_SMALL_INT_VALUE(note), 0, 127, KO_QSTR_note);
        return note;
    }
    if (!synthio_is_note(note)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q or %q, not %q"), KO_QSTR_note, KO_QSTR_int,
                                KO_QSTR_Note, (qstr)ko_obj_get_type(note)->name);
    }
    return note;
}

// Integers too big for the small form also count as single. They then reach validate_note and get
// its note error, instead of a complaint that an integer cannot be iterated.
bool is_single(ko_obj_t o) { return KO_OBJ_IS_SMALL_INT(o) || synthio_is_note(o) || ko_obj_is_type(o, &ko_type_int); }

void press_one(synthio_synth_t *synth, ko_obj_t note) {
    note = validate_note(note);
    // A Note needs the synthesizer's sample rate before it can sound, so it is started before it
    // enters the span. Plain note numbers carry no state of their own and skip this.
    if (synthio_is_note(note)) {
        synthio_note_start((synthio_note_obj_t *)KO_OBJ_TO_PTR(note), (int32_t)synth->base.sample_rate);
    }
    // The arguments are the old note and the new one: None to a note is a press, and a note to
    // None is a release.
    synthio_span_change_note(synth, ko_const_none, note);
}

// Releasing does not have to empty the slot at once. The note can stay there in the release state,
// which is why synthesizer_get_pressed looks at the state as well as the slot.
void release_one(synthio_synth_t *synth, ko_obj_t note) {
    synthio_span_change_note(synth, validate_note(note), ko_const_none);
}

// Applies fn to a lone note or to each item of an iterable. Items take effect one at a time with
// no rollback: pressing (60, 64, 200) presses 60 and 64 and then raises on 200.
void each(synthio_synth_t *synth, ko_obj_t arg, void (*fn)(synthio_synth_t *, ko_obj_t)) {
    if (is_single(arg)) {
        fn(synth, arg);
        return;
    }
    // Storage on the stack for the iterator, which lets common iterables be walked without a heap
    // allocation. It must outlive the loop.
    ko_obj_iter_buf_t buf;
    ko_obj_t it = ko_getiter(arg, &buf);
    ko_obj_t item;
    while ((item = ko_iternext(it)) != KO_OBJ_STOP_ITERATION) {
        fn(synth, item);
    }
}

// The open check happens before the argument is looked at, so a closed synthesizer raises even for
// an empty sequence.
ko_obj_t synthesizer_press(ko_obj_t self_in, ko_obj_t arg) {
    each(&synth_checked(self_in)->synth, arg, press_one);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(synthesizer_press_obj, synthesizer_press);

ko_obj_t synthesizer_release(ko_obj_t self_in, ko_obj_t arg) {
    each(&synth_checked(self_in)->synth, arg, release_one);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(synthesizer_release_obj, synthesizer_release);

void retrigger_one(synthio_synth_t *, ko_obj_t lfo) {
    // Setting the accumulator to 0 puts the LFO back at the start of its cycle. The object is
    // changed directly, so this reaches everything that shares the LFO.
    if (!ko_obj_is_type(lfo, &synthio_lfo_type)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q, not %q"), KO_QSTR_retrigger, KO_QSTR_LFO,
                                (qstr)ko_obj_get_type(lfo)->name);
    }
    ((synthio_lfo_obj_t *)KO_OBJ_TO_PTR(lfo))->accum = 0;
}

// change(release=(), press=(), retrigger=())
ko_obj_t synthesizer_change(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_release, ARG_press, ARG_retrigger };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_release, KO_ARG_OBJ, {.u_obj = ko_const_empty_tuple}},
        {KO_QSTR_press, KO_ARG_OBJ, {.u_obj = ko_const_empty_tuple}},
        {KO_QSTR_retrigger, KO_ARG_OBJ, {.u_obj = ko_const_empty_tuple}},
    };
    // pos_args[0] is the synthesizer itself, so parsing starts one argument later.
    synthio_synthesizer_obj_t *self = synth_checked(pos_args[0]);
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args - 1, pos_args + 1, kw_args, allowed_args, args);
    // Releases go in before presses, so the old notes are let go before the new ones ask for a
    // place. The default empty tuples make an omitted argument do nothing. A bad note among the
    // presses raises after the releases have taken effect.
    each(&self->synth, args[ARG_release].u_obj, release_one);
    each(&self->synth, args[ARG_press].u_obj, press_one);
    ko_obj_t r = args[ARG_retrigger].u_obj;
    // A lone LFO needs its own test here because is_single recognises just integers and notes, so
    // each() would try to iterate it.
    if (ko_obj_is_type(r, &synthio_lfo_type)) {
        retrigger_one(&self->synth, r);
    } else {
        ko_obj_iter_buf_t buf;
        ko_obj_t it = ko_getiter(r, &buf);
        ko_obj_t item;
        while ((item = ko_iternext(it)) != KO_OBJ_STOP_ITERATION) {
            retrigger_one(&self->synth, item);
        }
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(synthesizer_change_obj, 1, synthesizer_change);

// Works from the slots and not from a list of notes, so it needs no validation: whatever a slot
// holds was accepted when it was pressed. Slots whose note is already in its release phase are
// asked again too.
void release_all(synthio_synth_t *synth) {
    for (int k = 0; k < SYNTHIO_MAX_POLYPHONY; k++) {
        if (synth->span.note_obj[k] != ko_const_none) {
            synthio_span_change_note(synth, synth->span.note_obj[k], ko_const_none);
        }
    }
}

ko_obj_t synthesizer_release_all(ko_obj_t self_in) {
    release_all(&synth_checked(self_in)->synth);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(synthesizer_release_all_obj, synthesizer_release_all);

// The release is complete before the new notes are examined. If one of them is invalid, the
// exception leaves the old notes released.
ko_obj_t synthesizer_release_all_then_press(ko_obj_t self_in, ko_obj_t arg) {
    synthio_synthesizer_obj_t *self = synth_checked(self_in);
    release_all(&self->synth);
    each(&self->synth, arg, press_one);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(synthesizer_release_all_then_press_obj, synthesizer_release_all_then_press);

ko_obj_t synthesizer_note_info(ko_obj_t self_in, ko_obj_t note) {
    synthio_synth_t *synth = &synth_checked(self_in)->synth;
    // Unused slots hold None, so None is turned away before the search, where it could match a
    // free slot and look like a sounding note.
    int k = note == ko_const_none ? -1 : find_channel_with_note(synth, note);
    ko_obj_t items[2];
    // A note without a slot gives (None, 0.0) and no exception, so a program can poll until a
    // released note has faded out.
    if (k < 0) {
        items[0] = ko_const_none;
        items[1] = ko_obj_new_float(0.0f);
    } else {
        items[0] = vl_enum_find(&synthio_envelope_state_type, synth->envelope_state[k].state);
        // Scales the integer level so that 32767 becomes 1.0; a level of 16384 reads as about 0.5.
        items[1] = ko_obj_new_float((ko_float_t)synth->envelope_state[k].level / 32767.0f);
    }
    return ko_obj_new_tuple(2, items);
}
KO_DEFINE_CONST_FUN_OBJ_2(synthesizer_note_info_obj, synthesizer_note_info);

// Skips synth_checked, so calling deinit inside a with block does not make the exit raise the
// closed-object error.
ko_obj_t synthesizer_deinit(ko_obj_t self_in) {
    synthio_synth_deinit(&((synthio_synthesizer_obj_t *)KO_OBJ_TO_PTR(self_in))->synth);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(synthesizer_deinit_obj, synthesizer_deinit);

// Takes exactly four arguments: the object plus the exception type, value and traceback that a
// with statement passes. The None result lets an exception raised in the block carry on.
ko_obj_t synthesizer_exit(size_t, const ko_obj_t *args) { return synthesizer_deinit(args[0]); }
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(synthesizer_exit_obj, 4, 4, synthesizer_exit);

// Entering a closed synthesizer raises here. The object itself is returned so that "with ... as"
// binds it.
ko_obj_t synthesizer_enter(ko_obj_t self_in) {
    synth_checked(self_in);
    return self_in;
}
KO_DEFINE_CONST_FUN_OBJ_1(synthesizer_enter_obj, synthesizer_enter);

ko_obj_t synthesizer_get_envelope(ko_obj_t self_in) { return synth_checked(self_in)->synth.envelope_obj; }
KO_DEFINE_CONST_FUN_OBJ_1(synthesizer_get_envelope_obj, synthesizer_get_envelope);
ko_obj_t synthesizer_set_envelope(ko_obj_t self_in, ko_obj_t env) {
    synthio_synth_t *synth = &synth_checked(self_in)->synth;
    // The definition is worked out for this sample rate before the object is stored. If the
    // envelope is refused here, the property still returns the previous one.
    synthio_envelope_definition_set(&synth->global_envelope_definition, env, synth->base.sample_rate);
    synth->envelope_obj = env;
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(synthesizer_set_envelope_obj, synthesizer_set_envelope);
const ko_obj_property_t synthesizer_envelope_obj = {
    {&ko_type_property},
    {KO_ROM_PTR(&synthesizer_get_envelope_obj), KO_ROM_PTR(&synthesizer_set_envelope_obj), ko_const_none}};

// The limit is a compile-time constant, yet the check stays so that a closed object behaves the
// same for this property as for the others.
ko_obj_t synthesizer_get_max_polyphony(ko_obj_t self_in) {
    synth_checked(self_in);
    return KO_OBJ_NEW_SMALL_INT(SYNTHIO_MAX_POLYPHONY);
}
KO_DEFINE_CONST_FUN_OBJ_1(synthesizer_get_max_polyphony_obj, synthesizer_get_max_polyphony);
const ko_obj_property_t synthesizer_max_polyphony_obj = {
    {&ko_type_property}, {KO_ROM_PTR(&synthesizer_get_max_polyphony_obj), ko_const_none, ko_const_none}};

// Lists notes in slot order, which need not be the order of pressing, and leaves out those fading
// away. With 60 sustaining in one slot and 64 releasing in another, the result is (60,).
ko_obj_t synthesizer_get_pressed(ko_obj_t self_in) {
    synthio_synth_t *synth = &synth_checked(self_in)->synth;
    // One entry for each slot, so n cannot run past the end even when all of them are held.
    ko_obj_t items[SYNTHIO_MAX_POLYPHONY];
    size_t n = 0;
    for (int k = 0; k < SYNTHIO_MAX_POLYPHONY; k++) {
        if (synth->span.note_obj[k] != ko_const_none &&
            synth->envelope_state[k].state != SYNTHIO_ENVELOPE_STATE_RELEASE) {
            items[n++] = synth->span.note_obj[k];
        }
    }
    return ko_obj_new_tuple(n, items);
}
KO_DEFINE_CONST_FUN_OBJ_1(synthesizer_get_pressed_obj, synthesizer_get_pressed);
const ko_obj_property_t synthesizer_pressed_obj = {
    {&ko_type_property}, {KO_ROM_PTR(&synthesizer_get_pressed_obj), ko_const_none, ko_const_none}};

// Returns the list itself and not a copy, so appending to synth.blocks changes what the next
// buffer advances. The property has no setter, so the list can be edited but not replaced.
ko_obj_t synthesizer_get_blocks(ko_obj_t self_in) { return synth_checked(self_in)->blocks; }
KO_DEFINE_CONST_FUN_OBJ_1(synthesizer_get_blocks_obj, synthesizer_get_blocks);
const ko_obj_property_t synthesizer_blocks_obj = {
    {&ko_type_property}, {KO_ROM_PTR(&synthesizer_get_blocks_obj), ko_const_none, ko_const_none}};

// change and release_then_press point at the same function object, so both names take the same
// arguments in the same order: release, press, retrigger.
const ko_rom_map_elem_t synthesizer_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_press), KO_ROM_PTR(&synthesizer_press_obj)},
    {KO_ROM_QSTR(KO_QSTR_release), KO_ROM_PTR(&synthesizer_release_obj)},
    {KO_ROM_QSTR(KO_QSTR_change), KO_ROM_PTR(&synthesizer_change_obj)},
    {KO_ROM_QSTR(KO_QSTR_release_then_press), KO_ROM_PTR(&synthesizer_change_obj)},
    {KO_ROM_QSTR(KO_QSTR_release_all), KO_ROM_PTR(&synthesizer_release_all_obj)},
    {KO_ROM_QSTR(KO_QSTR_release_all_then_press), KO_ROM_PTR(&synthesizer_release_all_then_press_obj)},
    {KO_ROM_QSTR(KO_QSTR_note_info), KO_ROM_PTR(&synthesizer_note_info_obj)},
    {KO_ROM_QSTR(KO_QSTR_envelope), KO_ROM_PTR(&synthesizer_envelope_obj)},
    {KO_ROM_QSTR(KO_QSTR_max_polyphony), KO_ROM_PTR(&synthesizer_max_polyphony_obj)},
    {KO_ROM_QSTR(KO_QSTR_pressed), KO_ROM_PTR(&synthesizer_pressed_obj)},
    {KO_ROM_QSTR(KO_QSTR_blocks), KO_ROM_PTR(&synthesizer_blocks_obj)},
    {KO_ROM_QSTR(KO_QSTR_deinit), KO_ROM_PTR(&synthesizer_deinit_obj)},
    {KO_ROM_QSTR(KO_QSTR___enter__), KO_ROM_PTR(&synthesizer_enter_obj)},
    {KO_ROM_QSTR(KO_QSTR___exit__), KO_ROM_PTR(&synthesizer_exit_obj)},
    AUDIOSAMPLE_FIELDS_LOCALS,
};
KO_DEFINE_CONST_DICT(synthesizer_locals_dict, synthesizer_locals_table);

// Called by the audio side, so it goes straight to the engine without the check that raises.
void synthesizer_reset_buffer(ko_obj_t self_in, bool single_channel_output, uint8_t channel) {
    synthio_synth_reset_buffer(&((synthio_synthesizer_obj_t *)KO_OBJ_TO_PTR(self_in))->synth, single_channel_output,
                               channel);
}

audioio_get_buffer_result_t synthesizer_get_buffer(ko_obj_t self_in, bool single_channel_output, uint8_t channel,
                                                   uint8_t **buffer, uint32_t *buffer_length) {
    auto *self = (synthio_synthesizer_obj_t *)KO_OBJ_TO_PTR(self_in);
    // A closed synthesizer, or one without a buffer, hands back a null pointer and length 0 along
    // with the error result, so the caller is not left with stale values.
    if (audiosample_deinited(&self->synth.base) || self->synth.buffers[0] == nullptr) {
        *buffer = nullptr;
        *buffer_length = 0;
        return GET_BUFFER_ERROR;
    }
    // The duration is refilled for every buffer because no score sets an end here: notes last
    // until Python code presses or releases something.
    self->synth.span.dur = SYNTHIO_MAX_DUR;
    synthio_synth_synthesize(&self->synth, buffer, buffer_length, single_channel_output ? channel : 0);
    // Every block in the list advances, whether or not anything else reads it.
    size_t len;
    ko_obj_t *items;
    // The list is read anew for each buffer since Python code may have grown or shrunk it in
    // between.
    ko_obj_list_get(self->blocks, &len, &items);
    for (size_t i = 0; i < len; i++) {
        // Python code can put anything in the list, so items that are not blocks are passed over
        // quietly instead of raising during playback.
        if (synthio_obj_is_block(items[i])) {
            // A temporary slot is enough to evaluate the block. The value is dropped; the call is
            // made for the step it causes, which keeps an LFO running even if no note uses it.
            synthio_block_slot_t slot = {items[i]};
            synthio_block_slot_get(&slot);
        }
    }
    // A live synthesizer has no natural end, so it reports more data even when no note is
    // sounding.
    return GET_BUFFER_MORE_DATA;
}

// Connects the type to the audio sample protocol: reset first, then the function that fills
// buffers.
const audiosample_p_t synthesizer_proto = {KO_QSTR_protocol_audiosample, synthesizer_reset_buffer,
                                           synthesizer_get_buffer};

// ---- MidiTrack -------------------------------------------------------------------------------------

synthio_miditrack_obj_t *track_checked(ko_obj_t self_in) {
    // The MidiTrack counterpart of synth_checked, with the same exception on a closed object.
    auto *self = (synthio_miditrack_obj_t *)KO_OBJ_TO_PTR(self_in);
    audiosample_check_for_deinit(&self->synth.base);
    return self;
}

// MidiTrack(buffer, tempo, *, sample_rate=11025, waveform=None, envelope=None)
ko_obj_t miditrack_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    enum { ARG_buffer, ARG_tempo, ARG_sample_rate, ARG_waveform, ARG_envelope };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_buffer, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_tempo, KO_ARG_INT | KO_ARG_REQUIRED, {.u_int = 0}},
        {KO_QSTR_sample_rate, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 11025}},
        {KO_QSTR_waveform, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
        {KO_QSTR_envelope, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, allowed_args, args);
    // Tempo and rate are both checked before the object is allocated and before the casts to
    // unsigned, so zero and negative values stop here.
    ko_int_t tempo = ko_arg_validate_int_min(args[ARG_tempo].u_int, 1, KO_QSTR_tempo);
    ko_int_t rate = ko_arg_validate_int_min(args[ARG_sample_rate].u_int, 1, KO_QSTR_sample_rate);
    auto *self = ko_obj_malloc(synthio_miditrack_obj_t, type);
    common_hal_synthio_miditrack_construct(self, args[ARG_buffer].u_obj, (uint32_t)tempo, (uint32_t)rate,
                                           args[ARG_waveform].u_obj, args[ARG_envelope].u_obj);
    return KO_OBJ_FROM_PTR(self);
}

// Like the synthesizer's deinit, it goes without the open check, so leaving a with block after an
// explicit deinit does not raise that error.
ko_obj_t miditrack_deinit(ko_obj_t self_in) {
    common_hal_synthio_miditrack_deinit((synthio_miditrack_obj_t *)KO_OBJ_TO_PTR(self_in));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(miditrack_deinit_obj, miditrack_deinit);

ko_obj_t miditrack_exit(size_t, const ko_obj_t *args) { return miditrack_deinit(args[0]); }
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(miditrack_exit_obj, 4, 4, miditrack_exit);

ko_obj_t miditrack_enter(ko_obj_t self_in) {
    track_checked(self_in);
    return self_in;
}
KO_DEFINE_CONST_FUN_OBJ_1(miditrack_enter_obj, miditrack_enter);

// The tempo is unsigned and may not fit a small integer on a 32-bit build, so the conversion can
// make a big integer when needed.
ko_obj_t miditrack_get_tempo(ko_obj_t self_in) { return ko_obj_new_int_from_uint(track_checked(self_in)->decoder.tempo); }
KO_DEFINE_CONST_FUN_OBJ_1(miditrack_get_tempo_obj, miditrack_get_tempo);
// The closed check comes first, then the conversion and the lower bound of 1. A refused value
// leaves the current tempo in force.
ko_obj_t miditrack_set_tempo(ko_obj_t self_in, ko_obj_t v) {
    synthio_miditrack_obj_t *self = track_checked(self_in);
    ko_int_t t = ko_arg_validate_int_min(ko_obj_get_int(v), 1, KO_QSTR_tempo);
    common_hal_synthio_miditrack_set_tempo(self, (uint32_t)t);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(miditrack_set_tempo_obj, miditrack_set_tempo);
const ko_obj_property_t miditrack_tempo_obj = {
    {&ko_type_property}, {KO_ROM_PTR(&miditrack_get_tempo_obj), KO_ROM_PTR(&miditrack_set_tempo_obj), ko_const_none}};

ko_obj_t miditrack_get_error_location(ko_obj_t self_in) {
    synthio_miditrack_obj_t *self = track_checked(self_in);
    // A negative location stands for no error and reads as None. Zero is a real position, so
    // Python code should compare with None and not rely on truth: -1 gives None, 0 gives 0.
    return self->decoder.error_location < 0 ? ko_const_none : KO_OBJ_NEW_SMALL_INT(self->decoder.error_location);
}
KO_DEFINE_CONST_FUN_OBJ_1(miditrack_get_error_location_obj, miditrack_get_error_location);
const ko_obj_property_t miditrack_error_location_obj = {
    {&ko_type_property}, {KO_ROM_PTR(&miditrack_get_error_location_obj), ko_const_none, ko_const_none}};

// tempo can be assigned while error_location is read-only. There are no press or release entries,
// as the notes come from the track's buffer.
const ko_rom_map_elem_t miditrack_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_tempo), KO_ROM_PTR(&miditrack_tempo_obj)},
    {KO_ROM_QSTR(KO_QSTR_error_location), KO_ROM_PTR(&miditrack_error_location_obj)},
    {KO_ROM_QSTR(KO_QSTR_deinit), KO_ROM_PTR(&miditrack_deinit_obj)},
    {KO_ROM_QSTR(KO_QSTR___enter__), KO_ROM_PTR(&miditrack_enter_obj)},
    {KO_ROM_QSTR(KO_QSTR___exit__), KO_ROM_PTR(&miditrack_exit_obj)},
    AUDIOSAMPLE_FIELDS_LOCALS,
};
KO_DEFINE_CONST_DICT(miditrack_locals_dict, miditrack_locals_table);

// Uses the track's own engine functions directly, with no wrapper, because a MidiTrack has no
// blocks list to advance.
const audiosample_p_t miditrack_proto = {KO_QSTR_protocol_audiosample, synthio_miditrack_reset_buffer,
                                         synthio_miditrack_get_buffer};

}  // namespace

// The protocol entry lets audio outputs play this object, and the accessor flag makes envelope,
// pressed and the other properties run their getters and setters.
KO_DEFINE_CONST_OBJ_TYPE(synthio_synthesizer_type, KO_QSTR_Synthesizer, KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, synthesizer_make_new,
                         protocol, &synthesizer_proto,
                         locals_dict, &synthesizer_locals_dict);

// Has the same layout as the Synthesizer type. The flag is needed here too, so that assigning
// tempo reaches miditrack_set_tempo.
KO_DEFINE_CONST_OBJ_TYPE(synthio_miditrack_type, KO_QSTR_MidiTrack, KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, miditrack_make_new,
                         protocol, &miditrack_proto,
                         locals_dict, &miditrack_locals_dict);

// Note and Envelope: their argument tables, properties and printed forms.
#include "shared-bindings/synthio/__init__.h"

#include <cstddef>

#include "py/map.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"

// Exposes notes and envelopes to Python as two native types. A note is built by filling its fields
// with neutral values and then applying the parsed arguments by name, and the same argument table
// drives its printed form. Property setters check a value before they store it, and the envelope
// setter also refreshes the derived state of a note that has a sample rate. Block-valued fields
// share one getter and setter pair that finds the field by its byte offset, which this macro
// stamps out. An envelope is a five-item tuple retagged with its own type, so tuple operations
// work on it while its fields can be read by name.
#define NOTE_BLOCK_PROPERTY(field)                                                                       \
    ko_obj_t note_get_##field(ko_obj_t self) { return synthio_block_get(self, offsetof(synthio_note_obj_t, field)); } \
    KO_DEFINE_CONST_FUN_OBJ_1(note_get_##field##_obj, note_get_##field);                                  \
    ko_obj_t note_set_##field(ko_obj_t self, ko_obj_t v) {                                                \
        synthio_block_set(self, offsetof(synthio_note_obj_t, field), v, KO_QSTR_##field);                 \
        return ko_const_none;                                                                             \
    }                                                                                                     \
    KO_DEFINE_CONST_FUN_OBJ_2(note_set_##field##_obj, note_set_##field);                                  \
    const ko_obj_property_t note_##field##_obj = {                                                        \
        {&ko_type_property}, {KO_ROM_PTR(&note_get_##field##_obj), KO_ROM_PTR(&note_set_##field##_obj), ko_const_none}};

// Needs note_get_ and note_set_ functions for the field to be defined above the place of use,
// since it just wraps them. The None in the third position means the property has no delete
// operation.
#define NOTE_PROPERTY(field)                                                                             \
    KO_DEFINE_CONST_FUN_OBJ_1(note_get_##field##_obj, note_get_##field);                                  \
    KO_DEFINE_CONST_FUN_OBJ_2(note_set_##field##_obj, note_set_##field);                                  \
    const ko_obj_property_t note_##field##_obj = {                                                        \
        {&ko_type_property}, {KO_ROM_PTR(&note_get_##field##_obj), KO_ROM_PTR(&note_set_##field##_obj), ko_const_none}};

namespace {

// A plain cast with no type check, so callers must already know that the object is a Note.
synthio_note_obj_t *note_of(ko_obj_t o) { return (synthio_note_obj_t *)KO_OBJ_TO_PTR(o); }

// One table for three uses: parsing the constructor call, applying the values and printing the
// note. A name added here also needs a property in note_locals_table. Frequency is the one
// required argument and may be given by position; the rest are keyword only.
const ko_arg_t note_args[] = {
    {KO_QSTR_frequency, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
    {KO_QSTR_panning, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = KO_OBJ_NEW_SMALL_INT(0)}},
    {KO_QSTR_amplitude, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = KO_OBJ_NEW_SMALL_INT(1)}},
    {KO_QSTR_bend, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = KO_OBJ_NEW_SMALL_INT(0)}},
    {KO_QSTR_waveform, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
    {KO_QSTR_waveform_loop_start, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = KO_OBJ_NEW_SMALL_INT(0)}},
    {KO_QSTR_waveform_loop_end, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = KO_OBJ_NEW_SMALL_INT(16384)}},
    {KO_QSTR_envelope, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
    {KO_QSTR_filter, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
    {KO_QSTR_ring_frequency, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = KO_OBJ_NEW_SMALL_INT(0)}},
    {KO_QSTR_ring_bend, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = KO_OBJ_NEW_SMALL_INT(0)}},
    {KO_QSTR_ring_waveform, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
    {KO_QSTR_ring_waveform_loop_start, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = KO_OBJ_NEW_SMALL_INT(0)}},
    {KO_QSTR_ring_waveform_loop_end, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = KO_OBJ_NEW_SMALL_INT(16384)}},
};

// Parsing comes before allocation, so a call with missing or unknown arguments fails without
// creating a note.
ko_obj_t note_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    ko_arg_val_t args[KO_ARRAY_SIZE(note_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, note_args, args);
    auto *self = ko_obj_malloc(synthio_note_obj_t, type);
    ko_obj_t zero = ko_obj_new_float(0);
    // The eight block slots share one float object, which works because floats are immutable. They
    // get a valid value before any argument is applied, so no slot holds a leftover pointer while
    // the helper below works through the table.
    self->panning.obj = self->bend.obj = self->amplitude.obj = self->ring_bend.obj = zero;
    self->waveform_loop_start.obj = self->waveform_loop_end.obj = zero;
    self->ring_waveform_loop_start.obj = self->ring_waveform_loop_end.obj = zero;
    self->waveform_obj = self->envelope_obj = self->ring_waveform_obj = self->filter_obj = ko_const_none;
    self->waveform_buf.buf = self->ring_waveform_buf.buf = nullptr;
    self->waveform_buf.len = self->ring_waveform_buf.len = 0;
    ko_obj_t obj = KO_OBJ_FROM_PTR(self);
    // The helper receives the finished object and the parsed values, so everything the setters
    // rely on must be set up above this call.
    properties_construct_helper(obj, note_args, args, KO_ARRAY_SIZE(note_args), 0);
    return obj;
}

// Uses the constructor's table, so the printed fields and their order follow the argument list.
void note_print(const ko_print_t *print, ko_obj_t self, ko_print_kind_t) {
    properties_print_helper(print, self, note_args, KO_ARRAY_SIZE(note_args));
}

// Shared by both frequency setters; name tells the error which property was wrong. The accepted
// range is 0 to 32767, so 440 passes and 40000 is refused.
ko_float_t frequency_arg(ko_obj_t v, qstr name) {
    ko_float_t f = ko_arg_validate_obj_float_range(v, 0, 32767, name);
    return f;
}

ko_obj_t note_get_frequency(ko_obj_t self) { return ko_obj_new_float(note_of(self)->frequency); }
// The value is checked while the call's arguments are evaluated, so a refused frequency leaves the
// note as it was. The final flag picks the target: false for the main oscillator, true for the
// ring one.
ko_obj_t note_set_frequency(ko_obj_t self, ko_obj_t v) {
    synthio_note_set_frequency(note_of(self), frequency_arg(v, KO_QSTR_frequency), false);
    return ko_const_none;
}
NOTE_PROPERTY(frequency)

ko_obj_t note_get_ring_frequency(ko_obj_t self) { return ko_obj_new_float(note_of(self)->ring_frequency); }
ko_obj_t note_set_ring_frequency(ko_obj_t self, ko_obj_t v) {
    synthio_note_set_frequency(note_of(self), frequency_arg(v, KO_QSTR_ring_frequency), true);
    return ko_const_none;
}
NOTE_PROPERTY(ring_frequency)

NOTE_BLOCK_PROPERTY(panning)
NOTE_BLOCK_PROPERTY(amplitude)
NOTE_BLOCK_PROPERTY(bend)
NOTE_BLOCK_PROPERTY(ring_bend)
NOTE_BLOCK_PROPERTY(waveform_loop_start)
NOTE_BLOCK_PROPERTY(waveform_loop_end)
NOTE_BLOCK_PROPERTY(ring_waveform_loop_start)
NOTE_BLOCK_PROPERTY(ring_waveform_loop_end)

void set_table(ko_obj_t v, ko_obj_t *obj, ko_buffer_info_t *buf) {
    // None drops the table, and the empty view (null pointer, length 0) is what marks that no
    // waveform is set.
    if (v == ko_const_none) {
        buf->buf = nullptr;
        buf->len = 0;
    } else {
        // The new table is parsed into a local first. If parsing raises, neither the view nor the
        // object has been touched, so the two keep describing the same waveform.
        ko_buffer_info_t info;
        synthio_synth_parse_waveform(&info, v);
        *buf = info;
    }
    *obj = v;
}

ko_obj_t note_get_waveform(ko_obj_t self) { return note_of(self)->waveform_obj; }
// Object and view are passed together because they must change as a pair: the getter returns the
// first, while the second gives direct access to the samples.
ko_obj_t note_set_waveform(ko_obj_t self, ko_obj_t v) {
    set_table(v, &note_of(self)->waveform_obj, &note_of(self)->waveform_buf);
    return ko_const_none;
}
NOTE_PROPERTY(waveform)

ko_obj_t note_get_ring_waveform(ko_obj_t self) { return note_of(self)->ring_waveform_obj; }
ko_obj_t note_set_ring_waveform(ko_obj_t self, ko_obj_t v) {
    set_table(v, &note_of(self)->ring_waveform_obj, &note_of(self)->ring_waveform_buf);
    return ko_const_none;
}
NOTE_PROPERTY(ring_waveform)

ko_obj_t note_get_envelope(ko_obj_t self) { return note_of(self)->envelope_obj; }
// Accepts None or an exact Envelope. A plain tuple of five numbers is refused even though an
// Envelope is a tuple underneath, because the test compares the type itself.
ko_obj_t note_set_envelope(ko_obj_t self, ko_obj_t v) {
    synthio_note_obj_t *note = note_of(self);
    if (v != ko_const_none && !ko_obj_is_type(v, &synthio_envelope_type)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q, not %q"), KO_QSTR_envelope, KO_QSTR_Envelope,
                                (qstr)ko_obj_get_type(v)->name);
    }
    note->envelope_obj = v;
    // A sample rate of 0 means there is no rate to compute for yet, so storing the reference is
    // enough. Otherwise the derived values are rebuilt now, after the new envelope is in place, so
    // that the change reaches a note already in use.
    if (note->sample_rate != 0) {
        synthio_note_recalculate(note, note->sample_rate);
    }
    return ko_const_none;
}
NOTE_PROPERTY(envelope)

ko_obj_t note_get_filter(ko_obj_t self) { return note_of(self)->filter_obj; }
// Takes None or an exact Biquad. Unlike the envelope, the filter is just stored, with no
// recalculation here.
ko_obj_t note_set_filter(ko_obj_t self, ko_obj_t v) {
    if (v != ko_const_none && !ko_obj_is_type(v, &synthio_biquad_type_obj)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q, not %q"), KO_QSTR_filter, KO_QSTR_Biquad,
                                (qstr)ko_obj_get_type(v)->name);
    }
    note_of(self)->filter_obj = v;
    return ko_const_none;
}
NOTE_PROPERTY(filter)

const ko_rom_map_elem_t note_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_frequency), KO_ROM_PTR(&note_frequency_obj)},
    {KO_ROM_QSTR(KO_QSTR_panning), KO_ROM_PTR(&note_panning_obj)},
    {KO_ROM_QSTR(KO_QSTR_amplitude), KO_ROM_PTR(&note_amplitude_obj)},
    {KO_ROM_QSTR(KO_QSTR_bend), KO_ROM_PTR(&note_bend_obj)},
    {KO_ROM_QSTR(KO_QSTR_waveform), KO_ROM_PTR(&note_waveform_obj)},
    {KO_ROM_QSTR(KO_QSTR_waveform_loop_start), KO_ROM_PTR(&note_waveform_loop_start_obj)},
    {KO_ROM_QSTR(KO_QSTR_waveform_loop_end), KO_ROM_PTR(&note_waveform_loop_end_obj)},
    {KO_ROM_QSTR(KO_QSTR_envelope), KO_ROM_PTR(&note_envelope_obj)},
    {KO_ROM_QSTR(KO_QSTR_filter), KO_ROM_PTR(&note_filter_obj)},
    {KO_ROM_QSTR(KO_QSTR_ring_frequency), KO_ROM_PTR(&note_ring_frequency_obj)},
    {KO_ROM_QSTR(KO_QSTR_ring_bend), KO_ROM_PTR(&note_ring_bend_obj)},
    {KO_ROM_QSTR(KO_QSTR_ring_waveform), KO_ROM_PTR(&note_ring_waveform_obj)},
    {KO_ROM_QSTR(KO_QSTR_ring_waveform_loop_start), KO_ROM_PTR(&note_ring_waveform_loop_start_obj)},
    {KO_ROM_QSTR(KO_QSTR_ring_waveform_loop_end), KO_ROM_PTR(&note_ring_waveform_loop_end_obj)},
};
// Holds a property for every name in note_args, which the constructor and print helpers depend on,
// as they are given names and an object rather than field offsets.
KO_DEFINE_CONST_DICT(note_locals_dict, note_locals_table);

// ---- Envelope: a tuple type with named fields ------------------------------------------------------

const qstr envelope_fields[5] = {KO_QSTR_attack_time, KO_QSTR_decay_time, KO_QSTR_release_time,
                                 KO_QSTR_attack_level, KO_QSTR_sustain_level};

// All five arguments are keyword only and have defaults, so Envelope() is valid. Positions in
// allowed_args, envelope_fields and the resulting tuple must agree: 0 to 2 are times, 3 and 4 are
// levels.
ko_obj_t envelope_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_attack_time, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_obj_new_float(0.1f)}},
        {KO_QSTR_decay_time, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_obj_new_float(0.05f)}},
        {KO_QSTR_release_time, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_obj_new_float(0.2f)}},
        {KO_QSTR_attack_level, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_obj_new_float(1.0f)}},
        {KO_QSTR_sustain_level, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_obj_new_float(0.8f)}},
    };
    ko_arg_val_t args[5];
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, allowed_args, args);
    ko_obj_t items[5];
    for (int i = 0; i < 3; i++) {
        ko_float_t t = ko_arg_validate_type_float(args[i].u_obj, envelope_fields[i]);
        // A NaN time is no time at all.
        if (!(t >= 0)) {
            ko_raise_ValueError_varg(KO_ERROR_TEXT("%q must be >= %d"), envelope_fields[i], 0);
        }
        // The caller's own object is stored, not the converted float, so reading the field gives
        // back what was passed in. Times have a lower bound but no upper one.
        items[i] = args[i].u_obj;
    }
    // Levels are fractions of full scale from 0 to 1, so 0.8 passes and 1.5 is refused.
    for (int i = 3; i < 5; i++) {
        ko_arg_validate_obj_float_range(args[i].u_obj, 0, 1, envelope_fields[i]);
        items[i] = args[i].u_obj;
    }
    // Built as an ordinary tuple and then given the Envelope type, which is what the type test in
    // note_set_envelope looks for. With five items this is a fresh tuple and not the shared empty
    // one, so changing its type affects no other object.
    auto *t = (ko_obj_tuple_t *)KO_OBJ_TO_PTR(ko_obj_new_tuple(5, items));
    t->base.type = type;
    return KO_OBJ_FROM_PTR(t);
}

// Prints in the shape of a constructor call, with every field named and its value in repr form.
// The separator is left out before index 0.
void envelope_print(const ko_print_t *print, ko_obj_t self, ko_print_kind_t) {
    auto *t = (ko_obj_tuple_t *)KO_OBJ_TO_PTR(self);
    ko_printf(print, "Envelope(");
    for (int i = 0; i < 5; i++) {
        ko_printf(print, "%s%q=", i ? ", " : "", envelope_fields[i]);
        ko_obj_print_helper(print, t->items[i], PRINT_REPR);
    }
    ko_printf(print, ")");
}

// The runtime passes a null dest[0] for a read and a non-null one for a store or delete. Returning
// with dest untouched tells it that the write was not handled, and it raises the attribute error.
void envelope_attr(ko_obj_t self, qstr attr, ko_obj_t *dest) {
    if (dest[0] != KO_OBJ_NULL) {
        return;  // fields are read-only
    }
    // Qstrs are interned, so comparing their numbers is enough. An unknown name leaves dest[0]
    // null, which the runtime reports as a missing attribute.
    for (int i = 0; i < 5; i++) {
        if (envelope_fields[i] == attr) {
            dest[0] = ((ko_obj_tuple_t *)KO_OBJ_TO_PTR(self))->items[i];
            return;
        }
    }
}

}  // namespace

// The special accessors flag makes attribute access honour the property objects in the locals
// dict. Without it, assigning note.bend would not reach its setter.
KO_DEFINE_CONST_OBJ_TYPE(synthio_note_type, KO_QSTR_Note, KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, note_make_new,
                         print, note_print,
                         locals_dict, &note_locals_dict);

// Needs no accessor flag because envelope_attr resolves the field names itself. Length,
// comparison, indexing and iteration come from the tuple functions, and the tuple parent makes an
// Envelope count as a tuple.
KO_DEFINE_CONST_OBJ_TYPE(synthio_envelope_type, KO_QSTR_Envelope, KO_TYPE_FLAG_NONE,
                         make_new, envelope_make_new,
                         print, envelope_print,
                         unary_op, ko_obj_tuple_unary_op,
                         binary_op, ko_obj_tuple_binary_op,
                         attr, envelope_attr,
                         subscr, ko_obj_tuple_subscr,
                         iter, (const void *)ko_obj_tuple_getiter,
                         parent, &ko_type_tuple);

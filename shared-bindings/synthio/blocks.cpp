// LFO, Math and Biquad: argument tables, properties built through their setters, repr.
#include "shared-bindings/synthio/__init__.h"

#include <cstddef>

#include "py/map.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"

// Gives LFO, Math and Biquad their constructors, properties and repr, driven by one argument table
// per type. A constructor parses its arguments in table order, puts placeholder numbers in the
// input slots and then stores the remaining arguments as attributes, so construction and later
// assignment pass through the same setters. Printing walks the same table and reads the attributes
// back, which means a name in a table must also be a property of the type. Block inputs are slots
// inside the object, reached by byte offset. LFO and Math also publish a tick function through
// their type's protocol; Biquad has none.
void properties_construct_helper(ko_obj_t self, const ko_arg_t *table, const ko_arg_val_t *vals, size_t n,
                                 size_t first) {
    // Entries before first are left to the constructor. The three callers pass 1, since the LFO
    // waveform and the Biquad mode have no setter and the Math operation is already stored by
    // then.
    for (size_t i = first; i < n; i++) {
        // Reads u_obj, so table entries from first on must be declared KO_ARG_OBJ, even for flags
        // such as once. An exception from a setter ends construction with the later properties
        // still unset.
        ko_store_attr(self, table[i].qst, vals[i].u_obj);
    }
}

// Loads the properties by name instead of reading fields, so the text shows current values rather
// than the constructor's arguments. An input that is itself a block is printed with its own repr,
// nested in this one.
void properties_print_helper(const ko_print_t *print, ko_obj_t self, const ko_arg_t *table, size_t n) {
    ko_printf(print, "%q(", (qstr)ko_obj_get_type(self)->name);
    for (size_t i = 0; i < n; i++) {
        // The separator is empty for the first entry, which gives the form "Math(operation=...,
        // a=..., b=..., c=...)".
        ko_printf(print, "%s%q=", i ? ", " : "", (qstr)table[i].qst);
        ko_obj_print_helper(print, ko_load_attr(self, table[i].qst), PRINT_REPR);
    }
    ko_printf(print, ")");
}

ko_obj_t synthio_block_get(ko_obj_t self, size_t offset) {
    // Returns the object held by the slot, not a number computed from it: when an LFO drives the
    // input, the caller gets the LFO back. The offset is not checked and must be that of a
    // synthio_block_slot_t in this very type.
    return ((synthio_block_slot_t *)((char *)KO_OBJ_TO_PTR(self) + offset))->obj;
}

void synthio_block_set(ko_obj_t self, size_t offset, ko_obj_t value, qstr name) {
    // Assignment goes through the shared slot routine, with the property name passed along,
    // instead of writing obj directly. The offset has the same precondition as in the getter.
    synthio_block_assign_slot(value, (synthio_block_slot_t *)((char *)KO_OBJ_TO_PTR(self) + offset), name);
}

// A read/write block-input property of a record type, named by its field.
#define BLOCK_PROPERTY(prefix, type, field)                                                              \
    ko_obj_t prefix##_get_##field(ko_obj_t self) { return synthio_block_get(self, offsetof(type, field)); } \
    KO_DEFINE_CONST_FUN_OBJ_1(prefix##_get_##field##_obj, prefix##_get_##field);                          \
    ko_obj_t prefix##_set_##field(ko_obj_t self, ko_obj_t v) {                                            \
        synthio_block_set(self, offsetof(type, field), v, KO_QSTR_##field);                               \
        return ko_const_none;                                                                             \
    }                                                                                                     \
    KO_DEFINE_CONST_FUN_OBJ_2(prefix##_set_##field##_obj, prefix##_set_##field);                          \
    const ko_obj_property_t prefix##_##field##_obj = {                                                    \
        {&ko_type_property},                                                                              \
        {KO_ROM_PTR(&prefix##_get_##field##_obj), KO_ROM_PTR(&prefix##_set_##field##_obj), ko_const_none}};

namespace {

// ---- LFO -----------------------------------------------------------------------------------------

const ko_arg_t lfo_args[] = {
    {KO_QSTR_waveform, KO_ARG_OBJ, {.u_obj = ko_const_none}},
    {KO_QSTR_rate, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = KO_OBJ_NEW_SMALL_INT(1)}},
    {KO_QSTR_scale, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = KO_OBJ_NEW_SMALL_INT(1)}},
    {KO_QSTR_offset, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = KO_OBJ_NEW_SMALL_INT(0)}},
    {KO_QSTR_phase_offset, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = KO_OBJ_NEW_SMALL_INT(0)}},
    {KO_QSTR_once, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_false}},
    {KO_QSTR_interpolate, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_true}},
};

// Sets up the waveform by hand, the other six arguments through their property setters, and then
// evaluates the block once so that value can be read before any synthesizer has ticked it.
ko_obj_t lfo_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    ko_arg_val_t args[KO_ARRAY_SIZE(lfo_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, lfo_args, args);
    auto *self = ko_obj_malloc(synthio_lfo_obj_t, type);
    ko_obj_t waveform = args[0].u_obj;
    // The object is kept beside the buffer description because the waveform getter returns this
    // object.
    self->waveform_obj = waveform;
    // Cleared first, so that waveform=None leaves a null buffer of length 0 instead of whatever
    // the allocation held.
    self->waveform_bufinfo.buf = nullptr;
    self->waveform_bufinfo.len = 0;
    if (waveform != ko_const_none) {
        synthio_synth_parse_waveform(&self->waveform_bufinfo, waveform);
    }
    // The four slots share one float as a placeholder. This way no slot holds an unset object
    // while the setters below run one after another.
    self->rate.obj = self->scale.obj = self->offset.obj = self->phase_offset.obj = ko_obj_new_float(0);
    self->accum = 0;
    ko_obj_t obj = KO_OBJ_FROM_PTR(self);
    // Starts at 1 to skip the waveform, which is read-only as a property and has been stored
    // above.
    properties_construct_helper(obj, lfo_args, args, KO_ARRAY_SIZE(lfo_args), 1);
    // The value is the table at the phase offset at once, without moving the phase.
    synthio_global_rate_scale = 0;
    // One tick behind the current one, so the block counts as not yet evaluated for this tick. The
    // cast makes the step wrap: at tick 0 the stamp becomes 255.
    self->base.last_tick = (uint8_t)(synthio_global_tick - 1);
    // A temporary slot lets the ordinary slot evaluation run on the new object. It is called for
    // its effect on the block; nothing is returned from it here.
    synthio_block_slot_t slot = {obj};
    synthio_block_slot_get(&slot);
    return obj;
}

void lfo_print(const ko_print_t *print, ko_obj_t self, ko_print_kind_t) {
    properties_print_helper(print, self, lfo_args, KO_ARRAY_SIZE(lfo_args));
}

ko_obj_t lfo_get_waveform(ko_obj_t self) { return ((synthio_lfo_obj_t *)KO_OBJ_TO_PTR(self))->waveform_obj; }
KO_DEFINE_CONST_FUN_OBJ_1(lfo_get_waveform_obj, lfo_get_waveform);
// No setter is given, so a different waveform needs a new LFO. This is also why the construct
// helper must not reach the first table entry.
const ko_obj_property_t lfo_waveform_obj = {
    {&ko_type_property}, {KO_ROM_PTR(&lfo_get_waveform_obj), ko_const_none, ko_const_none}};

// Expands to a getter, a setter and a property object such as lfo_rate_obj, which the locals table
// below refers to. The field name is pasted into the qstr as well, so it must equal the Python
// name. Inputs whose field differs, such as the Biquad frequency in f0 or the Math inputs in an
// array, are written out by hand.
BLOCK_PROPERTY(lfo, synthio_lfo_obj_t, rate)
BLOCK_PROPERTY(lfo, synthio_lfo_obj_t, scale)
BLOCK_PROPERTY(lfo, synthio_lfo_obj_t, offset)
BLOCK_PROPERTY(lfo, synthio_lfo_obj_t, phase_offset)

ko_obj_t lfo_get_once(ko_obj_t self) { return ko_obj_new_bool(((synthio_lfo_obj_t *)KO_OBJ_TO_PTR(self))->once); }
KO_DEFINE_CONST_FUN_OBJ_1(lfo_get_once_obj, lfo_get_once);
// Takes the truth value of any object, so 0, None or an empty list turn the flag off without a
// type error.
ko_obj_t lfo_set_once(ko_obj_t self, ko_obj_t v) {
    ((synthio_lfo_obj_t *)KO_OBJ_TO_PTR(self))->once = ko_obj_is_true(v);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(lfo_set_once_obj, lfo_set_once);
const ko_obj_property_t lfo_once_obj = {
    {&ko_type_property}, {KO_ROM_PTR(&lfo_get_once_obj), KO_ROM_PTR(&lfo_set_once_obj), ko_const_none}};

ko_obj_t lfo_get_interpolate(ko_obj_t self) {
    return ko_obj_new_bool(((synthio_lfo_obj_t *)KO_OBJ_TO_PTR(self))->interpolate);
}
KO_DEFINE_CONST_FUN_OBJ_1(lfo_get_interpolate_obj, lfo_get_interpolate);
// Like once, this is decided by truthiness. The constructor passes its default of True through
// here too.
ko_obj_t lfo_set_interpolate(ko_obj_t self, ko_obj_t v) {
    ((synthio_lfo_obj_t *)KO_OBJ_TO_PTR(self))->interpolate = ko_obj_is_true(v);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(lfo_set_interpolate_obj, lfo_set_interpolate);
const ko_obj_property_t lfo_interpolate_obj = {
    {&ko_type_property},
    {KO_ROM_PTR(&lfo_get_interpolate_obj), KO_ROM_PTR(&lfo_set_interpolate_obj), ko_const_none}};

// Serves LFO and Math alike by treating the object as its block base, so the base must stay at the
// start of both structures. It reports the last stored value and does not evaluate the block.
ko_obj_t block_get_value(ko_obj_t self) {
    return ko_obj_new_float(((synthio_block_base_t *)KO_OBJ_TO_PTR(self))->value);
}
KO_DEFINE_CONST_FUN_OBJ_1(block_get_value_obj, block_get_value);
const ko_obj_property_t block_value_obj = {
    {&ko_type_property}, {KO_ROM_PTR(&block_get_value_obj), ko_const_none, ko_const_none}};

// Exposes the accumulator itself. The phase_offset input is a separate slot and is not added in
// here.
ko_obj_t lfo_get_phase(ko_obj_t self) { return ko_obj_new_float(((synthio_lfo_obj_t *)KO_OBJ_TO_PTR(self))->accum); }
KO_DEFINE_CONST_FUN_OBJ_1(lfo_get_phase_obj, lfo_get_phase);
const ko_obj_property_t lfo_phase_obj = {
    {&ko_type_property}, {KO_ROM_PTR(&lfo_get_phase_obj), ko_const_none, ko_const_none}};

// Resets the accumulator alone. The stored value stays as it was until the block is evaluated
// again, so reading value straight after this call still gives the old number.
ko_obj_t lfo_retrigger(ko_obj_t self) {
    ((synthio_lfo_obj_t *)KO_OBJ_TO_PTR(self))->accum = 0;
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(lfo_retrigger_obj, lfo_retrigger);

// The value and phase entries are absent from lfo_args, so they can be read but appear neither in
// the constructor nor in the repr.
const ko_rom_map_elem_t lfo_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_waveform), KO_ROM_PTR(&lfo_waveform_obj)},
    {KO_ROM_QSTR(KO_QSTR_rate), KO_ROM_PTR(&lfo_rate_obj)},
    {KO_ROM_QSTR(KO_QSTR_scale), KO_ROM_PTR(&lfo_scale_obj)},
    {KO_ROM_QSTR(KO_QSTR_offset), KO_ROM_PTR(&lfo_offset_obj)},
    {KO_ROM_QSTR(KO_QSTR_phase_offset), KO_ROM_PTR(&lfo_phase_offset_obj)},
    {KO_ROM_QSTR(KO_QSTR_once), KO_ROM_PTR(&lfo_once_obj)},
    {KO_ROM_QSTR(KO_QSTR_interpolate), KO_ROM_PTR(&lfo_interpolate_obj)},
    {KO_ROM_QSTR(KO_QSTR_value), KO_ROM_PTR(&block_value_obj)},
    {KO_ROM_QSTR(KO_QSTR_phase), KO_ROM_PTR(&lfo_phase_obj)},
    {KO_ROM_QSTR(KO_QSTR_retrigger), KO_ROM_PTR(&lfo_retrigger_obj)},
};
KO_DEFINE_CONST_DICT(lfo_locals_dict, lfo_locals_table);

// Attached to the type as its protocol, this pairs the block protocol's name with the LFO's tick
// function. Math uses the same name with its own function, so the two can be handled alike as
// inputs.
const synthio_block_proto_t lfo_proto = {KO_QSTR_synthio_block, common_hal_synthio_lfo_tick};

// ---- Math ----------------------------------------------------------------------------------------

const ko_arg_t math_args[] = {
    {KO_QSTR_operation, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
    {KO_QSTR_a, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
    {KO_QSTR_b, KO_ARG_OBJ, {.u_obj = KO_OBJ_NEW_SMALL_INT(0)}},
    {KO_QSTR_c, KO_ARG_OBJ, {.u_obj = KO_OBJ_NEW_SMALL_INT(1)}},
};

// Common end of both ways to create a Math object. It expects args in math_args order with the
// operation first, already parsed and with defaults filled in.
ko_obj_t math_new(const ko_obj_type_t *type, const ko_arg_val_t *args) {
    auto *self = ko_obj_malloc(synthio_math_obj_t, type);
    // Converts the enum member to its number for storage in one byte. Since this is done here, the
    // helper below starts at 1.
    self->operation = (uint8_t)vl_enum_value(&synthio_mathop_type, args[0].u_obj, KO_QSTR_operation);
    // Placeholders again, so the three inputs hold valid objects before the setters for a, b and c
    // run.
    for (auto &in : self->inputs) {
        in.obj = ko_obj_new_float(0);
    }
    self->base.value = 0;
    // Stamped with the current tick and not the one before, unlike the LFO. No evaluation is made
    // here, and value starts at 0.
    self->base.last_tick = synthio_global_tick;
    ko_obj_t obj = KO_OBJ_FROM_PTR(self);
    properties_construct_helper(obj, math_args, args, KO_ARRAY_SIZE(math_args), 1);
    return obj;
}

ko_obj_t math_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    ko_arg_val_t args[KO_ARRAY_SIZE(math_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, math_args, args);
    return math_new(type, args);
}

void math_print(const ko_print_t *print, ko_obj_t self, ko_print_kind_t) {
    properties_print_helper(print, self, math_args, KO_ARRAY_SIZE(math_args));
}

// The properties a, b and c are elements 0, 1 and 2 of one array, which a plain field name cannot
// express. Their offsets still go through the shared slot getter and setter.
ko_obj_t math_get_a(ko_obj_t self) { return synthio_block_get(self, offsetof(synthio_math_obj_t, inputs[0])); }
KO_DEFINE_CONST_FUN_OBJ_1(math_get_a_obj, math_get_a);
ko_obj_t math_set_a(ko_obj_t self, ko_obj_t v) {
    synthio_block_set(self, offsetof(synthio_math_obj_t, inputs[0]), v, KO_QSTR_a);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(math_set_a_obj, math_set_a);
const ko_obj_property_t math_a_obj = {
    {&ko_type_property}, {KO_ROM_PTR(&math_get_a_obj), KO_ROM_PTR(&math_set_a_obj), ko_const_none}};
ko_obj_t math_get_b(ko_obj_t self) { return synthio_block_get(self, offsetof(synthio_math_obj_t, inputs[1])); }
KO_DEFINE_CONST_FUN_OBJ_1(math_get_b_obj, math_get_b);
ko_obj_t math_set_b(ko_obj_t self, ko_obj_t v) {
    synthio_block_set(self, offsetof(synthio_math_obj_t, inputs[1]), v, KO_QSTR_b);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(math_set_b_obj, math_set_b);
const ko_obj_property_t math_b_obj = {
    {&ko_type_property}, {KO_ROM_PTR(&math_get_b_obj), KO_ROM_PTR(&math_set_b_obj), ko_const_none}};
ko_obj_t math_get_c(ko_obj_t self) { return synthio_block_get(self, offsetof(synthio_math_obj_t, inputs[2])); }
KO_DEFINE_CONST_FUN_OBJ_1(math_get_c_obj, math_get_c);
ko_obj_t math_set_c(ko_obj_t self, ko_obj_t v) {
    synthio_block_set(self, offsetof(synthio_math_obj_t, inputs[2]), v, KO_QSTR_c);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(math_set_c_obj, math_set_c);
const ko_obj_property_t math_c_obj = {
    {&ko_type_property}, {KO_ROM_PTR(&math_get_c_obj), KO_ROM_PTR(&math_set_c_obj), ko_const_none}};

// The stored byte is looked up in the enum type, so Python gets a MathOperation member back and
// the repr shows that member.
ko_obj_t math_get_operation(ko_obj_t self) {
    return vl_enum_find(&synthio_mathop_type, ((synthio_math_obj_t *)KO_OBJ_TO_PTR(self))->operation);
}
KO_DEFINE_CONST_FUN_OBJ_1(math_get_operation_obj, math_get_operation);
// Unlike the mode of a Biquad, the operation can be changed later. The conversion comes before the
// store, so a value it rejects leaves the old operation in place. The stored value is not
// recomputed here.
ko_obj_t math_set_operation(ko_obj_t self, ko_obj_t v) {
    ((synthio_math_obj_t *)KO_OBJ_TO_PTR(self))->operation =
        (uint8_t)vl_enum_value(&synthio_mathop_type, v, KO_QSTR_operation);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(math_set_operation_obj, math_set_operation);
const ko_obj_property_t math_operation_obj = {
    {&ko_type_property},
    {KO_ROM_PTR(&math_get_operation_obj), KO_ROM_PTR(&math_set_operation_obj), ko_const_none}};

// Carries the same value property object as the LFO table, which works because both types begin
// with the block base.
const ko_rom_map_elem_t math_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_a), KO_ROM_PTR(&math_a_obj)},
    {KO_ROM_QSTR(KO_QSTR_b), KO_ROM_PTR(&math_b_obj)},
    {KO_ROM_QSTR(KO_QSTR_c), KO_ROM_PTR(&math_c_obj)},
    {KO_ROM_QSTR(KO_QSTR_operation), KO_ROM_PTR(&math_operation_obj)},
    {KO_ROM_QSTR(KO_QSTR_value), KO_ROM_PTR(&block_value_obj)},
};
KO_DEFINE_CONST_DICT(math_locals_dict, math_locals_table);

const synthio_block_proto_t math_proto = {KO_QSTR_synthio_block, common_hal_synthio_math_tick};

// MathOperation.X(a, b=0, c=1) builds Math(X, a, b, c).
ko_obj_t mathop_call(ko_obj_t self, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    // Room for the operation as well, although it is not parsed: math_new expects the full layout.
    ko_arg_val_t args[KO_ARRAY_SIZE(math_args)];
    // Table and output are both shifted by one and the count is one less, so a, b and c land in
    // places 1 to 3. For MathOperation.SUM(2, 3) the result is a = 2, b = 3 and c = 1 from the
    // default.
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, KO_ARRAY_SIZE(math_args) - 1, math_args + 1, args + 1);
    // The called enum member fills the place left free, and math_new converts it as it would an
    // operation argument.
    args[0].u_obj = self;
    return math_new(&synthio_math_type, args);
}

// ---- Biquad --------------------------------------------------------------------------------------

const ko_arg_t biquad_args[] = {
    {KO_QSTR_mode, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
    {KO_QSTR_frequency, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
    {KO_QSTR_Q, KO_ARG_OBJ, {.u_obj = ko_obj_new_float(0.7071067f)}},
    {KO_QSTR_A, KO_ARG_OBJ, {.u_obj = ko_const_none}},
};

// The type argument is ignored, because the allocation is done by common_hal_synthio_biquad_new
// with the fixed Biquad type.
ko_obj_t biquad_make_new(const ko_obj_type_t *, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    ko_arg_val_t args[KO_ARRAY_SIZE(biquad_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, biquad_args, args);
    // Converted before anything is allocated. As mode has no setter, it is handed to the allocator
    // and skipped by the helper below.
    int mode = vl_enum_value(&synthio_filter_mode_type, args[0].u_obj, KO_QSTR_mode);
    synthio_biquad_t *self = common_hal_synthio_biquad_new((uint8_t)mode);
    ko_obj_t obj = KO_OBJ_FROM_PTR(self);
    // Stores frequency, Q and A. When A is omitted its default None goes through the setter like a
    // given value.
    properties_construct_helper(obj, biquad_args, args, KO_ARRAY_SIZE(biquad_args), 1);
    return obj;
}

void biquad_print(const ko_print_t *print, ko_obj_t self, ko_print_kind_t) {
    properties_print_helper(print, self, biquad_args, KO_ARRAY_SIZE(biquad_args));
}

ko_obj_t biquad_get_mode(ko_obj_t self) {
    return vl_enum_find(&synthio_filter_mode_type, ((synthio_biquad_t *)KO_OBJ_TO_PTR(self))->mode);
}
KO_DEFINE_CONST_FUN_OBJ_1(biquad_get_mode_obj, biquad_get_mode);
// Read-only: the mode is fixed for the life of the object, while the three inputs can be replaced.
const ko_obj_property_t biquad_mode_obj = {
    {&ko_type_property}, {KO_ROM_PTR(&biquad_get_mode_obj), ko_const_none, ko_const_none}};

// The Python name frequency and the field f0 differ, so the macro cannot generate this pair.
ko_obj_t biquad_get_frequency(ko_obj_t self) { return synthio_block_get(self, offsetof(synthio_biquad_t, f0)); }
KO_DEFINE_CONST_FUN_OBJ_1(biquad_get_frequency_obj, biquad_get_frequency);
ko_obj_t biquad_set_frequency(ko_obj_t self, ko_obj_t v) {
    synthio_block_set(self, offsetof(synthio_biquad_t, f0), v, KO_QSTR_frequency);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(biquad_set_frequency_obj, biquad_set_frequency);
const ko_obj_property_t biquad_frequency_obj = {
    {&ko_type_property},
    {KO_ROM_PTR(&biquad_get_frequency_obj), KO_ROM_PTR(&biquad_set_frequency_obj), ko_const_none}};
BLOCK_PROPERTY(biquad, synthio_biquad_t, Q)
BLOCK_PROPERTY(biquad, synthio_biquad_t, A)

const ko_rom_map_elem_t biquad_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_mode), KO_ROM_PTR(&biquad_mode_obj)},
    {KO_ROM_QSTR(KO_QSTR_frequency), KO_ROM_PTR(&biquad_frequency_obj)},
    {KO_ROM_QSTR(KO_QSTR_Q), KO_ROM_PTR(&biquad_Q_obj)},
    {KO_ROM_QSTR(KO_QSTR_A), KO_ROM_PTR(&biquad_A_obj)},
};
KO_DEFINE_CONST_DICT(biquad_locals_dict, biquad_locals_table);

}  // namespace

// The extra call entry makes the members callable as well as usable as constants, so the
// definition has to follow mathop_call. It stands outside the unnamed namespace because the header
// declares the type for other files.
VL_ENUM_DEFINE(synthio_mathop, KO_QSTR_synthio, KO_QSTR_MathOperation, SYNTHIO_MATHOP_MEMBERS, call, mathop_call);

// The flag belongs with the property objects in the locals dictionary: attribute access has to run
// their getters and setters instead of returning the property object itself.
KO_DEFINE_CONST_OBJ_TYPE(synthio_lfo_type, KO_QSTR_LFO, KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, lfo_make_new,
                         print, lfo_print,
                         protocol, &lfo_proto,
                         locals_dict, &lfo_locals_dict);

KO_DEFINE_CONST_OBJ_TYPE(synthio_math_type, KO_QSTR_Math, KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, math_make_new,
                         print, math_print,
                         protocol, &math_proto,
                         locals_dict, &math_locals_dict);

KO_DEFINE_CONST_OBJ_TYPE(synthio_biquad_type_obj, KO_QSTR_Biquad, KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, biquad_make_new,
                         print, biquad_print,
                         locals_dict, &biquad_locals_dict);

// Allocates a Biquad without any argument parsing. The three inputs are left at the placeholder 0,
// so the caller still has to assign frequency, Q and A, as biquad_make_new does through the
// properties.
synthio_biquad_t *common_hal_synthio_biquad_new(uint8_t mode) {
    auto *self = ko_obj_malloc(synthio_biquad_t, &synthio_biquad_type_obj);
    self->mode = mode;
    self->f0.obj = self->Q.obj = self->A.obj = ko_obj_new_float(0);
    // The remembered inputs and the five coefficients start at zero together; no coefficient is
    // computed at construction.
    self->cached_W0 = self->cached_Q = self->cached_A = 0;
    self->a1 = self->a2 = self->b0 = self->b1 = self->b2 = 0;
    return self;
}

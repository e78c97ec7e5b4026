// The synthio module's Python-facing layer: its types, enums and the helpers that build objects
// from their properties and print them from their properties.
#pragma once

#include "py/argcheck.h"
#include "py/enum.h"
#include "py/obj.h"
#include "py/objmodule.h"
#include "shared-module/synthio/Biquad.h"
#include "shared-module/synthio/LFO.h"
#include "shared-module/synthio/MidiTrack.h"
#include "shared-module/synthio/Note.h"

extern const ko_obj_module_t ko_module_synthio;
extern const ko_obj_type_t synthio_synthesizer_type;

#define SYNTHIO_MATHOP_MEMBERS(X, p)                                                                    \
    X(p, SUM, KO_QSTR_SUM, OP_SUM) X(p, ADD_SUB, KO_QSTR_ADD_SUB, OP_ADD_SUB)                           \
    X(p, PRODUCT, KO_QSTR_PRODUCT, OP_PRODUCT) X(p, MUL_DIV, KO_QSTR_MUL_DIV, OP_MUL_DIV)               \
    X(p, SCALE_OFFSET, KO_QSTR_SCALE_OFFSET, OP_SCALE_OFFSET)                                           \
    X(p, OFFSET_SCALE, KO_QSTR_OFFSET_SCALE, OP_OFFSET_SCALE) X(p, LERP, KO_QSTR_LERP, OP_LERP)         \
    X(p, CONSTRAINED_LERP, KO_QSTR_CONSTRAINED_LERP, OP_CONSTRAINED_LERP)                               \
    X(p, DIV_ADD, KO_QSTR_DIV_ADD, OP_DIV_ADD) X(p, ADD_DIV, KO_QSTR_ADD_DIV, OP_ADD_DIV)               \
    X(p, MID, KO_QSTR_MID, OP_MID) X(p, MIN, KO_QSTR_MIN, OP_MIN) X(p, MAX, KO_QSTR_MAX, OP_MAX)        \
    X(p, ABS, KO_QSTR_ABS, OP_ABS)
VL_ENUM_DECLARE(synthio_mathop, SYNTHIO_MATHOP_MEMBERS);

#define SYNTHIO_FILTER_MODE_MEMBERS(X, p)                                                               \
    X(p, LOW_PASS, KO_QSTR_LOW_PASS, SYNTHIO_LOW_PASS) X(p, HIGH_PASS, KO_QSTR_HIGH_PASS, SYNTHIO_HIGH_PASS) \
    X(p, BAND_PASS, KO_QSTR_BAND_PASS, SYNTHIO_BAND_PASS) X(p, NOTCH, KO_QSTR_NOTCH, SYNTHIO_NOTCH)       \
    X(p, PEAKING_EQ, KO_QSTR_PEAKING_EQ, SYNTHIO_PEAKING_EQ)                                             \
    X(p, LOW_SHELF, KO_QSTR_LOW_SHELF, SYNTHIO_LOW_SHELF) X(p, HIGH_SHELF, KO_QSTR_HIGH_SHELF, SYNTHIO_HIGH_SHELF)
VL_ENUM_DECLARE(synthio_filter_mode, SYNTHIO_FILTER_MODE_MEMBERS);

#define SYNTHIO_ENVELOPE_STATE_MEMBERS(X, p)                                                            \
    X(p, ATTACK, KO_QSTR_ATTACK, SYNTHIO_ENVELOPE_STATE_ATTACK)                                         \
    X(p, DECAY, KO_QSTR_DECAY, SYNTHIO_ENVELOPE_STATE_DECAY)                                            \
    X(p, SUSTAIN, KO_QSTR_SUSTAIN, SYNTHIO_ENVELOPE_STATE_SUSTAIN)                                      \
    X(p, RELEASE, KO_QSTR_RELEASE, SYNTHIO_ENVELOPE_STATE_RELEASE)
VL_ENUM_DECLARE(synthio_envelope_state, SYNTHIO_ENVELOPE_STATE_MEMBERS);

// Sets every argument from `first` on by the property of the same name, in table order.
void properties_construct_helper(ko_obj_t self, const ko_arg_t *table, const ko_arg_val_t *vals, size_t n,
                                 size_t first);
// Prints "Type(name=repr, ...)" from the properties named in the table.
void properties_print_helper(const ko_print_t *print, ko_obj_t self, const ko_arg_t *table, size_t n);

// A block-input property: getter and setter functions over the slot at `offset` of the object.
ko_obj_t synthio_block_get(ko_obj_t self, size_t offset);
void synthio_block_set(ko_obj_t self, size_t offset, ko_obj_t value, qstr name);

// Block-input slots and the tick clock: a block is computed at most once per tick, on demand, and
// never deeper than a fixed chain length, so that a long chain cannot exhaust an audio thread's stack.
#include "shared-module/synthio/block.h"

#include <cmath>

#include "py/objexcept.h"
#include "py/qstr.h"

uint8_t synthio_global_tick;
ko_float_t synthio_global_rate_scale;
ko_float_t synthio_global_W_scale;

namespace {
constexpr int k_max_depth = 16;
int g_depth;
}  // namespace

void shared_bindings_synthio_lfo_tick(uint32_t sample_rate, uint32_t frames) {
    ko_float_t inv = 1.0f / (ko_float_t)(sample_rate == 0 ? 1 : sample_rate);
    synthio_global_rate_scale = (ko_float_t)frames * inv;
    synthio_global_W_scale = inv * 6.2831855f;
    synthio_global_tick++;
}

bool synthio_obj_is_block(ko_obj_t obj) {
    return KO_OBJ_IS_OBJ(obj) && obj != KO_OBJ_NULL && ko_proto_get(KO_QSTR_synthio_block, obj) != nullptr;
}

ko_float_t synthio_block_slot_get(synthio_block_slot_t *slot) {
    ko_obj_t obj = slot->obj;
    if (!KO_OBJ_IS_OBJ(obj) || obj == KO_OBJ_NULL) {
        return ko_obj_float_get(obj);
    }
    auto *block = (synthio_block_base_t *)KO_OBJ_TO_PTR(obj);
    // A block already computed this tick, one that reads itself, or one at the end of an overlong
    // chain gives the value it has.
    if (block->last_tick == synthio_global_tick || g_depth >= k_max_depth) {
        return block->value;
    }
    block->last_tick = synthio_global_tick;
    auto *proto = (const synthio_block_proto_t *)ko_proto_get(KO_QSTR_synthio_block, obj);
    g_depth++;
    ko_float_t v = proto->tick(obj);
    g_depth--;
    block->value = v;
    return v;
}

ko_float_t synthio_block_slot_get_limited(synthio_block_slot_t *slot, ko_float_t lo, ko_float_t hi) {
    ko_float_t v = synthio_block_slot_get(slot);
    if (v < lo) {
        return lo;
    }
    if (v > hi) {
        return hi;
    }
    return v;
}

int32_t synthio_float_to_int_rounded(ko_float_t f) {
    if (f != f) {
        return 0;
    }
    if (f >= 2147483520.0f) {
        return INT32_MAX;
    }
    if (f <= -2147483520.0f) {
        return INT32_MIN;
    }
    return (int32_t)std::round(f);
}

int32_t synthio_block_slot_get_scaled(synthio_block_slot_t *slot, ko_float_t lo, ko_float_t hi) {
    return synthio_float_to_int_rounded(synthio_block_slot_get_limited(slot, lo, hi) * 32768.0f);
}

bool synthio_block_assign_slot_maybe(ko_obj_t obj, synthio_block_slot_t *slot) {
    if (synthio_obj_is_block(obj)) {
        slot->obj = obj;
        return true;
    }
    if (obj == ko_const_none) {
        slot->obj = ko_obj_new_float(0.0f);
        return true;
    }
    ko_float_t f;
    if (ko_obj_get_float_maybe(obj, &f)) {
        slot->obj = ko_obj_new_float(f);
        return true;
    }
    return false;
}

void synthio_block_assign_slot(ko_obj_t obj, synthio_block_slot_t *slot, qstr arg_name) {
    if (!synthio_block_assign_slot_maybe(obj, slot)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q, not %q"), arg_name, KO_QSTR_BlockInput,
                                (qstr)ko_obj_get_type(obj)->name);
    }
}

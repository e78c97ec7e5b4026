// Quadrature decoding: forwards is 00, 10, 11, 01, 00 (A leads B), +1 per step; the reverse is -1;
// no change and a two-bit jump (a missed sample) count nothing.
#include "shared-module/rotaryio/IncrementalEncoder.h"

namespace {

// Indexed by 4 * old state + new state.
constexpr int8_t k_transitions[16] = {
    0,  -1, +1, 0,   // from 00
    +1, 0,  0,  -1,  // from 01
    -1, 0,  0,  +1,  // from 10
    0,  +1, -1, 0,   // from 11
};

}  // namespace

void shared_module_softencoder_state_init(rotaryio_incrementalencoder_obj_t *self, uint8_t state) {
    self->state = state & 3;
    self->sub_count = 0;
    self->position = 0;
}

void shared_module_softencoder_state_update(rotaryio_incrementalencoder_obj_t *self, uint8_t new_state) {
    int8_t delta = k_transitions[(self->state << 2) | (new_state & 3)];
    self->state = new_state & 3;
    self->sub_count = int8_t(self->sub_count + delta);
    if (self->sub_count >= self->divisor) {
        self->position = self->position + 1;
        self->sub_count = 0;
    } else if (self->sub_count <= -self->divisor) {
        self->position = self->position - 1;
        self->sub_count = 0;
    }
}

// Quadrature decoding shared by every encoder: the transition table from one phase state to the next.
#pragma once

#include <stdint.h>

#include "common-hal/rotaryio/IncrementalEncoder.h"

// Stores the first sampled state (2*A + B) and zeroes the counts.
void shared_module_softencoder_state_init(rotaryio_incrementalencoder_obj_t *self, uint8_t state);
// Counts one new sample: a quarter-step each way, a whole count every `divisor` quarter-steps.
void shared_module_softencoder_state_update(rotaryio_incrementalencoder_obj_t *self, uint8_t new_state);

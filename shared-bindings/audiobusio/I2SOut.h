// I2SOut's portable interface: the operations the binding calls on the port's output record.
#pragma once

#include "common-hal/audiobusio/I2SOut.h"

extern const ko_obj_type_t audiobusio_i2sout_type;

// Used by the board's SAI functions: a stopped output on that controller.
void common_hal_audiobusio_i2sout_construct_from_device(audiobusio_i2sout_obj_t *self, const struct device *dev);
void common_hal_audiobusio_i2sout_deinit(audiobusio_i2sout_obj_t *self);
bool common_hal_audiobusio_i2sout_deinited(audiobusio_i2sout_obj_t *self);
void common_hal_audiobusio_i2sout_play(audiobusio_i2sout_obj_t *self, ko_obj_t sample, bool loop);
void common_hal_audiobusio_i2sout_stop(audiobusio_i2sout_obj_t *self);
void common_hal_audiobusio_i2sout_pause(audiobusio_i2sout_obj_t *self);
void common_hal_audiobusio_i2sout_resume(audiobusio_i2sout_obj_t *self);
bool common_hal_audiobusio_i2sout_get_playing(audiobusio_i2sout_obj_t *self);
bool common_hal_audiobusio_i2sout_get_paused(audiobusio_i2sout_obj_t *self);
// Stops both board outputs (between program runs).
void i2sout_reset();

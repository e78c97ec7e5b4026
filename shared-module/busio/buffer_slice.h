// Slices of the buffers handed to bus transfers: start and end in elements of the buffer's item
// size, turned into a byte range.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/obj.h"

// Clamps start and end (negative values count from the end) and returns the slice length.
void normalize_buffer_bounds(int32_t *start, int32_t end, size_t *length);

struct busio_slice_t {
    uint8_t *data;
    size_t length;  // bytes
};
// Gets the buffer of obj with `flags` (KO_BUFFER_READ / KO_BUFFER_WRITE; TypeError without one) and
// the byte range of its [start, end) slice.
busio_slice_t busio_buffer_slice(ko_obj_t obj, ko_uint_t flags, ko_int_t start, ko_int_t end);

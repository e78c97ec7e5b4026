// Buffer slices for the bus transfer methods.
#include "shared-module/busio/buffer_slice.h"

#include "py/binary.h"

void normalize_buffer_bounds(int32_t *start, int32_t end, size_t *length) {
    int32_t len = (int32_t)*length;
    if (end < 0) {
        end += len;
    } else if (end > len) {
        end = len;
    }
    if (*start < 0) {
        *start += len;
        if (*start < 0) {
            *start = 0;
        }
    }
    *length = end < *start ? 0 : (size_t)(end - *start);
}

namespace {
int32_t clamp32(ko_int_t v) {
    // Object integers are 31-bit on this board; keep the arithmetic in range all the same.
    if (v > INT32_MAX / 2) {
        return INT32_MAX / 2;
    }
    if (v < INT32_MIN / 2) {
        return INT32_MIN / 2;
    }
    return (int32_t)v;
}
}  // namespace

busio_slice_t busio_buffer_slice(ko_obj_t obj, ko_uint_t flags, ko_int_t start, ko_int_t end) {
    ko_buffer_info_t info;
    ko_get_buffer_raise(obj, &info, flags);
    size_t item = ko_binary_get_size('@', (char)info.typecode, nullptr);
    size_t count = item == 0 ? 0 : info.len / item;
    int32_t s = clamp32(start);
    normalize_buffer_bounds(&s, clamp32(end), &count);
    busio_slice_t out = {(uint8_t *)info.buf + (size_t)s * item, count * item};
    if (count == 0) {
        out.data = (uint8_t *)info.buf;
    }
    return out;
}

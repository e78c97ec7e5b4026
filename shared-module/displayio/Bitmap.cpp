// Bitmap storage: rows of whole 32-bit words; sub-byte values packed from the high end of each byte.
#include "shared-module/displayio/Bitmap.h"

#include <cstring>

#include "py/malloc.h"
#include "py/objexcept.h"

static void bitmap_layout(displayio_bitmap_t *self, uint32_t width, uint32_t height,
                          uint32_t bits_per_value) {
    switch (bits_per_value) {
        case 1: case 2: case 4: case 8: case 16: case 32:
            break;
        default:
            ko_raise_NotImplementedError(KO_ERROR_TEXT("Invalid bits per value"));
    }
    self->width = (uint16_t)width;
    self->height = (uint16_t)height;
    self->stride = (uint16_t)((width * bits_per_value + 31) / 32);
    self->bits_per_value = (uint8_t)bits_per_value;
    self->x_shift = 0;
    self->x_mask = 0;
    if (bits_per_value < 8) {
        uint32_t per_byte = 8 / bits_per_value;
        self->x_mask = per_byte - 1;
        while ((1u << self->x_shift) < per_byte) {
            self->x_shift++;
        }
    }
    self->bitmask = bits_per_value >= 16 ? 0xffff : (uint16_t)((1u << bits_per_value) - 1);
    self->dirty_area = {0, 0, (int16_t)width, (int16_t)height, nullptr};
}

void common_hal_displayio_bitmap_construct(displayio_bitmap_t *self, uint32_t width, uint32_t height,
                                           uint32_t bits_per_value) {
    bitmap_layout(self, width, height, bits_per_value);
    size_t words = m_array_bytes((size_t)self->stride * height, sizeof(uint32_t));
    // A zero-sized bitmap still owns one word, so its data pointer marks it live.
    self->data = (uint32_t *)m_malloc0(words == 0 ? sizeof(uint32_t) : words);
    self->read_only = false;
    self->data_alloc = true;
}

void common_hal_displayio_bitmap_construct_from_buffer(displayio_bitmap_t *self, uint32_t width,
                                                       uint32_t height, uint32_t bits_per_value,
                                                       uint32_t *data, bool read_only) {
    if (data == nullptr) {
        common_hal_displayio_bitmap_construct(self, width, height, bits_per_value);
        self->read_only = read_only;
        return;
    }
    bitmap_layout(self, width, height, bits_per_value);
    self->data = data;
    self->read_only = read_only;
    self->data_alloc = false;
}

void common_hal_displayio_bitmap_deinit(displayio_bitmap_t *self) {
    if (self->data_alloc && self->data != nullptr) {
        m_free(self->data);
    }
    self->data = nullptr;
}

bool common_hal_displayio_bitmap_deinited(displayio_bitmap_t *self) { return self->data == nullptr; }
uint16_t common_hal_displayio_bitmap_get_width(displayio_bitmap_t *self) { return self->width; }
uint16_t common_hal_displayio_bitmap_get_height(displayio_bitmap_t *self) { return self->height; }
uint32_t common_hal_displayio_bitmap_get_bits_per_value(displayio_bitmap_t *self) {
    return self->bits_per_value;
}

size_t common_hal_displayio_bitmap_get_buffer_bytes(displayio_bitmap_t *self) {
    return (size_t)self->stride * self->height * 4;
}

uint32_t common_hal_displayio_bitmap_get_pixel(displayio_bitmap_t *self, int16_t x, int16_t y) {
    if (x < 0 || y < 0 || x >= self->width || y >= self->height || self->data == nullptr) {
        return 0;
    }
    const uint32_t *row = self->data + (size_t)y * self->stride;
    uint8_t bpv = self->bits_per_value;
    if (bpv < 8) {
        const uint8_t *bytes = (const uint8_t *)row;
        uint8_t b = bytes[x >> self->x_shift];
        uint32_t shift = (uint32_t)(self->x_mask - (x & self->x_mask)) * bpv;
        return (b >> shift) & self->bitmask;
    }
    if (bpv == 8) {
        return ((const uint8_t *)row)[x];
    }
    if (bpv == 16) {
        return ((const uint16_t *)row)[x];
    }
    return row[x];
}

void displayio_bitmap_write_pixel(displayio_bitmap_t *self, int16_t x, int16_t y, uint32_t value) {
    if (x < 0 || y < 0 || x >= self->width || y >= self->height || self->data == nullptr) {
        return;
    }
    uint32_t *row = self->data + (size_t)y * self->stride;
    uint8_t bpv = self->bits_per_value;
    if (bpv < 8) {
        uint8_t *bytes = (uint8_t *)row;
        uint32_t shift = (uint32_t)(self->x_mask - (x & self->x_mask)) * bpv;
        uint8_t &b = bytes[x >> self->x_shift];
        b = (uint8_t)((b & ~(self->bitmask << shift)) | ((value & self->bitmask) << shift));
    } else if (bpv == 8) {
        ((uint8_t *)row)[x] = (uint8_t)value;
    } else if (bpv == 16) {
        ((uint16_t *)row)[x] = (uint16_t)value;
    } else {
        row[x] = value;
    }
}

void displayio_bitmap_set_dirty_area(displayio_bitmap_t *self, const displayio_area_t *dirty_area) {
    displayio_area_t area = *dirty_area;
    displayio_area_canon(&area);
    displayio_area_union(&area, &self->dirty_area, &area);
    displayio_area_t whole = {0, 0, (int16_t)self->width, (int16_t)self->height, nullptr};
    if (!displayio_area_compute_overlap(&whole, &area, &self->dirty_area)) {
        self->dirty_area.x1 = self->dirty_area.x2 = 0;
    }
}

static void check_writable(displayio_bitmap_t *self) {
    if (self->read_only) {
        ko_raise_RuntimeError(KO_ERROR_TEXT("Read-only"));
    }
}

void common_hal_displayio_bitmap_set_pixel(displayio_bitmap_t *self, int16_t x, int16_t y, uint32_t value) {
    check_writable(self);
    displayio_area_t a = {x, y, (int16_t)(x + 1), (int16_t)(y + 1), nullptr};
    displayio_bitmap_set_dirty_area(self, &a);
    displayio_bitmap_write_pixel(self, x, y, value);
}

void common_hal_displayio_bitmap_fill(displayio_bitmap_t *self, uint32_t value) {
    check_writable(self);
    displayio_area_t a = {0, 0, (int16_t)self->width, (int16_t)self->height, nullptr};
    displayio_bitmap_set_dirty_area(self, &a);
    uint32_t word = 0;
    uint8_t bpv = self->bits_per_value;
    for (uint32_t i = 0; i < 32 / bpv; i++) {
        word |= bpv == 32 ? value : (value & ((1u << bpv) - 1)) << (i * bpv);
    }
    size_t n = (size_t)self->stride * self->height;
    for (size_t i = 0; i < n; i++) {
        self->data[i] = word;
    }
}

displayio_area_t *displayio_bitmap_get_refresh_areas(displayio_bitmap_t *self, displayio_area_t *tail) {
    if (displayio_area_empty(&self->dirty_area) || self->read_only) {
        return tail;
    }
    self->dirty_area.next = tail;
    return &self->dirty_area;
}

void displayio_bitmap_finish_refresh(displayio_bitmap_t *self) {
    if (self->read_only) {
        return;
    }
    self->dirty_area.x1 = 0;
    self->dirty_area.x2 = 0;
}

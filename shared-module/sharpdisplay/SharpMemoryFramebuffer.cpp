// The memory-in-pixel panel's line protocol: chip select high brackets a message; the mode byte
// (write 0x80, VCOM 0x40, clear 0x20) comes first, then per line its 1-based address with the bits
// reversed, the line's pixels and a dummy byte, and a closing dummy byte. VCOM flips with every
// message so that the liquid crystal never holds one polarity.
#include "shared-module/sharpdisplay/SharpMemoryFramebuffer.h"

#include <cstring>

#include "py/malloc.h"
#include "py/objexcept.h"
#include "py/qstr.h"
#include "shared-bindings/digitalio/DigitalInOut.h"

namespace {

constexpr uint8_t k_write = 0x80;
constexpr uint8_t k_vcom = 0x40;
constexpr uint8_t k_clear = 0x20;

uint8_t reverse_bits(uint8_t b) {
    b = (uint8_t)((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = (uint8_t)((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return (uint8_t)((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

bool begin(sharpdisplay_framebuffer_obj_t *self, uint8_t mode) {
    if (!common_hal_busio_spi_try_lock(self->bus)) {
        return false;
    }
    common_hal_busio_spi_configure(self->bus, self->baudrate, 0, 0, 8);
    digitalinout_set_value(self->chip_select, true);
    uint8_t first = (uint8_t)(mode | (self->vcom ? k_vcom : 0));
    self->vcom = !self->vcom;
    common_hal_busio_spi_write(self->bus, &first, 1);
    return true;
}

void end(sharpdisplay_framebuffer_obj_t *self) {
    uint8_t closing = 0;
    common_hal_busio_spi_write(self->bus, &closing, 1);
    digitalinout_set_value(self->chip_select, false);
    common_hal_busio_spi_unlock(self->bus);
}

}  // namespace

void common_hal_sharpdisplay_framebuffer_construct(sharpdisplay_framebuffer_obj_t *self, busio_spi_obj_t *spi,
                                                   ko_obj_t chip_select, uint32_t baudrate, uint16_t width,
                                                   uint16_t height) {
    size_t stride = width / 8u;
    self->bus = spi;
    self->width = width;
    self->height = height;
    self->baudrate = baudrate;
    self->vcom = false;
    self->memory = (uint8_t *)m_malloc(stride * height);
    self->line = (uint8_t *)m_malloc(stride + 2);
    std::memset(self->memory, 0xFF, stride * height);  // the panel starts white
    self->chip_select = digitalinout_protocol_from_pin(chip_select, KO_QSTR_chip_select, false, true,
                                                       &self->own_chip_select);
    digitalinout_switch_to_output(self->chip_select, false, DRIVE_MODE_PUSH_PULL);
}

bool common_hal_sharpdisplay_framebuffer_deinited(sharpdisplay_framebuffer_obj_t *self) {
    return self->chip_select == ko_const_none;
}

void common_hal_sharpdisplay_framebuffer_deinit(sharpdisplay_framebuffer_obj_t *self) {
    if (common_hal_sharpdisplay_framebuffer_deinited(self)) {
        return;
    }
    if (self->own_chip_select) {
        digitalinout_deinit(self->chip_select);
    }
    self->chip_select = ko_const_none;
    self->memory = nullptr;
    self->line = nullptr;
}

bool common_hal_sharpdisplay_framebuffer_send(sharpdisplay_framebuffer_obj_t *self, const uint8_t *dirty_rows) {
    if (common_hal_sharpdisplay_framebuffer_deinited(self) || !begin(self, k_write)) {
        return false;
    }
    size_t stride = self->width / 8u;
    for (uint32_t y = 0; y < self->height; y++) {
        if (dirty_rows != nullptr && (dirty_rows[y / 8] & (1u << (y % 8))) == 0) {
            continue;
        }
        // line addresses are 8 bits: a panel taller than 255 lines is not addressable past that
        self->line[0] = reverse_bits((uint8_t)(y + 1));
        std::memcpy(self->line + 1, self->memory + y * stride, stride);
        self->line[stride + 1] = 0;
        common_hal_busio_spi_write(self->bus, self->line, stride + 2);
    }
    end(self);
    return true;
}

bool common_hal_sharpdisplay_framebuffer_clear(sharpdisplay_framebuffer_obj_t *self) {
    if (common_hal_sharpdisplay_framebuffer_deinited(self) || !begin(self, k_clear)) {
        return false;
    }
    end(self);
    std::memset(self->memory, 0xFF, (size_t)self->width / 8u * self->height);
    return true;
}

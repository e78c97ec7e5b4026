// The board's bus functions: each builds its object once, in static storage, over the controller
// the device tree names, and returns the same object from then on, across program runs.
#include "shared-module/board/buses.h"

#include <zephyr/device.h>

#include "py/objexcept.h"
#include "py/qstr.h"
#include "shared-bindings/busio/I2C.h"
#include "shared-bindings/busio/UART.h"

namespace {

constexpr uint16_t k_uart_rx_buffer = 128;

struct UartSlot {
    bool built;
    busio_uart_obj_t obj;
    uint8_t rx_buffer[k_uart_rx_buffer];
};

struct I2cSlot {
    bool built;
    busio_i2c_obj_t obj;
};

UartSlot g_lpuart4;
UartSlot g_lpuart2;
I2cSlot g_lpi2c2;
I2cSlot g_lpi2c3;
I2cSlot g_lpi2c7;

// The console UART turns Ctrl-C into KeyboardInterrupt; the header UART carries data and keeps
// every byte.
ko_obj_t uart(UartSlot &slot, const struct device *dev, bool console) {
    if (!slot.built) {
        common_hal_busio_uart_construct_from_device(&slot.obj, dev, k_uart_rx_buffer, slot.rx_buffer);
        common_hal_busio_uart_set_interrupt_char_enabled(&slot.obj, console);
        slot.built = true;
    }
    return KO_OBJ_FROM_PTR(&slot.obj);
}

ko_obj_t i2c(I2cSlot &slot, const struct device *dev) {
    if (!slot.built) {
        common_hal_busio_i2c_construct_from_device(&slot.obj, dev);
        slot.built = true;
    }
    return KO_OBJ_FROM_PTR(&slot.obj);
}

ko_obj_t lpuart4() { return uart(g_lpuart4, DEVICE_DT_GET(DT_NODELABEL(flexcomm4_lpuart4)), true); }
ko_obj_t lpuart2() { return uart(g_lpuart2, DEVICE_DT_GET(DT_NODELABEL(flexcomm2_lpuart2)), false); }
ko_obj_t lpi2c2() { return i2c(g_lpi2c2, DEVICE_DT_GET(DT_NODELABEL(flexcomm2_lpi2c2))); }
ko_obj_t lpi2c3() { return i2c(g_lpi2c3, DEVICE_DT_GET(DT_NODELABEL(flexcomm3_lpi2c3))); }
ko_obj_t lpi2c7() { return i2c(g_lpi2c7, DEVICE_DT_GET(DT_NODELABEL(flexcomm7_lpi2c7))); }

}  // namespace

KO_DEFINE_CONST_FUN_OBJ_0(board_lpuart4_obj, lpuart4);
KO_DEFINE_CONST_FUN_OBJ_0(board_lpuart2_obj, lpuart2);
KO_DEFINE_CONST_FUN_OBJ_0(board_lpi2c2_obj, lpi2c2);
KO_DEFINE_CONST_FUN_OBJ_0(board_lpi2c3_obj, lpi2c3);
KO_DEFINE_CONST_FUN_OBJ_0(board_lpi2c7_obj, lpi2c7);

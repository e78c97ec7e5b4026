// The board's device tree as the port sees it: node labels, chosen nodes and register ranges of FRDM-MCXN947.
// Each node names one host device object (host_dev_<label>) or one memory range.
#pragma once

#include <stdint.h>

#define DT_NODELABEL(label) label
#define DT_CHOSEN(prop) DT_HOST_CHOSEN_##prop
#define DT_HOST_CAT(a, b) DT_HOST_CAT2(a, b)
#define DT_HOST_CAT2(a, b) a##b
#define DT_HOST_DEVICE(node_id) DT_HOST_CAT(host_dev_, node_id)
#define DT_NODE_HAS_STATUS(node_id, status) 1
#define DT_REG_ADDR(node_id) DT_HOST_CAT(DT_HOST_REG_ADDR_, node_id)
#define DT_REG_SIZE(node_id) DT_HOST_CAT(DT_HOST_REG_SIZE_, node_id)

#define DT_HOST_CHOSEN_zephyr_console flexcomm4_lpuart4
#define DT_HOST_CHOSEN_zephyr_flash flash0

// GPIO controllers (unit addresses 96000, 98000, 9a000, 9c000, 9e000, 40000), serial, I2C, SPI, I2S,
// flash, the USB device controller (usb1) and the two CDC-ACM serial ports the USB stack provides.
#define DT_HOST_DEVICE_LIST(X)                                                                     \
    X(gpio0) X(gpio1) X(gpio2) X(gpio3) X(gpio4) X(gpio5)                                          \
    X(flexcomm2_lpuart2) X(flexcomm4_lpuart4)                                                      \
    X(flexcomm2_lpi2c2) X(flexcomm3_lpi2c3) X(flexcomm7_lpi2c7)                                    \
    X(flexcomm1_lpspi1)                                                                            \
    X(sai0) X(sai1)                                                                                \
    X(flash0) X(w25q64)                                                                            \
    X(usb1) X(cdc_acm_uart0) X(cdc_acm_uart1)

#ifdef __cplusplus
extern "C" {
#endif
struct device;
#define DT_HOST_DECLARE_DEVICE(label) extern const struct device host_dev_##label;
DT_HOST_DEVICE_LIST(DT_HOST_DECLARE_DEVICE)
#undef DT_HOST_DECLARE_DEVICE

// The board's RAM: main SRAM and the 96 KiB SRAMX block, simulated as host memory.
extern char host_board_sram[];
extern char host_board_sramx[];
#ifdef __cplusplus
}
#endif

#define DT_HOST_REG_ADDR_sram ((uintptr_t)host_board_sram)
#define DT_HOST_REG_SIZE_sram 0x60000
#define DT_HOST_REG_ADDR_sramx ((uintptr_t)host_board_sramx)
#define DT_HOST_REG_SIZE_sramx 0x18000

// The board's USB device: one composite device with the console and data serial ports (when
// enabled) and the internal drive as mass storage. Started once per power cycle, after boot.py.
#pragma once

#include <cstdint>

void usb_set_defaults();
void usb_init();
bool usb_connected();
void usb_disconnect();

// The disk glue the mass-storage class reaches through the disk-access layer ("VELMORAFS").
// 0 when registered, else the layer's negative error.
int usb_disk_register();

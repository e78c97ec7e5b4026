// USB chapter 9 constants the device set-up uses: descriptor types, class codes, configuration attributes.
// Values are those of the USB 2.0 standard.
#pragma once

#include <zephyr/sys/util.h>

#define USB_DESC_DEVICE 1
#define USB_DESC_CONFIGURATION 2
#define USB_DESC_STRING 3
#define USB_DESC_INTERFACE 4
#define USB_DESC_ENDPOINT 5
#define USB_DESC_DEVICE_QUALIFIER 6
#define USB_DESC_INTERFACE_ASSOC 11

#define USB_BCC_CDC_CONTROL 0x02
#define USB_BCC_MASS_STORAGE 0x08
#define USB_BCC_CDC_DATA 0x0A
#define USB_BCC_MISCELLANEOUS 0xEF

#define USB_SCD_REMOTE_WAKEUP BIT(5)
#define USB_SCD_SELF_POWERED BIT(6)
#define USB_SCD_RESERVED BIT(7)

#define USB_SRN_2_0 0x0200
#define USB_CONTROL_EP_MPS 64

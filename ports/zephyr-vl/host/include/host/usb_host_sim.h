// The USB host side of the simulated board: bus power, enumeration of the device the firmware set up,
// SCSI commands to its mass-storage function and the two ends of its CDC-ACM serial ports.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HOST_USB_MAX_FUNCTIONS 4

// Controller capabilities the stack reports (defaults: high speed, no bus-voltage detection).
void host_usb_set_controller(bool high_speed, bool vbus_detect);
// Plugs (true, the default) or unplugs the cable. With bus-voltage detection the stack's message
// callback receives USBD_MSG_VBUS_READY / _REMOVED on the stack thread before this returns (and
// USBD_MSG_VBUS_READY during usbd_init when the cable is already plugged in).
void host_usb_set_vbus(bool present);
bool host_usb_device_enabled(void);
bool host_usb_self_powered(void);

struct host_usb_enumeration {
    uint8_t device_descriptor[18];
    bool high_speed;
    uint8_t config_value;
    uint8_t config_attributes;
    uint8_t config_max_power; // 2 mA units
    uint16_t langid;
    char manufacturer[64];
    char product[64];
    int function_count;
    char functions[HOST_USB_MAX_FUNCTIONS][16]; // class instance names, in registration order
};

// Resets the bus, reads the descriptors and selects the first configuration of the connection's speed.
// 0, or -ENODEV when no device is enabled on a powered bus, -ENOENT when it offers no configuration.
int host_usb_enumerate(struct host_usb_enumeration *out);
bool host_usb_configured(void);

// Outcome of one Bulk-Only transport command: the status wrapper's status and residue.
#define HOST_USB_CSW_PASSED 0
#define HOST_USB_CSW_FAILED 1
#define HOST_USB_CSW_PHASE_ERROR 2
struct host_usb_csw {
    uint8_t status;
    uint32_t residue;
};

// Sends one SCSI command block to unit `lun` of the mass-storage function, with `data_length` bytes moving
// in (`data_in`: device to host, into `data`) or out. The command runs on the stack thread. 0 when the
// transport ran (see `csw`), -ENODEV when not configured or without a mass-storage function, -EINVAL
// for a bad command block or unit.
int host_usb_msc_command(uint8_t lun, const uint8_t *cdb, size_t cdb_length, void *data, uint32_t data_length,
                         bool data_in, struct host_usb_csw *csw);
// Sense data of the last failed command (also what REQUEST SENSE returns).
void host_usb_msc_sense(uint8_t lun, uint8_t *key, uint8_t *asc, uint8_t *ascq);
bool host_usb_msc_removal_prevented(uint8_t lun);

// The host writes to / reads from CDC-ACM port `channel` (0 or 1). Bytes, or -ENODEV when the port is not
// a function of the configured device.
int host_usb_cdc_send(int channel, const void *data, size_t length);
int host_usb_cdc_receive(int channel, void *buffer, size_t max);

// Back to power-on: device stack uninitialised and forgotten, cable plugged, default capabilities.
void host_usb_reset(void);

#ifdef __cplusplus
}
#endif

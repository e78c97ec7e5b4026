// usb_cdc's state: the channel flags boot.py sets for the USB start, and the two channel objects,
// static so that they outlive every interpreter instance.
#include "common-hal/usb_cdc/__init__.h"

#include "supervisor/port_heap.h"

namespace {

// Holds the two USB serial channels and the flags that decide whether each gets built. The enable
// and disable calls only set flags; usb_cdc_create_channels reads them later, so they must be set
// before it runs. Each channel has a created flag that stays false until its construction
// succeeds, and the getters and attributes check it before handing out the object.
bool usb_cdc_console_is_enabled = true;
bool usb_cdc_data_is_enabled = false;

usb_cdc_serial_obj_t usb_cdc_console_obj;
usb_cdc_serial_obj_t usb_cdc_data_obj;
bool console_created = false;
bool data_created = false;

bool create(usb_cdc_serial_obj_t *self, const struct device *dev, bool console) {
    // The receive buffer passes to the channel only when construction succeeds; on failure it is
    // freed here, so a later attempt starts clean.
    uint8_t *buffer = static_cast<uint8_t *>(port_malloc(USB_CDC_RX_QUEUE, true));
    if (buffer == nullptr) {
        return false;
    }
    if (!common_hal_usb_cdc_serial_construct(self, dev, buffer, console)) {
        port_free(buffer);
        return false;
    }
    return true;
}

}  // namespace

void usb_cdc_set_defaults() {
    usb_cdc_console_is_enabled = true;
    usb_cdc_data_is_enabled = false;
}

bool usb_cdc_console_enabled() { return usb_cdc_console_is_enabled; }

bool usb_cdc_data_enabled() { return usb_cdc_data_is_enabled; }

bool common_hal_usb_cdc_enable(bool console, bool data) {
    usb_cdc_console_is_enabled = console;
    usb_cdc_data_is_enabled = data;
    return true;
}

bool common_hal_usb_cdc_disable() { return common_hal_usb_cdc_enable(false, false); }

void usb_cdc_create_channels(const struct device *console_dev, const struct device *data_dev) {
    // The created flag makes a repeated call harmless, and a channel that failed to build is tried
    // again.
    if (usb_cdc_console_is_enabled && !console_created) {
        console_created = create(&usb_cdc_console_obj, console_dev, true);
    }
    if (usb_cdc_data_is_enabled && !data_created) {
        data_created = create(&usb_cdc_data_obj, data_dev, false);
    }
}

usb_cdc_serial_obj_t *usb_cdc_serial_get_console() {
    // A console already built is withheld here once its flag is cleared.
    return console_created && usb_cdc_console_is_enabled ? &usb_cdc_console_obj : nullptr;
}

usb_cdc_serial_obj_t *usb_cdc_serial_get_data() { return data_created ? &usb_cdc_data_obj : nullptr; }

ko_obj_t usb_cdc_console_attr() { return console_created ? KO_OBJ_FROM_PTR(&usb_cdc_console_obj) : ko_const_none; }

ko_obj_t usb_cdc_data_attr() { return data_created ? KO_OBJ_FROM_PTR(&usb_cdc_data_obj) : ko_const_none; }

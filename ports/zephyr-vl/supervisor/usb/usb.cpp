// The board's USB device set-up: string descriptors, the serial channels chosen in boot.py, the
// drive's disk, the configurations at both speeds and the start of the device stack.
#include "supervisor/usb/usb.h"

#include <zephyr/device.h>
#include <zephyr/kernel.h>
#include <zephyr/sys/printk.h>
#include <zephyr/usb/class/usbd_msc.h>
#include <zephyr/usb/usbd.h>

#include "common-hal/usb_cdc/__init__.h"

namespace {

// Sets up the USB device once, in usb_init: descriptors, serial channels and disk come first, then
// a configuration for each supported speed, then the message callback and the stack itself. Where
// the controller can detect bus voltage, on_message enables and disables the device as the cable
// comes and goes; otherwise usb_init enables it directly. A failing step prints its reason and
// ends the set-up there.
USBD_DEVICE_DEFINE(velmora_usbd, DEVICE_DT_GET(DT_NODELABEL(usb1)), 0x1209, 0x000C);
USBD_DESC_LANG_DEFINE(velmora_lang);
USBD_DESC_MANUFACTURER_DEFINE(velmora_mfr, "NXP Semiconductors");
USBD_DESC_PRODUCT_DEFINE(velmora_product, "FRDM-MCXN947");
// Bus-powered, 100 units of 2 mA.
USBD_CONFIGURATION_DEFINE(velmora_fs_config, 0, 100, NULL);
// Each speed has its own configuration list in the stack, so each needs a separate configuration
// object.
USBD_CONFIGURATION_DEFINE(velmora_hs_config, 0, 100, NULL);

}  // namespace

// The first string is the disk name that the storage class looks up in Zephyr's disk access layer.
USBD_DEFINE_MSC_LUN(velmorafs, "VELMORAFS", "Zephyr", "FlashDisk", "0.00");

namespace {

bool started = false;

// The enabled functions of one configuration, in their fixed order.
int register_classes(enum usbd_speed speed, uint8_t cfg) {
    const char *const serial[] = {"cdc_acm_0", "cdc_acm_1"};
    // A null channel is left out. With only the console present, the configuration holds cdc_acm_0
    // and msc_0; the drive does not depend on these choices.
    const bool on[] = {usb_cdc_serial_get_console() != nullptr, usb_cdc_serial_get_data() != nullptr};
    for (int i = 0; i < 2; i++) {
        if (on[i]) {
            int rc = usbd_register_class(&velmora_usbd, serial[i], speed, cfg);
            if (rc != 0) {
                printk("Failed to add register classes %d\n", rc);
                return rc;
            }
        }
    }
    int rc = usbd_register_class(&velmora_usbd, "msc_0", speed, cfg);
    if (rc != 0) {
        printk("Failed to add register MSC class %d\n", rc);
    }
    return rc;
}

// Other message types are ignored.
void on_message(struct usbd_context *const ctx, const struct usbd_msg *const msg) {
    if (msg->type == USBD_MSG_VBUS_READY) {
        if (usbd_enable(ctx) != 0) {
            printk("Failed to enable device support\n");
        }
    } else if (msg->type == USBD_MSG_VBUS_REMOVED) {
        if (usbd_disable(ctx) != 0) {
            printk("Failed to disable device support\n");
        }
    }
}

}  // namespace

void usb_set_defaults() { usb_cdc_set_defaults(); }

void usb_init() {
    if (started) {
        return;
    }
    // Set before the work begins, so later calls return at once even if a step below fails.
    started = true;
    printk("Initializing USB\n");
    printk("Adding language descriptor\n");
    int rc = usbd_add_descriptor(&velmora_usbd, &velmora_lang);
    if (rc != 0) {
        printk("Failed to initialize language descriptor (%d)\n", rc);
        return;
    }
    rc = usbd_add_descriptor(&velmora_usbd, &velmora_mfr);
    if (rc != 0) {
        printk("Failed to initialize manufacturer descriptor (%d)\n", rc);
        return;
    }
    rc = usbd_add_descriptor(&velmora_usbd, &velmora_product);
    if (rc != 0) {
        printk("Failed to initialize product descriptor (%d)\n", rc);
        return;
    }
    // Must come before register_classes, which asks for these channels to decide what to register.
    usb_cdc_create_channels(DEVICE_DT_GET(DT_NODELABEL(cdc_acm_uart0)), DEVICE_DT_GET(DT_NODELABEL(cdc_acm_uart1)));
    rc = usb_disk_register();
    if (rc != 0) {
        printk("Failed to register disk access %d\n", rc);
        return;
    }
    // A full-speed-only controller skips this block. A high-speed one gets both configurations,
    // because it must also work behind a full-speed host or hub.
    if (usbd_caps_speed(&velmora_usbd) == USBD_SPEED_HS) {
        rc = usbd_add_configuration(&velmora_usbd, USBD_SPEED_HS, &velmora_hs_config);
        if (rc != 0) {
            printk("Failed to add High-Speed configuration\n");
            return;
        }
        // Configurations are numbered per speed, so this is number 1 here and again for full speed
        // below.
        if (register_classes(USBD_SPEED_HS, 1) != 0) {
            return;
        }
        usbd_device_set_code_triple(&velmora_usbd, USBD_SPEED_HS, 0xEF, 0x02, 0x01);
    }
    rc = usbd_add_configuration(&velmora_usbd, USBD_SPEED_FS, &velmora_fs_config);
    if (rc != 0) {
        printk("Failed to add Full-Speed configuration\n");
        return;
    }
    if (register_classes(USBD_SPEED_FS, 1) != 0) {
        return;
    }
    usbd_device_set_code_triple(&velmora_usbd, USBD_SPEED_FS, 0xEF, 0x02, 0x01);
    usbd_self_powered(&velmora_usbd, false);
    // The callback goes in before the stack is initialised, so no bus-voltage message is missed;
    // if registering it fails, usbd_init is not called.
    if (usbd_msg_register_cb(&velmora_usbd, on_message) != 0 || usbd_init(&velmora_usbd) != 0) {
        printk("Failed to initialize device support\n");
        return;
    }
    // Without detection no voltage message will arrive to trigger the enabling, so it is done
    // here.
    if (!usbd_can_detect_vbus(&velmora_usbd) && usbd_enable(&velmora_usbd) != 0) {
        printk("Failed to enable device support\n");
    }
}

// The port does not follow the host's connection.
bool usb_connected() { return false; }

// Leaves the device attached; in this code only the loss of bus voltage disables it.
void usb_disconnect() {}

// USB device stack interface: device context, string descriptors, configurations, class instances by
// name, the message callback and enabling. The stack runs its classes on its own thread.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <zephyr/device.h>
#include <zephyr/sys/slist.h>
#include <zephyr/usb/usb_ch9.h>

#ifdef __cplusplus
extern "C" {
#endif

enum usbd_speed {
    USBD_SPEED_UNKNOWN = 0,
    USBD_SPEED_FS,
    USBD_SPEED_HS,
    USBD_SPEED_SS,
};

enum usbd_str_desc_utype {
    USBD_DUT_STRING_LANG,
    USBD_DUT_STRING_MANUFACTURER,
    USBD_DUT_STRING_PRODUCT,
    USBD_DUT_STRING_SERIAL_NUMBER,
    USBD_DUT_STRING_CONFIG,
    USBD_DUT_STRING_INTERFACE,
};

// A string descriptor. `ptr` is the ASCII text (the stack encodes it), or the language identifier.
struct usbd_desc_node {
    sys_snode_t node;
    const void *ptr;
    enum usbd_str_desc_utype utype;
    uint8_t str_idx; // index assigned when added; 0 before
};

// A configuration: attributes (USB_SCD_RESERVED always set) and maximum power in 2 mA units.
struct usbd_config_node {
    sys_snode_t node;
    uint8_t attributes;
    uint8_t max_power;
    struct usbd_desc_node *str_desc_nd;
    uint8_t value; // configuration value assigned when added; 0 before
};

// Device identity fixed at definition; the stack's own state lives with the stack.
struct usbd_context {
    const char *name;
    const struct device *dev;
    uint16_t vid;
    uint16_t pid;
    uint16_t bcd_device;
};

enum usbd_msg_type {
    USBD_MSG_VBUS_READY,
    USBD_MSG_VBUS_REMOVED,
    USBD_MSG_RESUME,
    USBD_MSG_SUSPEND,
    USBD_MSG_RESET,
    USBD_MSG_SOF,
    USBD_MSG_UDC_ERROR,
    USBD_MSG_STACK_ERROR,
    USBD_MSG_CDC_ACM_LINE_CODING,
    USBD_MSG_CDC_ACM_CONTROL_LINE_STATE,
    USBD_MSG_DFU_APP_DETACH,
    USBD_MSG_DFU_DOWNLOAD_COMPLETED,
    USBD_MSG_CONFIGURATION,
    USBD_MSG_MAX_NUMBER,
};

struct usbd_msg {
    enum usbd_msg_type type;
    union {
        int status;
        const struct device *dev;
    };
};

// Runs on the stack's thread.
typedef void (*usbd_msg_cb_t)(struct usbd_context *const usbd_ctx, const struct usbd_msg *const msg);

// The stack's release number, reported as the device release.
#define USBD_HOST_BCD_DEVICE 0x0404

#define USBD_DEVICE_DEFINE(device_name, udc_dev, vid, pid)                                         \
    static struct usbd_context device_name = {#device_name, (udc_dev), (vid), (pid), USBD_HOST_BCD_DEVICE}

#define USBD_DESC_LANG_DEFINE(name)                                                                \
    static const uint16_t name##_langid = 0x0409;                                                  \
    static struct usbd_desc_node name = {{NULL}, &name##_langid, USBD_DUT_STRING_LANG, 0}
#define USBD_DESC_STRING_DEFINE(d_name, d_string, d_utype)                                         \
    static struct usbd_desc_node d_name = {{NULL}, (d_string), (d_utype), 0}
#define USBD_DESC_MANUFACTURER_DEFINE(d_name, d_string)                                            \
    USBD_DESC_STRING_DEFINE(d_name, d_string, USBD_DUT_STRING_MANUFACTURER)
#define USBD_DESC_PRODUCT_DEFINE(d_name, d_string) USBD_DESC_STRING_DEFINE(d_name, d_string, USBD_DUT_STRING_PRODUCT)
#define USBD_DESC_SERIAL_NUMBER_DEFINE(d_name)                                                     \
    USBD_DESC_STRING_DEFINE(d_name, "0123456789ABCDEF", USBD_DUT_STRING_SERIAL_NUMBER)
#define USBD_DESC_CONFIG_DEFINE(d_name, d_string) USBD_DESC_STRING_DEFINE(d_name, d_string, USBD_DUT_STRING_CONFIG)

#define USBD_CONFIGURATION_DEFINE(name, attrib, power, desc_nd)                                    \
    static struct usbd_config_node name = {{NULL}, (uint8_t)(USB_SCD_RESERVED | (attrib)), (power), (desc_nd), 0}

// 0, or -EALREADY when added before or while the device is enabled.
int usbd_add_descriptor(struct usbd_context *uds_ctx, struct usbd_desc_node *dn);
// 0, or -EALREADY (added before, or enabled), -ENOTSUP for a speed the controller lacks, -ENOMEM when full.
int usbd_add_configuration(struct usbd_context *uds_ctx, enum usbd_speed speed, struct usbd_config_node *cd);
// Adds the class instance `name` ("cdc_acm_0", "cdc_acm_1", "msc_0") to configuration `cfg` of `speed`.
// 0, or -ENODEV for an unknown instance or configuration, -EALREADY when registered there before.
int usbd_register_class(struct usbd_context *uds_ctx, const char *name, enum usbd_speed speed, uint8_t cfg);
int usbd_unregister_class(struct usbd_context *uds_ctx, const char *name, enum usbd_speed speed, uint8_t cfg);
int usbd_device_set_code_triple(struct usbd_context *uds_ctx, enum usbd_speed speed, uint8_t base_class,
                                uint8_t subclass, uint8_t protocol);
int usbd_device_set_bcd_device(struct usbd_context *uds_ctx, uint16_t bcd);
enum usbd_speed usbd_caps_speed(const struct usbd_context *uds_ctx);
void usbd_self_powered(struct usbd_context *uds_ctx, const bool status);
bool usbd_can_detect_vbus(struct usbd_context *uds_ctx);
int usbd_msg_register_cb(struct usbd_context *uds_ctx, const usbd_msg_cb_t cb);
// 0, or -EALREADY when initialised before, -ENODEV when the controller is not ready.
int usbd_init(struct usbd_context *uds_ctx);
// 0, or -EPERM before usbd_init, -EALREADY when enabled.
int usbd_enable(struct usbd_context *uds_ctx);
// 0, or -EALREADY when not enabled.
int usbd_disable(struct usbd_context *uds_ctx);
int usbd_shutdown(struct usbd_context *uds_ctx);

#ifdef __cplusplus
}
#endif

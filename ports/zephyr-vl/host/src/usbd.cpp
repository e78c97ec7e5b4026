// Host USB device stack: device context, descriptors, configurations and class instances, enumeration by
// the simulated host, and the stack thread that delivers messages and runs the classes' requests.
#include <pthread.h>
#include <string.h>

#include <host/usb_host_sim.h>
#include <zephyr/kernel.h>
#include <zephyr/usb/usbd.h>

#include "usbd_internal.h"

namespace {

// Capacities of the fixed arrays in Stack and SpeedState; adding to a full one returns -ENOMEM.
constexpr int k_max_descs = 8;
constexpr int k_max_configs = 4;
constexpr int k_max_classes = 16;
// The only names usbd_register_class accepts. Registrations store these pointers, so the caller's
// name string need not stay alive.
constexpr const char *k_class_instances[] = {"cdc_acm_0", "cdc_acm_1", "msc_0"};

// Places one class instance in one configuration at one speed. An instance used at both speeds
// needs two entries.
struct ClassReg {
    const char *name;
    enum usbd_speed speed;
    uint8_t cfg;
};

// What the device offers at one speed. The configuration at index i has the value i + 1.
struct SpeedState {
    struct usbd_config_node *configs[k_max_configs];
    int nconfigs;
    uint8_t code[3]; // class, subclass, protocol
};

// State of the single device, guarded by g_lock. The setup lists are frozen while enabled is set;
// conn_speed and config_value mean something only while configured is true.
struct Stack {
    struct usbd_context *ctx;
    bool initialized;
    bool enabled;
    bool self_powered;
    usbd_msg_cb_t cb;
    struct usbd_desc_node *descs[k_max_descs];
    int ndescs;
    SpeedState fs, hs;
    ClassReg classes[k_max_classes];
    int nclasses;
    bool configured;
    enum usbd_speed conn_speed;
    uint8_t config_value;
};

Stack g_stack;
// The simulated controller and cable, kept outside g_stack because they belong to the host side.
// host_usb_reset restores these same defaults.
bool g_high_speed = true;
bool g_vbus_detect = false;
bool g_vbus = true;
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

// Gives nullptr for a speed other than full or high, which the setup functions turn into -EINVAL.
SpeedState *speed_state(enum usbd_speed speed) {
    return speed == USBD_SPEED_FS ? &g_stack.fs : (speed == USBD_SPEED_HS ? &g_stack.hs : nullptr);
}

// Caller holds g_lock. Binds the stack to the first context it sees; one device per board.
bool bind(struct usbd_context *ctx) {
    if (ctx == nullptr) {
        return false;
    }
    // Binding is a side effect of whichever call comes first, even one that then fails for another
    // reason. Only host_usb_reset releases it.
    if (g_stack.ctx == nullptr) {
        g_stack.ctx = ctx;
    }
    return g_stack.ctx == ctx;
}

/* Stack thread */

struct Work {
    void (*fn)(void *);
    void *arg;
    // Given once fn has returned. The item lives in the waiting caller's stack frame, and the
    // queue carries only a pointer to it.
    struct k_sem done;
};

K_THREAD_STACK_DEFINE(g_thread_stack, 4096);
struct k_thread g_thread;
// Room for eight pointers; the count must match the one passed to k_msgq_init.
char g_queue_buf[8 * sizeof(Work *)];
struct k_msgq g_queue;
pthread_once_t g_thread_once = PTHREAD_ONCE_INIT;

// Runs queued work one item at a time in arrival order, so message callbacks and class requests
// sent through the queue never overlap.
void stack_thread(void *, void *, void *) {
    for (;;) {
        Work *w = nullptr;
        if (k_msgq_get(&g_queue, &w, K_FOREVER) == 0 && w != nullptr) {
            w->fn(w->arg);
            // Must be the last use of w: the caller may return and its Work vanish as soon as the
            // semaphore is given.
            k_sem_give(&w->done);
        }
    }
}

// Runs once per process through pthread_once. The queue must be ready before the thread is
// created, since the thread starts at once and reads from it.
void start_thread() {
    k_msgq_init(&g_queue, g_queue_buf, sizeof(Work *), 8);
    k_thread_create(&g_thread, g_thread_stack, K_THREAD_STACK_SIZEOF(g_thread_stack), stack_thread, nullptr,
                    nullptr, nullptr, K_PRIO_COOP(8), 0, K_NO_WAIT);
    k_thread_name_set(&g_thread, "usbd");
}

struct MsgCall {
    usbd_msg_cb_t cb;
    struct usbd_context *ctx;
    struct usbd_msg msg;
};

void call_cb(void *arg) {
    auto *m = static_cast<MsgCall *>(arg);
    m->cb(m->ctx, &m->msg);
}

// Delivers a message to the application's callback and waits for it to return. Call it without
// g_lock held, as it takes the lock itself.
void send_msg(enum usbd_msg_type type, int status) {
    pthread_mutex_lock(&g_lock);
    // Callback and context are copied so the lock can be dropped first. The callback may call
    // functions such as usbd_enable that take g_lock, which would deadlock otherwise.
    MsgCall call{g_stack.cb, g_stack.ctx, {}};
    pthread_mutex_unlock(&g_lock);
    if (call.cb == nullptr) {
        return;
    }
    call.msg.type = type;
    call.msg.status = status;
    host::usbd_run_on_stack(call_cb, &call);
}

} // namespace

// Runs fn on the stack thread and returns only when it is done, so arg may point into the caller's
// stack. Do not hold a lock that fn or work queued ahead of it needs.
void host::usbd_run_on_stack(void (*fn)(void *), void *arg) {
    pthread_once(&g_thread_once, start_thread);
    // Work started from the stack thread, such as a callback that triggers another message, runs
    // directly. Queued, it would wait for the very thread that is waiting.
    if (k_current_get() == &g_thread) {
        fn(arg);
        return;
    }
    Work w{fn, arg, {}};
    k_sem_init(&w.done, 0, 1);
    Work *ptr = &w;
    k_msgq_put(&g_queue, &ptr, K_FOREVER);
    k_sem_take(&w.done, K_FOREVER);
}

// Gate for the host's serial and mass-storage calls: true only if the instance belongs to the
// speed and configuration chosen at enumeration.
bool host::usbd_function_configured(const char *name) {
    pthread_mutex_lock(&g_lock);
    bool found = false;
    for (int i = 0; g_stack.configured && i < g_stack.nclasses; i++) {
        const ClassReg &c = g_stack.classes[i];
        found = found || (c.speed == g_stack.conn_speed && c.cfg == g_stack.config_value && strcmp(c.name, name) == 0);
    }
    pthread_mutex_unlock(&g_lock);
    return found;
}

// Keeps the node itself, not a copy, and writes its string index into it, so the node must stay
// valid while it is listed.
extern "C" int usbd_add_descriptor(struct usbd_context *uds_ctx, struct usbd_desc_node *dn) {
    if (dn == nullptr) {
        return -EINVAL;
    }
    pthread_mutex_lock(&g_lock);
    int rc = 0;
    if (!bind(uds_ctx)) {
        rc = -EINVAL;
    } else if (g_stack.enabled) {
        rc = -EALREADY;
    } else {
        for (int i = 0; i < g_stack.ndescs; i++) {
            if (g_stack.descs[i] == dn) {
                rc = -EALREADY;
            }
        }
        if (rc == 0 && g_stack.ndescs == k_max_descs) {
            rc = -ENOMEM;
        }
        if (rc == 0) {
            // The language list is string descriptor 0; the others are numbered from 1 in order of adding.
            int strings = 0;
            // Counts the strings already added, leaving out the language list. With a language
            // list and a manufacturer present, strings is 1 and a product gets index 2.
            for (int i = 0; i < g_stack.ndescs; i++) {
                strings += g_stack.descs[i]->utype != USBD_DUT_STRING_LANG;
            }
            dn->str_idx = dn->utype == USBD_DUT_STRING_LANG ? 0 : uint8_t(strings + 1);
            g_stack.descs[g_stack.ndescs++] = dn;
        }
    }
    pthread_mutex_unlock(&g_lock);
    return rc;
}

extern "C" int usbd_add_configuration(struct usbd_context *uds_ctx, enum usbd_speed speed,
                                      struct usbd_config_node *cd) {
    if (cd == nullptr) {
        return -EINVAL;
    }
    pthread_mutex_lock(&g_lock);
    int rc = 0;
    SpeedState *s = speed_state(speed);
    if (!bind(uds_ctx) || s == nullptr) {
        // Covers a null or foreign context as well as an unsupported speed.
        rc = -EINVAL;
    } else if (speed == USBD_SPEED_HS && !g_high_speed) {
        // A controller limited to full speed refuses high-speed configurations, so callers can
        // check usbd_caps_speed first.
        rc = -ENOTSUP;
    } else if (g_stack.enabled) {
        rc = -EALREADY;
    } else {
        for (int i = 0; i < s->nconfigs; i++) {
            if (s->configs[i] == cd) {
                rc = -EALREADY;
            }
        }
        if (rc == 0 && s->nconfigs == k_max_configs) {
            rc = -ENOMEM;
        }
        if (rc == 0) {
            s->configs[s->nconfigs++] = cd;
            // Taken after the increment, so values start at 1 and 0 never names a configuration.
            // Each speed numbers its own list.
            cd->value = uint8_t(s->nconfigs);
        }
    }
    pthread_mutex_unlock(&g_lock);
    return rc;
}

// Adds a class instance to an existing configuration, so usbd_add_configuration must come first.
// With one configuration at that speed, cfg 2 returns -ENODEV.
extern "C" int usbd_register_class(struct usbd_context *uds_ctx, const char *name, enum usbd_speed speed,
                                   uint8_t cfg) {
    pthread_mutex_lock(&g_lock);
    int rc = 0;
    SpeedState *s = speed_state(speed);
    const char *instance = nullptr;
    for (const char *known : k_class_instances) {
        if (name != nullptr && strcmp(known, name) == 0) {
            // Swaps the caller's string for the table's pointer, which is what gets stored.
            instance = known;
        }
    }
    if (!bind(uds_ctx) || s == nullptr) {
        rc = -EINVAL;
    } else if (instance == nullptr || cfg == 0 || cfg > s->nconfigs) {
        rc = -ENODEV;
    } else if (g_stack.enabled) {
        rc = -EBUSY;
    } else {
        for (int i = 0; i < g_stack.nclasses; i++) {
            const ClassReg &c = g_stack.classes[i];
            // Comparing name pointers is enough here, because both come from k_class_instances.
            if (c.name == instance && c.speed == speed && c.cfg == cfg) {
                rc = -EALREADY;
            }
        }
        if (rc == 0 && g_stack.nclasses == k_max_classes) {
            rc = -ENOMEM;
        }
        if (rc == 0) {
            g_stack.classes[g_stack.nclasses++] = ClassReg{instance, speed, cfg};
        }
    }
    pthread_mutex_unlock(&g_lock);
    return rc;
}

extern "C" int usbd_unregister_class(struct usbd_context *uds_ctx, const char *name, enum usbd_speed speed,
                                     uint8_t cfg) {
    pthread_mutex_lock(&g_lock);
    // Stays the result for each refusal: a foreign context, an enabled stack, a null name or no
    // matching entry.
    int rc = -ENODEV;
    if (bind(uds_ctx) && !g_stack.enabled && name != nullptr) {
        for (int i = 0; i < g_stack.nclasses; i++) {
            const ClassReg &c = g_stack.classes[i];
            if (strcmp(c.name, name) == 0 && c.speed == speed && c.cfg == cfg) {
                // Closes the gap and keeps the order, which is the order enumeration lists
                // functions in. Removing the first of three entries moves two.
                memmove(&g_stack.classes[i], &g_stack.classes[i + 1],
                        sizeof(ClassReg) * size_t(g_stack.nclasses - i - 1));
                g_stack.nclasses--;
                rc = 0;
                break;
            }
        }
    }
    pthread_mutex_unlock(&g_lock);
    return rc;
}

// Sets the class codes for one speed only; the other speed keeps its own. Enumeration copies them
// into the device descriptor.
extern "C" int usbd_device_set_code_triple(struct usbd_context *uds_ctx, enum usbd_speed speed, uint8_t base_class,
                                           uint8_t subclass, uint8_t protocol) {
    pthread_mutex_lock(&g_lock);
    int rc = 0;
    SpeedState *s = speed_state(speed);
    if (!bind(uds_ctx) || s == nullptr) {
        rc = -EINVAL;
    } else if (g_stack.enabled) {
        rc = -EALREADY;
    } else {
        s->code[0] = base_class;
        s->code[1] = subclass;
        s->code[2] = protocol;
    }
    pthread_mutex_unlock(&g_lock);
    return rc;
}

extern "C" int usbd_device_set_bcd_device(struct usbd_context *uds_ctx, uint16_t bcd) {
    pthread_mutex_lock(&g_lock);
    int rc = bind(uds_ctx) ? (g_stack.enabled ? -EALREADY : 0) : -EINVAL;
    if (rc == 0) {
        // Stored in the caller's context, not in g_stack, so host_usb_reset leaves it as it is.
        uds_ctx->bcd_device = bcd;
    }
    pthread_mutex_unlock(&g_lock);
    return rc;
}

// Reports what the controller can do, not the speed of a current connection.
extern "C" enum usbd_speed usbd_caps_speed(const struct usbd_context *uds_ctx) {
    (void)uds_ctx;
    return g_high_speed ? USBD_SPEED_HS : USBD_SPEED_FS;
}

extern "C" void usbd_self_powered(struct usbd_context *uds_ctx, const bool status) {
    pthread_mutex_lock(&g_lock);
    if (bind(uds_ctx)) {
        g_stack.self_powered = status;
    }
    pthread_mutex_unlock(&g_lock);
}

extern "C" bool usbd_can_detect_vbus(struct usbd_context *uds_ctx) {
    (void)uds_ctx;
    return g_vbus_detect;
}

// Allowed at any time, even while enabled. A null callback turns messages off, since send_msg then
// drops them.
extern "C" int usbd_msg_register_cb(struct usbd_context *uds_ctx, const usbd_msg_cb_t cb) {
    pthread_mutex_lock(&g_lock);
    int rc = bind(uds_ctx) ? 0 : -EINVAL;
    if (rc == 0) {
        g_stack.cb = cb;
    }
    pthread_mutex_unlock(&g_lock);
    return rc;
}

// Starts the stack thread and the disks, then reports a cable already present. The device stays
// invisible to the host until usbd_enable.
extern "C" int usbd_init(struct usbd_context *uds_ctx) {
    if (uds_ctx == nullptr || !device_is_ready(uds_ctx->dev)) {
        return -ENODEV;
    }
    pthread_mutex_lock(&g_lock);
    int rc = 0;
    bool msc = false;
    if (!bind(uds_ctx)) {
        rc = -EINVAL;
    } else if (g_stack.initialized) {
        rc = -EALREADY;
    } else {
        g_stack.initialized = true;
        // Only classes registered by this point are seen, so msc_0 has to be registered before
        // this call for its disks to be initialised.
        for (int i = 0; i < g_stack.nclasses; i++) {
            msc = msc || strcmp(g_stack.classes[i].name, "msc_0") == 0;
        }
    }
    // Decided under the lock but acted on after it is released, because send_msg takes g_lock
    // again.
    bool powered = rc == 0 && g_vbus_detect && g_vbus;
    pthread_mutex_unlock(&g_lock);
    pthread_once(&g_thread_once, start_thread);
    if (msc) {
        // Finished before the VBUS message goes out, so a callback that enables the device on that
        // message finds the disks already set up.
        host::usbd_run_on_stack([](void *) { host::msc_class_init(); }, nullptr);
    }
    if (powered) {
        send_msg(USBD_MSG_VBUS_READY, 0); // the controller reports a cable that is already plugged in
    }
    return rc;
}

extern "C" int usbd_enable(struct usbd_context *uds_ctx) {
    pthread_mutex_lock(&g_lock);
    int rc = 0;
    // Requires an earlier usbd_init. Enabling also freezes the descriptor, configuration and class
    // lists.
    if (!bind(uds_ctx) || !g_stack.initialized) {
        rc = -EPERM;
    } else if (g_stack.enabled) {
        rc = -EALREADY;
    } else {
        g_stack.enabled = true;
    }
    pthread_mutex_unlock(&g_lock);
    return rc;
}

extern "C" int usbd_disable(struct usbd_context *uds_ctx) {
    pthread_mutex_lock(&g_lock);
    int rc = 0;
    if (!bind(uds_ctx) || !g_stack.enabled) {
        rc = -EALREADY;
    } else {
        g_stack.enabled = false;
        // Clearing this makes usbd_function_configured false, so later host transfers get -ENODEV
        // until the device is enabled and enumerated again.
        g_stack.configured = false;
    }
    pthread_mutex_unlock(&g_lock);
    return rc;
}

extern "C" int usbd_shutdown(struct usbd_context *uds_ctx) {
    // The result is ignored because the stack may already be disabled. Descriptors,
    // configurations, classes and the callback all survive, so usbd_init can follow directly.
    usbd_disable(uds_ctx);
    pthread_mutex_lock(&g_lock);
    g_stack.initialized = false;
    pthread_mutex_unlock(&g_lock);
    return 0;
}

/* Host side */

extern "C" void host_usb_set_controller(bool high_speed, bool vbus_detect) {
    pthread_mutex_lock(&g_lock);
    // High-speed configurations added earlier stay listed when this turns false, but
    // host_usb_enumerate then uses the full-speed ones.
    g_high_speed = high_speed;
    g_vbus_detect = vbus_detect;
    pthread_mutex_unlock(&g_lock);
}

extern "C" void host_usb_set_vbus(bool present) {
    pthread_mutex_lock(&g_lock);
    bool changed = g_vbus != present;
    g_vbus = present;
    if (!present) {
        // Unplugging ends the configuration whether or not the controller detects VBUS. Plugging
        // back in does not restore it; the host must enumerate again.
        g_stack.configured = false;
    }
    // Setting the same state twice sends nothing, nor does a change before usbd_init or on a
    // controller without VBUS detection.
    bool notify = changed && g_vbus_detect && g_stack.initialized;
    pthread_mutex_unlock(&g_lock);
    if (notify) {
        send_msg(present ? USBD_MSG_VBUS_READY : USBD_MSG_VBUS_REMOVED, 0);
    }
}

extern "C" bool host_usb_device_enabled(void) {
    pthread_mutex_lock(&g_lock);
    bool enabled = g_stack.enabled;
    pthread_mutex_unlock(&g_lock);
    return enabled;
}

extern "C" bool host_usb_self_powered(void) {
    pthread_mutex_lock(&g_lock);
    bool self = g_stack.self_powered;
    pthread_mutex_unlock(&g_lock);
    return self;
}

extern "C" bool host_usb_configured(void) {
    pthread_mutex_lock(&g_lock);
    bool configured = g_stack.configured;
    pthread_mutex_unlock(&g_lock);
    return configured;
}

namespace {
// Finds the first descriptor of a type; the caller holds g_lock. If there is none, the index is 0,
// which in a device descriptor means no string.
const char *string_of(enum usbd_str_desc_utype type, uint8_t *index) {
    for (int i = 0; i < g_stack.ndescs; i++) {
        if (g_stack.descs[i]->utype == type) {
            *index = g_stack.descs[i]->str_idx;
            return static_cast<const char *>(g_stack.descs[i]->ptr);
        }
    }
    *index = 0;
    return nullptr;
}

// Copies text into a fixed buffer of at least one byte. A null text gives an empty string.
void copy_text(char *out, size_t size, const char *text) {
    out[0] = '\0';
    if (text != nullptr) {
        strncpy(out, text, size - 1);
        // strncpy adds no terminator when the text fills the space, so the last byte is set by
        // hand.
        out[size - 1] = '\0';
    }
}
} // namespace

// Plays the host's part on connection: picks a speed, reads the descriptors, selects the first
// configuration and informs the application.
extern "C" int host_usb_enumerate(struct host_usb_enumeration *out) {
    // Cleared first, so a failed call leaves zeros rather than old results.
    memset(out, 0, sizeof *out);
    pthread_mutex_lock(&g_lock);
    if (!g_stack.enabled || !g_vbus) {
        pthread_mutex_unlock(&g_lock);
        return -ENODEV;
    }
    // High speed needs both a capable controller and at least one high-speed configuration;
    // otherwise the device falls back to full speed.
    enum usbd_speed speed = (g_high_speed && g_stack.hs.nconfigs > 0) ? USBD_SPEED_HS : USBD_SPEED_FS;
    SpeedState *s = speed_state(speed);
    if (s->nconfigs == 0) {
        pthread_mutex_unlock(&g_lock);
        return -ENOENT;
    }
    const struct usbd_context *ctx = g_stack.ctx;
    uint8_t i_manufacturer, i_product, i_serial;
    const char *manufacturer = string_of(USBD_DUT_STRING_MANUFACTURER, &i_manufacturer);
    const char *product = string_of(USBD_DUT_STRING_PRODUCT, &i_product);
    // Only the index is needed, for the descriptor; the serial text itself is not returned.
    string_of(USBD_DUT_STRING_SERIAL_NUMBER, &i_serial);
    const uint16_t *langid = nullptr;
    for (int i = 0; i < g_stack.ndescs; i++) {
        if (g_stack.descs[i]->utype == USBD_DUT_STRING_LANG) {
            langid = static_cast<const uint16_t *>(g_stack.descs[i]->ptr);
        }
    }
    // The 18-byte device descriptor in wire order. Two-byte fields go low byte first: a vid of
    // 0x1234 is sent as 34 12.
    const uint8_t d[18] = {18,
                           USB_DESC_DEVICE,
                           uint8_t(USB_SRN_2_0 & 0xFF),
                           uint8_t(USB_SRN_2_0 >> 8),
                           s->code[0],
                           s->code[1],
                           s->code[2],
                           USB_CONTROL_EP_MPS,
                           uint8_t(ctx->vid),
                           uint8_t(ctx->vid >> 8),
                           uint8_t(ctx->pid),
                           uint8_t(ctx->pid >> 8),
                           uint8_t(ctx->bcd_device),
                           uint8_t(ctx->bcd_device >> 8),
                           i_manufacturer,
                           i_product,
                           i_serial,
                           uint8_t(s->nconfigs)};
    memcpy(out->device_descriptor, d, sizeof d);
    out->high_speed = speed == USBD_SPEED_HS;
    const struct usbd_config_node *cfg = s->configs[0];
    out->config_value = cfg->value;
    out->config_attributes = cfg->attributes;
    out->config_max_power = cfg->max_power;
    out->langid = langid != nullptr ? *langid : 0;
    copy_text(out->manufacturer, sizeof out->manufacturer, manufacturer);
    copy_text(out->product, sizeof out->product, product);
    for (int i = 0; i < g_stack.nclasses && out->function_count < HOST_USB_MAX_FUNCTIONS; i++) {
        const ClassReg &c = g_stack.classes[i];
        // Only functions in the selected configuration at the selected speed are listed, the same
        // match usbd_function_configured makes.
        if (c.speed == speed && c.cfg == cfg->value) {
            copy_text(out->functions[out->function_count++], sizeof out->functions[0], c.name);
        }
    }
    // Set before the messages below, so a callback reacting to them already finds its functions
    // configured.
    g_stack.configured = true;
    g_stack.conn_speed = speed;
    g_stack.config_value = cfg->value;
    pthread_mutex_unlock(&g_lock);
    // Reset is delivered before configuration, and each call waits for the callback, so the
    // application has handled both by the time this returns.
    send_msg(USBD_MSG_RESET, 0);
    send_msg(USBD_MSG_CONFIGURATION, out->config_value);
    return 0;
}

extern "C" void host_usb_reset(void) {
    pthread_mutex_lock(&g_lock);
    // The nodes belong to the application and outlive this reset, so the numbers written into them
    // are undone while the lists still point to them.
    for (int i = 0; i < g_stack.ndescs; i++) {
        g_stack.descs[i]->str_idx = 0;
    }
    SpeedState *const speeds[] = {&g_stack.fs, &g_stack.hs};
    for (SpeedState *s : speeds) {
        for (int i = 0; i < s->nconfigs; i++) {
            s->configs[i]->value = 0;
        }
    }
    // Forgets the context, callback and all registrations, so another context can bind next. The
    // stack thread and its queue lie outside g_stack and keep running.
    memset(&g_stack, 0, sizeof g_stack);
    g_high_speed = true;
    g_vbus_detect = false;
    g_vbus = true;
    pthread_mutex_unlock(&g_lock);
    // Called after g_lock is released; the mass-storage side guards its units with its own lock.
    host::msc_class_reset();
}

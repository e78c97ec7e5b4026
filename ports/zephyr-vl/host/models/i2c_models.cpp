// I2C device models: a register file any test can preload and a temperature/humidity sensor whose
// readings appear in read-only registers. Both answer on the simulated controllers as targets.
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <host/bus_models.h>
#include <host/i2c_sim.h>
#include <zephyr/devicetree.h>

namespace {

// Emulates small register-addressed I2C devices in memory for a simulated board.
// host_i2c_model_create claims a slot in a fixed table and attaches it to a controller, which then
// drives model_start, model_write and model_read; the first byte of a write picks a register and
// later bytes move on from it. The host_i2c_model_ functions reach the same registers from the
// test side, without going over the bus. The table lock covers claiming, finding and releasing
// slots, while a slot's own lock covers its registers and readings once it is attached. Handles
// hold until host_i2c_models_reset.
constexpr uint32_t k_max_regs = 256;
constexpr uint32_t k_sht_regs = 8;
// The one sensor register a bus write can change.
constexpr uint8_t k_sht_config = 0x06;

struct Model {
    // Set only after the bus attach succeeds, so a failed create leaves the slot free.
    bool used;
    char name[32];
    const struct device *bus;
    uint16_t address;
    bool sensor;
    // From 1 to k_max_regs, as create ensures; the pointer arithmetic divides by it.
    uint32_t size;
    // Next register for bus reads and writes. It stays below size and survives from one transfer
    // to the next, so a master can write a register number and then read from there.
    uint32_t pointer;
    bool expect_pointer;
    uint8_t regs[k_max_regs];
    double temperature;  // degrees Celsius
    double humidity;     // percent
    pthread_mutex_t lock;
};

Model g_models[HOST_I2C_MODEL_MAX];
pthread_mutex_t g_table_lock = PTHREAD_MUTEX_INITIALIZER;

struct BusName {
    const char *names[3];
    const struct device *dev;
};

const BusName k_i2c_names[] = {
    {{"LPI2C2", "FLEXCOMM2_LPI2C2", "I2C"}, DEVICE_DT_GET(DT_NODELABEL(flexcomm2_lpi2c2))},
    {{"LPI2C3", "FLEXCOMM3_LPI2C3", "MIKROBUS_I2C"}, DEVICE_DT_GET(DT_NODELABEL(flexcomm3_lpi2c3))},
    {{"LPI2C7", "FLEXCOMM7_LPI2C7", "DVP_20PIN_I2C"}, DEVICE_DT_GET(DT_NODELABEL(flexcomm7_lpi2c7))},
};
const BusName k_uart_names[] = {
    {{"LPUART2", "FLEXCOMM2_LPUART2", "UART"}, DEVICE_DT_GET(DT_NODELABEL(flexcomm2_lpuart2))},
    {{"LPUART4", "FLEXCOMM4_LPUART4", nullptr}, DEVICE_DT_GET(DT_NODELABEL(flexcomm4_lpuart4))},
};
const BusName k_spi_names[] = {
    {{"LPSPI1", "FLEXCOMM1_LPSPI1", "SPI"}, DEVICE_DT_GET(DT_NODELABEL(flexcomm1_lpspi1))},
};

// Ignores case and accepts any alias in a row. Unused alias places are null and must be skipped
// before the comparison. An unknown name gives null, which create reports as an unknown bus.
template <size_t N>
const struct device *by_name(const BusName (&table)[N], const char *name) {
    if (name == nullptr) {
        return nullptr;
    }
    for (const BusName &b : table) {
        for (const char *n : b.names) {
            if (n != nullptr && strcasecmp(n, name) == 0) {
                return b.dev;
            }
        }
    }
    return nullptr;
}

// Caller holds m.lock. Puts the readings into the sensor's registers.
void sht_update(Model &m) {
    double t = m.temperature * 100.0;
    // Clamping comes before the cast because converting an out-of-range double to an integer is
    // undefined.
    t = t < -32768 ? -32768 : t > 32767 ? 32767 : t;
    double h = m.humidity * 100.0;
    h = h < 0 ? 0 : h > 10000 ? 10000 : h;
    // The cast truncates toward zero, so half a unit is added away from zero to round. 21.0
    // degrees becomes 2100, or 0x0834, stored as 0x08 then 0x34; -5.25 becomes -525, or 0xFDF3 in
    // two's complement.
    int16_t ti = (int16_t)(t < 0 ? t - 0.5 : t + 0.5);
    uint16_t hi = (uint16_t)(h + 0.5);
    m.regs[0] = HOST_SHT_ID;
    m.regs[1] = 0x01;
    m.regs[2] = (uint8_t)((uint16_t)ti >> 8);
    m.regs[3] = (uint8_t)ti;
    m.regs[4] = (uint8_t)(hi >> 8);
    m.regs[5] = (uint8_t)hi;
}

int model_start(void *ctx, bool read) {
    Model &m = *static_cast<Model *>(ctx);
    pthread_mutex_lock(&m.lock);
    if (!read) {
        // Only a write start arms this. A read start leaves the pointer alone, so the read
        // continues from the register chosen earlier.
        m.expect_pointer = true;
    }
    pthread_mutex_unlock(&m.lock);
    return 0;
}

uint32_t model_write(void *ctx, const uint8_t *data, uint32_t len) {
    Model &m = *static_cast<Model *>(ctx);
    pthread_mutex_lock(&m.lock);
    for (uint32_t i = 0; i < len; i++) {
        if (m.expect_pointer) {
            // The modulo keeps any byte inside the register file: on an 8-register sensor, 0x0A
            // selects register 2.
            m.pointer = data[i] % m.size;
            m.expect_pointer = false;
            continue;
        }
        if (!m.sensor || m.pointer == k_sht_config) {
            m.regs[m.pointer] = data[i];  // the sensor's measurement registers ignore writes
        }
        // The pointer advances even when the write was ignored, and wraps at the end. Writing 0x10
        // 0xAA 0xBB to a 256-register file sets registers 0x10 and 0x11 and leaves the pointer at
        // 0x12.
        m.pointer = (m.pointer + 1) % m.size;
    }
    pthread_mutex_unlock(&m.lock);
    return len;
}

void model_read(void *ctx, uint8_t *data, uint32_t len) {
    Model &m = *static_cast<Model *>(ctx);
    pthread_mutex_lock(&m.lock);
    for (uint32_t i = 0; i < len; i++) {
        data[i] = m.regs[m.pointer];
        m.pointer = (m.pointer + 1) % m.size;
    }
    pthread_mutex_unlock(&m.lock);
}

}  // namespace

extern "C" const struct device *host_bus_i2c_by_name(const char *name) { return by_name(k_i2c_names, name); }
extern "C" const struct device *host_bus_uart_by_name(const char *name) { return by_name(k_uart_names, name); }
extern "C" const struct device *host_bus_spi_by_name(const char *name) { return by_name(k_spi_names, name); }

// Checks the model, bus and address before taking the table lock, then claims the first free slot.
// Each failure puts a message in err and returns null. The size argument counts only for a
// register file, where 0 means the full 256.
extern "C" struct host_i2c_model *host_i2c_model_create(const char *name, const struct device *bus,
                                                        uint16_t address, const char *model, uint32_t size,
                                                        char *err, size_t err_size) {
    bool sensor;
    if (model != nullptr && strcmp(model, "regfile") == 0) {
        sensor = false;
        size = size == 0 ? k_max_regs : size;
        if (size > k_max_regs) {
            snprintf(err, err_size, "a register file has at most %u registers", (unsigned)k_max_regs);
            return nullptr;
        }
    } else if (model != nullptr && strcmp(model, "sht") == 0) {
        sensor = true;
        size = k_sht_regs;
    } else {
        snprintf(err, err_size, "unknown model '%s' (regfile, sht)", model != nullptr ? model : "");
        return nullptr;
    }
    if (bus == nullptr) {
        snprintf(err, err_size, "unknown bus");
        return nullptr;
    }
    if (address < 0x08 || address > 0x77) {
        snprintf(err, err_size, "address 0x%x outside 0x08-0x77", (unsigned)address);
        return nullptr;
    }
    pthread_mutex_lock(&g_table_lock);
    Model *slot = nullptr;
    for (Model &m : g_models) {
        // An empty name skips the duplicate check, so several unnamed devices can coexist. The
        // scan goes on past the first free slot because a later slot may hold the same name.
        if (m.used && name[0] != '\0' && strcmp(m.name, name) == 0) {
            pthread_mutex_unlock(&g_table_lock);
            snprintf(err, err_size, "a device named '%s' exists", name);
            return nullptr;
        }
        if (!m.used && slot == nullptr) {
            slot = &m;
        }
    }
    if (slot == nullptr) {
        pthread_mutex_unlock(&g_table_lock);
        snprintf(err, err_size, "too many I2C devices");
        return nullptr;
    }
    Model &m = *slot;
    memset(m.regs, 0, sizeof m.regs);
    snprintf(m.name, sizeof m.name, "%s", name);
    m.bus = bus;
    m.address = address;
    m.sensor = sensor;
    m.size = size;
    m.pointer = 0;
    m.expect_pointer = false;
    m.temperature = 21.0;
    m.humidity = 45.0;
    pthread_mutex_init(&m.lock, nullptr);
    if (sensor) {
        // No slot lock is needed yet, as the device is not on the bus.
        sht_update(m);
    }
    const struct host_i2c_target target = {model_start, model_write, model_read, nullptr, &m};
    // Attaching comes last because the controller may call the model as soon as it is registered,
    // so its registers and lock must be ready.
    if (host_i2c_attach(bus, address, &target) != 0) {
        pthread_mutex_unlock(&g_table_lock);
        snprintf(err, err_size, "address 0x%x is taken on this bus", (unsigned)address);
        return nullptr;
    }
    m.used = true;
    pthread_mutex_unlock(&g_table_lock);
    return reinterpret_cast<struct host_i2c_model *>(&m);
}

extern "C" struct host_i2c_model *host_i2c_model_find(const char *name) {
    pthread_mutex_lock(&g_table_lock);
    Model *found = nullptr;
    for (Model &m : g_models) {
        if (m.used && strcmp(m.name, name) == 0) {
            found = &m;
        }
    }
    pthread_mutex_unlock(&g_table_lock);
    return reinterpret_cast<struct host_i2c_model *>(found);
}

extern "C" bool host_i2c_model_read(struct host_i2c_model *mp, uint32_t reg, uint8_t *out, uint32_t count) {
    Model &m = *reinterpret_cast<Model *>(mp);
    // Subtracting instead of adding reg and count avoids unsigned wraparound. With 256 registers,
    // reg 250 allows a count of 6 but not 7.
    if (reg >= m.size || count > m.size - reg) {
        return false;
    }
    pthread_mutex_lock(&m.lock);
    memcpy(out, m.regs + reg, count);
    pthread_mutex_unlock(&m.lock);
    return true;
}

// Unlike a bus write, this can change a sensor's measurement registers. Such a change lasts until
// sht_update next rewrites them from the stored readings.
extern "C" bool host_i2c_model_write(struct host_i2c_model *mp, uint32_t reg, const uint8_t *data, uint32_t count) {
    Model &m = *reinterpret_cast<Model *>(mp);
    if (reg >= m.size || count > m.size - reg) {
        return false;
    }
    pthread_mutex_lock(&m.lock);
    memcpy(m.regs + reg, data, count);
    pthread_mutex_unlock(&m.lock);
    return true;
}

extern "C" bool host_i2c_model_set_reading(struct host_i2c_model *mp, const char *quantity, double value) {
    Model &m = *reinterpret_cast<Model *>(mp);
    // Only NaN differs from itself; it would pass through the clamps below unchanged.
    if (!m.sensor || value != value) {
        return false;
    }
    pthread_mutex_lock(&m.lock);
    bool ok = true;
    if (strcmp(quantity, "temperature") == 0) {
        m.temperature = value < -327.68 ? -327.68 : value > 327.67 ? 327.67 : value;
    } else if (strcmp(quantity, "humidity") == 0) {
        m.humidity = value < 0 ? 0 : value > 100 ? 100 : value;
    } else {
        ok = false;
    }
    sht_update(m);
    pthread_mutex_unlock(&m.lock);
    return ok;
}

// Returns the stored reading, not the rounded register value: after setting 21.237 the registers
// hold 2124, but this gives 21.237. An unknown quantity leaves *value untouched.
extern "C" bool host_i2c_model_get_reading(struct host_i2c_model *mp, const char *quantity, double *value) {
    Model &m = *reinterpret_cast<Model *>(mp);
    if (!m.sensor) {
        return false;
    }
    pthread_mutex_lock(&m.lock);
    bool ok = true;
    if (strcmp(quantity, "temperature") == 0) {
        *value = m.temperature;
    } else if (strcmp(quantity, "humidity") == 0) {
        *value = m.humidity;
    } else {
        ok = false;
    }
    pthread_mutex_unlock(&m.lock);
    return ok;
}

extern "C" void host_i2c_model_set_nack(struct host_i2c_model *mp, bool nack) {
    Model &m = *reinterpret_cast<Model *>(mp);
    host_i2c_set_nack(m.bus, m.address, nack);
}

extern "C" void host_i2c_models_reset(void) {
    pthread_mutex_lock(&g_table_lock);
    for (Model &m : g_models) {
        if (m.used) {
            // Detach comes before the lock is destroyed, since the bus callbacks use that lock.
            // Old handles must not be used after this, as their slots can be claimed again.
            host_i2c_detach(m.bus, m.address);
            pthread_mutex_destroy(&m.lock);
            m.used = false;
        }
    }
    pthread_mutex_unlock(&g_table_lock);
}

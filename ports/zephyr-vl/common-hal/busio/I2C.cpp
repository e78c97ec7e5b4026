// I2C over the operating system's controller driver: one i2c_transfer per operation, results
// mapped to the three error numbers Python sees.
#include "shared-bindings/busio/I2C.h"

#include <zephyr/drivers/i2c.h>
#include <zephyr/sys/errno.h>

namespace {

// Zero and -EBUSY pass through, so a caller can tell a busy bus from a failed transfer. -ENOTSUP
// becomes the literal -95, whatever value the C library gives that name, and everything else
// collapses to -5; a driver's -EIO and -ETIMEDOUT both come out as -5.
int map_result(int rc) {
    if (rc == 0 || rc == -EBUSY) {
        return rc;
    }
    return rc == -ENOTSUP ? -95 : -5;
}

}  // namespace

busio_i2c_obj_t *common_hal_busio_i2c_construct_from_device(busio_i2c_obj_t *self, const struct device *device) {
    self->base.type = &busio_i2c_type;
    self->i2c_device = device;
    bus_lock_init(&self->lock);
    self->has_lock = false;
    return self;
}

bool common_hal_busio_i2c_try_lock(busio_i2c_obj_t *self) {
    self->has_lock = bus_lock_try(&self->lock, BUS_LOCK_PYTHON);
    return self->has_lock;
}

bool common_hal_busio_i2c_has_lock(busio_i2c_obj_t *self) {
    // The end-of-run release may have taken the lock back from an earlier program.
    return self->has_lock && bus_lock_held_by(&self->lock, BUS_LOCK_PYTHON);
}

void common_hal_busio_i2c_unlock(busio_i2c_obj_t *self) {
    self->has_lock = false;
    bus_lock_release(&self->lock, BUS_LOCK_PYTHON);
}

// Locks for a holder other than the Python program. has_lock stays untouched, so it keeps
// describing Python's claim alone; release with the same holder pointer.
bool common_hal_busio_i2c_try_lock_for(busio_i2c_obj_t *self, const void *holder) {
    return bus_lock_try(&self->lock, holder);
}

void common_hal_busio_i2c_unlock_for(busio_i2c_obj_t *self, const void *holder) {
    bus_lock_release(&self->lock, holder);
}

// Sends a zero-length write, so the bus carries just the address and a stop. Only a result of 0
// counts as present: a busy bus or any other error also gives false.
bool common_hal_busio_i2c_probe(busio_i2c_obj_t *self, uint8_t address) {
    struct i2c_msg msg = {nullptr, 0, (uint8_t)(I2C_MSG_WRITE | I2C_MSG_STOP)};
    return i2c_transfer(self->i2c_device, &msg, 1, address) == 0;
}

int common_hal_busio_i2c_write(busio_i2c_obj_t *self, uint16_t address, const uint8_t *data, size_t length) {
    struct i2c_msg msg = {const_cast<uint8_t *>(data), (uint32_t)length, (uint8_t)(I2C_MSG_WRITE | I2C_MSG_STOP)};
    return map_result(i2c_transfer(self->i2c_device, &msg, 1, address));
}

int common_hal_busio_i2c_read(busio_i2c_obj_t *self, uint16_t address, uint8_t *data, size_t length) {
    // An empty read succeeds without touching the bus, so it says nothing about whether the device
    // answers. An empty write, in contrast, still starts a transfer.
    if (length == 0) {
        return 0;
    }
    struct i2c_msg msg = {data, (uint32_t)length, (uint8_t)(I2C_MSG_READ | I2C_MSG_STOP)};
    return map_result(i2c_transfer(self->i2c_device, &msg, 1, address));
}

int common_hal_busio_i2c_write_read(busio_i2c_obj_t *self, uint16_t address, uint8_t *out_data, size_t out_length,
                                    uint8_t *in_data, size_t in_length) {
    // Both messages go in one transfer. The first has no stop flag and the second begins with a
    // repeated start, so the bus is not given up between sending, say, a register number and
    // reading its contents.
    struct i2c_msg msgs[2] = {
        {out_data, (uint32_t)out_length, (uint8_t)I2C_MSG_WRITE},
        {in_data, (uint32_t)in_length, (uint8_t)(I2C_MSG_READ | I2C_MSG_RESTART | I2C_MSG_STOP)},
    };
    return map_result(i2c_transfer(self->i2c_device, msgs, 2, address));
}

// The object stays usable for good: deinit does nothing and the device pointer is kept.
bool common_hal_busio_i2c_deinited(busio_i2c_obj_t *) { return false; }
void common_hal_busio_i2c_deinit(busio_i2c_obj_t *) {}
void common_hal_busio_i2c_mark_deinit(busio_i2c_obj_t *) {}
void common_hal_busio_i2c_never_reset(busio_i2c_obj_t *) {}

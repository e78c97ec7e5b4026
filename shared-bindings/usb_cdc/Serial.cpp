// usb_cdc.Serial's Python-facing layer: the stream protocol and the members of a USB serial
// channel. The objects are made by the USB start, never from Python.
#include "py/argcheck.h"
#include "py/map.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/usb_cdc/Serial.h"

namespace {

// Adapts a USB serial channel to the interpreter: generic objects come in, pass through an
// unchecked cast to the channel record, and end in the hardware layer's functions. The stream
// table serves the generic read, write and flush methods, while the attribute handler answers the
// properties itself and leaves method names to the locals table. No state is kept here; timeouts
// and received bytes belong to the channel.
usb_cdc_serial_obj_t *self_of(ko_obj_t obj) { return (usb_cdc_serial_obj_t *)KO_OBJ_TO_PTR(obj); }

// The byte count is the result; a failure travels through errcode, which is handed straight down
// to the hardware layer.
ko_uint_t serial_read(ko_obj_t self, void *buf, ko_uint_t size, int *errcode) {
    return (ko_uint_t)common_hal_usb_cdc_serial_read(self_of(self), (uint8_t *)buf, size, errcode);
}

ko_uint_t serial_write(ko_obj_t self, const void *buf, ko_uint_t size, int *errcode) {
    return (ko_uint_t)common_hal_usb_cdc_serial_write(self_of(self), (const uint8_t *)buf, size, errcode);
}

// Answers flush and poll requests; other requests end as KO_EINVAL. Polling returns the subset of
// the asked-for bits that is ready: with arg 5 (read and write) and nothing received, the result
// is 4.
ko_uint_t serial_ioctl(ko_obj_t self, ko_uint_t request, uintptr_t arg, int *errcode) {
    constexpr uintptr_t POLL_RD = 0x0001;
    constexpr uintptr_t POLL_WR = 0x0004;
    switch (request) {
        case KO_STREAM_FLUSH:
            return 0;
        case KO_STREAM_POLL: {
            ko_uint_t ready = 0;
            if ((arg & POLL_RD) && common_hal_usb_cdc_serial_get_in_waiting(self_of(self)) > 0) {
                ready |= POLL_RD;
            }
            // Writing is reported ready whenever it is asked about, without a look at the
            // connection.
            if (arg & POLL_WR) {
                ready |= POLL_WR;
            }
            return ready;
        }
        default:
            *errcode = KO_EINVAL;
            return KO_STREAM_ERROR;
    }
}

// Entries are matched by position to the fields of ko_stream_p_t, so the three functions must keep
// their places.
const ko_stream_p_t serial_stream_p = {0, serial_read, serial_write, serial_ioctl, 0, 1, 1, 1};

ko_obj_t serial_reset_input_buffer(ko_obj_t self) {
    common_hal_usb_cdc_serial_reset_input_buffer(self_of(self));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(serial_reset_input_buffer_obj, serial_reset_input_buffer);

// Nothing waits in an output buffer: writes are sent as they are made.
ko_obj_t serial_reset_output_buffer(ko_obj_t self) {
    (void)self;
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(serial_reset_output_buffer_obj, serial_reset_output_buffer);

// A timeout: None or a non-negative number of seconds.
ko_obj_t timeout_arg(ko_obj_t value) {
    // Only an output for the type test: the caller's object is returned as given, so None stays
    // None and an int is not turned into a float here.
    ko_float_t seconds;
    if (value != ko_const_none && !ko_obj_get_float_maybe(value, &seconds)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q or %q, not %q"), (qstr)KO_QSTR_timeout,
                                (qstr)KO_QSTR_float, (qstr)KO_QSTR_None, (qstr)ko_obj_get_type_qstr(value));
    }
    return value;
}

// Follows the interpreter's attribute convention: a null dest[0] asks for a load, a sentinel there
// with a value in dest[1] asks for a store.
void serial_attr(ko_obj_t self_in, qstr attr, ko_obj_t *dest) {
    usb_cdc_serial_obj_t *self = self_of(self_in);
    if (dest[0] == KO_OBJ_NULL) {
        switch (attr) {
            case KO_QSTR_in_waiting:
                dest[0] = ko_obj_new_int_from_uint(common_hal_usb_cdc_serial_get_in_waiting(self));
                return;
            case KO_QSTR_out_waiting:
                dest[0] = KO_OBJ_NEW_SMALL_INT(0);
                return;
            case KO_QSTR_connected:
                dest[0] = ko_obj_new_bool(common_hal_usb_cdc_serial_get_connected(self));
                return;
            case KO_QSTR_timeout:
                dest[0] = common_hal_usb_cdc_serial_get_timeout(self);
                return;
            case KO_QSTR_write_timeout:
                dest[0] = common_hal_usb_cdc_serial_get_write_timeout(self);
                return;
            default:
                dest[1] = KO_OBJ_SENTINEL;  // the methods
                return;
        }
    }
    // Setting dest[0] to null reports a finished store. A delete (null dest[1]) or a store to
    // another name leaves the sentinel in place, which the interpreter takes as a failure.
    if (dest[0] == KO_OBJ_SENTINEL && dest[1] != KO_OBJ_NULL) {
        if (attr == KO_QSTR_timeout) {
            common_hal_usb_cdc_serial_set_timeout(self, timeout_arg(dest[1]));
            dest[0] = KO_OBJ_NULL;
        } else if (attr == KO_QSTR_write_timeout) {
            common_hal_usb_cdc_serial_set_write_timeout(self, timeout_arg(dest[1]));
            dest[0] = KO_OBJ_NULL;
        }
    }
}

const ko_rom_map_elem_t serial_locals_dict_table[] = {
    {KO_ROM_QSTR(KO_QSTR_read), KO_ROM_PTR(&ko_stream_read_obj)},
    {KO_ROM_QSTR(KO_QSTR_readinto), KO_ROM_PTR(&ko_stream_readinto_obj)},
    {KO_ROM_QSTR(KO_QSTR_readline), KO_ROM_PTR(&ko_stream_unbuffered_readline_obj)},
    {KO_ROM_QSTR(KO_QSTR_readlines), KO_ROM_PTR(&ko_stream_unbuffered_readlines_obj)},
    {KO_ROM_QSTR(KO_QSTR_write), KO_ROM_PTR(&ko_stream_write_obj)},
    {KO_ROM_QSTR(KO_QSTR_flush), KO_ROM_PTR(&ko_stream_flush_obj)},
    {KO_ROM_QSTR(KO_QSTR_reset_input_buffer), KO_ROM_PTR(&serial_reset_input_buffer_obj)},
    {KO_ROM_QSTR(KO_QSTR_reset_output_buffer), KO_ROM_PTR(&serial_reset_output_buffer_obj)},
};
static_assert(KO_ARRAY_SIZE(serial_locals_dict_table) == 8);
KO_DEFINE_CONST_DICT(serial_locals_dict, serial_locals_dict_table);

}  // namespace

// The iterator flag lets a for loop over the object read it as a stream, line by line.
KO_DEFINE_CONST_OBJ_TYPE(usb_cdc_serial_type, KO_QSTR_Serial, KO_TYPE_FLAG_ITER_IS_STREAM,
    protocol, &serial_stream_p,
    attr, serial_attr,
    locals_dict, &serial_locals_dict);

// framebufferio.Framebuffer(name): the framebuffer device wired under `name`; its memory is the
// object's buffer (row after row of little-endian RGB565 words) and a swap shows the memory.
#include "ports/zephyr-vl/common-hal/framebufferio/Framebuffer.h"

#include <cstring>

#include <host/framebuffer_sim.h>

#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/property.h"
#include "shared-module/framebufferio/FramebufferDisplay.h"

namespace {

// Exposes named framebuffer devices to Python and to the display code through one shared set of
// objects. Construction looks up the device by name and returns the slot already bound to it or
// claims an empty one in g_objects; a slot is never released. Python reaches the pixel memory
// through the buffer slot and the display code through the protocol table, and both get the same
// address and length. Pixels are written straight into that memory, and a swap then asks the
// device to show it.
struct framebuffer_obj_t {
    ko_obj_base_t base;
    host_framebuffer *device;
};

constexpr int k_max_objects = 4;  // one per device the world can wire
// Static storage starts out zeroed, so a null base.type marks a free slot. Setting the type is
// what claims it.
framebuffer_obj_t g_objects[k_max_objects];

host_framebuffer *device_of(ko_obj_t self_in) {
    return ((framebuffer_obj_t *)KO_OBJ_TO_PTR(self_in))->device;
}

// Accepts one required argument, the device name. Calling it twice with the same name returns the
// same object, so two references can share one memory.
ko_obj_t framebuffer_make_new(const ko_obj_type_t *, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    enum { ARG_name };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_name, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, allowed_args, args);
    const char *name = ko_obj_str_get_str(args[ARG_name].u_obj);
    host_framebuffer *device = host_framebuffer_find(name);
    // An unknown name ends here with a ValueError, so an object in use has a non-null device.
    if (device == nullptr) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("Invalid %q"), KO_QSTR_name);
    }
    framebuffer_obj_t *free_slot = nullptr;
    for (framebuffer_obj_t &o : g_objects) {
        if (o.base.type != nullptr && o.device == device) {
            return KO_OBJ_FROM_PTR(&o);  // one object per device
        }
        // Remembers the first free slot only. With slots 0 and 1 taken, a third device gets slot 2
        // even though slot 3 is free as well.
        if (free_slot == nullptr && o.base.type == nullptr) {
            free_slot = &o;
        }
    }
    if (free_slot == nullptr) {
        ko_raise_RuntimeError_varg(KO_ERROR_TEXT("%q in use"), KO_QSTR_framebuffer);
    }
    free_slot->base.type = &framebufferio_framebuffer_type;
    free_slot->device = device;
    return KO_OBJ_FROM_PTR(free_slot);
}

// Returns 0 on success and 1 when there is no device. The flags argument is ignored, so read and
// write requests get the same memory.
ko_int_t framebuffer_get_buffer(ko_obj_t self_in, ko_buffer_info_t *info, ko_uint_t) {
    framebuffer_obj_t *self = (framebuffer_obj_t *)KO_OBJ_TO_PTR(self_in);
    if (self->device == nullptr) {
        return 1;
    }
    uint32_t stride;
    info->buf = host_framebuffer_memory(self->device, &stride);
    // The stride is in bytes and includes any padding at the end of a row. A stride of 640 and a
    // height of 240 give 640 * 240 = 153600 bytes. The call above has to run first because it
    // fills in the stride.
    info->len = (size_t)stride * host_framebuffer_height(self->device);
    info->typecode = 'B';
    return 0;
}

// This protocol call has no return value, so a missing device is reported as a null buffer of
// length 0.
void proto_get_bufinfo(ko_obj_t self, ko_buffer_info_t *info) {
    if (framebuffer_get_buffer(self, info, 0) != 0) {
        info->buf = nullptr;
        info->len = 0;
    }
}
// The second argument is ignored and the device is asked to show its memory as a whole.
void proto_swapbuffers(ko_obj_t self, const uint8_t *) {
    framebuffer_obj_t *o = (framebuffer_obj_t *)KO_OBJ_TO_PTR(self);
    if (o->device != nullptr) {
        host_framebuffer_show(o->device);
    }
}
void proto_deinit(ko_obj_t) {
    // The device stays wired; the object stays usable for the next display.
}
int proto_width(ko_obj_t self) { return host_framebuffer_width(device_of(self)); }
int proto_height(ko_obj_t self) { return host_framebuffer_height(device_of(self)); }
int proto_depth(ko_obj_t self) { return host_framebuffer_depth(device_of(self)); }
// The stride comes only as a second result of the memory lookup, so the returned address is
// dropped here.
int proto_stride(ko_obj_t self) {
    uint32_t stride;
    host_framebuffer_memory(device_of(self), &stride);
    return (int)stride;
}
int proto_fps(ko_obj_t) { return 60; }
// The objects live in g_objects rather than on the garbage-collected heap, so they remain valid
// when that heap goes away.
bool proto_is_static(ko_obj_t) { return true; }

// The entries are positional and must keep the order of the fields in framebuffer_p_t. The last
// two operations are left null.
const framebuffer_p_t framebuffer_proto = {
    KO_QSTR_protocol_framebuffer, proto_get_bufinfo, proto_swapbuffers, proto_deinit, proto_width,
    proto_height, proto_depth, proto_stride, proto_fps, proto_is_static, nullptr, nullptr,
};

// Shows the current memory at once. The device needs no null check here because make_new stores
// only devices it has found.
ko_obj_t framebuffer_swapbuffers(ko_obj_t self_in) {
    host_framebuffer_show(device_of(self_in));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(framebuffer_swapbuffers_obj, framebuffer_swapbuffers);

// The Python getters reuse the protocol functions, so a program and a display see the same
// dimensions.
ko_obj_t framebuffer_get_width(ko_obj_t self_in) { return KO_OBJ_NEW_SMALL_INT(proto_width(self_in)); }
KO_DEFINE_CONST_FUN_OBJ_1(framebuffer_get_width_obj, framebuffer_get_width);
DISPLAYIO_PROPERTY_GETTER(framebuffer_width_obj, framebuffer_get_width_obj);
ko_obj_t framebuffer_get_height(ko_obj_t self_in) { return KO_OBJ_NEW_SMALL_INT(proto_height(self_in)); }
KO_DEFINE_CONST_FUN_OBJ_1(framebuffer_get_height_obj, framebuffer_get_height);
DISPLAYIO_PROPERTY_GETTER(framebuffer_height_obj, framebuffer_get_height_obj);
ko_obj_t framebuffer_get_color_depth(ko_obj_t self_in) { return KO_OBJ_NEW_SMALL_INT(proto_depth(self_in)); }
KO_DEFINE_CONST_FUN_OBJ_1(framebuffer_get_color_depth_obj, framebuffer_get_color_depth);
DISPLAYIO_PROPERTY_GETTER(framebuffer_color_depth_obj, framebuffer_get_color_depth_obj);

// Width, height and color_depth are getter-only properties, while swapbuffers is an ordinary
// method.
const ko_rom_map_elem_t framebuffer_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_swapbuffers), KO_ROM_PTR(&framebuffer_swapbuffers_obj)},
    {KO_ROM_QSTR(KO_QSTR_width), KO_ROM_PTR(&framebuffer_width_obj)},
    {KO_ROM_QSTR(KO_QSTR_height), KO_ROM_PTR(&framebuffer_height_obj)},
    {KO_ROM_QSTR(KO_QSTR_color_depth), KO_ROM_PTR(&framebuffer_color_depth_obj)},
};
KO_DEFINE_CONST_DICT(framebuffer_locals_dict, framebuffer_locals_table);

}  // namespace

// The buffer and protocol entries lead to the same framebuffer_get_buffer, so a change to the
// length or address rule reaches both users.
KO_DEFINE_CONST_OBJ_TYPE(framebufferio_framebuffer_type, KO_QSTR_Framebuffer, KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, framebuffer_make_new,
                         buffer, framebuffer_get_buffer,
                         protocol, &framebuffer_proto,
                         locals_dict, &framebuffer_locals_dict);

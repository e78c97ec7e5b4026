// DigitalInOut's Python API: argument tables, the deinitialised guard, the direction guards of the
// properties, and the results of the port layer turned into exceptions.
#include "shared-bindings/digitalio/DigitalInOut.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/digitalio/enums.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "supervisor/port_heap.h"

// Turns Python operations on a pin object into calls on the port layer, and turns the port's
// answers into Python values or exceptions. A typical property access passes through live(), then
// a direction guard where the property depends on direction, then the port call, and
// check_result() raises for a refused change. Enumeration members and None are translated to and
// from the port's own values on the way. The functions after the type definition serve C++
// callers: the simple ones skip the liveness and direction guards, while
// digitalinout_protocol_from_pin() creates the object those callers use.
void raise_deinited_error() {
    ko_raise_ValueError(KO_ERROR_TEXT("Object has been deinitialized and can no longer be used. Create a new object."));
}

namespace {

// A bare cast with no check of type or state. The deinit paths and the C++ entry points use it
// directly; the other Python methods come through live().
digitalio_digitalinout_obj_t *native(ko_obj_t self_in) {
    return static_cast<digitalio_digitalinout_obj_t *>(KO_OBJ_TO_PTR(self_in));
}

// The object, after checking that it still holds its pin.
digitalio_digitalinout_obj_t *live(ko_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = native(self_in);
    // The raise does not return, so code after a call to live() can rely on the object still
    // holding its pin.
    if (common_hal_digitalio_digitalinout_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

// Must be called after a port call that can refuse, since the port itself reports by return value.
// DIGITALINOUT_OK and results other than the two tested here return normally.
void check_result(digitalinout_result_t result) {
    if (result == DIGITALINOUT_PIN_BUSY) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("%q in use"), KO_QSTR_Pin);
    }
    if (result == DIGITALINOUT_INVALID_PULL) {
        ko_arg_error_invalid(KO_QSTR_pull);
    }
}

// Compares by identity with the open-drain singleton. Every other object, whatever its type, gives
// push-pull and raises nothing.
digitalio_drive_mode_t drive_mode_of(ko_obj_t obj) {
    return obj == KO_OBJ_FROM_PTR(&digitalio_drive_mode_open_drain_obj) ? DRIVE_MODE_OPEN_DRAIN : DRIVE_MODE_PUSH_PULL;
}

void init_fields(digitalio_digitalinout_obj_t *self) {
    self->pin = nullptr;
    self->direction = DIRECTION_INPUT;
    self->value = false;
    self->drive_mode = DRIVE_MODE_PUSH_PULL;
    self->pull = PULL_NONE;
}

// DigitalInOut(pin)
ko_obj_t digitalinout_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    // Exactly one positional argument is accepted, and no keywords.
    ko_arg_check_num(n_args, n_kw, 1, 1, false);
    // The pin is checked before anything is allocated, so a pin that is refused raises with no
    // half-made object left behind.
    const mcu_pin_obj_t *pin = validate_obj_is_free_pin(args[0], KO_QSTR_pin);
    digitalio_digitalinout_obj_t *self = ko_obj_malloc(digitalio_digitalinout_obj_t, type);
    init_fields(self);
    // A controller that is not ready is logged by the port; the object is returned all the same.
    (void)common_hal_digitalio_digitalinout_construct(self, pin);
    return KO_OBJ_FROM_PTR(self);
}

// Goes through native() and not live(), so calling deinit() on an object already released does not
// raise the deinitialised error here.
ko_obj_t digitalinout_obj_deinit(ko_obj_t self_in) {
    common_hal_digitalio_digitalinout_deinit(native(self_in));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(digitalinout_deinit_obj, digitalinout_obj_deinit);

// Entering a with block on a released object raises ValueError. The object itself is returned so
// that the name after "as" is bound to it.
ko_obj_t digitalinout_enter(ko_obj_t self_in) {
    live(self_in);
    return self_in;
}
KO_DEFINE_CONST_FUN_OBJ_1(digitalinout_enter_obj, digitalinout_enter);

ko_obj_t digitalinout_exit(size_t n_args, const ko_obj_t *args) {
    (void)n_args;
    // The three exception arguments are ignored, and returning None lets an exception from the
    // with block carry on to the caller.
    common_hal_digitalio_digitalinout_deinit(native(args[0]));
    return ko_const_none;
}
// Four arguments, no more and no fewer: the object plus the exception type, value and traceback
// that a with statement passes.
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(digitalinout_exit_obj, 4, 4, digitalinout_exit);

// switch_to_output(value=False, drive_mode=DriveMode.PUSH_PULL)
ko_obj_t digitalinout_switch_to_output_fn(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    // These names index args[], so their order must match the rows of allowed_args.
    enum { ARG_value, ARG_drive_mode };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_value, KO_ARG_BOOL, {.u_bool = false}},
        {KO_QSTR_drive_mode, KO_ARG_OBJ, {.u_rom_obj = &digitalio_drive_mode_push_pull_obj}},
    };
    // The liveness check comes before the arguments are parsed, so a released object reports that
    // first even when the arguments are wrong too.
    digitalio_digitalinout_obj_t *self = live(pos_args[0]);
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    // pos_args[0] is the object itself, hence the count less one and the pointer moved on by one.
    ko_arg_parse_all(n_args - 1, pos_args + 1, kw_args, allowed_args, args);
    check_result(common_hal_digitalio_digitalinout_switch_to_output(self, args[ARG_value].u_bool,
                                                                    drive_mode_of(args[ARG_drive_mode].u_obj)));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(digitalinout_switch_to_output_obj, 1, digitalinout_switch_to_output_fn);

// switch_to_input(pull=None)
ko_obj_t digitalinout_switch_to_input_fn(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_pull };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_pull, KO_ARG_OBJ, {.u_obj = ko_const_none}},
    };
    digitalio_digitalinout_obj_t *self = live(pos_args[0]);
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args - 1, pos_args + 1, kw_args, allowed_args, args);
    // validate_pull() runs while the argument is being evaluated, so an object of the wrong type
    // raises TypeError before the pin is touched. A valid pull that the port refuses comes back as
    // a result and is raised by check_result().
    check_result(common_hal_digitalio_digitalinout_switch_to_input(self, validate_pull(args[ARG_pull].u_obj,
                                                                                       KO_QSTR_pull)));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(digitalinout_switch_to_input_obj, 1, digitalinout_switch_to_input_fn);

// ---- Properties ----

ko_obj_t get_direction(ko_obj_t self_in) {
    return digitalio_direction_obj(common_hal_digitalio_digitalinout_get_direction(live(self_in)));
}
KO_DEFINE_CONST_FUN_OBJ_1(get_direction_obj, get_direction);

// Assigning a direction performs a full switch with default settings, even if the pin already has
// that direction. For example, a pin driven high as open drain is asked to become push-pull and
// low after direction = OUTPUT, and INPUT asks for no pull. Scripts that need other settings use
// switch_to_output() or switch_to_input().
ko_obj_t set_direction(ko_obj_t self_in, ko_obj_t value) {
    digitalio_digitalinout_obj_t *self = live(self_in);
    if (value == KO_OBJ_FROM_PTR(&digitalio_direction_input_obj)) {
        check_result(common_hal_digitalio_digitalinout_switch_to_input(self, PULL_NONE));
    } else if (value == KO_OBJ_FROM_PTR(&digitalio_direction_output_obj)) {
        check_result(common_hal_digitalio_digitalinout_switch_to_output(self, false, DRIVE_MODE_PUSH_PULL));
    } else {
        ko_arg_error_invalid(KO_QSTR_direction);
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(set_direction_obj, set_direction);

ko_obj_t get_value(ko_obj_t self_in) {
    return ko_obj_new_bool(common_hal_digitalio_digitalinout_get_value(live(self_in)));
}
KO_DEFINE_CONST_FUN_OBJ_1(get_value_obj, get_value);

ko_obj_t set_value(ko_obj_t self_in, ko_obj_t value) {
    digitalio_digitalinout_obj_t *self = live(self_in);
    // An input has no level to drive, so the write is refused before it reaches the port. Reading
    // the value has no such guard and works in both directions.
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_INPUT) {
        ko_raise_AttributeError(KO_ERROR_TEXT("Cannot set value when direction is input."));
    }
    // Python truth decides the level: 5 drives the pin true, 0 and None drive it false.
    common_hal_digitalio_digitalinout_set_value(self, ko_obj_is_true(value));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(set_value_obj, set_value);

// Guard shared by the drive_mode getter and setter: checks liveness first, then direction, and
// hands back the object when both hold.
digitalio_digitalinout_obj_t *live_output(ko_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = live(self_in);
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_INPUT) {
        ko_raise_AttributeError(KO_ERROR_TEXT("Drive mode not used when direction is input."));
    }
    return self;
}

ko_obj_t get_drive_mode(ko_obj_t self_in) {
    return digitalio_drive_mode_obj(common_hal_digitalio_digitalinout_get_drive_mode(live_output(self_in)));
}
KO_DEFINE_CONST_FUN_OBJ_1(get_drive_mode_obj, get_drive_mode);

ko_obj_t set_drive_mode(ko_obj_t self_in, ko_obj_t value) {
    digitalio_digitalinout_obj_t *self = live_output(self_in);
    check_result(common_hal_digitalio_digitalinout_set_drive_mode(self, drive_mode_of(value)));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(set_drive_mode_obj, set_drive_mode);

// The counterpart of live_output() for the pull property, which has a meaning only while the pin
// is an input.
digitalio_digitalinout_obj_t *live_input(ko_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = live(self_in);
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_OUTPUT) {
        ko_raise_AttributeError(KO_ERROR_TEXT("Pull not used when direction is output."));
    }
    return self;
}

ko_obj_t get_pull(ko_obj_t self_in) {
    return digitalio_pull_obj(common_hal_digitalio_digitalinout_get_pull(live_input(self_in)));
}
KO_DEFINE_CONST_FUN_OBJ_1(get_pull_obj, get_pull);

ko_obj_t set_pull(ko_obj_t self_in, ko_obj_t value) {
    digitalio_digitalinout_obj_t *self = live_input(self_in);
    // The direction was checked above, so on an output pin even an invalid pull reports the
    // AttributeError and not the TypeError from validate_pull().
    check_result(common_hal_digitalio_digitalinout_set_pull(self, validate_pull(value, KO_QSTR_pull)));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(set_pull_obj, set_pull);

// Builds a property by pasting names: DIO_PROPERTY(value) needs get_value_obj and set_value_obj to
// exist already and defines value_property. The None in the third place means there is no deleter.
#define DIO_PROPERTY(name)                         \
    const ko_obj_property_t name##_property = {    \
        {&ko_type_property},                       \
        {KO_ROM_PTR(&get_##name##_obj), KO_ROM_PTR(&set_##name##_obj), ko_const_none}}
DIO_PROPERTY(direction);
DIO_PROPERTY(value);
DIO_PROPERTY(drive_mode);
DIO_PROPERTY(pull);

const ko_rom_map_elem_t digitalinout_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_deinit), KO_ROM_PTR(&digitalinout_deinit_obj)},
    {KO_ROM_QSTR(KO_QSTR___enter__), KO_ROM_PTR(&digitalinout_enter_obj)},
    {KO_ROM_QSTR(KO_QSTR___exit__), KO_ROM_PTR(&digitalinout_exit_obj)},
    {KO_ROM_QSTR(KO_QSTR_switch_to_output), KO_ROM_PTR(&digitalinout_switch_to_output_obj)},
    {KO_ROM_QSTR(KO_QSTR_switch_to_input), KO_ROM_PTR(&digitalinout_switch_to_input_obj)},
    {KO_ROM_QSTR(KO_QSTR_direction), KO_ROM_PTR(&direction_property)},
    {KO_ROM_QSTR(KO_QSTR_value), KO_ROM_PTR(&value_property)},
    {KO_ROM_QSTR(KO_QSTR_drive_mode), KO_ROM_PTR(&drive_mode_property)},
    {KO_ROM_QSTR(KO_QSTR_pull), KO_ROM_PTR(&pull_property)},
};
KO_DEFINE_CONST_DICT(digitalinout_locals_dict, digitalinout_locals_table);

}  // namespace

// The special-accessors flag is needed because the locals table holds property objects: with it,
// reading or assigning an attribute runs their getter or setter.
KO_DEFINE_CONST_OBJ_TYPE(digitalio_digitalinout_type, KO_QSTR_DigitalInOut, KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, digitalinout_make_new, locals_dict, &digitalinout_locals_dict);

ko_obj_t digitalinout_protocol_from_pin(ko_obj_t pin_or_dio, qstr arg_name, bool allow_none,
                                        bool use_port_allocation, bool *out_owns_pin) {
    *out_owns_pin = false;
    // The output flag is already false here, so callers given None know that there is nothing to
    // release.
    if (allow_none && pin_or_dio == ko_const_none) {
        return ko_const_none;
    }
    if (!ko_obj_is_exact_type(pin_or_dio, &mcu_pin_type)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("'%q' object does not support '%q'"),
                                (qstr)ko_obj_get_type_qstr(pin_or_dio), KO_QSTR_DigitalInOut);
    }
    const mcu_pin_obj_t *pin = allow_none ? validate_obj_is_free_pin_or_none(pin_or_dio, arg_name)
                                          : validate_obj_is_free_pin(pin_or_dio, arg_name);
    // Only the variant that accepts None can be expected to yield a null pin, and that is passed
    // on as None.
    if (pin == nullptr) {
        return ko_const_none;
    }
    digitalio_digitalinout_obj_t *self;
    if (use_port_allocation) {
        self = static_cast<digitalio_digitalinout_obj_t *>(port_malloc(sizeof(digitalio_digitalinout_obj_t), false));
        // The port heap reports exhaustion with a null pointer, so it has to be turned into a
        // MemoryError here.
        if (self == nullptr) {
            ko_raise_msg_varg(&ko_type_MemoryError, KO_ERROR_TEXT("%q init failed"), arg_name);
        }
        // port_malloc() is given just a size, so the type pointer that ko_obj_malloc() fills in on
        // the other path must be written by hand. Without it the runtime could not recognise the
        // object.
        self->base.type = &digitalio_digitalinout_type;
    } else {
        self = ko_obj_malloc(digitalio_digitalinout_obj_t, &digitalio_digitalinout_type);
    }
    init_fields(self);
    *out_owns_pin = true;
    // Stricter than the Python constructor: each result other than DIGITALINOUT_OK is an error
    // here. The raise does not return, so the port block must be freed and the ownership flag
    // cleared before it.
    if (common_hal_digitalio_digitalinout_construct(self, pin) != DIGITALINOUT_OK) {
        if (use_port_allocation) {
            port_free(self);
        }
        *out_owns_pin = false;
        ko_raise_ValueError_varg(KO_ERROR_TEXT("%q init failed"), arg_name);
    }
    return KO_OBJ_FROM_PTR(self);
}

// Hands the port's result back and raises nothing, leaving the C++ caller to decide. The object
// must still hold its pin, as that is not checked.
digitalinout_result_t digitalinout_switch_to_output(ko_obj_t obj, bool value, digitalio_drive_mode_t drive_mode) {
    return common_hal_digitalio_digitalinout_switch_to_output(native(obj), value, drive_mode);
}

// The result is the constant 0, so it carries no information about the pin.
int digitalinout_set_value(ko_obj_t obj, bool value) {
    common_hal_digitalio_digitalinout_set_value(native(obj), value);
    return 0;
}

void digitalinout_deinit(ko_obj_t obj) { common_hal_digitalio_digitalinout_deinit(native(obj)); }

// IncrementalEncoder's Python API: the constructor's argument table, position and divisor, and the
// finaliser that stops the interrupts with the object.
#include "common-hal/rotaryio/IncrementalEncoder.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objtype.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/microcontroller/Pin.h"

// Exposes a quadrature counter to Python by turning arguments and attribute accesses into
// common-hal calls; the counting itself happens behind those calls. The four property accessors
// and __enter__ reach the object through live(), which raises once it has been deinited. deinit(),
// __exit__ and __del__ use native() instead, because they have to accept an object that is already
// shut down. The type is declared ahead of its definition because the module's globals table takes
// its address first.
extern const ko_obj_type_t rotaryio_incrementalencoder_type;

namespace {

// Unboxes the object without looking at its state, for the paths that shut it down.
rotaryio_incrementalencoder_obj_t *native(ko_obj_t self_in) {
    return static_cast<rotaryio_incrementalencoder_obj_t *>(KO_OBJ_TO_PTR(self_in));
}

// Guards the calls that need a working encoder. It relies on raise_deinited_error() leaving by
// exception, so callers may use the result without a test.
rotaryio_incrementalencoder_obj_t *live(ko_obj_t self_in) {
    rotaryio_incrementalencoder_obj_t *self = native(self_in);
    if (common_hal_rotaryio_incrementalencoder_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

// IncrementalEncoder(pin_a, pin_b, divisor=4)
ko_obj_t encoder_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    // These indices must stay in the order of the rows in allowed_args, because the parser fills
    // args by row position.
    enum { ARG_pin_a, ARG_pin_b, ARG_divisor };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_pin_a, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_pin_b, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_divisor, KO_ARG_INT, {.u_int = 4}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, allowed_args, args);
    // Both pins are checked before anything is allocated, so a bad pin raises with no half-built
    // object left for the collector.
    const mcu_pin_obj_t *pin_a = validate_obj_is_free_pin(args[ARG_pin_a].u_obj, KO_QSTR_pin_a);
    const mcu_pin_obj_t *pin_b = validate_obj_is_free_pin(args[ARG_pin_b].u_obj, KO_QSTR_pin_b);
    rotaryio_incrementalencoder_obj_t *self = ko_obj_malloc_with_finaliser(rotaryio_incrementalencoder_obj_t, type);
    self->pin_a = nullptr;  // a finaliser run before construction ends finds nothing to undo
    common_hal_rotaryio_incrementalencoder_construct(self, pin_a, pin_b);
    // The constructor and the divisor setter share this call, so a divisor is treated alike on
    // both routes. Leaving the argument out passes 4.
    common_hal_rotaryio_incrementalencoder_set_divisor(self, args[ARG_divisor].u_int);
    return KO_OBJ_FROM_PTR(self);
}

// Serves both deinit() and __del__, so it may run a second time on the same object.
ko_obj_t encoder_deinit(ko_obj_t self_in) {
    common_hal_rotaryio_incrementalencoder_deinit(native(self_in));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(encoder_deinit_obj, encoder_deinit);

// Returns the object itself, which is what "with ... as name" binds.
ko_obj_t encoder_enter(ko_obj_t self_in) {
    live(self_in);
    return self_in;
}
KO_DEFINE_CONST_FUN_OBJ_1(encoder_enter_obj, encoder_enter);

// args[0] is the encoder and the other three are the exception type, value and traceback. They are
// ignored, and returning None lets an exception from the with block carry on.
ko_obj_t encoder_exit(size_t n_args, const ko_obj_t *args) {
    (void)n_args;
    common_hal_rotaryio_incrementalencoder_deinit(native(args[0]));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(encoder_exit_obj, 4, 4, encoder_exit);

ko_obj_t get_position(ko_obj_t self_in) {
    return ko_obj_new_int(common_hal_rotaryio_incrementalencoder_get_position(live(self_in)));
}
KO_DEFINE_CONST_FUN_OBJ_1(get_position_obj, get_position);

// The state is checked before the value is converted, so a deinited encoder reports that error
// even when the value is not an integer.
ko_obj_t set_position(ko_obj_t self_in, ko_obj_t value) {
    rotaryio_incrementalencoder_obj_t *self = live(self_in);
    common_hal_rotaryio_incrementalencoder_set_position(self, ko_obj_get_int(value));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(set_position_obj, set_position);

ko_obj_t get_divisor(ko_obj_t self_in) {
    return ko_obj_new_int(common_hal_rotaryio_incrementalencoder_get_divisor(live(self_in)));
}
KO_DEFINE_CONST_FUN_OBJ_1(get_divisor_obj, get_divisor);

ko_obj_t set_divisor(ko_obj_t self_in, ko_obj_t value) {
    rotaryio_incrementalencoder_obj_t *self = live(self_in);
    common_hal_rotaryio_incrementalencoder_set_divisor(self, ko_obj_get_int(value));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(set_divisor_obj, set_divisor);

// The three slots are getter, setter and deleter; None in the last means the attribute cannot be
// deleted.
const ko_obj_property_t position_property = {
    {&ko_type_property}, {KO_ROM_PTR(&get_position_obj), KO_ROM_PTR(&set_position_obj), ko_const_none}};
const ko_obj_property_t divisor_property = {
    {&ko_type_property}, {KO_ROM_PTR(&get_divisor_obj), KO_ROM_PTR(&set_divisor_obj), ko_const_none}};

const ko_rom_map_elem_t encoder_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_deinit), KO_ROM_PTR(&encoder_deinit_obj)},
    {KO_ROM_QSTR(KO_QSTR___del__), KO_ROM_PTR(&encoder_deinit_obj)},
    {KO_ROM_QSTR(KO_QSTR___enter__), KO_ROM_PTR(&encoder_enter_obj)},
    {KO_ROM_QSTR(KO_QSTR___exit__), KO_ROM_PTR(&encoder_exit_obj)},
    {KO_ROM_QSTR(KO_QSTR_position), KO_ROM_PTR(&position_property)},
    {KO_ROM_QSTR(KO_QSTR_divisor), KO_ROM_PTR(&divisor_property)},
};
KO_DEFINE_CONST_DICT(encoder_locals_dict, encoder_locals_table);

const ko_rom_map_elem_t rotaryio_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_rotaryio)},
    {KO_ROM_QSTR(KO_QSTR_IncrementalEncoder), KO_ROM_PTR(&rotaryio_incrementalencoder_type)},
};
KO_DEFINE_CONST_DICT(rotaryio_module_globals, rotaryio_module_globals_table);

}  // namespace

// The flag is needed because the locals table holds property objects: it makes attribute lookup
// run their getters and setters.
KO_DEFINE_CONST_OBJ_TYPE(rotaryio_incrementalencoder_type, KO_QSTR_IncrementalEncoder,
                         KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, make_new, encoder_make_new, locals_dict,
                         &encoder_locals_dict);

// A const object at namespace scope has internal linkage in C++ unless it is first declared
// extern, so without this line other files could not link to the module.
extern const ko_obj_module_t ko_module_rotaryio;
const ko_obj_module_t ko_module_rotaryio = {{&ko_type_module}, (ko_obj_dict_t *)&rotaryio_module_globals};

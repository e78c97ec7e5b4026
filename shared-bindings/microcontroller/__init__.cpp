// The microcontroller module: the processor, interrupt masking, next-boot mode, reset, and the
// names of the chip's pins (microcontroller.pin).
#include "common-hal/microcontroller/Pin.h"
#include "common-hal/microcontroller/microcontroller.h"
#include "py/qstr.h"
#include "py/argcheck.h"
#include "py/map.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/microcontroller/Processor.h"
#include "shared-bindings/microcontroller/ResetReason.h"
#include "shared-bindings/microcontroller/RunMode.h"

namespace {

// delay_us(delay): the delay is taken as an integer; this board does not wait.
ko_obj_t mcu_delay_us(ko_obj_t delay) {
    // A float is turned into an int object before the integer read below; other types go to that
    // read as they are.
    if (ko_obj_is_type(delay, &ko_type_float)) {
        delay = ko_obj_new_int_from_float(ko_obj_get_float(delay));
    }
    // The cast keeps the low 32 bits of the delay, so -1 is passed on as 4294967295.
    common_hal_mcu_delay_us(uint32_t(ko_obj_get_int_truncated(delay)));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(mcu_delay_us_obj, mcu_delay_us);

// No nesting count is kept here; how calls pair up with enable_interrupts is settled by the
// common-hal layer.
ko_obj_t mcu_disable_interrupts() {
    common_hal_mcu_disable_interrupts();
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_0(mcu_disable_interrupts_obj, mcu_disable_interrupts);

ko_obj_t mcu_enable_interrupts() {
    common_hal_mcu_enable_interrupts();
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_0(mcu_enable_interrupts_obj, mcu_enable_interrupts);

// on_next_reset(run_mode): the members are compared by identity.
ko_obj_t mcu_on_next_reset(ko_obj_t run_mode) {
    // Left unset on purpose of the chain below: each branch either assigns it or raises, so
    // ko_arg_error_invalid must not return.
    mcu_runmode_t mode;
    if (run_mode == KO_OBJ_FROM_PTR(&mcu_runmode_uf2_obj)) {
        mode = RUNMODE_UF2;
    } else if (run_mode == KO_OBJ_FROM_PTR(&mcu_runmode_normal_obj)) {
        mode = RUNMODE_NORMAL;
    } else if (run_mode == KO_OBJ_FROM_PTR(&mcu_runmode_safe_mode_obj)) {
        mode = RUNMODE_SAFE_MODE;
    } else if (run_mode == KO_OBJ_FROM_PTR(&mcu_runmode_bootloader_obj)) {
        mode = RUNMODE_BOOTLOADER;
    } else {
        // Anything but the four RunMode objects, None included, ends here before the next-boot
        // mode is touched.
        ko_arg_error_invalid(KO_QSTR_run_mode);
    }
    common_hal_mcu_on_next_reset(mode);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(mcu_on_next_reset_obj, mcu_on_next_reset);

// No value is returned because control is not expected back from the reset call; a return from it
// would run off the end of a non-void function.
ko_obj_t mcu_reset() { common_hal_mcu_reset(); }
KO_DEFINE_CONST_FUN_OBJ_0(mcu_reset_obj, mcu_reset);

// Must stand before the globals table, which takes its address. The cast drops const only to fit
// the struct's field type.
const ko_obj_module_t mcu_pin_module = {{&ko_type_module}, (ko_obj_dict_t *)&mcu_pin_globals};

// nvm and watchdog are present but None, so a script can test them without an AttributeError. Pin
// is the type, while pin is the submodule holding the names.
const ko_rom_map_elem_t mcu_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_microcontroller)},
    {KO_ROM_QSTR(KO_QSTR_cpu), KO_ROM_PTR(&common_hal_mcu_processor_obj)},
    {KO_ROM_QSTR(KO_QSTR_delay_us), KO_ROM_PTR(&mcu_delay_us_obj)},
    {KO_ROM_QSTR(KO_QSTR_disable_interrupts), KO_ROM_PTR(&mcu_disable_interrupts_obj)},
    {KO_ROM_QSTR(KO_QSTR_enable_interrupts), KO_ROM_PTR(&mcu_enable_interrupts_obj)},
    {KO_ROM_QSTR(KO_QSTR_on_next_reset), KO_ROM_PTR(&mcu_on_next_reset_obj)},
    {KO_ROM_QSTR(KO_QSTR_reset), KO_ROM_PTR(&mcu_reset_obj)},
    {KO_ROM_QSTR(KO_QSTR_nvm), ko_const_none},
    {KO_ROM_QSTR(KO_QSTR_watchdog), ko_const_none},
    {KO_ROM_QSTR(KO_QSTR_ResetReason), KO_ROM_PTR(&mcu_reset_reason_type)},
    {KO_ROM_QSTR(KO_QSTR_RunMode), KO_ROM_PTR(&mcu_runmode_type)},
    {KO_ROM_QSTR(KO_QSTR_Pin), KO_ROM_PTR(&mcu_pin_type)},
    {KO_ROM_QSTR(KO_QSTR_pin), KO_ROM_PTR(&mcu_pin_module)},
    {KO_ROM_QSTR(KO_QSTR_Processor), KO_ROM_PTR(&mcu_processor_type)},
};
// Adding or removing an entry means changing this count too, or the build stops.
static_assert(KO_ARRAY_SIZE(mcu_module_globals_table) == 14);
KO_DEFINE_CONST_DICT(mcu_module_globals, mcu_module_globals_table);

}  // namespace

// A const object at namespace scope has internal linkage in C++; this declaration makes the module
// visible to other sources.
extern const ko_obj_module_t ko_module_microcontroller;
const ko_obj_module_t ko_module_microcontroller = {{&ko_type_module}, (ko_obj_dict_t *)&mcu_module_globals};

// microcontroller.cpu: frequency, voltage, temperature, uid and reset_reason, all read-only.
#include "shared-bindings/microcontroller/Processor.h"

#include <cmath>

#include "common-hal/microcontroller/microcontroller.h"
#include "py/qstr.h"
#include "py/argcheck.h"
#include "py/map.h"
#include "py/objarray.h"
#include "py/objfloat.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objtype.h"
#include "shared-bindings/microcontroller/ResetReason.h"

// Defines the single processor object, which holds only its type, and the getters behind its
// attributes. A script's read goes from the type's locals to a property and its getter, which asks
// the port for the value at that moment and boxes it; nothing is cached here. The getters ignore
// the object they are called on, since there is only one processor.
const mcu_processor_obj_t common_hal_mcu_processor_obj = {{&mcu_processor_type}};

namespace {

// A property with only a getter.
#define MCU_GETTER(name, fun)                                    \
    KO_DEFINE_CONST_FUN_OBJ_1(name##_get_obj, fun);              \
    const ko_obj_property_t name##_obj = {                       \
        {&ko_type_property}, {KO_ROM_PTR(&name##_get_obj), ko_const_none, ko_const_none}}

// NaN from the port means there is no reading, and the script sees None rather than a NaN float.
ko_obj_t float_or_none(float f) { return std::isnan(f) ? ko_const_none : ko_obj_new_float(f); }

ko_obj_t get_frequency(ko_obj_t) { return ko_obj_new_int_from_uint(common_hal_mcu_processor_get_frequency()); }
MCU_GETTER(processor_frequency, get_frequency);

ko_obj_t get_voltage(ko_obj_t) { return float_or_none(common_hal_mcu_processor_get_voltage()); }
MCU_GETTER(processor_voltage, get_voltage);

ko_obj_t get_temperature(ko_obj_t) { return float_or_none(common_hal_mcu_processor_get_temperature()); }
MCU_GETTER(processor_temperature, get_temperature);

ko_obj_t get_uid(ko_obj_t) {
    // The port's length constant sizes both this buffer and the resulting bytearray, so the port
    // must fill all of it.
    uint8_t raw[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH];
    common_hal_mcu_processor_get_uid(raw);
    return ko_obj_new_bytearray(sizeof raw, raw);
}
MCU_GETTER(processor_uid, get_uid);

ko_obj_t get_reset_reason(ko_obj_t) {
    // Looks up the enumeration member for the port's value, so scripts get a ResetReason object
    // and not a number.
    return vl_enum_find(&mcu_reset_reason_type, common_hal_mcu_processor_get_reset_reason());
}
MCU_GETTER(processor_reset_reason, get_reset_reason);

// The values are property objects with None in the setter and deleter slots.
const ko_rom_map_elem_t mcu_processor_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_frequency), KO_ROM_PTR(&processor_frequency_obj)},
    {KO_ROM_QSTR(KO_QSTR_reset_reason), KO_ROM_PTR(&processor_reset_reason_obj)},
    {KO_ROM_QSTR(KO_QSTR_temperature), KO_ROM_PTR(&processor_temperature_obj)},
    {KO_ROM_QSTR(KO_QSTR_uid), KO_ROM_PTR(&processor_uid_obj)},
    {KO_ROM_QSTR(KO_QSTR_voltage), KO_ROM_PTR(&processor_voltage_obj)},
};
KO_DEFINE_CONST_DICT(mcu_processor_locals_dict, mcu_processor_locals_table);

}  // namespace

KO_DEFINE_CONST_OBJ_TYPE(mcu_processor_type, KO_QSTR_Processor, KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, locals_dict,
                         &mcu_processor_locals_dict);

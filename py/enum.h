// Value-and-name enumerations: constant member objects (a small value and a name) grouped in a
// type, as hardware, display and audio modules use for their constants (Direction, Pull, ...).
#pragma once

#include <cstdint>

#include "py/map.h"
#include "py/obj.h"
#include "py/print.h"

struct vl_enum_obj_t {
    ko_obj_base_t base;  // the enumeration type
    int16_t value;
    uint16_t name;  // qstr
};
static_assert(sizeof(vl_enum_obj_t) == 8);

// Prints "module.Type.MEMBER" whatever the kind.
void vl_enum_obj_print_helper(uint16_t module, const ko_print_t *print, ko_obj_t self, ko_print_kind_t kind);
// The first member (in definition order) with that value, or None.
ko_obj_t vl_enum_find(const ko_obj_type_t *type, int value);
// The value of obj, which must be a member of exactly this type (TypeError naming arg_name).
int vl_enum_value(const ko_obj_type_t *type, ko_obj_t obj, qstr arg_name);

// ---- Definition macros --------------------------------------------------------------------------
//
// The members are listed once, as an X-macro taking the callback and the prefix:
//
//   #define DIGITALIO_DIRECTION_MEMBERS(X, p) X(p, INPUT, KO_QSTR_INPUT, DIRECTION_INPUT)
//       X(p, OUTPUT, KO_QSTR_OUTPUT, DIRECTION_OUTPUT)          (continued with backslashes)
//
// In the module's header:
//   VL_ENUM_DECLARE(digitalio_direction, DIGITALIO_DIRECTION_MEMBERS);
// In one source file:
//   VL_ENUM_DEFINE(digitalio_direction, KO_QSTR_digitalio, KO_QSTR_Direction,
//                  DIGITALIO_DIRECTION_MEMBERS);
// or, with further slots for the type (any slots but print and locals_dict):
//   VL_ENUM_DEFINE(synthio_mathop, KO_QSTR_synthio, KO_QSTR_MathOperation, MEMBERS,
//                  call, mathop_call);
//
// This gives the type digitalio_direction_type and the members digitalio_direction_INPUT_obj
// and digitalio_direction_OUTPUT_obj; VL_ENUM_OBJ(digitalio_direction, INPUT) is the member as
// an object word, for ROM tables and return values.

#define VL_ENUM_OBJ(prefix, cname) (KO_OBJ_FROM_PTR(&prefix##_##cname##_obj))
#define VL_ENUM_ROM_PTR(prefix, cname) KO_ROM_PTR(&prefix##_##cname##_obj)

#define VL_ENUM_EXTERN_(p, cname, q, value_) extern const vl_enum_obj_t p##_##cname##_obj;
#define VL_ENUM_MEMBER_(p, cname, q, value_) \
    const vl_enum_obj_t p##_##cname##_obj = {{&p##_type}, (int16_t)(value_), (uint16_t)(q)};
#define VL_ENUM_ENTRY_(p, cname, q, value_) {KO_ROM_QSTR(q), KO_ROM_PTR(&p##_##cname##_obj)},

#define VL_ENUM_DECLARE(prefix, MEMBERS)       \
    extern const ko_obj_type_t prefix##_type; \
    MEMBERS(VL_ENUM_EXTERN_, prefix) static_assert(true, "")

#define VL_ENUM_DEFINE(prefix, module_q, type_q, MEMBERS, ...)                                 \
    extern const ko_obj_type_t prefix##_type;                                                 \
    MEMBERS(VL_ENUM_EXTERN_, prefix)                                                          \
    MEMBERS(VL_ENUM_MEMBER_, prefix)                                                          \
    static const ko_rom_map_elem_t prefix##_locals_table[] = {MEMBERS(VL_ENUM_ENTRY_, prefix)}; \
    static KO_DEFINE_CONST_DICT(prefix##_locals_dict, prefix##_locals_table);                 \
    static void prefix##_print(const ko_print_t *print, ko_obj_t self, ko_print_kind_t kind) { \
        vl_enum_obj_print_helper((uint16_t)(module_q), print, self, kind);                    \
    }                                                                                         \
    KO_DEFINE_CONST_OBJ_TYPE(prefix##_type, type_q, KO_TYPE_FLAG_NONE,                        \
        print, prefix##_print,                                                                \
        locals_dict, &prefix##_locals_dict __VA_OPT__(,) __VA_ARGS__)

// Value-and-name enumerations: printing a member, finding a member by value and checking that an
// argument is a member of a given enumeration.
#include "py/enum.h"

#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/qstr.h"

void vl_enum_obj_print_helper(uint16_t module, const ko_print_t *print, ko_obj_t self, ko_print_kind_t kind) {
    (void)kind;
    const vl_enum_obj_t *o = (const vl_enum_obj_t *)KO_OBJ_TO_PTR(self);
    ko_printf(print, "%q.%q.%q", (qstr)module, (qstr)o->base.type->name, (qstr)o->name);
}

ko_obj_t vl_enum_find(const ko_obj_type_t *type, int value) {
    const ko_map_t *map = &KO_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
    for (size_t i = 0; i < map->alloc; i++) {
        if (!ko_map_slot_is_filled(map, i)) {
            continue;
        }
        ko_obj_t v = map->table[i].value;
        if (ko_obj_is_exact_type(v, type) && ((const vl_enum_obj_t *)KO_OBJ_TO_PTR(v))->value == value) {
            return v;
        }
    }
    return ko_const_none;
}

int vl_enum_value(const ko_obj_type_t *type, ko_obj_t obj, qstr arg_name) {
    ko_arg_validate_type(obj, type, arg_name);
    return ((const vl_enum_obj_t *)KO_OBJ_TO_PTR(obj))->value;
}

// digitalio's enumerations; each member prints as module, type and member name.
#include "shared-bindings/digitalio/enums.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objexcept.h"
#include "py/print.h"

// Defines the pin enumerations as constant singletons and translates between them and the port
// layer's values. A member carries nothing but its type pointer, so its address is its identity
// and its name lives in the locals table of its type. validate_pull() goes from Python object to
// port value, the digitalio_*_obj() functions go the other way, and one printer serves the three
// types.
const digitalio_enum_obj_t digitalio_direction_input_obj = {{&digitalio_direction_type}};
const digitalio_enum_obj_t digitalio_direction_output_obj = {{&digitalio_direction_type}};
const digitalio_enum_obj_t digitalio_drive_mode_push_pull_obj = {{&digitalio_drive_mode_type}};
const digitalio_enum_obj_t digitalio_drive_mode_open_drain_obj = {{&digitalio_drive_mode_type}};
const digitalio_enum_obj_t digitalio_pull_up_obj = {{&digitalio_pull_type}};
const digitalio_enum_obj_t digitalio_pull_down_obj = {{&digitalio_pull_type}};

namespace {

// Prints the member as "digitalio.Type.NAME", its name found in the type's own table.
void print_member(const ko_print_t *print, ko_obj_t self, ko_print_kind_t kind) {
    (void)kind;
    // The type is read from the object, which is how a single function can print members of every
    // enumeration here.
    const ko_obj_type_t *type = ko_obj_get_type(self);
    const ko_map_t *map = &KO_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
    qstr name = KO_QSTRnull;
    // Compares addresses across the whole table. Pull.UP, for instance, matches the row keyed UP
    // and prints as digitalio.Pull.UP.
    for (size_t i = 0; i < map->used; i++) {
        if (map->table[i].value == self) {
            name = KO_OBJ_QSTR_VALUE(map->table[i].key);
        }
    }
    ko_printf(print, "%q.%q.%q", KO_QSTR_digitalio, (qstr)type->name, name);
}

// This table serves attribute lookup and also print_member(), so a new member needs a row here to
// be both reachable and printed by name.
const ko_rom_map_elem_t direction_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_INPUT), KO_ROM_PTR(&digitalio_direction_input_obj)},
    {KO_ROM_QSTR(KO_QSTR_OUTPUT), KO_ROM_PTR(&digitalio_direction_output_obj)},
};
KO_DEFINE_CONST_DICT(direction_locals_dict, direction_locals_table);

const ko_rom_map_elem_t drive_mode_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_PUSH_PULL), KO_ROM_PTR(&digitalio_drive_mode_push_pull_obj)},
    {KO_ROM_QSTR(KO_QSTR_OPEN_DRAIN), KO_ROM_PTR(&digitalio_drive_mode_open_drain_obj)},
};
KO_DEFINE_CONST_DICT(drive_mode_locals_dict, drive_mode_locals_table);

const ko_rom_map_elem_t pull_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_UP), KO_ROM_PTR(&digitalio_pull_up_obj)},
    {KO_ROM_QSTR(KO_QSTR_DOWN), KO_ROM_PTR(&digitalio_pull_down_obj)},
};
KO_DEFINE_CONST_DICT(pull_locals_dict, pull_locals_table);

}  // namespace

// No make_new is given, here or for the two types below, so scripts cannot create further members
// and comparison by identity stays sufficient.
KO_DEFINE_CONST_OBJ_TYPE(digitalio_direction_type, KO_QSTR_Direction, KO_TYPE_FLAG_NONE, print, print_member,
                         locals_dict, &direction_locals_dict);
KO_DEFINE_CONST_OBJ_TYPE(digitalio_drive_mode_type, KO_QSTR_DriveMode, KO_TYPE_FLAG_NONE, print, print_member,
                         locals_dict, &drive_mode_locals_dict);
KO_DEFINE_CONST_OBJ_TYPE(digitalio_pull_type, KO_QSTR_Pull, KO_TYPE_FLAG_NONE, print, print_member, locals_dict,
                         &pull_locals_dict);

// Written as three identity tests, so truthy or integer values are not taken as a pull.
digitalio_pull_t validate_pull(ko_obj_t obj, qstr arg_name) {
    if (obj == KO_OBJ_FROM_PTR(&digitalio_pull_up_obj)) {
        return PULL_UP;
    }
    if (obj == KO_OBJ_FROM_PTR(&digitalio_pull_down_obj)) {
        return PULL_DOWN;
    }
    if (obj == ko_const_none) {
        return PULL_NONE;
    }
    // Passing True for pull gives "pull must be of type Pull or None, not bool". The call does not
    // return, which is why no value follows it.
    ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q or %q, not %q"), arg_name, KO_QSTR_Pull,
                            KO_QSTR_None, (qstr)ko_obj_get_type_qstr(obj));
}

// Everything except DIRECTION_OUTPUT reads as INPUT; the drive mode function below falls back to
// PUSH_PULL in the same way.
ko_obj_t digitalio_direction_obj(digitalio_direction_t direction) {
    return KO_OBJ_FROM_PTR(direction == DIRECTION_OUTPUT ? &digitalio_direction_output_obj
                                                         : &digitalio_direction_input_obj);
}

ko_obj_t digitalio_drive_mode_obj(digitalio_drive_mode_t mode) {
    return KO_OBJ_FROM_PTR(mode == DRIVE_MODE_OPEN_DRAIN ? &digitalio_drive_mode_open_drain_obj
                                                         : &digitalio_drive_mode_push_pull_obj);
}

// The inverse of validate_pull(), so a value read from the pull property can be assigned back
// unchanged.
ko_obj_t digitalio_pull_obj(digitalio_pull_t pull) {
    if (pull == PULL_UP) {
        return KO_OBJ_FROM_PTR(&digitalio_pull_up_obj);
    }
    if (pull == PULL_DOWN) {
        return KO_OBJ_FROM_PTR(&digitalio_pull_down_obj);
    }
    return ko_const_none;
}

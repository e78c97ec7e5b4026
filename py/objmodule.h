// Module objects and the built-in module tables: the record of a module (type, globals) and the
// builtins module whose dict ends every global name lookup.
#pragma once

#include "py/obj.h"
#include "py/map.h"

struct ko_obj_module_t {
    ko_obj_base_t base;
    ko_obj_dict_t *globals;
};

inline ko_obj_dict_t *ko_obj_module_get_globals(ko_obj_t module) {
    return ((ko_obj_module_t *)KO_OBJ_TO_PTR(module))->globals;
}

extern const ko_obj_module_t ko_module_builtins;

// ---- Modules and the built-in module tables (py/objmodule.cpp) -----------------------------------

extern const ko_obj_module_t ko_module_sys;
extern const ko_obj_module_t ko_module_kestrix;

// The module registered in sys.modules under the name, or a new one ({'__name__': name}) that is
// registered there.
ko_obj_t ko_obj_new_module(qstr module_name);
// A module of the regular or the extensible built-in table (usys names sys), or null. A module
// with an __init__ attribute has it called on every lookup.
ko_obj_t ko_module_get_builtin(qstr module_name, bool extensible);
// The two tables (entries whose module is not linked in have a null value).
const ko_map_t *ko_builtin_module_map(bool extensible);

// The sys module's attributes that are not in its fixed dict (py/modsys.cpp): load sets dest[0];
// store/delete clears dest[0] on success.
void ko_module_sys_attr(qstr attr, ko_obj_t *dest);
void ko_module_sys_store_attr(qstr attr, ko_obj_t *dest);

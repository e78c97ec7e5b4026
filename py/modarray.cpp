// The array module: its namespace, holding the array type.
// Owns ko_module_array; the type itself lives with the other buffer types.
#include "py/map.h"
#include "py/objarray.h"
#include "py/objmodule.h"
#include "py/qstr.h"

static const ko_rom_map_elem_t array_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_array)},
    {KO_ROM_QSTR(KO_QSTR_array), KO_ROM_PTR(&ko_type_array)},
};
static KO_DEFINE_CONST_DICT(array_module_globals, array_module_globals_table);

const ko_obj_module_t ko_module_array = {{&ko_type_module}, (ko_obj_dict_t *)&array_module_globals};

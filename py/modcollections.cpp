// The collections module: deque, namedtuple and OrderedDict.
// Owns ko_module_collections; the types live in their own files.
#include "py/map.h"
#include "py/modcollections.h"
#include "py/objdeque.h"
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/objnamedtuple.h"
#include "py/qstr.h"

static const ko_rom_map_elem_t collections_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_collections)},
    {KO_ROM_QSTR(KO_QSTR_deque), KO_ROM_PTR(&ko_type_deque)},
    {KO_ROM_QSTR(KO_QSTR_namedtuple), KO_ROM_PTR(&ko_namedtuple_obj)},
    {KO_ROM_QSTR(KO_QSTR_OrderedDict), KO_ROM_PTR(&ko_type_ordereddict)},
};
static KO_DEFINE_CONST_DICT(collections_module_globals, collections_module_globals_table);

const ko_obj_module_t ko_module_collections = {{&ko_type_module},
                                               (ko_obj_dict_t *)&collections_module_globals};

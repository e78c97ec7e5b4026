// The kestrix module: interpreter-specific helpers visible to Python programs.
// Owns the module's globals; const() is folded by the compiler and is the identity at run time.
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "py/runtime.h"

static KO_DEFINE_CONST_FUN_OBJ_1(kestrix_const_obj, ko_identity);

static const ko_rom_map_elem_t kestrix_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_kestrix)},
    {KO_ROM_QSTR(KO_QSTR_const), KO_ROM_PTR(&kestrix_const_obj)},
};
static KO_DEFINE_CONST_DICT(kestrix_module_globals, kestrix_module_globals_table);

const ko_obj_module_t ko_module_kestrix = {{&ko_type_module}, (ko_obj_dict_t *)&kestrix_module_globals};

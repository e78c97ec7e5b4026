// The io module: the in-memory stream classes and open() of the virtual file system.
// Owns ko_module_io; the stream types themselves live in py/objstringio.cpp.
#include "py/map.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "py/stream.h"

// open() is the virtual file system's (extmod/vfs.cpp).
extern const ko_obj_fun_builtin_var_t ko_vfs_open_obj;

static const ko_rom_map_elem_t io_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_io)},
    {KO_ROM_QSTR(KO_QSTR_open), KO_ROM_PTR(&ko_vfs_open_obj)},
    {KO_ROM_QSTR(KO_QSTR_StringIO), KO_ROM_PTR(&ko_type_stringio)},
    {KO_ROM_QSTR(KO_QSTR_BytesIO), KO_ROM_PTR(&ko_type_bytesio)},
};
static KO_DEFINE_CONST_DICT(io_module_globals, io_module_globals_table);

const ko_obj_module_t ko_module_io = {{&ko_type_module}, (ko_obj_dict_t *)&io_module_globals};

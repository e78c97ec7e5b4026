// The msgpack module: pack(obj, stream, *, default=None), unpack(stream, *, ext_hook=None,
// use_list=True) and the ExtType record.
#include "py/argcheck.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-module/msgpack/__init__.h"

namespace {

// Connects Python's pack and unpack calls to the shared msgpack code. Both functions parse their
// arguments through a static table and hand the results to a common_hal function, so no encoding
// or stream handling happens here. pack returns None and leaves its result to the stream, while
// unpack returns the decoded object. The module table publishes both next to the ExtType type.
ko_obj_t msgpack_pack(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_obj, ARG_stream, ARG_default };
    // Entries must stay in the order of the enum above, since args is indexed by it.
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_obj, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_stream, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_default, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, pos_args, kw_args, allowed_args, args);
    common_hal_msgpack_pack(args[ARG_obj].u_obj, args[ARG_stream].u_obj, args[ARG_default].u_obj);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(msgpack_pack_obj, 2, msgpack_pack);

ko_obj_t msgpack_unpack(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_stream, ARG_ext_hook, ARG_use_list };
    // Same order rule as in msgpack_pack. use_list is the one entry read through u_bool, so its
    // flag and default must stay boolean.
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_stream, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_ext_hook, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
        {KO_QSTR_use_list, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = true}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, pos_args, kw_args, allowed_args, args);
    // An omitted ext_hook travels on as None; what that means is decided in the shared code.
    return common_hal_msgpack_unpack(args[ARG_stream].u_obj, args[ARG_ext_hook].u_obj,
                                     args[ARG_use_list].u_bool);
}
KO_DEFINE_CONST_FUN_OBJ_KW(msgpack_unpack_obj, 1, msgpack_unpack);

const ko_rom_map_elem_t msgpack_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_msgpack)},
    {KO_ROM_QSTR(KO_QSTR_pack), KO_ROM_PTR(&msgpack_pack_obj)},
    {KO_ROM_QSTR(KO_QSTR_unpack), KO_ROM_PTR(&msgpack_unpack_obj)},
    {KO_ROM_QSTR(KO_QSTR_ExtType), KO_ROM_PTR(&msgpack_exttype_type)},
};
KO_DEFINE_CONST_DICT(msgpack_module_globals, msgpack_module_globals_table);

}  // namespace

// Gives the const module object external linkage, which C++ would otherwise deny it.
extern const ko_obj_module_t ko_module_msgpack;
const ko_obj_module_t ko_module_msgpack = {{&ko_type_module}, (ko_obj_dict_t *)&msgpack_module_globals};

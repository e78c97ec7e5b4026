// The `gc` Python module: explicit collection, automatic-collection switch and heap usage.
// Owns the module object ko_module_gc and its read-only globals table.

#include "py/gc.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "py/state.h"

namespace {

// Runs a collection at once, without looking at the automatic-collection flag, and returns None,
// not a count of freed objects.
ko_obj_t gc_collect_fn() {
    gc_collect();
    return ko_const_none;
}

// Only clears the flag that gc_enable_fn sets and gc_isenabled_fn reads; memory in use is not
// touched.
ko_obj_t gc_disable_fn() {
    ko_state_ctx.mem.gc_auto_collect_enabled = 0;
    return ko_const_none;
}

ko_obj_t gc_enable_fn() {
    ko_state_ctx.mem.gc_auto_collect_enabled = 1;
    return ko_const_none;
}

ko_obj_t gc_isenabled_fn() { return ko_obj_new_bool(ko_state_ctx.mem.gc_auto_collect_enabled != 0); }

// What a program could still allocate: the free blocks plus a new area from the port heap.
ko_obj_t gc_mem_free_fn() {
    gc_info_t info;
    gc_info(&info);
    // The sum spans two separate places, so it does not promise that one object of this size can
    // be allocated.
    return ko_obj_new_int_from_uint((ko_uint_t)(info.free + info.max_new_split));
}

// Counts used memory alone. Since gc_mem_free_fn also includes a possible new area, the two
// results need not add up to the present heap size.
ko_obj_t gc_mem_alloc_fn() {
    gc_info_t info;
    gc_info(&info);
    return ko_obj_new_int_from_uint((ko_uint_t)info.used);
}

KO_DEFINE_CONST_FUN_OBJ_0(gc_collect_obj, gc_collect_fn);
KO_DEFINE_CONST_FUN_OBJ_0(gc_disable_obj, gc_disable_fn);
KO_DEFINE_CONST_FUN_OBJ_0(gc_enable_obj, gc_enable_fn);
KO_DEFINE_CONST_FUN_OBJ_0(gc_isenabled_obj, gc_isenabled_fn);
KO_DEFINE_CONST_FUN_OBJ_0(gc_mem_free_obj, gc_mem_free_fn);
KO_DEFINE_CONST_FUN_OBJ_0(gc_mem_alloc_obj, gc_mem_alloc_fn);

const ko_rom_map_elem_t ko_module_gc_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_gc)},
    {KO_ROM_QSTR(KO_QSTR_collect), KO_ROM_PTR(&gc_collect_obj)},
    {KO_ROM_QSTR(KO_QSTR_disable), KO_ROM_PTR(&gc_disable_obj)},
    {KO_ROM_QSTR(KO_QSTR_enable), KO_ROM_PTR(&gc_enable_obj)},
    {KO_ROM_QSTR(KO_QSTR_isenabled), KO_ROM_PTR(&gc_isenabled_obj)},
    {KO_ROM_QSTR(KO_QSTR_mem_free), KO_ROM_PTR(&gc_mem_free_obj)},
    {KO_ROM_QSTR(KO_QSTR_mem_alloc), KO_ROM_PTR(&gc_mem_alloc_obj)},
};
// Counts __name__ as well as the six functions.
static_assert(sizeof(ko_module_gc_globals_table) / sizeof(ko_module_gc_globals_table[0]) == 7);

KO_DEFINE_CONST_DICT(ko_module_gc_globals, ko_module_gc_globals_table);

}  // namespace

// A const object at namespace scope has internal linkage in C++; this declaration before the
// definition gives it external linkage, so the linker can find it from other files.
extern const ko_obj_module_t ko_module_gc;
const ko_obj_module_t ko_module_gc = {{&ko_type_module}, (ko_obj_dict_t *)&ko_module_gc_globals};

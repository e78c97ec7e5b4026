// Module objects and the built-in module tables: the module type (attributes, printing), module
// creation and registration in sys.modules, and the lookup of modules compiled into the firmware.
#include "py/objmodule.h"

#include "py/message.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"

// ---- The module type ----------------------------------------------------------------------------

static void module_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    (void)kind;
    // A missing name still prints the empty quotes, giving <module ''>, while a missing file drops
    // the whole "from" part. With both present, for example foo and foo.py, the result is <module
    // 'foo' from 'foo.py'>. The values are printed with PRINT_STR because the quotes here are
    // written by hand, and a repr would add a second pair.
    ko_map_t *map = &ko_obj_module_get_globals(self_in)->map;
    const ko_map_elem_t *name = ko_map_lookup_const(map, KO_OBJ_NEW_QSTR(KO_QSTR___name__));
    const ko_map_elem_t *file = ko_map_lookup_const(map, KO_OBJ_NEW_QSTR(KO_QSTR___file__));
    ko_print_str(print, "<module '");
    if (name != nullptr) {
        ko_obj_print_helper(print, name->value, PRINT_STR);
    }
    // Unlike the name, the file value is also checked for null, so an entry that exists but holds
    // nothing prints like an absent one.
    if (file != nullptr && file->value != KO_OBJ_NULL) {
        ko_print_str(print, "' from '");
        ko_obj_print_helper(print, file->value, PRINT_STR);
    }
    ko_print_str(print, "'>");
}

// Load, store and delete share this handler. A null dest[0] on entry asks for a load, answered by
// putting the value in dest[0]. Otherwise dest[1] is the value to store, or null to delete, and
// success is reported by clearing dest[0]. Returning with dest unchanged therefore means "not
// found" for a load and "refused" for a store or delete, so a new branch must not touch dest[0]
// until its work has succeeded.
static void module_attr(ko_obj_t self_in, qstr attr, ko_obj_t *dest) {
    ko_obj_dict_t *globals = ko_obj_module_get_globals(self_in);
    ko_obj_t key = KO_OBJ_NEW_QSTR(attr);
    if (dest[0] == KO_OBJ_NULL) {
        const ko_map_elem_t *elem = ko_map_lookup_const(&globals->map, key);
        // The module's own globals are tried first, so a module that defines __dict__ itself hides
        // the computed one below.
        if (elem != nullptr && elem->value != KO_OBJ_NULL) {
            dest[0] = elem->value;
            return;
        }
        if (attr == KO_QSTR___dict__) {
            // This hands out the live dict, not a copy: changes made through it to a writable
            // module show up as module attributes.
            dest[0] = KO_OBJ_FROM_PTR(globals);
            return;
        }
        // A request for __getattr__ itself has just missed in globals, so looking it up again as a
        // fallback could find nothing more.
        if (attr != KO_QSTR___getattr__) {
            elem = ko_map_lookup_const(&globals->map, KO_OBJ_NEW_QSTR(KO_QSTR___getattr__));
            if (elem != nullptr && elem->value != KO_OBJ_NULL) {
                // The module's function receives the attribute name as its single argument, and
                // whatever it returns is the answer. A module with this hook never reaches the sys
                // step below.
                dest[0] = ko_call_function_1(elem->value, key);
                return;
            }
        }
        // Modules are compared by address, not by name, so another module that happens to be
        // called sys does not get these computed attributes. They come last, after the fixed dict
        // has had its chance.
        if (self_in == KO_OBJ_FROM_PTR(&ko_module_sys)) {
            ko_module_sys_attr(attr, dest);
        }
        return;
    }
    ko_obj_t value = dest[1];
    // An ordinary module has a writable map and is changed in place. Modules with a fixed map must
    // not be written to, so they go on to the two special cases below.
    if (!globals->map.is_fixed) {
        if (value != KO_OBJ_NULL) {
            ko_obj_dict_store(KO_OBJ_FROM_PTR(globals), key, value);
        } else if (ko_map_lookup(&globals->map, key, KO_MAP_LOOKUP_REMOVE_IF_FOUND) == nullptr) {
            // The removing lookup returns null when there was nothing to remove, so deleting an
            // unknown name raises KeyError with that name, and dest[0] is not cleared.
            ko_raise_type_arg(&ko_type_KeyError, key);
        }
        dest[0] = KO_OBJ_NULL;
        return;
    }
    // The builtins dict is fixed, so changes to it go into a separate override dict held in the VM
    // state. The fixed entries themselves stay as they are: deleting a name here removes an
    // override, not the built-in below it.
    if (self_in == KO_OBJ_FROM_PTR(&ko_module_builtins)) {
        ko_obj_dict_t *override = KO_STATE_VM(ko_module_builtins_override_dict);
        // The override dict is made on the first store or delete, so a program that never changes
        // builtins pays nothing for it. Saving it in the VM state lets later calls find the same
        // dict.
        if (override == nullptr) {
            override = (ko_obj_dict_t *)KO_OBJ_TO_PTR(ko_obj_new_dict(1));
            KO_STATE_VM(ko_module_builtins_override_dict) = override;
        }
        if (value != KO_OBJ_NULL) {
            ko_obj_dict_store(KO_OBJ_FROM_PTR(override), key, value);
        } else if (ko_map_lookup(&override->map, key, KO_MAP_LOOKUP_REMOVE_IF_FOUND) == nullptr) {
            // There was no override under this name. dest[0] is still set, which tells the caller
            // that the delete failed, unlike the KeyError raised for a writable module.
            return;
        }
        dest[0] = KO_OBJ_NULL;
        return;
    }
    // The sys hook clears dest[0] itself if it accepts the change. For other fixed modules nothing
    // happens here, and dest[0] stays set to report the refusal.
    if (self_in == KO_OBJ_FROM_PTR(&ko_module_sys)) {
        ko_module_sys_store_attr(attr, dest);
    }
}

// Both slots belong to one type shared by heap modules and firmware modules, which is why the
// handlers above must cope with writable and fixed globals alike.
KO_DEFINE_CONST_OBJ_TYPE(ko_type_module, KO_QSTR_module, KO_TYPE_FLAG_NONE,
                         print, module_print,
                         attr, module_attr);

// Lookup and insertion are one step: the name is searched for in the loaded modules and an entry
// is added if there is none. A second call with the same name thus gets the registered object
// back, with its globals as they are, rather than a fresh namespace.
ko_obj_t ko_obj_new_module(qstr module_name) {
    ko_map_t *mods = &KO_STATE_VM(ko_loaded_modules_dict).map;
    ko_obj_t key = KO_OBJ_NEW_QSTR(module_name);
    ko_map_elem_t *elem = ko_map_lookup(mods, key, KO_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    // A non-null value means the name was registered earlier. A newly added entry has a null
    // value, which is how the two cases are told apart.
    if (elem->value != KO_OBJ_NULL) {
        return elem->value;
    }
    ko_obj_module_t *o = ko_obj_malloc(ko_obj_module_t, &ko_type_module);
    // Filled before the entry is published, so a failed allocation leaves no empty slot behind.
    elem->value = ko_const_none;
    o->globals = (ko_obj_dict_t *)KO_OBJ_TO_PTR(ko_obj_new_dict(1));
    // The key doubles as the value of __name__, so the name seen by the program and the name in
    // the module table come from the same qstr.
    ko_obj_dict_store(KO_OBJ_FROM_PTR(o->globals), KO_OBJ_NEW_QSTR(KO_QSTR___name__), key);
    elem = ko_map_lookup(mods, key, KO_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    elem->value = KO_OBJ_FROM_PTR(o);
    return KO_OBJ_FROM_PTR(o);
}

// ---- Small modules without a file of their own ----------------------------------------------------

// The feature names programs import from __future__; every one of them is always in force here
// (or means nothing), so each is simply True.
static const ko_rom_map_elem_t future_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR___future__)},
    {KO_ROM_QSTR(KO_QSTR_nested_scopes), KO_ROM_TRUE},
    {KO_ROM_QSTR(KO_QSTR_generators), KO_ROM_TRUE},
    {KO_ROM_QSTR(KO_QSTR_division), KO_ROM_TRUE},
    {KO_ROM_QSTR(KO_QSTR_absolute_import), KO_ROM_TRUE},
    {KO_ROM_QSTR(KO_QSTR_with_statement), KO_ROM_TRUE},
    {KO_ROM_QSTR(KO_QSTR_print_function), KO_ROM_TRUE},
    {KO_ROM_QSTR(KO_QSTR_unicode_literals), KO_ROM_TRUE},
    {KO_ROM_QSTR(KO_QSTR_barry_as_FLUFL), KO_ROM_TRUE},
    {KO_ROM_QSTR(KO_QSTR_generator_stop), KO_ROM_TRUE},
    {KO_ROM_QSTR(KO_QSTR_annotations), KO_ROM_TRUE},
};
// The table is wrapped as a constant dict so that attribute loads use the same map lookup as for a
// module made at run time.
static KO_DEFINE_CONST_DICT(future_module_globals, future_module_globals_table);
// The cast drops const because the globals field is shared with writable modules. Writes must keep
// going through the is_fixed test in module_attr, since this data is constant.
static const ko_obj_module_t future_module = {{&ko_type_module},
                                              (ko_obj_dict_t *)&future_module_globals};

// __main__ is the namespace of the running program.
static const ko_obj_module_t main_module = {{&ko_type_module}, &ko_state_ctx.vm.dict_main};

// ---- The module tables ----------------------------------------------------------------------------
//
// Modules whose implementation is part of the firmware are referenced normally (that also pulls
// their object files out of the static library). Modules not implemented yet are referenced
// weakly: their address is null and the tables treat them as absent. A weak reference does not
// pull anything out of a library, so a module moves to the first list when it lands.

extern const ko_obj_module_t ko_module_array;
extern const ko_obj_module_t ko_module_collections;
extern const ko_obj_module_t ko_module_gc;
extern const ko_obj_module_t ko_module_io;
extern const ko_obj_module_t ko_module_os;
extern const ko_obj_module_t ko_module_struct;
extern const ko_obj_module_t ko_module_storage;
extern const ko_obj_module_t ko_module_aesio;
extern const ko_obj_module_t ko_module_getpass;
extern const ko_obj_module_t ko_module_hashlib;
extern const ko_obj_module_t ko_module_json;
extern const ko_obj_module_t ko_module_math;
extern const ko_obj_module_t ko_module_msgpack;
extern const ko_obj_module_t ko_module_rainbowio;
extern const ko_obj_module_t ko_module_random;
extern const ko_obj_module_t ko_module_warnings;
extern const ko_obj_module_t ko_module_zlib;

// An undefined weak symbol links with address zero, so its table entry keeps its name but holds a
// null value. Readers of the tables must test the value as well as the entry, as
// ko_module_get_builtin does.
#define KO_WEAK_MODULE(sym) extern const ko_obj_module_t sym __attribute__((weak));

// Modules with a hardware layer: part of the board's firmware, absent from a build of the core
// alone (the cross build for an emulated processor has no board peripherals).
#ifdef KO_NO_BOARD_MODULES
#define KO_BOARD_MODULE(sym) KO_WEAK_MODULE(sym)
#else
// With a strong reference, a board module that is left out of the build stops the link instead of
// quietly turning into a null entry.
#define KO_BOARD_MODULE(sym) extern const ko_obj_module_t sym;
#endif
// The macro supplies the semicolon, so these lines have none. A new board module needs a line here
// and an entry in the table below, otherwise it is declared but cannot be found by name.
KO_BOARD_MODULE(ko_module_board)
KO_BOARD_MODULE(ko_module_microcontroller)
KO_BOARD_MODULE(ko_module_digitalio)
KO_BOARD_MODULE(ko_module_rotaryio)
KO_BOARD_MODULE(ko_module_time)
KO_BOARD_MODULE(ko_module_supervisor)
KO_BOARD_MODULE(ko_module_busio)
KO_BOARD_MODULE(ko_module_sdcardio)
KO_BOARD_MODULE(ko_module_orlitz_bus_device)
KO_BOARD_MODULE(ko_module_orlitz_bus_device_i2c_device)
KO_BOARD_MODULE(ko_module_orlitz_bus_device_spi_device)
KO_BOARD_MODULE(ko_module_usb_cdc)
KO_BOARD_MODULE(ko_module_audiocore)
KO_BOARD_MODULE(ko_module_audiomixer)
KO_BOARD_MODULE(ko_module_synthio)
KO_BOARD_MODULE(ko_module_audiodelays)
KO_BOARD_MODULE(ko_module_audiofilters)
KO_BOARD_MODULE(ko_module_audiofreeverb)
KO_BOARD_MODULE(ko_module_audiobusio)
KO_BOARD_MODULE(ko_module_audiomp3)
KO_BOARD_MODULE(ko_module_busdisplay)
KO_BOARD_MODULE(ko_module_displayio)
KO_BOARD_MODULE(ko_module_fontio)
KO_BOARD_MODULE(ko_module_fourwire)
KO_BOARD_MODULE(ko_module_i2cdisplaybus)
KO_BOARD_MODULE(ko_module_terminalio)
KO_BOARD_MODULE(ko_module_tilepalettemapper)
KO_BOARD_MODULE(ko_module_vectorio)
KO_BOARD_MODULE(ko_module_bitmaptools)
KO_BOARD_MODULE(ko_module_bitmapfilter)
KO_BOARD_MODULE(ko_module_gifio)
KO_BOARD_MODULE(ko_module_jpegio)
KO_BOARD_MODULE(ko_module_lvfontio)
KO_BOARD_MODULE(ko_module_framebufferio)
KO_BOARD_MODULE(ko_module_sharpdisplay)
KO_BOARD_MODULE(ko_module_epaperdisplay)
#undef KO_BOARD_MODULE
#undef KO_WEAK_MODULE

static const ko_rom_map_elem_t builtin_module_table[] = {
    {KO_ROM_QSTR(KO_QSTR_orlitz_bus_device), KO_ROM_PTR(&ko_module_orlitz_bus_device)},
    {KO_ROM_QSTR(KO_QSTR_orlitz_bus_device_dot_i2c_device), KO_ROM_PTR(&ko_module_orlitz_bus_device_i2c_device)},
    {KO_ROM_QSTR(KO_QSTR_orlitz_bus_device_dot_spi_device), KO_ROM_PTR(&ko_module_orlitz_bus_device_spi_device)},
    {KO_ROM_QSTR(KO_QSTR_aesio), KO_ROM_PTR(&ko_module_aesio)},
    {KO_ROM_QSTR(KO_QSTR_audiobusio), KO_ROM_PTR(&ko_module_audiobusio)},
    {KO_ROM_QSTR(KO_QSTR_audiocore), KO_ROM_PTR(&ko_module_audiocore)},
    {KO_ROM_QSTR(KO_QSTR_audiodelays), KO_ROM_PTR(&ko_module_audiodelays)},
    {KO_ROM_QSTR(KO_QSTR_audiofilters), KO_ROM_PTR(&ko_module_audiofilters)},
    {KO_ROM_QSTR(KO_QSTR_audiofreeverb), KO_ROM_PTR(&ko_module_audiofreeverb)},
    {KO_ROM_QSTR(KO_QSTR_audiomixer), KO_ROM_PTR(&ko_module_audiomixer)},
    {KO_ROM_QSTR(KO_QSTR_audiomp3), KO_ROM_PTR(&ko_module_audiomp3)},
    {KO_ROM_QSTR(KO_QSTR_bitmapfilter), KO_ROM_PTR(&ko_module_bitmapfilter)},
    {KO_ROM_QSTR(KO_QSTR_bitmaptools), KO_ROM_PTR(&ko_module_bitmaptools)},
    {KO_ROM_QSTR(KO_QSTR_board), KO_ROM_PTR(&ko_module_board)},
    {KO_ROM_QSTR(KO_QSTR_builtins), KO_ROM_PTR(&ko_module_builtins)},
    {KO_ROM_QSTR(KO_QSTR_busdisplay), KO_ROM_PTR(&ko_module_busdisplay)},
    {KO_ROM_QSTR(KO_QSTR_busio), KO_ROM_PTR(&ko_module_busio)},
    {KO_ROM_QSTR(KO_QSTR_digitalio), KO_ROM_PTR(&ko_module_digitalio)},
    {KO_ROM_QSTR(KO_QSTR_displayio), KO_ROM_PTR(&ko_module_displayio)},
    {KO_ROM_QSTR(KO_QSTR_epaperdisplay), KO_ROM_PTR(&ko_module_epaperdisplay)},
    {KO_ROM_QSTR(KO_QSTR_fontio), KO_ROM_PTR(&ko_module_fontio)},
    {KO_ROM_QSTR(KO_QSTR_fourwire), KO_ROM_PTR(&ko_module_fourwire)},
    {KO_ROM_QSTR(KO_QSTR_framebufferio), KO_ROM_PTR(&ko_module_framebufferio)},
    {KO_ROM_QSTR(KO_QSTR_gc), KO_ROM_PTR(&ko_module_gc)},
    {KO_ROM_QSTR(KO_QSTR_getpass), KO_ROM_PTR(&ko_module_getpass)},
    {KO_ROM_QSTR(KO_QSTR_gifio), KO_ROM_PTR(&ko_module_gifio)},
    {KO_ROM_QSTR(KO_QSTR_hashlib), KO_ROM_PTR(&ko_module_hashlib)},
    {KO_ROM_QSTR(KO_QSTR_i2cdisplaybus), KO_ROM_PTR(&ko_module_i2cdisplaybus)},
    {KO_ROM_QSTR(KO_QSTR_jpegio), KO_ROM_PTR(&ko_module_jpegio)},
    {KO_ROM_QSTR(KO_QSTR_lvfontio), KO_ROM_PTR(&ko_module_lvfontio)},
    {KO_ROM_QSTR(KO_QSTR_math), KO_ROM_PTR(&ko_module_math)},
    {KO_ROM_QSTR(KO_QSTR_microcontroller), KO_ROM_PTR(&ko_module_microcontroller)},
    {KO_ROM_QSTR(KO_QSTR_kestrix), KO_ROM_PTR(&ko_module_kestrix)},
    {KO_ROM_QSTR(KO_QSTR_msgpack), KO_ROM_PTR(&ko_module_msgpack)},
    {KO_ROM_QSTR(KO_QSTR_os), KO_ROM_PTR(&ko_module_os)},
    {KO_ROM_QSTR(KO_QSTR_rainbowio), KO_ROM_PTR(&ko_module_rainbowio)},
    {KO_ROM_QSTR(KO_QSTR_random), KO_ROM_PTR(&ko_module_random)},
    {KO_ROM_QSTR(KO_QSTR_rotaryio), KO_ROM_PTR(&ko_module_rotaryio)},
    {KO_ROM_QSTR(KO_QSTR_sdcardio), KO_ROM_PTR(&ko_module_sdcardio)},
    {KO_ROM_QSTR(KO_QSTR_sharpdisplay), KO_ROM_PTR(&ko_module_sharpdisplay)},
    {KO_ROM_QSTR(KO_QSTR_storage), KO_ROM_PTR(&ko_module_storage)},
    {KO_ROM_QSTR(KO_QSTR_struct), KO_ROM_PTR(&ko_module_struct)},
    {KO_ROM_QSTR(KO_QSTR_supervisor), KO_ROM_PTR(&ko_module_supervisor)},
    {KO_ROM_QSTR(KO_QSTR_synthio), KO_ROM_PTR(&ko_module_synthio)},
    {KO_ROM_QSTR(KO_QSTR_sys), KO_ROM_PTR(&ko_module_sys)},
    {KO_ROM_QSTR(KO_QSTR_terminalio), KO_ROM_PTR(&ko_module_terminalio)},
    {KO_ROM_QSTR(KO_QSTR_tilepalettemapper), KO_ROM_PTR(&ko_module_tilepalettemapper)},
    {KO_ROM_QSTR(KO_QSTR_time), KO_ROM_PTR(&ko_module_time)},
    {KO_ROM_QSTR(KO_QSTR_traceback), KO_ROM_PTR(&ko_module_traceback)},
    {KO_ROM_QSTR(KO_QSTR_usb_cdc), KO_ROM_PTR(&ko_module_usb_cdc)},
    {KO_ROM_QSTR(KO_QSTR_vectorio), KO_ROM_PTR(&ko_module_vectorio)},
    {KO_ROM_QSTR(KO_QSTR_warnings), KO_ROM_PTR(&ko_module_warnings)},
    {KO_ROM_QSTR(KO_QSTR_zlib), KO_ROM_PTR(&ko_module_zlib)},
    {KO_ROM_QSTR(KO_QSTR___future__), KO_ROM_PTR(&future_module)},
    {KO_ROM_QSTR(KO_QSTR___main__), KO_ROM_PTR(&main_module)},
};
// Adding or removing an entry means changing this number too. It is the same with and without
// board modules, because an absent module keeps its row and loses just its address.
static_assert(KO_ARRAY_SIZE(builtin_module_table) == 55);
// The map gives the table the form that ko_map_lookup_const searches, keyed by the qstr of the
// module name.
static KO_DEFINE_CONST_MAP(builtin_module_map, builtin_module_table);

// No name here appears in the table above, so a lookup must pass the matching flag: json is found
// with extensible true and gives null with false.
static const ko_rom_map_elem_t builtin_extensible_module_table[] = {
    {KO_ROM_QSTR(KO_QSTR_array), KO_ROM_PTR(&ko_module_array)},
    {KO_ROM_QSTR(KO_QSTR_collections), KO_ROM_PTR(&ko_module_collections)},
    {KO_ROM_QSTR(KO_QSTR_errno), KO_ROM_PTR(&ko_module_errno)},
    {KO_ROM_QSTR(KO_QSTR_io), KO_ROM_PTR(&ko_module_io)},
    {KO_ROM_QSTR(KO_QSTR_json), KO_ROM_PTR(&ko_module_json)},
};
static KO_DEFINE_CONST_MAP(builtin_extensible_module_map, builtin_extensible_module_table);

// The caller gets the constant map itself. Anyone walking it, for example to list modules, has to
// skip entries whose value is null.
const ko_map_t *ko_builtin_module_map(bool extensible) {
    return extensible ? &builtin_extensible_module_map : &builtin_module_map;
}

// Searches a single table, chosen by the flag, and does not fall back to the other one. Nor does
// it register the module anywhere: that is left to the caller.
ko_obj_t ko_module_get_builtin(qstr module_name, bool extensible) {
    const ko_map_elem_t *elem =
        ko_map_lookup_const(ko_builtin_module_map(extensible), KO_OBJ_NEW_QSTR(module_name));
    // An unknown name gives no entry, and a module that is not linked in gives an entry with a
    // null value. Both count as absent.
    if (elem == nullptr || elem->value == KO_OBJ_NULL) {
        // The alias is tried after the table misses, so it works with either value of extensible.
        // It returns at once, before the __init__ step.
        if (module_name == KO_QSTR_usys) {
            return KO_OBJ_FROM_PTR(&ko_module_sys);
        }
        return KO_OBJ_NULL;
    }
    ko_obj_t module = elem->value;
    // The globals are read through the module pointer, so this must stay after the null test
    // above.
    const ko_map_elem_t *init = ko_map_lookup_const(&ko_obj_module_get_globals(module)->map,
                                                    KO_OBJ_NEW_QSTR(KO_QSTR___init__));
    if (init != nullptr && init->value != KO_OBJ_NULL) {
        // The result is ignored and nothing records that the call was made, so a module's __init__
        // has to tolerate being run again on a later lookup.
        ko_call_function_0(init->value);
    }
    return module;
}

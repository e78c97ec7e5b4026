// help(): the welcome text, the list of built-in modules in columns, and the members of an object.
// Owns the configured project address shown in the welcome text.
#include "py/builtin.h"
#include "py/message.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"

#ifndef VELMORAFS_FIRMWARE_VERSION
// Prints help to standard output in one of three forms: a welcome text without an argument, a
// sorted table of built-in modules for the string "modules", or the type and members of another
// object. Members come from a module's globals or from the locals dict of a type, and
// print_map_entries prints both. The version here is a fallback for builds that define none.
#define VELMORAFS_FIRMWARE_VERSION "0.1.0"
#endif

static void print_map_entries(const ko_print_t *print, const ko_map_t *map) {
    // The map is a hash table with gaps, so the loop covers all allocated slots and skips the
    // empty ones. Entries appear in table order, unsorted.
    for (size_t i = 0; i < map->alloc; i++) {
        if (!ko_map_slot_is_filled(map, i) || map->table[i].value == KO_OBJ_NULL) {
            continue;
        }
        ko_print_str(print, "  ");
        ko_obj_print_helper(print, map->table[i].key, PRINT_STR);
        ko_print_str(print, " -- ");
        ko_obj_print_helper(print, map->table[i].value, PRINT_STR);
        ko_print_str(print, "\n");
    }
}

static void help_modules(const ko_print_t *print) {
    ko_obj_t list = ko_obj_new_list(0, nullptr);
    // Merges both built-in module maps into one list so that they are sorted together.
    for (int ext = 0; ext < 2; ext++) {
        const ko_map_t *map = ko_builtin_module_map(ext != 0);
        for (size_t i = 0; i < map->alloc; i++) {
            if (ko_map_slot_is_filled(map, i) && map->table[i].value != KO_OBJ_NULL) {
                ko_obj_list_append(list, map->table[i].key);
            }
        }
    }
    ko_obj_list_sort(1, &list, nullptr);
    size_t n;
    ko_obj_t *items;
    ko_obj_list_get(list, &n, &items);
    const size_t columns = 4;
    const size_t width = 18;
    // Rounds up, so 10 names in 4 columns need 3 rows.
    size_t rows = (n + columns - 1) / columns;
    for (size_t r = 0; r < rows; r++) {
        size_t col_pos = 0;
        for (size_t c = 0; c < columns; c++) {
            // Names run down the columns: with 10 names, row 0 shows items 0, 3, 6 and 9, and row
            // 1 shows 1, 4 and 7.
            size_t idx = c * rows + r;
            if (idx >= n) {
                break;
            }
            size_t len;
            const char *name = qstr_data(KO_OBJ_QSTR_VALUE(items[idx]), &len);
            ko_print_strn(print, name, len, 0, 0, 0);
            col_pos += len;
            // The last name in a row gets no padding, which avoids trailing spaces.
            bool last = c + 1 == columns || (c + 1) * rows + r >= n;
            if (!last) {
                // Pads to the next multiple of 18, always by at least one space: a 5-letter name
                // ends at 18, an 18-letter one at 36.
                size_t next = (col_pos / width + 1) * width;
                for (; col_pos < next; col_pos++) {
                    ko_print_str(print, " ");
                }
            }
        }
        ko_print_str(print, "\n");
    }
    ko_print_str(print, "Plus any modules on the filesystem\n");
}

static ko_obj_t builtin_help(size_t n_args, const ko_obj_t *args) {
    const ko_print_t *print = &ko_sys_stdout_print;
    if (n_args == 0) {
        // The project address is part of the one compressed message.
        ko_cprintf(print,
                   KO_ERROR_TEXT("Welcome to Orlitz Velmora %s!\n\nVisit https://velmora.invalid for "
                                 "more information.\n\nTo list built-in modules type "
                                 "`help(\"modules\")`.\n"),
                   VELMORAFS_FIRMWARE_VERSION);
        return ko_const_none;
    }
    ko_obj_t obj = args[0];
    if (obj == KO_OBJ_NEW_QSTR(KO_QSTR_modules)) {
        help_modules(print);
        return ko_const_none;
    }
    ko_print_str(print, "object ");
    ko_obj_print_helper(print, obj, PRINT_STR);
    ko_printf(print, " is of type %q\n", (qstr)ko_obj_get_type(obj)->name);
    const ko_obj_type_t *type;
    if (ko_obj_is_type(obj, &ko_type_module)) {
        // A module's members live in its globals, not in its type, so it returns before the type
        // lookup.
        print_map_entries(print, &ko_obj_module_get_globals(obj)->map);
        return ko_const_none;
    }
    // A type lists its own members, any other object those of its class. Only that one dict is
    // read; base classes are not followed.
    type = ko_obj_is_type(obj, &ko_type_type) ? (const ko_obj_type_t *)KO_OBJ_TO_PTR(obj)
                                              : ko_obj_get_type(obj);
    if (KO_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        print_map_entries(print, &KO_OBJ_TYPE_GET_SLOT(type, locals_dict)->map);
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ko_builtin_help_obj, 0, 1, builtin_help);

// Dictionaries: constructors and accessors of dict objects used by the core.
// Owns nothing but the declarations; the dict type's operations live with the built-in types.
#pragma once

#include <cstddef>

#include "py/map.h"
#include "py/obj.h"

ko_obj_t ko_obj_new_dict(size_t n_args);
void ko_obj_dict_init(ko_obj_dict_t *dict, size_t n_args);
ko_obj_t ko_obj_dict_get(ko_obj_t self_in, ko_obj_t index);
ko_obj_t ko_obj_dict_store(ko_obj_t self_in, ko_obj_t key, ko_obj_t value);
ko_obj_t ko_obj_dict_delete(ko_obj_t self_in, ko_obj_t key);
size_t ko_obj_dict_len(ko_obj_t self_in);
inline ko_map_t *ko_obj_dict_get_map(ko_obj_t dict) { return &((ko_obj_dict_t *)dict)->map; }

extern const ko_obj_type_t ko_type_ordereddict;
extern const ko_obj_type_t ko_type_dict_view;

enum ko_dict_view_kind_t {
    KO_DICT_VIEW_ITEMS = 0,
    KO_DICT_VIEW_KEYS = 1,
    KO_DICT_VIEW_VALUES = 2,
};

struct ko_obj_dict_view_t {
    ko_obj_base_t base;
    ko_obj_t dict;
    ko_dict_view_kind_t kind;
};

ko_obj_t ko_obj_dict_copy(ko_obj_t self_in);
bool ko_obj_is_dict_or_ordereddict(ko_const_obj_t o);
// Raises TypeError (without message) when the dictionary's map is a read-only table.
void ko_ensure_not_fixed(const ko_obj_dict_t *dict);
ko_obj_t ko_obj_dict_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw,
                              const ko_obj_t *args);

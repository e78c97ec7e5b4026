// The list object record and the constructors the core calls before the list type is complete.
// Owns ko_obj_list_t; the list type's operations live with the built-in types.
#pragma once

#include <cstddef>

#include "py/obj.h"

struct ko_obj_list_t {
    ko_obj_base_t base;
    size_t alloc;
    size_t len;
    ko_obj_t *items;
};

ko_obj_t ko_obj_new_list(size_t n, const ko_obj_t *items);
ko_obj_t ko_obj_list_append(ko_obj_t self_in, ko_obj_t arg);

void ko_obj_list_init(ko_obj_list_t *o, size_t n);
void ko_obj_list_get(ko_obj_t self_in, size_t *len, ko_obj_t **items);
void ko_obj_list_set_len(ko_obj_t self_in, size_t len);
void ko_obj_list_store(ko_obj_t self_in, ko_obj_t index, ko_obj_t value);
// index NULL pops the last item.
ko_obj_t ko_obj_list_pop(ko_obj_t self_in, ko_obj_t index);
ko_obj_t ko_obj_list_pop_at(ko_obj_t self_in, size_t index);
ko_obj_t ko_obj_list_insert(ko_obj_t self_in, ko_obj_t index, ko_obj_t obj);
ko_obj_t ko_obj_list_remove(ko_obj_t self_in, ko_obj_t value);
ko_obj_t ko_obj_list_clear(ko_obj_t self_in);
// list.sort(*, key=None, reverse=False): pos_args[0] is the list.
ko_obj_t ko_obj_list_sort(size_t n_args, const ko_obj_t *pos_args, struct ko_map_t *kw_args);

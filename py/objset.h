// Sets and frozensets: the set record and the constructors the core uses.
// Owns ko_obj_set_t.
#pragma once

#include "py/map.h"
#include "py/obj.h"

struct ko_obj_set_t {
    ko_obj_base_t base;
    ko_set_t set;
};

ko_obj_t ko_obj_new_set(size_t n_args, const ko_obj_t *items);
void ko_obj_set_store(ko_obj_t self_in, ko_obj_t item);

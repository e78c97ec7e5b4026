// The bounded deque of the collections module: its record and the append used by native code.
// Owns ko_obj_deque_t and ko_type_deque.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

constexpr uint32_t KO_DEQUE_FLAG_CHECK_OVERFLOW = 1;  // raise IndexError "full" instead of dropping

struct ko_obj_deque_t {
    ko_obj_base_t base;
    size_t alloc;  // ring slots: maxlen + 1, one always empty
    size_t i_get;  // leftmost item
    size_t i_put;  // one past the rightmost item
    ko_obj_t *items;
    uint32_t flags;
};

extern const ko_obj_type_t ko_type_deque;

ko_obj_t ko_obj_deque_append(ko_obj_t self_in, ko_obj_t arg);

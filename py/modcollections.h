// The collections module (deque, namedtuple, OrderedDict).
// Owns the declaration of ko_module_collections for the built-in module table.
#pragma once

struct ko_obj_module_t;
extern const ko_obj_module_t ko_module_collections;

// The struct module: packing and unpacking values by a format of machine-type codes.
// Owns the declaration of ko_module_struct for the built-in module table.
#pragma once

struct ko_obj_module_t;
extern const ko_obj_module_t ko_module_struct;

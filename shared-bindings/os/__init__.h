// The os module's Python-facing layer: argument checking of the path, environment and system
// functions. Owns the module object ko_module_os.
#pragma once

#include "py/obj.h"
#include "py/objmodule.h"

extern const ko_obj_module_t ko_module_os;

// The text of a path argument: a str, else TypeError naming the argument.
const char *os_path_arg(ko_obj_t path, qstr arg_name);

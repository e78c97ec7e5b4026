// The storage module's Python-facing layer: argument tables and checks of mount, umount, remount,
// getmount, erase_filesystem and the USB-drive calls. Owns the module object ko_module_storage.
#pragma once

#include "py/obj.h"
#include "py/objmodule.h"

extern const ko_obj_module_t ko_module_storage;

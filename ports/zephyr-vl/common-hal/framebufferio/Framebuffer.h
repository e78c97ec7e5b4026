// The board's framebuffer devices as Python objects offering the framebuffer protocol. Each device
// has one object in static storage, so a display over it outlives the program that made it.
#pragma once

#include "py/obj.h"

extern const ko_obj_type_t framebufferio_framebuffer_type;

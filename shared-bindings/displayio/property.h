// Property records for the display modules' types (which carry KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS).
#pragma once

#include "py/objfun.h"
#include "py/objtype.h"

#define DISPLAYIO_PROPERTY_GETTER(name, getter) \
    static const ko_obj_property_t name = {{&ko_type_property}, {KO_ROM_PTR(&getter), ko_const_none, ko_const_none}}
#define DISPLAYIO_PROPERTY_GETSET(name, getter, setter) \
    static const ko_obj_property_t name = {             \
        {&ko_type_property}, {KO_ROM_PTR(&getter), KO_ROM_PTR(&setter), ko_const_none}}

// The audiocore module's Python-facing layer: RawSample and WaveFile, and the pieces every sample
// type's binding shares (the context-manager entry, the protocol-offering check).
#pragma once

#include "py/obj.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "shared-module/audiocore/audiosample.h"

extern const ko_obj_module_t ko_module_audiocore;

// __enter__ of every audio object: returns the object itself.
KO_DECLARE_CONST_FUN_OBJ_1(audiosample_enter_obj);

// The locals-table entries of the three shared properties.
#define AUDIOSAMPLE_FIELDS_LOCALS                                                  \
    {KO_ROM_QSTR(KO_QSTR_sample_rate), KO_ROM_PTR(&audiosample_sample_rate_obj)},  \
    {KO_ROM_QSTR(KO_QSTR_bits_per_sample), KO_ROM_PTR(&audiosample_bits_per_sample_obj)}, \
    {KO_ROM_QSTR(KO_QSTR_channel_count), KO_ROM_PTR(&audiosample_channel_count_obj)}

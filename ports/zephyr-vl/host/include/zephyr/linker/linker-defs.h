// Linker-provided bounds of the firmware image in RAM.
// `_image_ram_end` is the first byte of RAM after the firmware's static data; the rest up to the SRAM end is free.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

extern char _image_ram_start[];
extern char _image_ram_end[];

#ifdef __cplusplus
}
#endif

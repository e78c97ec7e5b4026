// gifio.OnDiskGif: a GIF file on the drive played frame by frame into an RGB565 bitmap.
#pragma once

#include "py/obj.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/gifio/gif_decoder.h"

struct gifio_ondiskgif_t {
    ko_obj_base_t base;
    ko_obj_t file;              // the open file; null once deinitialised
    bool owns_file;             // opened from a path here, closed by deinit
    displayio_bitmap_t *bitmap;
    gif_decoder_t *decoder;     // on the heap, referenced here so the collector keeps it
    void *backup;               // the decoder's restore-previous copy, kept alive the same way
    gif_timing_t timing;
};

extern const ko_obj_type_t gifio_ondiskgif_type;

void common_hal_gifio_ondiskgif_construct(gifio_ondiskgif_t *self, ko_obj_t file, bool owns_file);
void common_hal_gifio_ondiskgif_deinit(gifio_ondiskgif_t *self);
bool common_hal_gifio_ondiskgif_deinited(gifio_ondiskgif_t *self);
// Decodes the next frame (starting over after the last) and returns its delay in hundredths.
uint32_t common_hal_gifio_ondiskgif_next_frame(gifio_ondiskgif_t *self);

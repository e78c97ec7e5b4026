// gifio.OnDiskGif(file): a GIF file opened from a path or an open binary file, played frame by frame.
#include "shared-module/gifio/OnDiskGif.h"

#include "extmod/vfs.h"
#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/property.h"

namespace {

// Lets Python code play a GIF: the object is built from a path or an open file, next_frame moves
// it on, and the properties report on the image and its timing. The properties, next_frame and
// __enter__ reach the object through self_of, which raises ValueError once it is deinitialized.
// Times are held in hundredths of a second and pass through seconds() on the way to Python. deinit
// and __exit__ skip self_of, so a second close is not refused here.
gifio_ondiskgif_t *self_of(ko_obj_t o) {
    gifio_ondiskgif_t *self = (gifio_ondiskgif_t *)KO_OBJ_TO_PTR(o);
    if (common_hal_gifio_ondiskgif_deinited(self)) {
        ko_raise_ValueError(KO_ERROR_TEXT("Object has been deinitialized and can no longer be used. Create a new object."));
    }
    return self;
}

ko_obj_t ondiskgif_make_new(const ko_obj_type_t *, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    // Exactly one positional argument and no keywords, so args[0] can be read without a further
    // check.
    ko_arg_check_num(n_args, n_kw, 1, 1, false);
    ko_obj_t file = args[0];
    bool owns = false;
    // A str is a path: the file is opened here, and owns tells construct that it did not come from
    // the caller. An object that is not a str is passed on unchanged with owns false.
    if (ko_obj_is_type(file, &ko_type_str)) {
        file = ko_vfs_open_path(ko_obj_str_get_str(file), "rb");
        owns = true;
    }
    gifio_ondiskgif_t *self = ko_obj_malloc(gifio_ondiskgif_t, &gifio_ondiskgif_type);
    // Gives the field a known value before construct runs, in case construct raises before it has
    // stored the file.
    self->file = KO_OBJ_NULL;
    common_hal_gifio_ondiskgif_construct(self, file, owns);
    return KO_OBJ_FROM_PTR(self);
}

// Turns hundredths of a second into a float of seconds, so 7 gives 0.07 and 250 gives 2.5. The
// cast comes before the division, which keeps the fraction.
ko_obj_t seconds(uint32_t cs) { return ko_obj_new_float((ko_float_t)cs / 100.0f); }

// The size is read from the bitmap, and self_of has to run first so that a closed object raises
// before its bitmap pointer is followed. The getters below share this pattern: a C function, a
// function object around it, then a property object for the locals table.
ko_obj_t ondiskgif_get_width(ko_obj_t s) { return KO_OBJ_NEW_SMALL_INT(self_of(s)->bitmap->width); }
KO_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_width_obj, ondiskgif_get_width);
DISPLAYIO_PROPERTY_GETTER(ondiskgif_width_obj, ondiskgif_get_width_obj);
ko_obj_t ondiskgif_get_height(ko_obj_t s) { return KO_OBJ_NEW_SMALL_INT(self_of(s)->bitmap->height); }
KO_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_height_obj, ondiskgif_get_height);
DISPLAYIO_PROPERTY_GETTER(ondiskgif_height_obj, ondiskgif_get_height_obj);
// Hands out the object's own bitmap, not a copy, so repeated reads give the same Python object.
ko_obj_t ondiskgif_get_bitmap(ko_obj_t s) { return KO_OBJ_FROM_PTR(self_of(s)->bitmap); }
KO_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_bitmap_obj, ondiskgif_get_bitmap);
DISPLAYIO_PROPERTY_GETTER(ondiskgif_bitmap_obj, ondiskgif_get_bitmap_obj);
// The frame count and the three times below come from the stored timing record, so reading them
// neither decodes a frame nor moves playback.
ko_obj_t ondiskgif_get_frame_count(ko_obj_t s) { return KO_OBJ_NEW_SMALL_INT(self_of(s)->timing.frames); }
KO_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_frame_count_obj, ondiskgif_get_frame_count);
DISPLAYIO_PROPERTY_GETTER(ondiskgif_frame_count_obj, ondiskgif_get_frame_count_obj);
// Total time of the GIF: a total_cs of 120 reads as 1.2 seconds.
ko_obj_t ondiskgif_get_duration(ko_obj_t s) { return seconds(self_of(s)->timing.total_cs); }
KO_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_duration_obj, ondiskgif_get_duration);
DISPLAYIO_PROPERTY_GETTER(ondiskgif_duration_obj, ondiskgif_get_duration_obj);
ko_obj_t ondiskgif_get_min_delay(ko_obj_t s) { return seconds(self_of(s)->timing.min_cs); }
KO_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_min_delay_obj, ondiskgif_get_min_delay);
DISPLAYIO_PROPERTY_GETTER(ondiskgif_min_delay_obj, ondiskgif_get_min_delay_obj);
ko_obj_t ondiskgif_get_max_delay(ko_obj_t s) { return seconds(self_of(s)->timing.max_cs); }
KO_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_max_delay_obj, ondiskgif_get_max_delay);
DISPLAYIO_PROPERTY_GETTER(ondiskgif_max_delay_obj, ondiskgif_get_max_delay_obj);
// Unlike the timing properties, this one is read from the decoder and returned as a plain integer.
ko_obj_t ondiskgif_get_loop_count(ko_obj_t s) { return KO_OBJ_NEW_SMALL_INT(self_of(s)->decoder->plays); }
KO_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_loop_count_obj, ondiskgif_get_loop_count);
DISPLAYIO_PROPERTY_GETTER(ondiskgif_loop_count_obj, ondiskgif_get_loop_count_obj);

// The call gives a time in hundredths of a second, and the caller gets it in seconds, the same
// unit as min_delay and max_delay.
ko_obj_t ondiskgif_next_frame(ko_obj_t s) { return seconds(common_hal_gifio_ondiskgif_next_frame(self_of(s))); }
KO_DEFINE_CONST_FUN_OBJ_1(ondiskgif_next_frame_obj, ondiskgif_next_frame);

ko_obj_t ondiskgif_deinit(ko_obj_t s) {
    common_hal_gifio_ondiskgif_deinit((gifio_ondiskgif_t *)KO_OBJ_TO_PTR(s));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(ondiskgif_deinit_obj, ondiskgif_deinit);

ko_obj_t ondiskgif_enter(ko_obj_t s) {
    // The result is dropped; the call is there to raise if the object is already deinitialized.
    self_of(s);
    return s;
}
KO_DEFINE_CONST_FUN_OBJ_1(ondiskgif_enter_obj, ondiskgif_enter);

// The three exception arguments are ignored, and the None result means an error raised inside the
// with block is not swallowed.
ko_obj_t ondiskgif_exit(size_t, const ko_obj_t *args) {
    common_hal_gifio_ondiskgif_deinit((gifio_ondiskgif_t *)KO_OBJ_TO_PTR(args[0]));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ondiskgif_exit_obj, 4, 4, ondiskgif_exit);

const ko_rom_map_elem_t ondiskgif_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_width), KO_ROM_PTR(&ondiskgif_width_obj)},
    {KO_ROM_QSTR(KO_QSTR_height), KO_ROM_PTR(&ondiskgif_height_obj)},
    {KO_ROM_QSTR(KO_QSTR_bitmap), KO_ROM_PTR(&ondiskgif_bitmap_obj)},
    {KO_ROM_QSTR(KO_QSTR_frame_count), KO_ROM_PTR(&ondiskgif_frame_count_obj)},
    {KO_ROM_QSTR(KO_QSTR_duration), KO_ROM_PTR(&ondiskgif_duration_obj)},
    {KO_ROM_QSTR(KO_QSTR_min_delay), KO_ROM_PTR(&ondiskgif_min_delay_obj)},
    {KO_ROM_QSTR(KO_QSTR_max_delay), KO_ROM_PTR(&ondiskgif_max_delay_obj)},
    {KO_ROM_QSTR(KO_QSTR_loop_count), KO_ROM_PTR(&ondiskgif_loop_count_obj)},
    {KO_ROM_QSTR(KO_QSTR_next_frame), KO_ROM_PTR(&ondiskgif_next_frame_obj)},
    {KO_ROM_QSTR(KO_QSTR_deinit), KO_ROM_PTR(&ondiskgif_deinit_obj)},
    {KO_ROM_QSTR(KO_QSTR___enter__), KO_ROM_PTR(&ondiskgif_enter_obj)},
    {KO_ROM_QSTR(KO_QSTR___exit__), KO_ROM_PTR(&ondiskgif_exit_obj)},
};
KO_DEFINE_CONST_DICT(ondiskgif_locals_dict, ondiskgif_locals_table);

}  // namespace

// The flag is needed because the locals table holds property objects: it makes attribute lookup
// run their getters. GifWriter has methods alone and does without it.
KO_DEFINE_CONST_OBJ_TYPE(gifio_ondiskgif_type, KO_QSTR_OnDiskGif, KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, ondiskgif_make_new,
                         locals_dict, &ondiskgif_locals_dict);

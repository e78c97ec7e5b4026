// The FramebufferDisplay refresh: each changed rectangle is clipped, rendered in strips of rows
// through one bounded buffer and copied row by row into the framebuffer's memory; a refresh that
// drew anything ends with the framebuffer's swap.
#include "shared-module/framebufferio/FramebufferDisplay.h"

#include <cstring>

#include "py/gc.h"
#include "py/objexcept.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared-module/displayio/__init__.h"
#include "supervisor/background_callback.h"
#include "supervisor/port_hooks.h"
#include "supervisor/tick.h"

namespace {

// Keeps a display's pixel memory up to date with its root group, either from the background hook
// or on explicit refresh calls. Construction validates the framebuffer's size, depth and memory
// before anything is drawn, and later refreshes build on those limits. Both refresh paths meet in
// one routine that fetches the memory layout, renders the changed areas and reports the touched
// rows. The work buffers are static and shared by all displays. Release and reset stop automatic
// refreshing before letting go of the framebuffer.
constexpr uint32_t k_buffer_words = 512;
uint32_t g_buffer[k_buffer_words];
// At 1 bit a strip holds up to 16384 pixels, which is 512 words; the extra word covers the pixels
// / 32 + 1 words cleared for each strip.
uint32_t g_mask[k_buffer_words * 32 / 32 + 1];  // one bit per pixel of the largest strip (at 1 bit)
// The constructor limits height to 32767, so the highest row still falls inside these 4096 bytes.
uint8_t g_dirty_rows[32768 / 8];                 // the rows written since the last swap

// Stride counts bytes from one row to the next, while depth counts bits per pixel. len bounds
// every row copy.
struct geometry {
    uint8_t *memory;
    size_t len;
    uint32_t stride;
    uint32_t depth;
};

// The core must be constructed first, because depth and width come from it. Without a positive
// stride from the framebuffer, rows are taken as tightly packed: 100 pixels at 16 bits give 200
// bytes.
bool framebuffer_geometry(framebufferio_framebufferdisplay_obj_t *self, geometry *g) {
    ko_buffer_info_t info;
    self->proto->get_bufinfo(self->framebuffer, &info);
    g->memory = (uint8_t *)info.buf;
    g->len = info.len;
    g->depth = self->core.colorspace.depth;
    int stride = self->proto->get_row_stride != nullptr ? self->proto->get_row_stride(self->framebuffer) : 0;
    g->stride = stride > 0 ? (uint32_t)stride : (self->core.transform.width * g->depth + 7) / 8;
    return g->memory != nullptr;
}

// Renders one clipped rectangle; true when a pixel changed in memory.
bool refresh_area(framebufferio_framebufferdisplay_obj_t *self, const geometry *g, const displayio_area_t *area) {
    displayio_area_t clipped;
    if (!displayio_display_core_clip_area(&self->core, area, &clipped)) {
        return false;
    }
    uint32_t depth = g->depth;
    uint32_t per_buffer = k_buffer_words * 32 / depth;
    uint32_t width = displayio_area_width(&clipped);
    // A row wider than the buffer is cut in two: at 32 bits the buffer holds 512 pixels, so 800
    // become 512 and 288. At 1 bit the cut falls after 16384 pixels, still on a whole byte.
    if (width > per_buffer) {
        displayio_area_t left = clipped, right = clipped;
        left.x2 = (int16_t)(clipped.x1 + per_buffer);
        right.x1 = left.x2;
        // Both halves are stored before being combined, so a true result from the left cannot skip
        // drawing the right.
        bool a = refresh_area(self, g, &left);
        bool b = refresh_area(self, g, &right);
        return a || b;
    }
    // At least 1, because wider areas were split above. At 16 bits the buffer holds 1024 pixels,
    // so a width of 320 gives strips of 3 rows.
    uint32_t rows = per_buffer / width;
    for (int32_t y = clipped.y1; y < clipped.y2; y += (int32_t)rows) {
        displayio_area_t strip = clipped;
        strip.y1 = (int16_t)y;
        // The sum is formed in 32 bits and clipped before narrowing, since y plus a tall strip can
        // exceed the int16_t range.
        strip.y2 = (int16_t)(y + (int32_t)rows > clipped.y2 ? clipped.y2 : y + (int32_t)rows);
        uint32_t pixels = displayio_area_size(&strip);
        std::memset(g_mask, 0, (pixels / 32 + 1) * sizeof(uint32_t));
        std::memset(g_buffer, 0, (pixels * depth + 31) / 32 * sizeof(uint32_t));
        displayio_display_core_fill_area(&self->core, &strip, g_mask, g_buffer);
        const uint8_t *src = (const uint8_t *)g_buffer;
        for (int32_t r = strip.y1; r < strip.y2; r++) {
            // Below 8 bits the clipped rectangle starts and ends on whole bytes of a row.
            size_t offset = (size_t)r * g->stride + (size_t)strip.x1 * depth / 8;
            size_t n = (size_t)width * depth / 8;
            if (offset + n > g->len) {
                return true;  // memory shorter than its geometry: the rest is not drawn
            }
            std::memcpy(g->memory + offset, src, n);
            // Row 10 sets bit 2 of byte 1.
            g_dirty_rows[r / 8] |= (uint8_t)(1u << (r % 8));
            src += n;
        }
        // Pending callbacks run between strips, once the pixels are copied out, so a large refresh
        // does not hold them up until its end.
        if (background_callback_head != nullptr) {
            background_callback_run_all();
        }
    }
    return true;
}

void refresh_display(framebufferio_framebufferdisplay_obj_t *self) {
    // Callbacks run from inside refresh_area can lead back here; the flag turns such a nested
    // refresh of the same display away.
    if (self->core.refresh_in_progress || self->framebuffer == ko_const_none) {
        return;
    }
    geometry g;
    // Checked before the refresh is started, so this early return leaves no started refresh
    // without its finish.
    if (!framebuffer_geometry(self, &g)) {
        return;
    }
    displayio_display_core_start_refresh(&self->core);
    std::memset(g_dirty_rows, 0, ((size_t)self->core.transform.height + 7) / 8);
    bool drawn = false;
    for (const displayio_area_t *a = displayio_display_core_get_refresh_areas(&self->core); a != nullptr;
         a = a->next) {
        // The |= form evaluates the call each time, so later areas are drawn even when drawn is
        // already true.
        drawn |= refresh_area(self, &g, a);
    }
    displayio_display_core_finish_refresh(&self->core);
    if (drawn && self->proto->swapbuffers != nullptr) {
        self->proto->swapbuffers(self->framebuffer, g_dirty_rows);
    }
}

}  // namespace

void common_hal_framebufferio_framebufferdisplay_construct(framebufferio_framebufferdisplay_obj_t *self,
                                                           ko_obj_t framebuffer, uint16_t rotation,
                                                           bool auto_refresh) {
    const framebuffer_p_t *proto = (const framebuffer_p_t *)ko_proto_get(KO_QSTR_protocol_framebuffer, framebuffer);
    if (proto == nullptr) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("'%q' object does not support '%q'"),
                                (qstr)ko_obj_get_type_qstr(framebuffer), KO_QSTR_protocol_framebuffer);
    }
    int width = proto->get_width(framebuffer);
    int height = proto->get_height(framebuffer);
    int depth = proto->get_color_depth(framebuffer);
    // Coordinates are held in int16_t and the dirty-row table covers 32768 rows, hence the upper
    // limit.
    if (width < 1 || width > 32767 || height < 1 || height > 32767) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("Invalid %q"), KO_QSTR_framebuffer);
    }
    if (depth != 1 && depth != 16 && depth != 32) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("Invalid %q"), KO_QSTR_color_depth);
    }
    // Rows are copied as whole bytes, so at 1 bit a width of 128 passes and 122 is refused.
    if (depth < 8 && width % 8 != 0) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("Invalid %q"), KO_QSTR_width);
    }
    bool grayscale = depth < 8 && proto->get_grayscale != nullptr && proto->get_grayscale(framebuffer);
    bool reverse = depth < 8 && proto->get_reverse_pixels_in_byte != nullptr &&
                   proto->get_reverse_pixels_in_byte(framebuffer);
    int fps = proto->get_native_frames_per_second != nullptr ? proto->get_native_frames_per_second(framebuffer) : 60;
    // An unusable rate is replaced rather than reported; it also keeps the division below from
    // seeing zero.
    if (fps < 1 || fps > 1000) {
        fps = 60;
    }
    self->framebuffer = framebuffer;
    self->proto = proto;
    displayio_display_core_construct(&self->core, (uint16_t)width, (uint16_t)height, 0, (uint16_t)depth, grayscale,
                                     true, 1, reverse, false);
    // The memory must hold every row the geometry names.
    geometry g;
    framebuffer_geometry(self, &g);
    uint64_t row_bytes = ((uint64_t)width * g.depth + 7) / 8;
    // The last row needs only its pixels, not its padding: 320 x 240 at 16 bits with a stride of
    // 1024 needs 1024 * 239 + 640 = 245376 bytes. The 64-bit arithmetic keeps the product from
    // wrapping.
    uint64_t need = (uint64_t)g.stride * (uint64_t)(height - 1) + row_bytes;
    if (g.memory == nullptr || g.stride < row_bytes || need > g.len) {
        // With None here, refresh_display returns early and a release does not deinit the rejected
        // framebuffer.
        self->framebuffer = ko_const_none;
        ko_raise_ValueError_varg(KO_ERROR_TEXT("Invalid %q"), KO_QSTR_framebuffer);
    }
    self->native_ms_per_frame = (uint16_t)(1000 / fps);
    self->last_refresh_call = 0;
    // Starts as false so that the set_auto_refresh call at the end sees a real change and enables
    // the tick.
    self->auto_refresh = false;
    self->first_manual_refresh = !auto_refresh;
    // The core was constructed at rotation 0, so set_rotation can work out from there whether to
    // swap the sides.
    if (rotation != 0) {
        common_hal_framebufferio_framebufferdisplay_set_rotation(self, rotation);
    }
    displayio_display_start_console(&self->core);
    common_hal_framebufferio_framebufferdisplay_set_auto_refresh(self, auto_refresh);
}

bool common_hal_framebufferio_framebufferdisplay_refresh(framebufferio_framebufferdisplay_obj_t *self,
                                                         uint32_t target_ms_per_frame,
                                                         uint32_t maximum_ms_per_real_frame) {
    // These cases draw at once without pacing; the largest target value serves as "no target
    // rate".
    if (self->auto_refresh || self->first_manual_refresh || target_ms_per_frame == 0xffffffffu) {
        self->first_manual_refresh = false;
        refresh_display(self);
        return true;
    }
    uint64_t now = supervisor_ticks_ms64();
    uint64_t since = now - self->core.last_refresh;
    if (since > maximum_ms_per_real_frame) {
        ko_raise_RuntimeError(KO_ERROR_TEXT("Below minimum frame rate"));
    }
    uint64_t since_call = now - self->last_refresh_call;
    self->last_refresh_call = now;
    // A caller running behind the target gets false and no drawing. The time of this call is
    // already stored, so a prompt next call can succeed.
    if (since_call > target_ms_per_frame) {
        return false;
    }
    // Waits for the next multiple of the target period since the last refresh: 70 ms elapsed with
    // a 16 ms target gives 16 - 6 = 10 ms.
    uint64_t wait = target_ms_per_frame - (since % target_ms_per_frame);
    while (supervisor_ticks_ms64() - now < wait) {
        ko_hal_delay_ms(1);
    }
    refresh_display(self);
    return true;
}

void common_hal_framebufferio_framebufferdisplay_set_auto_refresh(framebufferio_framebufferdisplay_obj_t *self,
                                                                  bool auto_refresh) {
    self->first_manual_refresh = !auto_refresh;
    // The tick is switched only on a change, which keeps enables and disables paired however often
    // the same value is set.
    if (auto_refresh != self->auto_refresh) {
        if (auto_refresh) {
            supervisor_enable_tick();
        } else {
            supervisor_disable_tick();
        }
    }
    self->auto_refresh = auto_refresh;
}

void common_hal_framebufferio_framebufferdisplay_set_rotation(framebufferio_framebufferdisplay_obj_t *self,
                                                              int rotation) {
    bool transposed = self->core.rotation == 90 || self->core.rotation == 270;
    bool will_transpose = rotation % 180 != 0;
    // Width and height swap only when moving between upright and sideways: 0 to 90 turns 320 x 240
    // into 240 x 320, while 90 to 270 leaves the sides alone.
    if (transposed != will_transpose) {
        uint16_t w = self->core.width;
        self->core.width = self->core.height;
        self->core.height = w;
    }
    displayio_display_core_set_rotation(&self->core, rotation);
    displayio_display_restart_console(&self->core);
}

bool common_hal_framebufferio_framebufferdisplay_set_root_group(framebufferio_framebufferdisplay_obj_t *self,
                                                                ko_obj_t root_group) {
    displayio_group_t *g = root_group == ko_const_none ? nullptr : displayio_group_native(root_group);
    return displayio_display_core_set_root_group(&self->core, g);
}

void framebufferio_framebufferdisplay_background(framebufferio_framebufferdisplay_obj_t *self) {
    if (!self->auto_refresh || (ko_hal_is_interrupted != nullptr && ko_hal_is_interrupted())) {
        return;
    }
    // The comparison is strict: at 60 frames per second the period is 1000 / 60 = 16 ms, so a
    // refresh comes from 17 ms on.
    if (supervisor_ticks_ms64() - self->core.last_refresh > self->native_ms_per_frame) {
        refresh_display(self);
    }
}

void release_framebufferdisplay(framebufferio_framebufferdisplay_obj_t *self) {
    // Done first, so the background hook stops drawing and the tick is given back.
    common_hal_framebufferio_framebufferdisplay_set_auto_refresh(self, false);
    if (self->core.current_group != nullptr) {
        // Clearing the flag frees the group to be shown elsewhere.
        self->core.current_group->in_group = false;
        self->core.current_group = nullptr;
    }
    if (self->framebuffer != ko_const_none && self->proto->deinit != nullptr) {
        self->proto->deinit(self->framebuffer);
    }
    // Makes a second release skip the deinit above.
    self->framebuffer = ko_const_none;
}

bool framebufferio_framebufferdisplay_reset(framebufferio_framebufferdisplay_obj_t *self) {
    // A group on the heap would dangle once the program's heap is gone, so it is dropped and a
    // full redraw is requested; a group outside the heap stays.
    if (self->core.current_group != nullptr && gc_ptr_on_heap(self->core.current_group)) {
        self->core.current_group->in_group = false;
        self->core.current_group = nullptr;
        self->core.full_refresh = true;
    }
    // A framebuffer without an is_static function counts as not static.
    if (self->framebuffer == ko_const_none ||
        (self->proto->is_static == nullptr || !self->proto->is_static(self->framebuffer))) {
        // The framebuffer goes with the program's heap.
        release_framebufferdisplay(self);
        return false;
    }
    // Turned on even if the program had switched it off, so that the console keeps being drawn.
    common_hal_framebufferio_framebufferdisplay_set_auto_refresh(self, true);
    displayio_display_restart_console(&self->core);
    return true;
}

// Marks the framebuffer as well as the core's objects, since the display may hold the last
// reference to it.
void framebufferio_framebufferdisplay_collect_ptrs(framebufferio_framebufferdisplay_obj_t *self) {
    gc_collect_ptr(KO_OBJ_TO_PTR(self->framebuffer));
    displayio_display_core_collect_ptrs(&self->core);
}

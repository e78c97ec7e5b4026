// The display and bus slots, their release, the background refresh and the end-of-program reset.
#include "shared-module/displayio/__init__.h"

#include <cstring>

#include "py/gc.h"
#include "py/objexcept.h"
#include "py/qstr.h"
#include "shared-bindings/busio/I2C.h"
#include "shared-bindings/busio/SPI.h"
#include "supervisor/display/display.h"

primary_display_t displays[1];
primary_display_bus_t display_buses[1];
int primary_display_number = -1;

static bool slot_free(const ko_obj_base_t *base) {
    return base->type == nullptr || base->type == &ko_type_NoneType;
}

primary_display_t *allocate_display_or_raise() {
    if (!slot_free(&displays[0].base)) {
        ko_raise_RuntimeError(KO_ERROR_TEXT("Too many displays"));
    }
    return &displays[0];
}

primary_display_bus_t *allocate_display_bus_or_raise() {
    i2cdisplaybus_register();
    fourwire_register();
    if (!slot_free(&display_buses[0].base)) {
        ko_raise_RuntimeError(KO_ERROR_TEXT("Too many display busses; forgot displayio.release_displays() ?"));
    }
    return &display_buses[0];
}

static busdisplay_busdisplay_obj_t *slot_display() {
    return displays[0].base.type == &busdisplay_busdisplay_type ? &displays[0].display : nullptr;
}

static framebufferio_framebufferdisplay_obj_t *slot_framebuffer_display() {
    return displays[0].base.type == &framebufferio_framebufferdisplay_type ? &displays[0].framebuffer_display
                                                                            : nullptr;
}

static epaperdisplay_epaperdisplay_obj_t *slot_epaper_display() {
    return displays[0].base.type == &epaperdisplay_epaperdisplay_type ? &displays[0].epaper_display : nullptr;
}

void common_hal_displayio_release_displays() {
    if (epaperdisplay_epaperdisplay_obj_t *e = slot_epaper_display()) {
        release_epaperdisplay(e);
    }
    if (busdisplay_busdisplay_obj_t *d = slot_display()) {
        release_busdisplay(d);
    }
    if (framebufferio_framebufferdisplay_obj_t *f = slot_framebuffer_display()) {
        release_framebufferdisplay(f);
    }
    supervisor_stop_terminal();
    velmora_splash.in_group = false;
    displays[0].base.type = &ko_type_NoneType;
    primary_display_number = -1;
    if (display_buses[0].base.type == &i2cdisplaybus_i2cdisplaybus_type) {
        common_hal_i2cdisplaybus_i2cdisplaybus_deinit(&display_buses[0].i2cdisplay_bus);
    } else if (display_buses[0].base.type == &fourwire_fourwire_type) {
        common_hal_fourwire_fourwire_deinit(&display_buses[0].fourwire_bus);
    }
    display_buses[0].base.type = &ko_type_NoneType;
}

ko_obj_t common_hal_displayio_get_primary_display() {
    return primary_display_number < 0 ? ko_const_none : KO_OBJ_FROM_PTR(&displays[0]);
}

void common_hal_displayio_set_primary_display(ko_obj_t display) {
    if (display == ko_const_none) {
        primary_display_number = -1;
        return;
    }
    if (display != KO_OBJ_FROM_PTR(&displays[0]) || slot_free(&displays[0].base)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q or %q, not %q"), KO_QSTR_Display,
                                KO_QSTR_AnyDisplay, KO_QSTR_None, (qstr)ko_obj_get_type_qstr(display));
    }
    primary_display_number = 0;
}

void displayio_background() {
    if (epaperdisplay_epaperdisplay_obj_t *e = slot_epaper_display()) {
        epaperdisplay_epaperdisplay_background(e);
    }
    if (busdisplay_busdisplay_obj_t *d = slot_display()) {
        busdisplay_busdisplay_background(d);
    }
    if (framebufferio_framebufferdisplay_obj_t *f = slot_framebuffer_display()) {
        framebufferio_framebufferdisplay_background(f);
    }
}

void reset_displays() {
    if (display_buses[0].base.type == &i2cdisplaybus_i2cdisplaybus_type) {
        i2cdisplaybus_i2cdisplaybus_obj_t *b = &display_buses[0].i2cdisplay_bus;
        // A bus object on the heap is about to go: the slot keeps a copy, and the heap object is
        // marked deinitialised so that its finaliser leaves the hardware alone.
        if (b->bus != nullptr && b->bus != &b->inline_bus && gc_ptr_on_heap(b->bus)) {
            std::memcpy(&b->inline_bus, b->bus, sizeof b->inline_bus);
            common_hal_busio_i2c_mark_deinit(b->bus);
            b->bus = &b->inline_bus;
        }
    }
    if (display_buses[0].base.type == &fourwire_fourwire_type) {
        fourwire_fourwire_obj_t *b = &display_buses[0].fourwire_bus;
        if (b->bus != nullptr && b->bus != &b->inline_bus && gc_ptr_on_heap(b->bus)) {
            std::memcpy(&b->inline_bus, b->bus, sizeof b->inline_bus);
            common_hal_busio_spi_mark_deinit(b->bus);
            b->bus = &b->inline_bus;
        }
    }
    if (busdisplay_busdisplay_obj_t *d = slot_display()) {
        if (d->core.current_group != nullptr && gc_ptr_on_heap(d->core.current_group)) {
            // The program's scene goes with its heap.
            d->core.current_group->in_group = false;
            d->core.current_group = nullptr;
            d->core.full_refresh = true;
        }
        busdisplay_busdisplay_reset(d);
    }
    if (epaperdisplay_epaperdisplay_obj_t *e = slot_epaper_display()) {
        epaperdisplay_epaperdisplay_reset(e);
    }
    if (framebufferio_framebufferdisplay_obj_t *f = slot_framebuffer_display()) {
        if (!framebufferio_framebufferdisplay_reset(f)) {
            supervisor_stop_terminal();
            velmora_splash.in_group = false;
            displays[0].base.type = &ko_type_NoneType;
            primary_display_number = -1;
        }
    }
}

void displayio_gc_collect() {
    if (epaperdisplay_epaperdisplay_obj_t *e = slot_epaper_display()) {
        epaperdisplay_epaperdisplay_collect_ptrs(e);
    }
    if (busdisplay_busdisplay_obj_t *d = slot_display()) {
        busdisplay_busdisplay_collect_ptrs(d);
    }
    if (framebufferio_framebufferdisplay_obj_t *f = slot_framebuffer_display()) {
        framebufferio_framebufferdisplay_collect_ptrs(f);
    }
    if (display_buses[0].base.type == &i2cdisplaybus_i2cdisplaybus_type) {
        i2cdisplaybus_i2cdisplaybus_collect_ptrs(KO_OBJ_FROM_PTR(&display_buses[0]));
    } else if (display_buses[0].base.type == &fourwire_fourwire_type) {
        fourwire_fourwire_collect_ptrs(KO_OBJ_FROM_PTR(&display_buses[0]));
    }
}

// The console group becomes the root group unless it is shown elsewhere or a program's group is.
static void show_console(displayio_display_core_t *core) {
    if (core->current_group == &velmora_splash) {
        displayio_group_update_transform(&velmora_splash, &core->transform);
        core->full_refresh = true;
    } else if (core->current_group == nullptr && !velmora_splash.in_group) {
        displayio_display_core_set_root_group(core, &velmora_splash);
    }
}

void displayio_display_start_console(displayio_display_core_t *core) {
    supervisor_start_terminal(core->width, core->height);
    show_console(core);
}

void displayio_display_restart_console(displayio_display_core_t *core) {
    supervisor_stop_terminal();
    supervisor_start_terminal(core->width, core->height);
    show_console(core);
}

// The display slot and the bus slot: statically allocated, so the display and its bus outlive the
// program that made them and the console keeps showing. Entry points for the supervisor.
#pragma once

#include "py/obj.h"
#include "shared-module/busdisplay/BusDisplay.h"
#include "shared-module/displayio/display_core.h"
#include "shared-module/epaperdisplay/EPaperDisplay.h"
#include "shared-module/fourwire/FourWire.h"
#include "shared-module/framebufferio/FramebufferDisplay.h"
#include "shared-module/i2cdisplaybus/I2CDisplayBus.h"

union primary_display_bus_t {
    ko_obj_base_t base;
    i2cdisplaybus_i2cdisplaybus_obj_t i2cdisplay_bus;
    fourwire_fourwire_obj_t fourwire_bus;
};

union primary_display_t {
    ko_obj_base_t base;
    busdisplay_busdisplay_obj_t display;
    framebufferio_framebufferdisplay_obj_t framebuffer_display;
    epaperdisplay_epaperdisplay_obj_t epaper_display;
};

extern primary_display_t displays[1];
extern primary_display_bus_t display_buses[1];
extern int primary_display_number;

primary_display_t *allocate_display_or_raise();
primary_display_bus_t *allocate_display_bus_or_raise();
void common_hal_displayio_release_displays();
ko_obj_t common_hal_displayio_get_primary_display();
void common_hal_displayio_set_primary_display(ko_obj_t display);

// The supervisor's calls: the background tick, the end of each program, and root scanning.
void displayio_background();
void reset_displays();
void displayio_gc_collect();

// The console terminal's hooks on a display (started when it is made, restarted on rotation and
// after each program).
void displayio_display_start_console(displayio_display_core_t *core);
void displayio_display_restart_console(displayio_display_core_t *core);

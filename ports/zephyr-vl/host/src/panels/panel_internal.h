// What each panel model offers the panel registry (world kind "panel", command "panel").
#pragma once

#include <stddef.h>

#include <host/world.h>

struct host_panel_ops {
    void *ctx;
    int (*png)(void *ctx, char *reply, size_t reply_size);
    int (*pixel)(void *ctx, int x, int y, char *reply, size_t reply_size);
    void (*flush)(void *ctx);  // writes a change not yet in the PNG (at exit)
};

// Builds the model named in the section and attaches it to its bus. 0, or -1 with a message.
int host_panel_mono_attach(const char *name, const struct host_world_section *s, host_panel_ops *ops,
                           char *err, size_t err_size);
int host_panel_color_attach(const char *name, const struct host_world_section *s, host_panel_ops *ops,
                            char *err, size_t err_size);
int host_panel_sharp_attach(const char *name, const struct host_world_section *s, host_panel_ops *ops,
                            char *err, size_t err_size);
int host_panel_epaper_attach(const char *name, const struct host_world_section *s, host_panel_ops *ops,
                             char *err, size_t err_size);

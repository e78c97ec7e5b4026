// The panel registry: the "panel" world-file kind builds a model by name, and the "panel" control
// command finds it again.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <host/panel_sim.h>
#include <host/world.h>

#include "panel_internal.h"

namespace {

// Keeps a fixed table of the panels wired in the world file and routes work to them by name.
// panel_section checks a section, lets the matching model fill the next free slot and then counts
// it; cmd_panel looks a name up and calls the model through its host_panel_ops. At exit flush_all
// has each counted panel write what is still pending. host_world_panel_init must run first, as it
// registers both entry points.
constexpr int k_max_panels = 4;

struct Entry {
    char name[32];
    host_panel_ops ops;
};
// The first g_count slots are in use, and none is given back.
Entry g_panels[k_max_panels];
int g_count = 0;

void flush_all() {
    for (int i = 0; i < g_count; i++) {
        // Called without a null check, so a model's attach must set flush.
        g_panels[i].ops.flush(g_panels[i].ops.ctx);
    }
}

int panel_section(const struct host_world_section *s, char *err, size_t err_size) {
    static const char *const known[] = {"model", "bus", "address", "dc", "cs", "busy", "busy_ms", nullptr};
    if (host_world_check_keys(s, known, err, err_size) != 0) {
        return -1;
    }
    // The name goes into file names such as NAME.png, hence no slash. It may have at most 31
    // characters, to fit Entry with its terminator.
    if (s->name[0] == '\0' || strlen(s->name) >= sizeof g_panels[0].name || strchr(s->name, '/') != nullptr) {
        snprintf(err, err_size, "a panel needs a plain name: [panel NAME]");
        return -1;
    }
    for (int i = 0; i < g_count; i++) {
        if (strcmp(g_panels[i].name, s->name) == 0) {
            snprintf(err, err_size, "panel %s is wired twice", s->name);
            return -1;
        }
    }
    if (g_count == k_max_panels) {
        snprintf(err, err_size, "at most %d panels", k_max_panels);
        return -1;
    }
    const char *model = host_world_value(s, "model");
    // Not counted until the attach succeeds, so a refused section leaves the slot free for the
    // next one.
    Entry *e = &g_panels[g_count];
    int rc;
    if (model != nullptr && strcmp(model, "mono128x64") == 0) {
        rc = host_panel_mono_attach(s->name, s, &e->ops, err, err_size);
    } else if (model != nullptr && strcmp(model, "color320x240") == 0) {
        rc = host_panel_color_attach(s->name, s, &e->ops, err, err_size);
    } else if (model != nullptr && strcmp(model, "sharp400x240") == 0) {
        rc = host_panel_sharp_attach(s->name, s, &e->ops, err, err_size);
    } else if (model != nullptr && strcmp(model, "epaper296x128") == 0) {
        rc = host_panel_epaper_attach(s->name, s, &e->ops, err, err_size);
    } else {
        snprintf(err, err_size, "unknown model '%s'", model != nullptr ? model : "");
        return -1;
    }
    if (rc != 0) {
        return -1;
    }
    snprintf(e->name, sizeof e->name, "%s", s->name);
    // Registered with the first panel alone, or the flush would run once per panel.
    if (g_count++ == 0) {
        atexit(flush_all);  // the last picture of a program that ends at once
    }
    return 0;
}

// panel NAME png | panel NAME pixel X Y
int cmd_panel(int argc, char **argv, char *reply, size_t reply_size) {
    // argc includes the command word, so png makes 3 and pixel 5.
    if (argc < 3) {
        snprintf(reply, reply_size, "usage: panel NAME png | panel NAME pixel X Y");
        return 1;
    }
    for (int i = 0; i < g_count; i++) {
        if (strcmp(g_panels[i].name, argv[1]) != 0) {
            continue;
        }
        host_panel_ops *ops = &g_panels[i].ops;
        if (strcmp(argv[2], "png") == 0 && argc == 3) {
            return ops->png(ops->ctx, reply, reply_size);
        }
        if (strcmp(argv[2], "pixel") == 0 && argc == 5) {
            return ops->pixel(ops->ctx, atoi(argv[3]), atoi(argv[4]), reply, reply_size);
        }
        snprintf(reply, reply_size, "usage: panel NAME png | panel NAME pixel X Y");
        return 1;
    }
    snprintf(reply, reply_size, "no panel %s", argv[1]);
    return 1;
}

}  // namespace

extern "C" void host_world_panel_init(void) {
    host_world_register("panel", panel_section);
    host_control_register("panel", cmd_panel);
}

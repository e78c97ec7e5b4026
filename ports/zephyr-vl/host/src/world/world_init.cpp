// Start-up of the outside world: every peripheral model registers its world-file kinds and control
// commands here, and the board's clock answers "time".
#include <stdio.h>

#include <host/framebuffer_sim.h>
#include <host/panel_sim.h>
#include <host/bus_models.h>
#include <host/i2s_sim.h>
#include <host/world.h>
#include <zephyr/kernel.h>

namespace {

// time -> the board's uptime in milliseconds
int cmd_time(int argc, char **, char *reply, size_t reply_size) {
    if (argc != 1) {
        snprintf(reply, reply_size, "usage: time");
        return 1;
    }
    snprintf(reply, reply_size, "%lld", (long long)k_uptime_get());
    return 0;
}

bool g_done = false;

} // namespace

extern "C" void host_world_init(void) {
    if (g_done) {
        return;
    }
    g_done = true;
    host_control_register("time", cmd_time);
    host_world_gpio_init();
    host_world_panel_init();
    host_world_framebuffer_init();
    host_bus_models_register();
    host_world_i2s_init();
}

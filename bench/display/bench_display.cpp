// Colour panel benchmark: frames per second of a full-screen tile-grid scroll and of a vector
// scene on the simulated 320 x 240 RGB565 panel (FourWire over 9-bit SPI), and the share of each
// frame spent in the refresh engine. Not a test: run build/bench_display by hand.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <host/world.h>
#include <zephyr/devicetree.h>

#include "py/gc.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "shared-bindings/busio/SPI.h"

namespace {

alignas(8) char heap[256 * 1024];
alignas(8) char pystack[16 * 1024];
// Static rather than on the collected heap, so the object pointer that main stores for the scripts
// stays valid for the whole run.
busio_spi_obj_t bench_spi;

// Runs again ahead of each measurement, so the display left by the previous one is released before
// the bus is claimed anew. With auto_refresh off, a frame is drawn only when the script calls
// refresh().
const char *k_setup = R"(
import displayio, fourwire, busdisplay, vectorio
displayio.release_displays()
bus = fourwire.FourWire(spi, baudrate=40000000)
display = busdisplay.BusDisplay(bus, bytes([0x11, 0x80, 0x05, 0x29, 0x00]), width=320, height=240, auto_refresh=False)
)";

struct Scene {
    const char *name;
    const char *build;  // defines root and step(n)
};

// Both backgrounds cover the whole panel. The scrolling grid is 11 * 32 = 352 pixels wide, so at
// its furthest shift, x = -31, it still reaches column 321, past the 320 visible ones. The vector
// background is 20 * 16 = 320 by 15 * 16 = 240.
const Scene k_scenes[] = {
    {"tilegrid_scroll", R"(
p = displayio.Palette(4)
p[1] = 0xFF8000
p[2] = 0x0080FF
p[3] = 0xFFFFFF
b = displayio.Bitmap(32, 32, 4)
for i in range(32):
    b[i, i] = 1
    b[31 - i, i] = 2
    b[i, 0] = 3
g = displayio.TileGrid(b, pixel_shader=p, width=11, height=8, tile_width=32, tile_height=32)
root = displayio.Group()
root.append(g)
def step(n):
    g.x = -(n % 32)
)"},
    {"vector_scene", R"(
p = displayio.Palette(4)
p[1] = 0xFF0000
p[2] = 0x00FF00
p[3] = 0x0000FF
bg = displayio.Bitmap(16, 16, 4)
bg[0, 0] = 3
root = displayio.Group()
root.append(displayio.TileGrid(bg, pixel_shader=p, width=20, height=15))
c = vectorio.Circle(pixel_shader=p, radius=30, x=60, y=120, color_index=1)
r = vectorio.Rectangle(pixel_shader=p, width=60, height=40, x=10, y=10, color_index=2)
t = vectorio.Polygon(pixel_shader=p, points=[(0, 0), (60, 10), (20, 50)], x=200, y=100, color_index=3)
for s in (c, r, t):
    root.append(s)
def step(n):
    c.x = 40 + n % 240
    r.y = 10 + n % 180
    t.x = 240 - n % 200
)"},
};

// Returns the seconds spent in the frame loop alone: setup, scene construction and the first full
// draw happen before the clock starts. The loop is a second script that relies on step and
// display, left as globals by the first.
double run_frames(const std::string &scene, int frames, bool refresh) {
    std::string program = std::string(k_setup) + scene + "display.root_group = root\ndisplay.refresh()\n";
    if (ko_exec_str(program.data(), program.size(), "<bench>") != 0) {
        std::exit(1);
    }
    // Without refresh the loop still calls step(n), so it costs the same interpretation and
    // property changes but draws nothing.
    std::string loop = "for n in range(" + std::to_string(frames) + "):\n    step(n)\n" +
                       (refresh ? "    display.refresh()\n" : "");
    auto t0 = std::chrono::steady_clock::now();
    if (ko_exec_str(loop.data(), loop.size(), "<bench>") != 0) {
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char **argv) {
    int frames = argc > 1 ? std::atoi(argv[1]) : 200;
    char tmpl[] = "/tmp/velmora-bench-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    host_sim_set_dir(dir.c_str());
    host_world_init();
    std::string world = dir + "/world.toml";
    FILE *f = std::fopen(world.c_str(), "w");
    std::fputs("[panel lcd]\nmodel = \"color320x240\"\nbus = \"LPSPI1\"\n", f);
    // Closing flushes the text to disk, which must happen before host_world_load reads the file.
    std::fclose(f);
    char err[256] = "";
    if (host_world_load(world.c_str(), err, sizeof err) != 0) {
        std::fprintf(stderr, "%s\n", err);
        return 1;
    }
    ko_stack_ctrl_init();
    ko_stack_set_limit(200 * 1024);
    gc_init(heap, heap + sizeof heap);
    ko_pystack_init(pystack, pystack + sizeof pystack);
    ko_init();
    common_hal_busio_spi_construct_from_device(&bench_spi, &host_dev_flexcomm1_lpspi1);
    // k_setup refers to this global by name, so it has to exist before the first run_frames call.
    ko_store_global(qstr_from_str("spi"), KO_OBJ_FROM_PTR(&bench_spi));
    std::printf("%-18s %9s %9s %14s\n", "scene", "frames/s", "ms/frame", "refresh share");
    for (const Scene &s : k_scenes) {
        // The difference between the two timings is the refresh cost. With 200 frames, full = 4 s
        // and changes = 1 s give 50.0 frames/s, 20.00 ms per frame and a 75% share.
        double full = run_frames(s.build, frames, true);
        double changes = run_frames(s.build, frames, false);
        std::printf("%-18s %9.1f %9.2f %13.0f%%\n", s.name, frames / full, full * 1000 / frames,
                    100 * (full - changes) / full);
    }
    std::string cmd = "rm -rf '" + dir + "'";
    return std::system(cmd.c_str()) == 0 ? 0 : 1;
}

// The 400 x 240 memory-in-pixel panel model behind SharpMemoryFramebuffer and FramebufferDisplay:
// what Python draws reaches the glass line by line, only changed lines are sent, VCOM flips with
// every message, and the constructor refuses what the panel cannot address.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <host/panel_sim.h>
#include <host/world.h>
#include <zephyr/devicetree.h>

#include "py/gc.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "shared-bindings/busio/SPI.h"
#include "tests/unit/common/spi_panel_env.h"

namespace {

const auto *const env = spi_panel_env_install("velmora-memlcd", "[panel memlcd]\nmodel = \"sharp400x240\"\nbus = \"LPSPI1\"\ncs = \"P0_24\"\n");
const std::string &sim_dir = spi_panel_sim_dir;

int run(const std::string &source) { return spi_panel_run(source); }

int level(int x, int y) {
    char reply[64];
    std::string line = "panel memlcd pixel " + std::to_string(x) + " " + std::to_string(y);
    host_control_execute(line.c_str(), reply, sizeof reply);
    return strncmp(reply, "ok ", 3) == 0 ? atoi(reply + 3) : -1;
}

// The log's lines since the last call, without their time stamps.
std::string new_log() {
    static size_t seen = 0;
    FILE *f = fopen((sim_dir + "/memlcd.log").c_str(), "r");
    std::string text;
    char line[256];
    while (f != nullptr && fgets(line, sizeof line, f) != nullptr) {
        text += strchr(line, ' ') + 1;
    }
    if (f != nullptr) {
        fclose(f);
    }
    std::string fresh = text.substr(seen < text.size() ? seen : text.size());
    seen = text.size();
    return fresh;
}

const char *k_setup = R"(
import board, displayio, framebufferio, sharpdisplay
displayio.release_displays()
fb = sharpdisplay.SharpMemoryFramebuffer(spi, board.D9, 400, 240)
display = framebufferio.FramebufferDisplay(fb, auto_refresh=False)
assert (display.width, display.height) == (400, 240)
ink = displayio.Palette(2)
ink[0] = 0x000000
ink[1] = 0xFFFFFF
bar = displayio.Bitmap(20, 10, 2)
bar.fill(1)
tile = displayio.TileGrid(bar, pixel_shader=ink, x=5, y=7)
root = displayio.Group()
root.append(tile)
display.root_group = root
display.refresh()
)";

TEST(SharpPanel, DrawsChangedLinesWithVcomFlipping) {
    new_log();
    ASSERT_EQ(run(k_setup), 0);
    // the bar is white on the black of the empty screen, exactly where it was placed
    struct {
        int x, y, level;
    } probes[] = {{5, 7, 255}, {24, 16, 255}, {4, 7, 0}, {25, 7, 0}, {5, 6, 0}, {5, 17, 0}, {399, 239, 0}};
    for (const auto &p : probes) {
        EXPECT_EQ(level(p.x, p.y), p.level) << p.x << "," << p.y;
    }
    EXPECT_EQ(new_log(), "write 240 lines vcom 0\n");  // the first refresh draws every line
    // moving the bar sends the ten lines it left and the ten it reached, and nothing else
    ASSERT_EQ(run("tile.y = 100\ndisplay.refresh()\n"), 0);
    EXPECT_EQ(level(5, 7), 0);
    EXPECT_EQ(level(5, 100), 255);
    EXPECT_EQ(level(24, 109), 255);
    EXPECT_EQ(new_log(), "write 20 lines vcom 1\n");
    // nothing changed: no message
    ASSERT_EQ(run("display.refresh()\n"), 0);
    EXPECT_EQ(new_log(), "");
    ASSERT_EQ(run("fb.clear()\n"), 0);
    EXPECT_EQ(level(5, 100), 255);
    EXPECT_EQ(new_log(), "clear vcom 0\n");
    ASSERT_EQ(run("tile.x = 200\ndisplay.refresh()\ndisplayio.release_displays()\n"), 0);
    EXPECT_EQ(level(200, 100), 255);
    EXPECT_EQ(level(5, 100), 0);      // the bar's old place is drawn again, empty
    EXPECT_EQ(level(300, 105), 255);  // outside the changes the cleared memory stays white
    EXPECT_EQ(level(300, 50), 255);
    EXPECT_EQ(new_log(), "write 10 lines vcom 1\n");
}

TEST(SharpPanel, RefusesWhatThePanelCannotAddress) {
    ASSERT_EQ(run(R"(
import board, sharpdisplay
def refused(f):
    try:
        f()
    except (ValueError, RuntimeError) as e:
        return str(e)
    return "made"
assert refused(lambda: sharpdisplay.SharpMemoryFramebuffer(spi, board.D9, 396, 240)) == "width must be multiple of 8.", 1
assert refused(lambda: sharpdisplay.SharpMemoryFramebuffer(spi, board.D9, 400, 256)).startswith("height must be"), 2
assert refused(lambda: sharpdisplay.SharpMemoryFramebuffer(spi, board.D9, 400, 0)).startswith("height must be"), 3
with sharpdisplay.SharpMemoryFramebuffer(spi, board.D9, 144, 168) as fb:
    assert len(memoryview(fb)) == 144 // 8 * 168, 4
assert refused(fb.clear).startswith("Object has been deinitialized"), 5
fb = sharpdisplay.SharpMemoryFramebuffer(spi, board.D9, 144, 168)
fb.deinit()
)"), 0);
}

}  // namespace

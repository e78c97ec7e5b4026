// The 296 x 128 black/white/red e-paper panel behind FourWire and EPaperDisplay: scenes match the
// reference renderer (also rotated), each refresh writes each RAM plane once, nothing reaches the
// panel while its busy line is up, and refreshes closer than the minimum interval are refused.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <host/gpio_sim.h>
#include <host/panel_sim.h>
#include <host/spi_sim.h>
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

// Each test builds an EPaperDisplay in Python on a simulated panel with a 1500 ms busy time,
// refreshes it, and checks the picture, the command log or the Python-side state. The setup
// function returns the script that releases the old display, makes a new one and waits until the
// panel is idle, so a refresh left running by an earlier test cannot disturb the next. Pictures go
// through compare to an external reference renderer. The log is read through new_log, which hands
// out a line once, so a test must call it after setup to discard what came before.
const auto *const env = spi_panel_env_install("velmora-epaper", "[panel paper]\nmodel = \"epaper296x128\"\nbus = \"LPSPI1\"\ndc = \"P0_24\"\nbusy = \"P0_26\"\n"
              "busy_ms = 1500\n");
const std::string &sim_dir = spi_panel_sim_dir;

int run(const std::string &source) { return spi_panel_run(source); }

// The log's lines since the last call, without their time stamps.
std::string new_log() {
    // The position outlives the call and is shared by the tests of this run.
    static size_t seen = 0;
    char reply[600];
    host_control_execute("panel paper png", reply, sizeof reply);  // closes the command in progress
    FILE *f = fopen((sim_dir + "/paper.log").c_str(), "r");
    std::string text;
    char line[256];
    while (f != nullptr && fgets(line, sizeof line, f) != nullptr) {
        text += strchr(line, ' ') + 1;
    }
    if (f != nullptr) {
        fclose(f);
    }
    // The bound keeps substr from throwing when the text is shorter than last time, for example
    // empty because the file could not be opened.
    std::string fresh = text.substr(seen < text.size() ? seen : text.size());
    seen = text.size();
    return fresh;
}

// A file that cannot be opened gives an empty string, so the caller has to check for that.
std::string read_file(const std::string &path) {
    FILE *f = fopen(path.c_str(), "r");
    std::string text;
    char buf[4096];
    size_t n;
    while (f != nullptr && (n = fread(buf, 1, sizeof buf, f)) > 0) {
        text.append(buf, n);
    }
    if (f != nullptr) {
        fclose(f);
    }
    return text;
}

// Makes `display`: start sequence 0x12 (reset) with a delay, then 0x11 0x03; stop sequence 0x10 0x01.
std::string setup(int rotation, const char *seconds_per_frame) {
    // The literal stops at "width=" so that the size can follow. At 90 degrees the display is 128
    // x 296 while the panel's RAM stays 296 x 128; at 0 and 180 both are 296 x 128. The interval
    // is passed as text, and "0" permits refreshes in direct succession.
    return std::string(R"(
import board, displayio, fourwire, epaperdisplay, vectorio, time
displayio.release_displays()
START = bytes([0x12, 0x80, 0x0A, 0x11, 0x01, 0x03])
STOP = bytes([0x10, 0x01, 0x01])
bus = fourwire.FourWire(spi, command=board.D9, baudrate=4000000)
display = epaperdisplay.EPaperDisplay(bus, START, STOP, width=)") +
           (rotation % 180 ? "128, height=296" : "296, height=128") +
           ", ram_width=296, ram_height=128, rotation=" + std::to_string(rotation) +
           ", write_black_ram_command=0x24, write_color_ram_command=0x26, highlight_color=0xFF0000,"
           " refresh_display_command=0x20, busy_pin=board.D10, seconds_per_frame=" +
           seconds_per_frame + ")\n"
           // a release does not wait for the glass: the panel may still be busy from before
           "while display.busy:\n    time.sleep(0.01)\n";
}

// Returns text instead of asserting, so the caller's comparison prints the reason of a failure.
// The result is "match\n" only if the script also exits with status 0, since a failed exit appends
// a word.
std::string compare(int rotation) {
    char reply[600];
    host_control_execute("panel paper png", reply, sizeof reply);
    if (strncmp(reply, "ok ", 3) != 0) {
        return reply;
    }
    std::string dir = std::string(KO_SOURCE_DIR) + "/tests/unit/epaper/";
    std::string cmd = "python3 " + dir + "compare_epaper.py " + std::string(reply + 3) + " " + dir +
                      "epaper_scene.py " + std::to_string(rotation);
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        return "cannot run the comparison";
    }
    std::string out;
    char buf[512];
    while (fgets(buf, sizeof buf, p) != nullptr) {
        out += buf;
    }
    if (pclose(p) != 0) {
        out += "(failed)";
    }
    return out;
}

TEST(EPaperPanel, ScenesMatchTheReferenceRendererAtEachRotation) {
    std::string scene = read_file(std::string(KO_SOURCE_DIR) + "/tests/unit/epaper/epaper_scene.py");
    ASSERT_FALSE(scene.empty());
    for (int rotation : {0, 90, 180}) {
        SCOPED_TRACE(rotation);
        // The display is rebuilt for each rotation, and the size assertion runs in Python, where a
        // failure turns into a nonzero status.
        ASSERT_EQ(run(setup(rotation, "0") + scene +
                      "display.root_group = scene(displayio, vectorio)\n"
                      "assert (display.width, display.height, display.rotation) == (" +
                      (rotation % 180 ? "128, 296, " : "296, 128, ") + std::to_string(rotation) +
                      ")\ndisplay.refresh()\n"),
                  0);
        EXPECT_EQ(compare(rotation), "match\n");
    }
    ASSERT_EQ(run("displayio.release_displays()\n"), 0);
}

TEST(EPaperPanel, EachRefreshWritesEachPlaneOnceAndWaitsForBusy) {
    ASSERT_EQ(run(setup(0, "0")), 0);
    // Discards the log lines up to the end of setup, so that the comparison below starts at the
    // first refresh.
    new_log();
    // the stop sequence of the first refresh goes out only once the panel is ready again, and
    // the second refresh starts after it
    ASSERT_EQ(run("assert not display.busy\n"
                  "display.refresh()\n"
                  "assert display.busy\n"
                  "display.refresh()\n"
                  "while display.busy:\n"
                  "    time.sleep(0.01)\n"
                  "displayio.release_displays()\n"),
              0);
    // A plane holds one bit per pixel: 296 * 128 / 8 = 4736 bytes.
    const char *one = "cmd 12\ncmd 11 03\nblack 4736\nred 4736\nrefresh\n";
    // Because "ready" stands directly before the stop command 10 01, a byte sent during the busy
    // time would break the match.
    std::string expected = std::string(one) + "ready\ncmd 10 01\n" + one + "ready\ncmd 10 01\n";
    EXPECT_EQ(new_log(), expected);
}

TEST(EPaperPanel, PropertiesAndRefreshesCloserThanTheIntervalRefused) {
    // An interval of 100 seconds is far longer than the test, so the second refresh is certain to
    // come too soon. Before the first refresh the remaining time is 0, and just after it lies
    // between 90 and 100. A rotation of -90 is stored as 270 and swaps width and height. The
    // second EPaperDisplay is refused because the first one is still active.
    ASSERT_EQ(run(setup(0, "100") + R"(
def refused(f):
    try:
        f()
    except Exception as e:
        return type(e).__name__ + " " + str(e)
    return "made"
assert display.bus is bus and display.root_group is None and not display.busy
display.rotation = -90
assert (display.width, display.height, display.rotation) == (128, 296, 270), display.rotation
display.rotation = 0
assert refused(lambda: setattr(display, "rotation", 100)) == "ValueError Display rotation must be in 90 degree increments"
assert refused(lambda: setattr(display, "root_group", 5)).startswith("TypeError root_group must be of type Group")
assert refused(lambda: display.show(displayio.Group())).startswith("AttributeError .show(x) removed")
assert refused(lambda: epaperdisplay.EPaperDisplay(bus, START, STOP, width=8, height=8, ram_width=8,
    ram_height=8, write_black_ram_command=0x24, refresh_display_command=0x20)) == "RuntimeError Too many displays"
assert display.time_to_refresh == 0
display.refresh()
left = display.time_to_refresh
assert 90 < left <= 100, left
assert refused(display.refresh) == "RuntimeError Refresh too soon"
displayio.release_displays()
)"),
              0);
}

}  // namespace

// The 320 x 240 colour panel model behind FourWire (9-bit SPI) and BusDisplay: what Python draws
// arrives converted to RGB565, windows are sent as four-byte bounds, dithering varies the pixels.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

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

// Each test runs Python source in one shared instance, lets the display code send its bytes over
// the simulated SPI bus, and judges the outcome from outside by asking the panel model for pixels,
// its picture or its command log. The fixture is registered here during static initialisation,
// before the test runner starts. k_setup comes first in each test: it releases the displays left
// by the test before and builds a new bus, display and scene. Python names such as bus, display
// and root outlive a run call, and later snippets rely on them. The log keeps growing, so a test
// that looks at one step notes the length before it and reads what follows.
const auto *const env = spi_panel_env_install("velmora-lcd", "[panel lcd]\nmodel = \"color320x240\"\nbus = \"LPSPI1\"\n");
// A reference, because the directory gets its name at set-up, after this initialiser has run; a
// copy would keep the earlier value.
const std::string &sim_dir = spi_panel_sim_dir;

int run(const std::string &source) { return spi_panel_run(source); }

// Returns the whole reply, status word included, so an answer other than "ok rrggbb" fails the
// comparison and shows its own text.
std::string pixel(int x, int y) {
    char reply[64];
    std::string line = "panel lcd pixel " + std::to_string(x) + " " + std::to_string(y);
    host_control_execute(line.c_str(), reply, sizeof reply);
    return reply;
}

// Returns the log from its beginning, or an empty string if the file cannot be opened.
std::string log_text() {
    char reply[600];
    host_control_execute("panel lcd png", reply, sizeof reply);  // also ends the pending data run
    FILE *f = fopen((sim_dir + "/lcd.log").c_str(), "r");
    std::string text;
    char line[256];
    while (f != nullptr && fgets(line, sizeof line, f) != nullptr) {
        // Drops the first word of the line, the time stamp, which would otherwise make exact
        // comparisons impossible.
        text += strchr(line, ' ') + 1;
    }
    if (f != nullptr) {
        fclose(f);
    }
    return text;
}

// An INIT entry is a command, a parameter count and the parameters; bit 0x80 of the count adds a
// delay byte. So 01 80 05 is command 01 without parameters and then a delay, and 3A 01 55 is
// command 3a with parameter 55. The background is 10 x 10 tiles of 32 x 24 pixels, which covers
// 320 x 240 exactly. With auto_refresh off, drawing happens at the explicit refresh calls.
const char *k_setup = R"(
import displayio, fourwire, busdisplay, vectorio
displayio.release_displays()
INIT = bytes([0x01, 0x80, 0x05, 0x11, 0x80, 0x05, 0x3A, 0x01, 0x55, 0x36, 0x01, 0x00, 0x29, 0x00])
bus = fourwire.FourWire(spi, baudrate=40000000)
display = busdisplay.BusDisplay(bus, INIT, width=320, height=240, auto_refresh=False)
p = displayio.Palette(4)
p[0] = 0x000000
p[1] = 0xFF0000
p[2] = 0x00FF00
p[3] = 0x123456
root = displayio.Group()
bg = displayio.Bitmap(32, 24, 4)
root.append(displayio.TileGrid(bg, pixel_shader=p, width=10, height=10, tile_width=32, tile_height=24))
red = vectorio.Rectangle(pixel_shader=p, width=20, height=10, x=10, y=10, color_index=1)
root.append(red)
root.append(vectorio.Circle(pixel_shader=p, radius=8, x=100, y=100, color_index=2))
root.append(vectorio.Rectangle(pixel_shader=p, width=5, height=5, x=300, y=200, color_index=3))
display.root_group = root
display.refresh()
)";

TEST(ColorPanel, DrawsConvertedColoursAndSendsWindowsAsFourBytes) {
    ASSERT_EQ(run(k_setup), 0);
    EXPECT_EQ(pixel(15, 15), "ok ff0000");
    EXPECT_EQ(pixel(100, 100), "ok 00ff00");
    // Read back at eight bits the three values are 0x10, 0x34 and 0x52; the last is 10 * 8 + 2, so
    // the low bits are filled in rather than left zero.
    EXPECT_EQ(pixel(302, 202), "ok 103452");  // 0x123456 keeps 5, 6 and 5 bits: 2, 13, 10
    // One pixel diagonally outside the red rectangle's corner at (10, 10), so an edge that is off
    // by one shows here.
    EXPECT_EQ(pixel(9, 9), "ok 000000");
    std::string log = log_text();
    // the init sequence, then 240 one-row strips of 160 words: a window and 640 bytes each
    EXPECT_NE(log.find("cmd 01\ncmd 11\ncmd 3a 55\ncmd 36 00\ncmd 29\n"), std::string::npos) << log.substr(0, 400);
    // Bounds are high byte first with an inclusive end: 01 3f is column 319. The strip carries 320
    // pixels of two bytes, 640 in all.
    EXPECT_NE(log.find("cmd 2a 00 00 01 3f\ncmd 2b 00 00 00 00\ncmd 2c\ndata 640\n"), std::string::npos);
    // Row ef is 239, so the last row is sent too.
    EXPECT_NE(log.find("cmd 2b 00 ef 00 ef\ncmd 2c\ndata 640\n"), std::string::npos);

    // Moving one rectangle redraws the union of its old and new places only: 22 x 10 pixels fit
    // one 128-word strip.
    size_t before = log.size();
    ASSERT_EQ(run("red.x = 12\ndisplay.refresh()\n"), 0);
    std::string after = log_text().substr(before);
    // The rectangle covered columns 10 to 29 and now covers 12 to 31, so the union is 0a to 1f,
    // with rows 0a to 13. That is 220 pixels, 440 bytes or 110 words. Searching at position 0 also
    // demands that nothing is sent before this strip.
    EXPECT_EQ(after.rfind("cmd 2a 00 0a 00 1f\ncmd 2b 00 0a 00 13\ncmd 2c\ndata 440\n", 0), 0u) << after;
    // Column 10 was red before the move and must be painted over; (31, 19) is the last pixel of
    // the new place.
    EXPECT_EQ(pixel(10, 10), "ok 000000");
    EXPECT_EQ(pixel(31, 19), "ok ff0000");
}

TEST(ColorPanel, NineBitFramesCarryTheDataCommandBit) {
    ASSERT_EQ(run(k_setup), 0);
    uint8_t junk[4096];
    // Empties the record of sent bytes, so that the counts below cover just the bus.send calls. A
    // take that does not fill the buffer means nothing is left.
    while (host_spi_take_mosi(&host_dev_flexcomm1_lpspi1, junk, sizeof junk) == sizeof junk) {
    }
    ASSERT_EQ(run("bus.send(0x2A, b'')\n"), 0);
    uint8_t out[8];
    ASSERT_EQ(host_spi_take_mosi(&host_dev_flexcomm1_lpspi1, out, sizeof out), 2u);
    EXPECT_EQ(out[0], 0x15);  // 0 then 0x2A as nine bits, padded
    // The ninth bit is the last bit of 0x2A, a zero, followed by seven padding bits.
    EXPECT_EQ(out[1], 0x00);
    ASSERT_EQ(run("bus.send(0x2B, bytes([1, 2, 3, 4, 5, 6, 7]))\n"), 0);
    // Command and data are padded separately: 9 bits need 2 bytes and 7 * 9 = 63 bits need 8. One
    // unbroken run of 72 bits would have been 9 bytes.
    ASSERT_EQ(host_spi_take_mosi(&host_dev_flexcomm1_lpspi1, junk, sizeof junk), 2u + 8u);
}

TEST(ColorPanel, DitheringVariesAnEvenGrey) {
    // The two rectangles share one grey and differ in the dither flag, so the plain one serves as
    // the control. 0x7B is 123, which is not a multiple of 8 or 4 and so falls between two levels
    // at both five and six bits.
    ASSERT_EQ(run(k_setup + std::string(R"(
g = displayio.Palette(1, dither=True)
g[0] = 0x7B7B7B
root.append(vectorio.Rectangle(pixel_shader=g, width=40, height=40, x=200, y=20))
flat = displayio.Palette(1)
flat[0] = 0x7B7B7B
root.append(vectorio.Rectangle(pixel_shader=flat, width=40, height=40, x=200, y=100))
display.refresh()
row = bytearray(640)
display.fill_row(30, row)
print("fill_row", row[400] | row[401] << 8 != 0)
)")), 0);
    std::vector<std::string> dithered, flat;
    for (int i = 0; i < 40; i++) {
        // Walks the diagonal, so that row and column both change from sample to sample while
        // staying inside the 40 x 40 rectangles.
        dithered.push_back(pixel(200 + i, 20 + i));
        flat.push_back(pixel(200 + i, 100 + i));
    }
    // std::unique removes neighbouring duplicates only, so the samples must be sorted before
    // distinct colours can be counted.
    std::sort(dithered.begin(), dithered.end());
    std::sort(flat.begin(), flat.end());
    EXPECT_GT(std::unique(dithered.begin(), dithered.end()) - dithered.begin(), 1);
    EXPECT_EQ(std::unique(flat.begin(), flat.end()) - flat.begin(), 1);
}

TEST(ColorPanel, RefusesBadArguments) {
    const char *cases[] = {
        "busdisplay.BusDisplay(bus, b'', width=320, height=240, rotation=45)",
        "busdisplay.BusDisplay(bus, b'', width=320, height=240, native_frames_per_second=0)",
        "busdisplay.BusDisplay(bus, b'', width=320, height=240, native_frames_per_second=1001)",
        "busdisplay.BusDisplay(bus, b'', width=320, height=240, SH1107_addressing=True)",
        "fourwire.FourWire(spi)",  // the bus slot is taken
        "fourwire.FourWire(5)",
        "display.show(root)",
        "display.root_group = red",
        "outer = displayio.Group()\ninner = displayio.Group()\nouter.append(inner)\ndisplay.root_group = inner",
    };
    // The cases use bus, display, root and red from this script, and the second FourWire is
    // refused because this one holds the slot.
    ASSERT_EQ(run(k_setup), 0);
    for (const char *c : cases) {
        // One run per case, as the first exception would end a joint script and hide the cases
        // after it.
        EXPECT_NE(run(std::string("import displayio, fourwire, busdisplay\n") + c + "\n"), 0) << c;
    }
    // Clearing the root group and setting the same group twice are allowed, and still work after
    // the refusals above.
    EXPECT_EQ(run("display.root_group = None\ndisplay.root_group = root\ndisplay.root_group = root\n"), 0);
}

// The same scene drawn by the board and by the reference renderer in the test tree, compared
// pixel for pixel: colour conversion, dithering, flips, transposition, scale, transparency, shapes.
TEST(ColorPanel, MatchesTheReferenceRenderer) {
    std::string dir = std::string(KO_SOURCE_DIR) + "/tests/board/display/";
    std::string scene_path = dir + "color_scene.py";
    FILE *f = fopen(scene_path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string scene;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        scene.append(buf, n);
    }
    fclose(f);
    // The scene file defines a function that receives the drawing modules as arguments, and the
    // same file is handed to the comparison script below.
    ASSERT_EQ(run(k_setup + scene + "display.root_group = scene(displayio, vectorio)\ndisplay.refresh()\n"), 0);
    char reply[600];
    host_control_execute("panel lcd png", reply, sizeof reply);
    ASSERT_EQ(strncmp(reply, "ok ", 3), 0) << reply;
    // Skipping the three characters of "ok " leaves the path of the picture the panel wrote.
    std::string cmd = "python3 " + dir + "compare_color.py " + std::string(reply + 3) + " " + scene_path;
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    while (fgets(buf, sizeof buf, p) != nullptr) {
        out += buf;
    }
    // The exit status and the printed word must both agree; the script's output is shown if it
    // failed.
    EXPECT_EQ(pclose(p), 0) << out;
    EXPECT_EQ(out, "match\n");
}

TEST(ColorPanel, LimitsHoldAtTheEdges) {
    ASSERT_EQ(run(k_setup), 0);
    // Frame rates of 0 and above 1000 neither divide by zero nor wait for ever.
    EXPECT_EQ(run("assert display.refresh(target_frames_per_second=0)\n"
                  "display.refresh(target_frames_per_second=5000, minimum_frames_per_second=0)\n"
                  "display.auto_refresh = False\n"
                  "display.refresh(target_frames_per_second=100000, minimum_frames_per_second=-3)\n"), 0);

    // An init entry claiming more parameters than the sequence holds ends it unread.
    size_t before = log_text().size();
    // The entry 20 00 is complete and is sent. The entry 29 05 01 asks for five parameters with
    // one byte left, so not even its command may go out.
    EXPECT_EQ(run("displayio.release_displays()\nbus = fourwire.FourWire(spi)\n"
                  "display = busdisplay.BusDisplay(bus, bytes([0x20, 0x00, 0x29, 0x05, 0x01]), width=320, height=240)\n"),
              0);
    std::string init = log_text().substr(before);
    EXPECT_EQ(init.find("cmd 20\n"), 0u) << init;
    EXPECT_EQ(init.find("cmd 29"), std::string::npos) << init;

    // A row wider than the strip buffer is drawn in slices of a bounded width.
    before = log_text().size();
    EXPECT_EQ(run("displayio.release_displays()\nbus = fourwire.FourWire(spi)\n"
                  "display = busdisplay.BusDisplay(bus, b'', width=3000, height=2, auto_refresh=False)\n"
                  "display.root_group = None\ndisplay.refresh()\n"),
              0);
    std::string wide = log_text().substr(before);
    // The 3000 columns are cut at 2048 pixels, 4096 bytes, giving columns 0 to 7ff; the rest runs
    // from 800 to bb7, which is 2999. The log is checked because these columns lie beyond the
    // model's 320.
    EXPECT_NE(wide.find("cmd 2a 00 00 07 ff\ncmd 2b 00 00 00 00\ncmd 2c\ndata 4096\n"), std::string::npos) << wide;
    EXPECT_NE(wide.find("cmd 2a 08 00 0b b7\n"), std::string::npos) << wide;

    // A display too narrow for a status bar beside the logo still gets its console.
    EXPECT_EQ(run("displayio.release_displays()\nbus = fourwire.FourWire(spi)\n"
                  "display = busdisplay.BusDisplay(bus, b'', width=10, height=30)\n"
                  "assert display.root_group is displayio.VELMORA_TERMINAL\n"
                  "print('narrow')\ndisplay.refresh()\n"),
              0);
    EXPECT_EQ(run("displayio.release_displays()\n"), 0);
}

}  // namespace

// The 320 x 240 colour panel on 4-wire SPI: FourWire drives the data/command line (board.D9) and
// sends plain bytes; the panel reads the line at every byte. Scenes match the reference renderer,
// the command log shows windows and parameters, and bytes sent one at a time arrive whole.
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

const auto *const env = spi_panel_env_install("velmora-dc", "[panel lcd]\nmodel = \"color320x240\"\nbus = \"LPSPI1\"\ndc = \"P0_24\"\n");
const std::string &sim_dir = spi_panel_sim_dir;

int run(const std::string &source) { return spi_panel_run(source); }

std::string pixel(int x, int y) {
    char reply[64];
    std::string line = "panel lcd pixel " + std::to_string(x) + " " + std::to_string(y);
    host_control_execute(line.c_str(), reply, sizeof reply);
    return reply;
}

std::string log_text() {
    char reply[600];
    host_control_execute("panel lcd png", reply, sizeof reply);
    FILE *f = fopen((sim_dir + "/lcd.log").c_str(), "r");
    std::string text;
    char line[256];
    while (f != nullptr && fgets(line, sizeof line, f) != nullptr) {
        text += strchr(line, ' ') + 1;
    }
    if (f != nullptr) {
        fclose(f);
    }
    return text;
}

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

const char *k_setup = R"(
import board, displayio, fourwire, busdisplay, vectorio
displayio.release_displays()
INIT = bytes([0x01, 0x80, 0x05, 0x11, 0x80, 0x05, 0x3A, 0x01, 0x55, 0x36, 0x01, 0x00, 0x29, 0x00])
bus = fourwire.FourWire(spi, command=board.D9, baudrate=40000000)
display = busdisplay.BusDisplay(bus, INIT, width=320, height=240, auto_refresh=False)
)";

TEST(DcPanel, MatchesTheReferenceRendererOverFourWires) {
    std::string dir = std::string(KO_SOURCE_DIR) + "/tests/board/display/";
    std::string scene_path = dir + "color_scene.py";
    std::string scene = read_file(scene_path);
    ASSERT_FALSE(scene.empty());
    ASSERT_EQ(run(k_setup + scene + "display.root_group = scene(displayio, vectorio)\ndisplay.refresh()\n"), 0);
    std::string log = log_text();
    // parameters arrive as data bytes after their command, windows as four bytes
    EXPECT_EQ(log.find("cmd 01\ncmd 11\ncmd 3a 55\ncmd 36 00\ncmd 29\n"), 0u) << log.substr(0, 400);
    EXPECT_NE(log.find("cmd 2a 00 00 01 3f\ncmd 2b 00 00 00 00\ncmd 2c\ndata 640\n"), std::string::npos);
    // a plain byte stream carries no framing: 8 bytes go out as 8 bytes
    uint8_t junk[4096];
    while (host_spi_take_mosi(&host_dev_flexcomm1_lpspi1, junk, sizeof junk) == sizeof junk) {
    }
    ASSERT_EQ(run("bus.send(0x2B, bytes([1, 2, 3, 4, 5, 6, 7]))\n"), 0);
    EXPECT_EQ(host_spi_take_mosi(&host_dev_flexcomm1_lpspi1, junk, sizeof junk), 8u);
    EXPECT_EQ(host_gpio_level(0, 24), 1);  // left high after data
    char reply[600];
    host_control_execute("panel lcd png", reply, sizeof reply);
    ASSERT_EQ(strncmp(reply, "ok ", 3), 0) << reply;
    std::string cmd = "python3 " + dir + "compare_color.py " + std::string(reply + 3) + " " + scene_path;
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (fgets(buf, sizeof buf, p) != nullptr) {
        out += buf;
    }
    EXPECT_EQ(pclose(p), 0) << out;
    EXPECT_EQ(out, "match\n");
}

TEST(DcPanel, BytesSentOneByOneAndWindowsAfterThem) {
    ASSERT_EQ(run(k_setup), 0);
    size_t before = log_text().size();
    // a window, then a memory write of two pixels, each byte in its own chip-select pulse
    ASSERT_EQ(run("bus.send(0x2A, bytes([0, 5, 0, 6]), toggle_every_byte=True)\n"
                  "bus.send(0x2B, bytes([0, 9, 0, 9]))\n"
                  "bus.send(0x2C, bytes([0xF8, 0x00, 0x07, 0xE0]), toggle_every_byte=True)\n"), 0);
    std::string after = log_text().substr(before);
    EXPECT_EQ(after, "cmd 2a 00 05 00 06\ncmd 2b 00 09 00 09\ncmd 2c\ndata 4\n") << after;
    EXPECT_EQ(pixel(5, 9), "ok ff0000");
    EXPECT_EQ(pixel(6, 9), "ok 00ff00");
}

}  // namespace

// The 128 x 64 monochrome panel model driven as a display driver drives it over I2C.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <host/i2c_sim.h>
#include <host/panel_sim.h>
#include <host/world.h>
#include <zephyr/devicetree.h>
#include <zephyr/drivers/i2c.h>

namespace {

// Sends I2C writes to a simulated 128 x 64 panel and checks the result through the simulator's
// text control interface, which reports pixel levels and writes a PNG. Suite set-up creates a
// temporary directory, writes a world file that wires the panel at 0x3c, and loads it once. The
// tests share that one panel and the fixture resets nothing between them, so orientation,
// addressing mode and pixel contents carry over. The last test loads bad world files and checks
// the error text.
const struct device *bus() { return &host_dev_flexcomm2_lpi2c2; }

class MonoPanel : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // mkdtemp fills in the X characters in place, so the template has to be a writable array.
        // The result is copied into dir, which outlives this function.
        char tmpl[] = "/tmp/velmora-panel-XXXXXX";
        dir = mkdtemp(tmpl);
        host_sim_set_dir(dir.c_str());
        host_world_init();
        std::string world = dir + "/world.toml";
        FILE *f = fopen(world.c_str(), "w");
        fputs("[panel oled]\nmodel = \"mono128x64\"\nbus = \"LPI2C2\"\naddress = 0x3c\n", f);
        fclose(f);
        char err[256] = "";
        ASSERT_EQ(host_world_load(world.c_str(), err, sizeof err), 0) << err;
    }

    static void TearDownTestSuite() {
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }

    // Commands as the display bus sends them: a 0x80 control byte before each.
    static void commands(std::vector<uint8_t> cmds) {
        // Command arguments get a control byte too: {0x81, 0xFF} goes out as 80 81 80 FF.
        std::vector<uint8_t> out;
        for (uint8_t c : cmds) {
            out.push_back(0x80);
            out.push_back(c);
        }
        ASSERT_EQ(i2c_write(bus(), out.data(), (uint32_t)out.size(), 0x3c), 0);
    }

    static void data(std::vector<uint8_t> bytes) {
        // One 0x40 marks the whole rest of the transfer as pixel data, so a 1024-byte frame is a
        // single write of 1025 bytes.
        bytes.insert(bytes.begin(), 0x40);
        ASSERT_EQ(i2c_write(bus(), bytes.data(), (uint32_t)bytes.size(), 0x3c), 0);
    }

    static std::string control(const std::string &line) {
        char reply[600];
        host_control_execute(line.c_str(), reply, sizeof reply);
        return reply;
    }

    static int pixel(int x, int y) {
        std::string r = control("panel oled pixel " + std::to_string(x) + " " + std::to_string(y));
        // EXPECT is used because the ASSERT macros need a function that returns void. The number
        // starts after the three characters of "ok ".
        EXPECT_EQ(r.rfind("ok ", 0), 0u) << r;
        return atoi(r.c_str() + 3);
    }

    static std::string dir;
};
std::string MonoPanel::dir;

TEST_F(MonoPanel, HorizontalWindowFillsColumnsThenPages) {
    // display on, horizontal addressing, columns 10-11, pages 1-2, then four data bytes
    commands({0xAF, 0xA1, 0xC8, 0x20, 0x00, 0x21, 10, 11, 0x22, 1, 2});
    // The window is two columns wide, so the bytes land at column 10 then 11 of page 1, then 10
    // and 11 of page 2. Bit n of a page is row page * 8 + n, so 0x80 in page 1 lights row 15.
    data({0x01, 0x80, 0xFF, 0x00});
    EXPECT_GT(pixel(10, 8), 0);   // page 1 bit 0
    EXPECT_EQ(pixel(10, 9), 0);
    EXPECT_GT(pixel(11, 15), 0);  // page 1 bit 7
    for (int y = 16; y < 24; y++) {
        EXPECT_GT(pixel(10, y), 0);  // page 2, column 10
        EXPECT_EQ(pixel(11, y), 0);
    }
    EXPECT_EQ(pixel(12, 8), 0);
}

TEST_F(MonoPanel, PageModeAndDisplayControls) {
    // The column comes in two nibbles: 0x03 gives the low 3 and 0x12 the high 2. Page 5 starts at
    // row 5 * 8 = 40, which bit 0 lights.
    commands({0xAF, 0x20, 0x02, 0xB5, 0x03, 0x12});  // page 5, column 0x23
    data({0x01});
    int lit = pixel(0x23, 40);
    EXPECT_GT(lit, 0);
    commands({0x81, 0xFF});
    EXPECT_GT(pixel(0x23, 40), lit);  // contrast brightens a lit pixel
    // Inversion swaps both states: the lit pixel goes dark and its unwritten neighbour lights up.
    commands({0xA7});
    EXPECT_EQ(pixel(0x23, 40), 0);
    EXPECT_GT(pixel(0x24, 40), 0);
    commands({0xA6, 0xAE});
    EXPECT_EQ(pixel(0x23, 40), 0);    // display off shows nothing
    commands({0xAF, 0xA0});
    EXPECT_GT(pixel(127 - 0x23, 40), 0);  // without segment remap the columns are mirrored
    commands({0xC0});
    EXPECT_GT(pixel(127 - 0x23, 63 - 40), 0);  // and without the reversed scan the rows too
    commands({0xA1, 0xC8});
    // Columns end at 127, so 128 is the first one out of range.
    EXPECT_EQ(control("panel oled pixel 128 0").rfind("err", 0), 0u);
    EXPECT_EQ(control("panel nothing png").rfind("err", 0), 0u);
}

TEST_F(MonoPanel, WritesAReadablePngAndLogsTheStream) {
    // The full window takes 128 columns * 8 pages = 1024 bytes. A byte's index is page * 128 +
    // column, so 1023 is page 7, column 127.
    commands({0xAF, 0xA6, 0xA1, 0xC8, 0x20, 0x00, 0x21, 0, 127, 0x22, 0, 7});
    std::vector<uint8_t> frame(1024, 0);
    frame[0] = 0x01;       // (0, 0)
    frame[127] = 0x80;     // (127, 7)
    frame[1023] = 0x80;    // (127, 63)
    data(frame);
    std::string r = control("panel oled png");
    ASSERT_EQ(r.rfind("ok ", 0), 0u) << r;
    std::string path = r.substr(3);
    // An independent reader: python3's zlib checks the stream and its Adler-32; the chunk CRCs are
    // checked here too. It prints the level of the three lit pixels and one dark one.
    std::string cmd =
        "python3 -c \"import sys,zlib,struct\n"
        "d=open(sys.argv[1],'rb').read(); assert d[:8]==b'\\x89PNG\\r\\n\\x1a\\n'\n"
        "p=8; idat=b''\n"
        "while p<len(d):\n"
        " n,=struct.unpack('>I',d[p:p+4]); t=d[p+4:p+8]; c=d[p+8:p+8+n]\n"
        " assert struct.unpack('>I',d[p+8+n:p+12+n])[0]==zlib.crc32(t+c)\n"
        " if t==b'IHDR': w,h=struct.unpack('>II',c[:8])\n"
        " if t==b'IDAT': idat+=c\n"
        " p+=12+n\n"
        "raw=zlib.decompress(idat); row=w*3+1\n"
        "px=lambda x,y: raw[y*row+1+x*3+2]\n"
        "print(w,h,px(0,0)>0,px(127,7)>0,px(127,63)>0,px(1,0))\" " + path;
    // In the script a row is one filter byte plus three bytes per pixel, and px reads the third of
    // those three. A failed assert there prints nothing to stdout, so the fgets below fails.
    FILE *f = popen(cmd.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char out[128] = "";
    ASSERT_NE(fgets(out, sizeof out, f), nullptr);
    EXPECT_EQ(pclose(f), 0);
    EXPECT_STREQ(out, "128 64 True True True 0\n");

    FILE *log = fopen((dir + "/oled.log").c_str(), "r");
    ASSERT_NE(log, nullptr);
    std::string text;
    char line[256];
    while (fgets(line, sizeof line, log) != nullptr) {
        text += strchr(line, ' ') + 1;  // drop the time stamp
    }
    fclose(log);
    // The log puts arguments on their command's line, although each travelled behind its own
    // control byte: 0x21, 0, 127 reads "cmd 21 00 7f".
    EXPECT_NE(text.find("cmd 21 00 7f\ncmd 22 00 07\ndata 1024\n"), std::string::npos) << text;
}

TEST_F(MonoPanel, WorldFileRefusesBadWiring) {
    // The "wired twice" and "is taken" cases depend on the world from the suite set-up: one reuses
    // the name oled on another bus, the other its bus and address.
    struct Case {
        const char *section;
        const char *message;
    } cases[] = {
        {"[panel a]\nmodel = \"mono128x64\"\nbus = \"LPI2C9\"\n", "needs bus"},
        {"[panel b]\nmodel = \"tv\"\nbus = \"LPI2C2\"\n", "unknown model 'tv'"},
        {"[panel oled]\nmodel = \"mono128x64\"\nbus = \"LPI2C3\"\n", "wired twice"},
        {"[panel c]\nmodel = \"mono128x64\"\nbus = \"LPI2C2\"\naddress = 0x3c\n", "is taken"},
        {"[panel d]\nmodel = \"mono128x64\"\nbus = \"LPI2C2\"\ncolour = 1\n", "unknown key"},
    };
    for (const Case &c : cases) {
        std::string world = dir + "/bad.toml";
        FILE *f = fopen(world.c_str(), "w");
        fputs(c.section, f);
        fclose(f);
        char err[256] = "";
        EXPECT_NE(host_world_load(world.c_str(), err, sizeof err), 0) << c.section;
        EXPECT_NE(strstr(err, c.message), nullptr) << err;
    }
}

}  // namespace

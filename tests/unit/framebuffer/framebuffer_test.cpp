// The simulated framebuffer device: what a show puts on the glass, its PNG and its control command.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <host/framebuffer_sim.h>
#include <host/world.h>

namespace {

// Checks the simulated framebuffer from both sides: through the host calls and through the text
// control command. The fixture points the simulator at a fresh temporary directory before it
// initialises the host world, and removes that directory after the last test. The tests share this
// state and never destroy a framebuffer, so each one uses names of its own.
class Framebuffer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A writable array, because mkdtemp replaces the X characters in place; a string literal
        // could not be passed.
        char tmpl[] = "/tmp/velmora-fb-XXXXXX";
        dir = mkdtemp(tmpl);
        host_sim_set_dir(dir.c_str());
        host_world_init();
    }
    static void TearDownTestSuite() {
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    static std::string dir;
};
std::string Framebuffer::dir;

// Stores one RGB565 word in device memory, low byte first. Rows are stepped by the stride the
// device reports, so pixel (1, 2) starts at byte 2 * stride + 2.
void put(host_framebuffer *fb, int x, int y, uint16_t v) {
    uint32_t stride;
    uint8_t *m = host_framebuffer_memory(fb, &stride);
    m[y * stride + 2 * x] = (uint8_t)v;
    m[y * stride + 2 * x + 1] = (uint8_t)(v >> 8);
}

TEST_F(Framebuffer, ShowExpandsRgb565AndWritesThePicture) {
    host_framebuffer *fb = host_framebuffer_create("glass", 5, 3, 16);
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(host_framebuffer_find("glass"), fb);
    struct {
        // Widening repeats the top bits of a channel in its low bits: 0x8410 holds 16, 32, 16,
        // giving 0x84, 0x82, 0x84.
        uint16_t word;
        int32_t shown;
    } cases[] = {{0xF800, 0xFF0000}, {0x07E0, 0x00FF00}, {0x001F, 0x0000FF}, {0xFFFF, 0xFFFFFF},
                 {0x8410, 0x848284}};
    for (int i = 0; i < 5; i++) {
        put(fb, i, 2, cases[i].word);
    }
    // nothing reaches the glass before a show
    EXPECT_EQ(host_framebuffer_pixel(fb, 0, 2), 0);
    ASSERT_EQ(host_framebuffer_show(fb), 0);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(host_framebuffer_pixel(fb, i, 2), cases[i].shown) << i;
    }
    EXPECT_EQ(host_framebuffer_pixel(fb, 5, 0), -1);
    EXPECT_EQ(host_framebuffer_pixel(fb, 0, -1), -1);
    EXPECT_EQ(host_framebuffer_frames(fb), 1u);
    EXPECT_EQ(access((dir + "/glass.png").c_str(), R_OK), 0);

    char reply[600];
    host_control_execute("framebuffer glass pixel 1 2", reply, sizeof reply);
    EXPECT_STREQ(reply, "ok 00ff00");
    host_control_execute("framebuffer glass frames", reply, sizeof reply);
    EXPECT_STREQ(reply, "ok 1");
    host_control_execute("framebuffer glass png", reply, sizeof reply);
    EXPECT_EQ(std::string(reply), "ok " + dir + "/glass.png");
    host_control_execute("framebuffer glass pixel 9 9", reply, sizeof reply);
    EXPECT_STREQ(reply, "err pixel outside the glass");
    host_control_execute("framebuffer other png", reply, sizeof reply);
    EXPECT_STREQ(reply, "err no framebuffer other");
}

// Each refused call breaks one rule: a name in use, a depth of 8, a width of 1025, a height of
// zero, a slash in the name that becomes the PNG's file name.
TEST_F(Framebuffer, RefusesBadGeometryAndDuplicateNames) {
    ASSERT_NE(host_framebuffer_create("twice", 2, 2, 16), nullptr);
    EXPECT_EQ(host_framebuffer_create("twice", 2, 2, 16), nullptr);
    EXPECT_EQ(host_framebuffer_create("deep", 2, 2, 8), nullptr);
    EXPECT_EQ(host_framebuffer_create("wide", 1025, 2, 16), nullptr);
    EXPECT_EQ(host_framebuffer_create("flat", 2, 0, 16), nullptr);
    EXPECT_EQ(host_framebuffer_create("a/b", 2, 2, 16), nullptr);
}

}  // namespace

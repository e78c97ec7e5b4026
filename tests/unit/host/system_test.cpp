// Host system services: the kernel log file, the reboot hook, device identifier and random-source failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include <host/system_sim.h>
#include <zephyr/drivers/hwinfo.h>
#include <zephyr/random/random.h>
#include <zephyr/sys/printk.h>
#include <zephyr/sys/reboot.h>

namespace {
// The log path is fixed at the first printk, so it is chosen before any test runs.
const bool g_log_set = [] {
    std::string path = "/tmp/velmora_host_test_" + std::to_string(getpid()) + ".log";
    setenv("VELMORA_LOG", path.c_str(), 1);
    // Process ids get reused and printk appends, so an old file could already hold the text the
    // test looks for.
    unlink(path.c_str());
    return true;
}();

std::string read_log() {
    // Opened afresh on each call to see all that was written so far; a missing file reads as an
    // empty string.
    std::ifstream in(host_log_path());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
} // namespace

TEST(System, PrintkAppendsToTheLogFile) {
    ASSERT_TRUE(g_log_set);
    printk("flash %p %s\n", static_cast<void *>(nullptr), "ready");
    printk("count %d\n", 42);
    std::string log = read_log();
    EXPECT_NE(log.find("count 42\n"), std::string::npos);
    EXPECT_NE(log.find("ready\n"), std::string::npos);
}

TEST(SystemDeathTest, RebootRunsTheHook) {
    // The statement runs in a child process, so _exit ends that child and not the test run.
    // SYS_REBOOT_WARM is 0, which gives exit code 40.
    EXPECT_EXIT(
        {
            host_set_reboot_hook([](int type) { _exit(40 + type); });
            sys_reboot(SYS_REBOOT_WARM);
        },
        ::testing::ExitedWithCode(40), "");
}

TEST(System, DeviceIdAndFailures) {
    uint8_t board_id[32];
    // Keeps the original identifier so that the last line can put it back for later tests.
    ssize_t board_len = hwinfo_get_device_id(board_id, sizeof board_id);
    uint8_t id[32];
    EXPECT_EQ(board_len, 16);
    EXPECT_EQ(hwinfo_get_device_id(id, sizeof id), 16);
    // A short buffer is no error: it gets 4 bytes and the return value says so.
    EXPECT_EQ(hwinfo_get_device_id(id, 4), 4);
    const uint8_t custom[3] = {7, 8, 9};
    host_hwinfo_set(custom, 3, 0);
    EXPECT_EQ(hwinfo_get_device_id(id, sizeof id), 3);
    EXPECT_EQ(id[2], 9);
    host_hwinfo_set(nullptr, 0, -EIO);
    EXPECT_EQ(hwinfo_get_device_id(id, sizeof id), -EIO);
    host_hwinfo_set(board_id, size_t(board_len), 0);
}

TEST(System, CsrandFillsAndCanFail) {
    uint8_t a[64] = {}, b[64] = {};
    ASSERT_EQ(sys_csrand_get(a, sizeof a), 0);
    ASSERT_EQ(sys_csrand_get(b, sizeof b), 0);
    // Two random 64-byte blocks are practically never equal, while buffers left at zero would be.
    EXPECT_NE(memcmp(a, b, sizeof a), 0);
    host_csrand_set_error(-EIO);
    EXPECT_EQ(sys_csrand_get(a, sizeof a), -EIO);
    // The injected error stays in force until it is cleared.
    host_csrand_set_error(0);
    EXPECT_EQ(sys_csrand_get(a, sizeof a), 0);
}

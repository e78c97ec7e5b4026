// The SD card driver against the SD card model on the simulated SPI controller: initialisation of
// each kind of card, addressing, block reads and write streams, faults, the bus lock, and a FAT
// volume on the card that fsck.fat and mtools accept.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <host/bus_models.h>
#include <host/spi_sim.h>
#include <zephyr/device.h>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-module/sdcardio/SDCard.h"
#include "tests/unit/buses/bus_test_env.h"

namespace {

// Tests the driver from both ends: through its block calls, and through the image file behind the
// card model, read directly or by external FAT tools. Each test runs once per card kind, on a
// fresh image that SetUp attaches, and must call open() before using the card. Writes may leave a
// multi-block stream open on the card, which a later read, sync or deinit closes. The model also
// has to be flushed before the image file is compared.
constexpr uint32_t k_blocks = 16384;  // 8 MiB

// The static initialiser runs on the first call only, so all callers share one directory.
std::string work_dir() {
    static std::string dir = [] {
        char tmpl[] = "/tmp/velmora-sdcard-XXXXXX";
        return std::string(mkdtemp(tmpl));
    }();
    return dir;
}

// googletest runs this TearDown after the last test, so the directory survives from one test to
// the next.
class CleanWorkDir : public testing::Environment {
    void TearDown() override { std::filesystem::remove_all(work_dir()); }
};
// The variable exists for its initialiser, which registers the environment before main runs the
// tests. googletest owns the object and deletes it.
[[maybe_unused]] testing::Environment *const kClean = testing::AddGlobalTestEnvironment(new CleanWorkDir);

// Returns the command's exit code, or -1 when it could not be started or did not exit normally,
// for example when killed by a signal.
int run(const std::string &cmd, std::string *out = nullptr) {
    std::string full = cmd + " 2>&1";
    FILE *p = popen(full.c_str(), "r");
    if (p == nullptr) {
        return -1;
    }
    char buf[512];
    std::string text;
    // Reads to end of file before pclose, so the command is not cut off while it still has output
    // to write.
    while (fgets(buf, sizeof buf, p) != nullptr) {
        text += buf;
    }
    int status = pclose(p);
    if (out != nullptr) {
        *out = text;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The && chain stops at the first tool that is not found, so 0 means that all three are there.
bool tools_present() { return run("command -v fsck.fat && command -v mtype && command -v mcopy") == 0; }

// Chip select is active low: the driver writes false to select the card. The pin argument is
// ignored, as open() passes None for it.
void cs_write(ko_obj_t, bool value) { host_sdcard_select(!value); }

// Only the address is used, as the identity of a lock owner.
const char k_other = 0;  // another user of the SPI bus

// want_cdv is the factor from block number to command argument: 512 for cards addressed by byte, 1
// for cards addressed by block.
struct CardKind {
    const char *name;
    int version;
    bool high_capacity;
    int want_cdv;
};

// Holds one card kind's image, bus and driver object. The driver object is left zeroed but not
// constructed, so that a test can inject a fault before calling open().
class SdCard : public ::testing::TestWithParam<CardKind> {
  protected:
    void SetUp() override {
        image = work_dir() + "/card.img";
        std::filesystem::remove(image);
        std::ofstream(image).close();
        // Growing a newly created file fills it with zeros, so no data from the previous test
        // remains. The size is 16384 * 512 = 8388608 bytes.
        std::filesystem::resize_file(image, (uintmax_t)k_blocks * 512);
        host_spi_reset(spi);
        host_sdcard_detach();
        const CardKind &k = GetParam();
        host_sdcard_options o = {k.version, k.high_capacity, -1, 0, 3};
        ASSERT_EQ(host_sdcard_attach(spi, image.c_str(), &o), 0);
        common_hal_busio_spi_construct_from_device(&bus, spi);
        memset(&card, 0, sizeof card);
    }
    void TearDown() override {
        // A fault injected with count -1 is not cleared by the test that sets it, so every fault
        // is reset here.
        for (int f = 0; f < HOST_SDCARD_FAULT_COUNT; f++) {
            host_sdcard_inject((host_sdcard_fault)f, 0);
        }
        host_sdcard_detach();
        bus_lock_deinit(&bus.lock);
    }
    // Returns null on success or the reason for failure. A bus held by another user raises an
    // OSError instead.
    const char *open() {
        return sdcardio_sdcard_construct_with_cs(&card, &bus, ko_const_none, cs_write, 8000000, true);
    }
    ko_obj_t self() { return KO_OBJ_FROM_PTR(&card); }
    // The i / 512 term makes blocks differ: 512 * 7 = 3584 is a multiple of 256, so without it
    // every block would be the same and a swapped block would go unnoticed. With seed 1, block 0
    // starts with 1 and block 1 with 2.
    std::vector<uint8_t> pattern(uint32_t blocks, uint8_t seed) {
        std::vector<uint8_t> v(blocks * 512);
        for (size_t i = 0; i < v.size(); i++) {
            v[i] = (uint8_t)(seed + i * 7 + i / 512);
        }
        return v;
    }
    std::vector<uint8_t> image_blocks(uint32_t first, uint32_t count) {
        // Pushes out what the model still holds, since the file is read here behind its back.
        host_sdcard_flush();
        std::vector<uint8_t> v(count * 512);
        std::ifstream f(image, std::ios::binary);
        f.seekg((std::streamoff)first * 512);
        f.read((char *)v.data(), (std::streamsize)v.size());
        return v;
    }

    const struct device *spi = DEVICE_DT_GET(DT_NODELABEL(flexcomm1_lpspi1));
    std::string image;
    busio_spi_obj_t bus{};
    sdcardio_sdcard_obj_t card{};
};

// The last argument names each case after its card kind. googletest accepts only letters, digits
// and underscores there, so CardKind names must keep to these.
INSTANTIATE_TEST_SUITE_P(Kinds, SdCard,
                         ::testing::Values(CardKind{"v1", 1, false, 512}, CardKind{"v2_standard", 2, false, 512},
                                           CardKind{"v2_high_capacity", 2, true, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_P(SdCard, InitialisesAndAddressesByKind) {
    ASSERT_EQ(open(), nullptr);
    const CardKind &k = GetParam();
    EXPECT_EQ(card.cdv, k.want_cdv);
    EXPECT_EQ(card.sectors, k_blocks);
    EXPECT_EQ(card.baudrate, 8000000);
    // CMD55 is the prefix of every application command, so its count shows whether ACMD41 was
    // sent.
    EXPECT_EQ(host_sdcard_command_count(55) > 0, k.version == 2) << "ACMD41 only for version 2";
    EXPECT_EQ(host_sdcard_command_count(16), 1u);
    uint8_t buf[512];
    ASSERT_EQ(sdcardio_sdcard_readblocks(self(), buf, 3, 1), 0);
    // Block 3 is sent as 1536 to a byte-addressed card and as 3 to a block-addressed one.
    EXPECT_EQ(host_sdcard_last_argument(17), 3u * (uint32_t)k.want_cdv);
    uint32_t n = 0;
    EXPECT_TRUE(sdcardio_sdcard_ioctl(self(), BDEV_OP_BLOCK_COUNT, 0, &n));
    EXPECT_EQ(n, k_blocks);
    EXPECT_TRUE(sdcardio_sdcard_ioctl(self(), BDEV_OP_BLOCK_SIZE, 0, &n));
    EXPECT_EQ(n, 512u);
    EXPECT_FALSE(sdcardio_sdcard_ioctl(self(), BDEV_OP_BLOCK_ERASE, 0, &n));
    EXPECT_FALSE(bus_lock_held_by(&bus.lock, &card)) << "every operation gives the bus back";
}

// Blocks 10-11 and then 12-13 go out under a single CMD25, as the second write starts where the
// first ended. Block 20 does not follow 13, so it needs another. The four-block read uses CMD18,
// which has to be stopped with CMD12.
TEST_P(SdCard, ConsecutiveWritesShareOneStreamAndReadsCloseIt) {
    ASSERT_EQ(open(), nullptr);
    std::vector<uint8_t> a = pattern(2, 1), b = pattern(2, 50), c = pattern(1, 99);
    ASSERT_EQ(sdcardio_sdcard_writeblocks(self(), a.data(), 10, 2), 0);
    ASSERT_EQ(sdcardio_sdcard_writeblocks(self(), b.data(), 12, 2), 0);
    EXPECT_EQ(host_sdcard_command_count(25), 1u);
    EXPECT_EQ(host_sdcard_last_argument(25), 10u * (uint32_t)card.cdv);
    ASSERT_EQ(sdcardio_sdcard_writeblocks(self(), c.data(), 20, 1), 0);
    EXPECT_EQ(host_sdcard_command_count(25), 2u) << "a gap opens a new stream";
    EXPECT_EQ(host_sdcard_last_argument(25), 20u * (uint32_t)card.cdv);
    std::vector<uint8_t> back(5 * 512);
    ASSERT_EQ(sdcardio_sdcard_readblocks(self(), back.data(), 10, 4), 0) << "the read closes the stream first";
    EXPECT_TRUE(card.in_cmd25 == false);
    std::vector<uint8_t> want = a;
    want.insert(want.end(), b.begin(), b.end());
    // The comparison covers the four blocks in want; back has room for five.
    EXPECT_TRUE(std::equal(want.begin(), want.end(), back.begin()));
    EXPECT_EQ(host_sdcard_command_count(18), 1u);
    EXPECT_EQ(host_sdcard_command_count(12), 1u);
    ASSERT_EQ(sdcardio_sdcard_readblocks(self(), back.data(), 20, 1), 0);
    EXPECT_TRUE(std::equal(c.begin(), c.end(), back.begin()));
    // Checks the file itself, so an error made the same way in writing and reading cannot hide.
    EXPECT_EQ(image_blocks(12, 2), b);
    // A stream left open is closed by sync.
    ASSERT_EQ(sdcardio_sdcard_writeblocks(self(), a.data(), 30, 2), 0);
    EXPECT_TRUE(card.in_cmd25);
    EXPECT_EQ(common_hal_sdcardio_sdcard_sync(&card), 0);
    EXPECT_FALSE(card.in_cmd25);
    EXPECT_EQ(image_blocks(30, 2), a);
}

TEST_P(SdCard, FaultsFailTheOperationAndTheCardRecovers) {
    ASSERT_EQ(open(), nullptr);
    // count is in blocks. It matters because a single block and a run of blocks are read with
    // different commands.
    struct Case {
        host_sdcard_fault fault;
        bool write;
        uint32_t count;
    };
    const Case cases[] = {
        {HOST_SDCARD_FAULT_NO_RESPONSE, false, 1}, {HOST_SDCARD_FAULT_NO_RESPONSE, false, 2},
        {HOST_SDCARD_FAULT_NO_TOKEN, false, 1},    {HOST_SDCARD_FAULT_NO_TOKEN, false, 3},
        {HOST_SDCARD_FAULT_R1_ERROR, false, 1},    {HOST_SDCARD_FAULT_R1_ERROR, false, 2},
        {HOST_SDCARD_FAULT_R1_ERROR, true, 1},     {HOST_SDCARD_FAULT_WRITE_REJECT, true, 2},
        {HOST_SDCARD_FAULT_STUCK_BUSY, true, 1},
    };
    std::vector<uint8_t> data = pattern(3, 7), back(3 * 512);
    for (const Case &c : cases) {
        // Arms the fault for one occurrence; the 0 further down disarms it in case the operation
        // did not use it up.
        host_sdcard_inject(c.fault, 1);
        int r = c.write ? sdcardio_sdcard_writeblocks(self(), data.data(), 40, c.count)
                        : sdcardio_sdcard_readblocks(self(), back.data(), 40, c.count);
        EXPECT_EQ(r, -5) << "fault " << c.fault << (c.write ? " write " : " read ") << c.count;
        // A flag left set would let a later write continue a stream that the failed operation had
        // ended.
        EXPECT_FALSE(card.in_cmd25);
        EXPECT_FALSE(bus_lock_held_by(&bus.lock, &card));
        host_sdcard_inject(c.fault, 0);
        // Writes and reads back the same blocks without a new open(), so recovery must come from
        // the driver object as the failure left it.
        ASSERT_EQ(sdcardio_sdcard_writeblocks(self(), data.data(), 40, 3), 0) << "fault " << c.fault;
        ASSERT_EQ(sdcardio_sdcard_readblocks(self(), back.data(), 40, 3), 0) << "fault " << c.fault;
        EXPECT_EQ(back, data);
    }
}

TEST_P(SdCard, ABusHeldByAnotherUserTimesOut) {
    ASSERT_EQ(open(), nullptr);
    ASSERT_TRUE(common_hal_busio_spi_try_lock_for(&bus, &k_other));
    uint8_t buf[512];
    EXPECT_EQ(sdcardio_sdcard_readblocks(self(), buf, 0, 1), -116);
    EXPECT_EQ(sdcardio_sdcard_writeblocks(self(), buf, 0, 1), -116);
    // For a second card the busy bus surfaces as an exception, while block calls on an open card
    // return a negative code.
    sdcardio_sdcard_obj_t second{};
    EXPECT_EQ(bustest::raised([&] {
                  sdcardio_sdcard_construct_with_cs(&second, &bus, ko_const_none, cs_write, 8000000, true);
              }),
              "OSError: [Errno 11] EAGAIN");
    common_hal_busio_spi_unlock_for(&bus, &k_other);
    // The same object works once the lock is released, so timing out has not spoiled its state.
    EXPECT_EQ(sdcardio_sdcard_readblocks(self(), buf, 0, 1), 0);
}

TEST_P(SdCard, DeinitForgetsTheBusAndCountRefuses) {
    ASSERT_EQ(open(), nullptr);
    std::vector<uint8_t> a = pattern(1, 3);
    ASSERT_EQ(sdcardio_sdcard_writeblocks(self(), a.data(), 5, 1), 0);
    common_hal_sdcardio_sdcard_deinit(&card);
    EXPECT_TRUE(common_hal_sdcardio_sdcard_deinited(&card));
    EXPECT_EQ(image_blocks(5, 1), a) << "deinit closes the open stream";
    EXPECT_NE(bustest::raised([&] { common_hal_sdcardio_sdcard_get_blockcount(&card); }).find("deinitialized"),
              std::string::npos);
    // With the bus already forgotten, a second deinit has nothing left to close, and block calls
    // return the same code as for a bus that cannot be locked.
    common_hal_sdcardio_sdcard_deinit(&card);  // safe to repeat
    uint8_t buf[512];
    EXPECT_EQ(sdcardio_sdcard_readblocks(self(), buf, 0, 1), -116);
}

TEST_P(SdCard, ACardThatNeverAnswersFailsWithAReason) {
    // A count of -1 keeps the fault active, so retries during initialisation fail too.
    host_sdcard_inject(HOST_SDCARD_FAULT_NO_RESPONSE, -1);
    const char *why = open();
    ASSERT_NE(why, nullptr);
    EXPECT_NE(std::string(why).find("reset"), std::string::npos);
}

TEST_P(SdCard, AFatVolumeOnTheCardPassesTheTools) {
    if (!tools_present()) {
        GTEST_SKIP() << "dosfstools/mtools not installed";
    }
    ASSERT_EQ(open(), nullptr);
    static fs_user_mount_t mount;
    fat_vfs_init_mount(&mount);
    ko_vfs_blockdev_init(&mount.blockdev, self());
    ASSERT_TRUE(mount.blockdev.flags & BDEV_FLAG_NATIVE) << "the file system calls the driver directly";
    BYTE work[512];
    // FM_SFD makes a volume without a partition table. It starts at sector 0, so fsck.fat and
    // mtools can take the image without an offset.
    ASSERT_EQ(f_mkfs(&mount.fatfs, FM_FAT | FM_SFD, 0, work, sizeof work), FR_OK);
    ASSERT_EQ(f_mount(&mount.fatfs), FR_OK);
    ASSERT_EQ(f_mkdir(&mount.fatfs, "/logs"), FR_OK);
    std::string text;
    // About 10 kB in all, so the file spans some 21 sectors and f_write has to go well beyond one
    // block.
    for (int i = 0; i < 400; i++) {
        text += "line " + std::to_string(i) + " of the card's log\n";
    }
    FIL f;
    UINT n;
    ASSERT_EQ(f_open(&mount.fatfs, &f, "/logs/data.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    ASSERT_EQ(f_write(&f, text.data(), (UINT)text.size(), &n), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    // Data passes through three layers in order: f_syncfs empties the file system's buffer into
    // the driver, BDEV_OP_SYNC closes the driver's write stream, and host_sdcard_flush brings the
    // model's data to the image file.
    ASSERT_EQ(f_syncfs(&mount.fatfs), FR_OK);
    uint32_t out;
    ASSERT_TRUE(sdcardio_sdcard_ioctl(self(), BDEV_OP_SYNC, 0, &out));
    host_sdcard_flush();
    std::string log;
    EXPECT_EQ(run("fsck.fat -n '" + image + "'", &log), 0) << log;
    std::string got;
    ASSERT_EQ(run("mtype -i '" + image + "' ::/logs/data.txt", &got), 0) << got;
    EXPECT_EQ(got, text);
    // And the other way: a file the tools put on the card reads back through the driver.
    std::string src = work_dir() + "/hello.txt";
    // The temporary stream is destroyed at the end of this statement, so the file is complete
    // before mcopy reads it.
    std::ofstream(src) << "from the computer\n";
    ASSERT_EQ(run("mcopy -i '" + image + "' '" + src + "' ::/HELLO.TXT", &log), 0) << log;
    // mcopy changed the volume behind the file system's back, so it is mounted again to drop what
    // was cached.
    ASSERT_EQ(f_mount(&mount.fatfs), FR_OK);
    char buf[64] = {};
    ASSERT_EQ(f_open(&mount.fatfs, &f, "/HELLO.TXT", FA_READ), FR_OK);
    // Reading at most 63 bytes keeps the last zero of buf as the terminator that EXPECT_STREQ
    // needs.
    ASSERT_EQ(f_read(&f, buf, sizeof buf - 1, &n), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    EXPECT_STREQ(buf, "from the computer\n");
}

}  // namespace

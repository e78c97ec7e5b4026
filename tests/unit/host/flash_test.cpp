// Simulated NOR flash: erase and program semantics, counters, alignment and range checks, fault injection,
// the flash map and file-backed images.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

#include <host/device_sim.h>
#include <host/flash_sim.h>
#include <zephyr/drivers/flash.h>
#include <zephyr/storage/flash_map.h>

namespace {

// Puts the simulated NOR device through the Zephyr flash calls and compares the results with what
// the simulator exposes beside them: operation counters, raw contents and per-page erase counts.
// The expected counter values are absolute, so they depend on the reset that runs before each
// fixture test. Faults and readiness are switched from the host side, and the driver calls must
// then report them as error codes. The flash map test needs no fixture, since it only queries and
// reads the internal flash.
struct Nor : ::testing::Test {
    const struct device *dev = DEVICE_DT_GET(DT_NODELABEL(w25q64));
    void SetUp() override { host_flash_reset(dev); }
    void TearDown() override {
        // A test may end with the device marked not ready, or leave early through a failed ASSERT,
        // so readiness is restored here and not in the tests.
        host_device_set_ready(dev, true);
        host_flash_reset(dev);
    }
};

} // namespace

TEST_F(Nor, GeometryAndParameters) {
    EXPECT_EQ(flash_get_page_count(dev), 2048u);
    struct flash_pages_info info;
    // Offset 12305 lies 17 bytes into page 3, so the lookup must round down to the page start,
    // 12288.
    ASSERT_EQ(flash_get_page_info_by_offs(dev, 4096 * 3 + 17, &info), 0);
    EXPECT_EQ(info.index, 3u);
    EXPECT_EQ(info.start_offset, 4096 * 3);
    EXPECT_EQ(info.size, 4096u);
    // Valid indexes run from 0 to 2047; 2048 is the first one past the end.
    EXPECT_EQ(flash_get_page_info_by_idx(dev, 2048, &info), -EINVAL);
    EXPECT_EQ(flash_get_parameters(dev)->erase_value, 0xFF);
}

TEST_F(Nor, ProgrammingClearsBitsOnlyAndReportsUnerasedTargets) {
    uint8_t a[4] = {0xF0, 0x0F, 0xAA, 0xFF};
    ASSERT_EQ(flash_write(dev, 100, a, 4), 0);
    EXPECT_EQ(host_flash_get_counters(dev).program_conflicts, 0u);
    uint8_t b[4] = {0x0F, 0x0F, 0xFF, 0x00};
    // Programming ANDs the new byte into the old one: 0xF0 & 0x0F = 0x00, 0xAA & 0xFF = 0xAA. The
    // call still returns 0, so a write over unerased bytes shows up only in the conflict counter
    // and the contents.
    ASSERT_EQ(flash_write(dev, 100, b, 4), 0);
    uint8_t out[4];
    ASSERT_EQ(flash_read(dev, 100, out, 4), 0);
    const uint8_t expect[4] = {0x00, 0x0F, 0xAA, 0x00};
    EXPECT_EQ(memcmp(out, expect, 4), 0);
    // 0xF0 -> 0x0F and 0xAA -> 0xFF needed bits set: two conflicting bytes.
    EXPECT_EQ(host_flash_get_counters(dev).program_conflicts, 2u);

    ASSERT_EQ(flash_erase(dev, 0, 4096), 0);
    ASSERT_EQ(flash_read(dev, 100, out, 4), 0);
    EXPECT_EQ(memcmp(out, "\xff\xff\xff\xff", 4), 0);
    // Conflicting bytes count as programmed too, so two writes of four bytes give 8.
    host_flash_counters c = host_flash_get_counters(dev);
    EXPECT_EQ(c.programs, 2u);
    EXPECT_EQ(c.erases, 1u);
    EXPECT_EQ(c.reads, 2u);
    EXPECT_EQ(c.bytes_programmed, 8u);
    EXPECT_EQ(host_flash_page_erase_count(dev, 0), 1u);
}

TEST_F(Nor, RangeAndAlignmentChecks) {
    uint8_t buf[8] = {};
    size_t size = host_flash_size(dev);
    struct Case {
        const char *what;
        int rc;
        int expect;
    };
    // The flash calls run while this array is initialised, in the order listed; the loop below
    // only compares the stored results.
    const Case cases[] = {
        {"read past end", flash_read(dev, off_t(size - 4), buf, 8), -EINVAL},
        {"read at end, empty", flash_read(dev, off_t(size), buf, 0), 0},
        {"negative offset", flash_read(dev, -1, buf, 1), -EINVAL},
        {"write past end", flash_write(dev, off_t(size - 1), buf, 2), -EINVAL},
        {"erase misaligned offset", flash_erase(dev, 512, 4096), -EINVAL},
        {"erase partial page", flash_erase(dev, 0, 512), -EINVAL},
        {"erase past end", flash_erase(dev, off_t(size - 4096), 8192), -EINVAL},
        {"internal flash write unaligned",
         flash_write(DEVICE_DT_GET(DT_NODELABEL(flash0)), 0x1F0004, buf, 8), -EINVAL},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.rc, c.expect) << c.what;
    }
}

TEST_F(Nor, InjectedFaultsAndUnreadyDevice) {
    uint8_t buf[16] = {};
    // Address 8200 lies inside the read of 8192 to 8207 but outside 0 to 15. The first read
    // therefore leaves the single shot unused for the second.
    host_flash_inject_fault(dev, HOST_FLASH_OP_READ, 8200, -EIO, 1);
    EXPECT_EQ(flash_read(dev, 0, buf, 16), 0); // does not touch the address
    EXPECT_EQ(flash_read(dev, 8192, buf, 16), -EIO);
    EXPECT_EQ(flash_read(dev, 8192, buf, 16), 0); // one-shot
    // A count of -1 keeps the fault armed after it fires. Both erases that cover address 4096
    // fail, while the one starting at 8192 passes.
    host_flash_inject_fault(dev, HOST_FLASH_OP_ERASE, 4096, -EIO, -1);
    EXPECT_EQ(flash_erase(dev, 4096, 4096), -EIO);
    EXPECT_EQ(flash_erase(dev, 0, 8192), -EIO);
    EXPECT_EQ(flash_erase(dev, 8192, 4096), 0);
    host_flash_inject_fault(dev, HOST_FLASH_OP_PROGRAM, 5, -EIO, 1);
    EXPECT_EQ(flash_write(dev, 0, buf, 16), -EIO);
    // The fault sits at byte 5 and the data is all zeros, so a partly done program would show as
    // 0x00 at byte 0.
    EXPECT_EQ(host_flash_contents(dev)[0], 0xFF); // a failed program changes nothing
    host_flash_clear_faults(dev);
    // This same erase failed above; it succeeds now because the lasting fault was cleared.
    EXPECT_EQ(flash_erase(dev, 4096, 4096), 0);

    host_device_set_ready(dev, false);
    EXPECT_EQ(flash_read(dev, 0, buf, 1), -ENODEV);
    EXPECT_EQ(flash_write(dev, 0, buf, 1), -ENODEV);
    EXPECT_EQ(flash_erase(dev, 0, 4096), -ENODEV);
}

TEST_F(Nor, ImageFileKeepsContents) {
    // This must be a writable array, because mkstemp replaces the X characters in place.
    char path[] = "/tmp/velmora_flash_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // Only the unique name is wanted. With the file removed, the attach below has to create the
    // image itself.
    unlink(path);
    ASSERT_EQ(host_flash_attach_file(dev, path), 0);
    EXPECT_EQ(host_flash_contents(dev)[12345], 0xFF); // a fresh image is blank
    uint8_t data[4] = {1, 2, 3, 4};
    ASSERT_EQ(flash_write(dev, 4096, data, 4), 0);
    // Attaching again maps the same file: what was programmed is still there.
    ASSERT_EQ(host_flash_attach_file(dev, path), 0);
    EXPECT_EQ(memcmp(host_flash_contents(dev) + 4096, data, 4), 0);
    // Reading through stdio checks that the bytes reached the file, at the same offset as in
    // flash, and not just the simulator's memory.
    FILE *f = fopen(path, "rb");
    ASSERT_NE(f, nullptr);
    fseek(f, 4096, SEEK_SET);
    uint8_t back[4];
    ASSERT_EQ(fread(back, 1, 4, f), 4u);
    fclose(f);
    EXPECT_EQ(memcmp(back, data, 4), 0);
    unlink(path);
}

TEST(FlashMap, AreasCoverTheInternalFlashOnly) {
    std::vector<const struct flash_area *> areas;
    flash_area_foreach([](const struct flash_area *fa, void *user) {
        // The lambda captures nothing so that it converts to a plain C callback; the vector
        // travels through the user pointer instead.
        static_cast<std::vector<const struct flash_area *> *>(user)->push_back(fa);
    }, &areas);
    ASSERT_EQ(areas.size(), 4u);
    size_t covered = 0;
    for (const struct flash_area *fa : areas) {
        EXPECT_EQ(flash_area_get_device(fa), DEVICE_DT_GET(DT_NODELABEL(flash0)));
        EXPECT_NE(flash_area_label(fa), nullptr);
        covered += fa->fa_size;
    }
    EXPECT_EQ(covered, 2u * 1024 * 1024);

    struct flash_sector sectors[10];
    // The count goes in as the capacity of the array and comes back as the number of sectors
    // filled in.
    uint32_t count = 10;
    EXPECT_EQ(flash_area_get_sectors(FIXED_PARTITION_ID(boot_partition), &count, sectors), 0);
    EXPECT_EQ(count, 8u); // 64 KiB of 8 KiB pages
    EXPECT_EQ(sectors[1].fs_off, 8192);
    // The previous call lowered the count to 8, so the capacity has to be set again. This
    // partition has more than ten sectors: the call fails, with the count at the capacity.
    count = 10;
    EXPECT_EQ(flash_area_get_sectors(FIXED_PARTITION_ID(slot0_partition), &count, sectors), -ENOMEM);
    EXPECT_EQ(count, 10u);

    const struct flash_area *fa;
    ASSERT_EQ(flash_area_open(FIXED_PARTITION_ID(scratch_partition), &fa), 0);
    uint8_t buf[16];
    // Sixteen bytes from 8 before the end would run 8 bytes past the area.
    EXPECT_EQ(flash_area_read(fa, off_t(fa->fa_size - 8), buf, 16), -EINVAL);
    EXPECT_EQ(flash_area_read(fa, 0, buf, 16), 0);
    EXPECT_EQ(flash_area_open(77, &fa), -ENOENT);
}

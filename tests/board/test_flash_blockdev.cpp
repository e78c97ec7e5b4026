// Unit tests of the internal drive's block device over the simulated NOR flash: the synthetic
// partition table, the control requests, the page cache and its write-back, and read faults.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <host/flash_sim.h>
#include <zephyr/device.h>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "supervisor/internal_flash.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/flash.h"
#include "supervisor/tick.h"

namespace {

const struct device *nor() { return DEVICE_DT_GET(DT_NODELABEL(w25q64)); }

// Erase unit of the simulated chip: the tests count erases per page of this size, and a page holds
// 8 blocks of 512 bytes.
constexpr uint32_t PAGE = 4096;
// Device block numbers run one ahead of the flash region, because block 0 is the synthetic
// partition table. The tests therefore write 1 + n for region block n, whose bytes start at n *
// 512. Device block 1 + 8 is the first block of page 1, at byte 4096.
constexpr uint32_t BLOCKS_PER_PAGE = PAGE / 512;
// The last 4 KiB page is the scratch page and never part of the volume.
constexpr uint32_t REGION_BLOCKS = (8 * 1024 * 1024 - PAGE) / 512;

// Outlives the single test, since self points into it; SetUp initialises it again each time.
fs_user_mount_t mount;

class FlashBlockdev : public ::testing::Test {
  protected:
    void SetUp() override {
        // gtest builds a new fixture object for each test, so only a static can remember that the
        // port and its heap are already up.
        static bool started = false;
        if (!started) {
            port_init();
            port_heap_init();
            started = true;
        }
        // Driver state and chip contents both outlive a test, so both are reset before the volume
        // is set up again.
        supervisor_flash_forget();
        host_flash_reset(nor());
        fat_vfs_init_mount(&mount);
        mount.blockdev.flags = 0;
        supervisor_flash_init_vfs(&mount);
        self = KO_OBJ_FROM_PTR(&mount.blockdev);
        // Preset to a value the request does not return, so the check for 0 proves that out was
        // written.
        uint32_t out = 99;
        ASSERT_TRUE(flash_ioctl(self, BDEV_OP_INIT, 0, &out));
        EXPECT_EQ(out, 0u);
        // Comes last so that each test counts from zero, whatever the set-up did to the flash.
        host_flash_clear_counters(nor());
    }
    void TearDown() override {
        // The refusal is not part of the fixture object: a test that switched it on would
        // otherwise pass it to the next one.
        supervisor_flash_refuse_cache(false);
        supervisor_flash_flush();
        supervisor_flash_release_cache();
        host_flash_clear_faults(nor());
    }

    std::vector<uint8_t> block_of(uint8_t fill) { return std::vector<uint8_t>(512, fill); }
    // Direct access to the chip's bytes, bypassing the driver. Tests use it to prepare old
    // contents without adding to the erase and program counters, and to see what really reached
    // the flash as opposed to what the cache answers.
    uint8_t *flash() { return host_flash_contents(nor()); }

    ko_obj_t self = KO_OBJ_NULL;
};

TEST_F(FlashBlockdev, PartitionTableInBlockZero) {
    uint8_t buf[512];
    ASSERT_EQ(flash_read_blocks(self, buf, 0, 1), 0);
    for (int i = 0; i < 0x1BE; i++) {
        ASSERT_EQ(buf[i], 0) << i;
    }
    EXPECT_EQ(buf[0x1BE], 0x00);
    EXPECT_EQ(buf[0x1BF], 0xFF);
    EXPECT_EQ(buf[0x1C0], 0xFF);
    EXPECT_EQ(buf[0x1C1], 0xFF);
    EXPECT_EQ(buf[0x1C2], 0x06);
    EXPECT_EQ(buf[0x1C3], 0xFF);
    uint32_t first, count;
    // The first partition entry starts at 0x1BE; its start block lies 8 bytes in and its block
    // count 12 bytes in. Neither offset is a multiple of 4, hence the copies instead of a cast
    // pointer. The range checked for zeros below holds the other three 16-byte entries.
    std::memcpy(&first, buf + 0x1C6, 4);
    std::memcpy(&count, buf + 0x1CA, 4);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(count, REGION_BLOCKS);
    for (int i = 0x1CE; i < 0x1FE; i++) {
        ASSERT_EQ(buf[i], 0) << i;
    }
    EXPECT_EQ(buf[0x1FE], 0x55);
    EXPECT_EQ(buf[0x1FF], 0xAA);
}

TEST_F(FlashBlockdev, ReadFromBlockZeroContinuesWithTheRegion) {
    // Region block 0 is device block 1, so this fill must turn up in the second half of the
    // two-block read, right behind the generated table.
    std::memset(flash(), 0x5A, 512);
    uint8_t buf[1024];
    ASSERT_EQ(flash_read_blocks(self, buf, 0, 2), 0);
    EXPECT_EQ(buf[0x1FE], 0x55);
    EXPECT_EQ(buf[512], 0x5A);
    EXPECT_EQ(buf[1023], 0x5A);
}

TEST_F(FlashBlockdev, WritingBlockZero) {
    std::vector<uint8_t> data(1024, 0x11);
    // A write to block 0 alone reports success but is dropped: nothing is programmed and the table
    // reads back unchanged. A longer write that starts there fails as a whole, so its second block
    // is not programmed either.
    EXPECT_EQ(flash_write_blocks(self, data.data(), 0, 1), 0);
    EXPECT_EQ(flash_write_blocks(self, data.data(), 0, 2), 1);
    EXPECT_EQ(host_flash_get_counters(nor()).programs, 0u);
    uint8_t buf[512];
    ASSERT_EQ(flash_read_blocks(self, buf, 0, 1), 0);
    EXPECT_EQ(buf[0x1C2], 0x06);
}

TEST_F(FlashBlockdev, ControlRequests) {
    uint32_t out = 7;
    ASSERT_TRUE(flash_ioctl(self, BDEV_OP_BLOCK_COUNT, 0, &out));
    // 16376 region blocks plus the partition table block: 16377.
    EXPECT_EQ(out, REGION_BLOCKS + 1);
    ASSERT_TRUE(flash_ioctl(self, BDEV_OP_BLOCK_SIZE, 0, &out));
    EXPECT_EQ(out, 512u);
    ASSERT_TRUE(flash_ioctl(self, BDEV_OP_SYNC, 0, &out));
    EXPECT_EQ(out, 0u);
    ASSERT_TRUE(flash_ioctl(self, BDEV_OP_DEINIT, 0, &out));
    // A request that is not supported returns false. A supported one that fails, such as a sync,
    // returns true and puts the error in out.
    EXPECT_FALSE(flash_ioctl(self, BDEV_OP_BLOCK_ERASE, 0, &out));
    EXPECT_EQ(out, 0u);
    EXPECT_FALSE(flash_ioctl(self, 99, 0, &out));
}

TEST_F(FlashBlockdev, BlankBlockIsWrittenStraightThrough) {
    auto data = block_of(0x42);
    // An erased NOR block can be programmed without an erase, so the data reaches the chip at once
    // and needs no cache. The volume still counts as dirty, and holds a tick user, until the
    // flush.
    ASSERT_EQ(flash_write_blocks(self, data.data(), 1 + 3, 1), 0);
    EXPECT_FALSE(supervisor_flash_cache_allocated());
    EXPECT_EQ(std::memcmp(flash() + 3 * 512, data.data(), 512), 0);
    EXPECT_EQ(host_flash_get_counters(nor()).erases, 0u);
    EXPECT_TRUE(supervisor_flash_dirty());
    EXPECT_GE(supervisor_tick_users(), 1u);
    supervisor_flash_flush();
    EXPECT_FALSE(supervisor_flash_dirty());
    EXPECT_EQ(supervisor_tick_users(), 0u);
}

TEST_F(FlashBlockdev, RewritingAPageErasesItOnce) {
    // Page 1 holds data in blocks 0 and 1; its other blocks are blank.
    uint32_t page_block = BLOCKS_PER_PAGE;
    // Blocks that are not blank cannot be programmed in place, which forces the two writes below
    // into the page cache.
    std::memset(flash() + PAGE, 0x01, 1024);
    auto a = block_of(0xA0);
    auto b = block_of(0xB0);
    ASSERT_EQ(flash_write_blocks(self, a.data(), 1 + page_block, 1), 0);
    ASSERT_EQ(flash_write_blocks(self, b.data(), 1 + page_block + 1, 1), 0);
    EXPECT_TRUE(supervisor_flash_cache_allocated());
    EXPECT_EQ(host_flash_get_counters(nor()).erases, 0u);
    // Reads see the cache before the write-back.
    uint8_t buf[512];
    ASSERT_EQ(flash_read_blocks(self, buf, 1 + page_block, 1), 0);
    EXPECT_EQ(buf[0], 0xA0);
    supervisor_flash_flush();
    EXPECT_EQ(host_flash_page_erase_count(nor(), 1), 1u);
    host_flash_counters c = host_flash_get_counters(nor());
    EXPECT_EQ(c.erases, 1u);
    EXPECT_EQ(c.programs, 2u);  // the blank blocks are not written back
    EXPECT_EQ(c.program_conflicts, 0u);
    EXPECT_EQ(flash()[PAGE], 0xA0);
    EXPECT_EQ(flash()[PAGE + 512], 0xB0);
    EXPECT_EQ(flash()[PAGE + 1024], 0xFF);
    // The cache stays until it is released.
    EXPECT_TRUE(supervisor_flash_cache_allocated());
    supervisor_flash_release_cache();
    EXPECT_FALSE(supervisor_flash_cache_allocated());
}

TEST_F(FlashBlockdev, MovingToAnotherPageWritesTheFirstBack) {
    std::memset(flash(), 0x01, 2 * PAGE);
    auto a = block_of(0xA1);
    ASSERT_EQ(flash_write_blocks(self, a.data(), 1 + 2, 1), 0);
    // The cache holds one page, so this write to page 1 first pushes page 0 out: page 0 is erased
    // once, while page 1 keeps its old contents until the release.
    ASSERT_EQ(flash_write_blocks(self, a.data(), 1 + BLOCKS_PER_PAGE + 2, 1), 0);
    EXPECT_EQ(host_flash_page_erase_count(nor(), 0), 1u);
    EXPECT_EQ(flash()[2 * 512], 0xA1);
    EXPECT_EQ(flash()[0], 0x01);  // the untouched blocks come back as they were
    EXPECT_EQ(host_flash_page_erase_count(nor(), 1), 0u);
    supervisor_flash_release_cache();
    EXPECT_EQ(flash()[PAGE + 2 * 512], 0xA1);
}

TEST_F(FlashBlockdev, TheScratchPageIsOutsideTheVolume) {
    auto a = block_of(0x33);
    EXPECT_EQ(flash_write_blocks(self, a.data(), 1 + REGION_BLOCKS, 1), 1);
    // The first block of this pair is the last valid one; the range is refused because its end
    // lies in the scratch page.
    EXPECT_EQ(flash_write_blocks(self, a.data(), 1 + REGION_BLOCKS - 1, 2), 1);
    uint8_t buf[512];
    EXPECT_EQ(flash_read_blocks(self, buf, 1 + REGION_BLOCKS, 1), 1);
    EXPECT_EQ(flash_read_blocks(self, buf, 1 + REGION_BLOCKS - 1, 1), 0);
}

TEST_F(FlashBlockdev, AFailedReadNeverErasesThePage) {
    std::memset(flash() + PAGE, 0x07, PAGE);
    auto a = block_of(0xC3);
    ASSERT_EQ(flash_write_blocks(self, a.data(), 1 + BLOCKS_PER_PAGE, 1), 0);
    // Block 5 was not written, so its old bytes must be fetched from the chip before the page may
    // be erased. The fault hits that fetch, at byte 4096 + 2560 = 6656, and fires once, which lets
    // the second release succeed.
    host_flash_inject_fault(nor(), HOST_FLASH_OP_READ, PAGE + 5 * 512, -EIO, 1);
    supervisor_flash_release_cache();
    EXPECT_EQ(host_flash_get_counters(nor()).erases, 0u);
    // The written data is not lost: the cache was kept and the next write-back succeeds.
    uint8_t buf[512];
    ASSERT_EQ(flash_read_blocks(self, buf, 1 + BLOCKS_PER_PAGE, 1), 0);
    EXPECT_EQ(buf[0], 0xC3);
    supervisor_flash_release_cache();
    EXPECT_EQ(host_flash_get_counters(nor()).erases, 1u);
    EXPECT_EQ(flash()[PAGE], 0xC3);
    EXPECT_EQ(flash()[PAGE + 5 * 512], 0x07);
}

TEST_F(FlashBlockdev, FailedReadIsReported) {
    // Byte 4608 is region block 9, the second of the two blocks read: one bad block fails the
    // whole request.
    host_flash_inject_fault(nor(), HOST_FLASH_OP_READ, 512 * 9, -EIO, 1);
    uint8_t buf[1024];
    EXPECT_EQ(flash_read_blocks(self, buf, 1 + 8, 2), 1);
}

TEST_F(FlashBlockdev, WithoutMemoryThePageIsStagedInTheScratchPage) {
    supervisor_flash_refuse_cache(true);
    uint32_t scratch = REGION_BLOCKS * 512;
    std::memset(flash() + PAGE, 0x09, PAGE);
    auto a = block_of(0xD1);
    auto b = block_of(0xD2);
    ASSERT_EQ(flash_write_blocks(self, a.data(), 1 + BLOCKS_PER_PAGE + 1, 1), 0);
    ASSERT_EQ(flash_write_blocks(self, b.data(), 1 + BLOCKS_PER_PAGE + 6, 1), 0);
    EXPECT_FALSE(supervisor_flash_cache_allocated());
    // A staged block keeps its offset within the page: block 1 of the page goes to byte 512 of the
    // scratch page.
    EXPECT_EQ(flash()[scratch + 512], 0xD1);  // staged, the page itself untouched
    EXPECT_EQ(flash()[PAGE + 512], 0x09);
    uint8_t buf[512];
    ASSERT_EQ(flash_read_blocks(self, buf, 1 + BLOCKS_PER_PAGE + 6, 1), 0);
    EXPECT_EQ(buf[0], 0xD2);
    // Block 0 was never staged, so the read must fall through to the page itself.
    ASSERT_EQ(flash_read_blocks(self, buf, 1 + BLOCKS_PER_PAGE, 1), 0);
    EXPECT_EQ(buf[0], 0x09);
    supervisor_flash_flush();
    // After the write-back the data reads back from the page itself; the scratch page is blank.
    EXPECT_EQ(flash()[PAGE + 512], 0xD1);
    EXPECT_EQ(flash()[PAGE + 6 * 512], 0xD2);
    EXPECT_EQ(flash()[PAGE], 0x09);
    EXPECT_EQ(flash()[PAGE + 7 * 512 + 511], 0x09);
    for (uint32_t i = 0; i < PAGE; i++) {
        ASSERT_EQ(flash()[scratch + i], 0xFF) << i;
    }
    EXPECT_EQ(host_flash_get_counters(nor()).program_conflicts, 0u);
    ASSERT_EQ(flash_read_blocks(self, buf, 1 + BLOCKS_PER_PAGE + 1, 1), 0);
    EXPECT_EQ(buf[0], 0xD1);
}

TEST_F(FlashBlockdev, ScratchModeNeverProgramsAStagedBlockAgain) {
    supervisor_flash_refuse_cache(true);
    std::memset(flash() + PAGE, 0x09, PAGE);
    // The same block three times, then its neighbour: each rewrite finishes a staging cycle.
    for (uint8_t fill : {0xE1, 0xE2, 0xE3}) {
        auto a = block_of(fill);
        ASSERT_EQ(flash_write_blocks(self, a.data(), 1 + BLOCKS_PER_PAGE + 2, 1), 0);
        uint8_t buf[512];
        ASSERT_EQ(flash_read_blocks(self, buf, 1 + BLOCKS_PER_PAGE + 2, 1), 0);
        EXPECT_EQ(buf[0], fill);
    }
    auto b = block_of(0xE4);
    ASSERT_EQ(flash_write_blocks(self, b.data(), 1 + BLOCKS_PER_PAGE + 3, 1), 0);
    ASSERT_TRUE(supervisor_flash_flush());
    // Programming can only clear bits: 0xE2 over a staged 0xE1 would leave 0xE0. A block already
    // staged therefore has to be written back, and the scratch page erased, before it is staged
    // again.
    EXPECT_EQ(host_flash_get_counters(nor()).program_conflicts, 0u);
    EXPECT_EQ(flash()[PAGE + 2 * 512], 0xE3);
    EXPECT_EQ(flash()[PAGE + 3 * 512], 0xE4);
    EXPECT_EQ(flash()[PAGE + 4 * 512], 0x09);
}

TEST_F(FlashBlockdev, AFailedScratchProgramKeepsTheOldBlock) {
    supervisor_flash_refuse_cache(true);
    uint32_t scratch = REGION_BLOCKS * 512;
    std::memset(flash() + PAGE, 0x09, PAGE);
    auto a = block_of(0xF1);
    auto b = block_of(0xF2);
    ASSERT_EQ(flash_write_blocks(self, a.data(), 1 + BLOCKS_PER_PAGE, 1), 0);
    // Hits the scratch slot of block 1, while block 0 is already staged and must survive the
    // failure.
    host_flash_inject_fault(nor(), HOST_FLASH_OP_PROGRAM, scratch + 512, -EIO, 1);
    EXPECT_EQ(flash_write_blocks(self, b.data(), 1 + BLOCKS_PER_PAGE + 1, 1), 1);
    uint8_t buf[512];
    ASSERT_EQ(flash_read_blocks(self, buf, 1 + BLOCKS_PER_PAGE + 1, 1), 0);
    EXPECT_EQ(buf[0], 0x09);
    // The retry starts a new cycle instead of programming the spoiled scratch block again.
    ASSERT_EQ(flash_write_blocks(self, b.data(), 1 + BLOCKS_PER_PAGE + 1, 1), 0);
    ASSERT_TRUE(supervisor_flash_flush());
    EXPECT_EQ(host_flash_get_counters(nor()).program_conflicts, 0u);
    EXPECT_EQ(flash()[PAGE], 0xF1);
    EXPECT_EQ(flash()[PAGE + 512], 0xF2);
    EXPECT_EQ(flash()[PAGE + 2 * 512], 0x09);
}

// A fault during the write-back is reported, the changes stay cached and the volume dirty, and
// the next write-back puts the whole page right.
TEST_F(FlashBlockdev, AFailedWriteBackKeepsThePage) {
    struct fault_t {
        const char *name;
        host_flash_op op;
        uint32_t address;
    };
    // One fault for each stage of the write-back. The program fault strikes after the erase, when
    // the old bytes of block 3 exist only in memory, so the retry succeeds only if the whole page
    // was kept.
    const fault_t faults[] = {
        {"erase", HOST_FLASH_OP_ERASE, PAGE},
        {"program", HOST_FLASH_OP_PROGRAM, PAGE + 3 * 512},
        {"read", HOST_FLASH_OP_READ, PAGE + 5 * 512},
    };
    for (const fault_t &f : faults) {
        SCOPED_TRACE(f.name);
        std::memset(flash() + PAGE, 0x07, PAGE);
        auto a = block_of(0xC5);
        ASSERT_EQ(flash_write_blocks(self, a.data(), 1 + BLOCKS_PER_PAGE + 1, 1), 0);
        host_flash_inject_fault(nor(), f.op, f.address, -EIO, 1);
        uint32_t out = 0;
        ASSERT_TRUE(flash_ioctl(self, BDEV_OP_SYNC, 0, &out));
        EXPECT_EQ(out, 1u);
        EXPECT_TRUE(supervisor_flash_dirty());
        EXPECT_GE(supervisor_tick_users(), 1u);
        uint8_t buf[512];
        ASSERT_EQ(flash_read_blocks(self, buf, 1 + BLOCKS_PER_PAGE + 1, 1), 0);
        EXPECT_EQ(buf[0], 0xC5);
        ASSERT_TRUE(flash_ioctl(self, BDEV_OP_SYNC, 0, &out));
        EXPECT_EQ(out, 0u);
        EXPECT_FALSE(supervisor_flash_dirty());
        EXPECT_EQ(supervisor_tick_users(), 0u);
        EXPECT_EQ(flash()[PAGE + 512], 0xC5);
        for (int blk : {0, 2, 3, 5, 7}) {
            EXPECT_EQ(flash()[PAGE + blk * 512 + 17], 0x07) << blk;
        }
        // The next round fills the page behind the driver's back; a cache still held would answer
        // with this round's data.
        ASSERT_TRUE(supervisor_flash_release_cache());
        host_flash_clear_faults(nor());
    }
}

TEST_F(FlashBlockdev, AFailedWriteBackFailsTheWriteThatMovesOn) {
    std::memset(flash(), 0x01, 2 * PAGE);
    auto a = block_of(0xA7);
    ASSERT_EQ(flash_write_blocks(self, a.data(), 1 + 2, 1), 0);
    // The write to page 1 must first write page 0 back, and the erase of page 0 fails. The new
    // write is refused and page 0 stays cached; the same write then succeeds, as the fault fires
    // once.
    host_flash_inject_fault(nor(), HOST_FLASH_OP_ERASE, 0, -EIO, 1);
    EXPECT_EQ(flash_write_blocks(self, a.data(), 1 + BLOCKS_PER_PAGE + 2, 1), 1);
    uint8_t buf[512];
    ASSERT_EQ(flash_read_blocks(self, buf, 1 + 2, 1), 0);
    EXPECT_EQ(buf[0], 0xA7);
    ASSERT_EQ(flash_write_blocks(self, a.data(), 1 + BLOCKS_PER_PAGE + 2, 1), 0);
    ASSERT_TRUE(supervisor_flash_release_cache());
    EXPECT_EQ(flash()[2 * 512], 0xA7);
    EXPECT_EQ(flash()[PAGE + 2 * 512], 0xA7);
}

TEST_F(FlashBlockdev, RangesThatWouldWrapAreRefused) {
    uint8_t buf[1024];
    // In 32 bits 0xFFFFFFFF + 2 wraps to 1, and 16375 + 0xFFFFFFFF wraps to 16374. Both look like
    // ends inside the region, so a check on the plain sum would let them through.
    EXPECT_EQ(supervisor_flash_read_blocks(buf, 0xFFFFFFFFu, 2), 1u);
    EXPECT_EQ(supervisor_flash_write_blocks(buf, 0xFFFFFFFFu, 2), 1u);
    EXPECT_EQ(supervisor_flash_read_blocks(buf, REGION_BLOCKS - 1, 0xFFFFFFFFu), 1u);
    EXPECT_EQ(host_flash_get_counters(nor()).programs, 0u);
}

}  // namespace

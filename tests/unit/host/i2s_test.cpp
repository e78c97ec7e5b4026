// Simulated I2S sink: configuration checks, pacing of queued blocks on the simulated clock,
// stream triggers, and the WAV file of what was played.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <host/i2s_sim.h>
#include <zephyr/drivers/i2s.h>
#include <zephyr/kernel.h>

#include "sim_clock.h"

namespace {

// Feeds audio blocks from a memory slab to the simulated I2S transmitter, moves the simulated
// clock by hand and compares the statistics and the played bytes with hand-worked numbers. The
// usual order is configure, queue, START, then advance the clock; a START with an empty queue is
// refused. A block belongs to the writer until i2s_write accepts it, then to the driver, which
// returns it to the slab once it is played or dropped. The slab's use count therefore shows
// whether blocks were lost. One test replaces the hand-fed queue with a producer thread.
constexpr size_t k_block = 400; // 100 stereo 16-bit frames

struct I2s : SimClock {
    const struct device *dev = DEVICE_DT_GET(DT_NODELABEL(sai0));
    // Room for eight blocks. The streaming test lays a smaller slab of four over the same memory.
    alignas(8) char slab_buffer[8 * k_block];
    struct k_mem_slab slab;
    struct i2s_config cfg;

    void SetUp() override {
        // The clock fixture is set up first and torn down last, so it is in place for the whole
        // time the device is in use.
        SimClock::SetUp();
        host_i2s_reset(dev);
        ASSERT_EQ(k_mem_slab_init(&slab, slab_buffer, k_block, 8), 0);
        // Only prepared here, not applied: tests may change the rate or the timeout before passing
        // it to i2s_configure. It points at the fixture's slab, which must outlive the stream.
        cfg = i2s_config{16, 2, I2S_FMT_DATA_FORMAT_I2S, 0, 8000, &slab, k_block, 1000};
    }
    void TearDown() override {
        // Makes the driver give up queued blocks before the slab and its buffer, both members of
        // this fixture, go away.
        i2s_trigger(dev, I2S_DIR_TX, I2S_TRIGGER_DROP);
        host_i2s_reset(dev);
        SimClock::TearDown();
    }

    // Takes a block, fills it with `value` in every byte and queues it.
    void queue(uint8_t value, size_t size = k_block) {
        void *block = nullptr;
        // With no waiting, an exhausted slab fails the test at once instead of hanging it. A
        // failed ASSERT here leaves this helper only, not the calling test.
        ASSERT_EQ(k_mem_slab_alloc(&slab, &block, K_NO_WAIT), 0);
        memset(block, value, size);
        ASSERT_EQ(i2s_write(dev, block, size), 0);
    }
};

TEST_F(I2s, ConfigurationChecks) {
    struct Case {
        const char *what;
        enum i2s_dir dir;
        uint8_t word_size, channels, format, options;
        size_t block;
        bool slab;
        int expect;
    };
    const Case cases[] = {
        {"stereo 16-bit", I2S_DIR_TX, 16, 2, I2S_FMT_DATA_FORMAT_I2S, 0, k_block, true, 0},
        {"left-justified", I2S_DIR_TX, 16, 2, I2S_FMT_DATA_FORMAT_LEFT_JUSTIFIED, 0, k_block, true, 0},
        {"receive", I2S_DIR_RX, 16, 2, I2S_FMT_DATA_FORMAT_I2S, 0, k_block, true, -ENOTSUP},
        {"odd word size", I2S_DIR_TX, 12, 2, I2S_FMT_DATA_FORMAT_I2S, 0, k_block, true, -EINVAL},
        {"no channels", I2S_DIR_TX, 16, 0, I2S_FMT_DATA_FORMAT_I2S, 0, k_block, true, -EINVAL},
        {"no slab", I2S_DIR_TX, 16, 2, I2S_FMT_DATA_FORMAT_I2S, 0, k_block, false, -EINVAL},
        {"partial frame", I2S_DIR_TX, 16, 2, I2S_FMT_DATA_FORMAT_I2S, 0, 402, true, -EINVAL},
        {"PCM format", I2S_DIR_TX, 16, 2, I2S_FMT_DATA_FORMAT_PCM_SHORT, 0, k_block, true, -ENOTSUP},
        {"clock slave", I2S_DIR_TX, 16, 2, I2S_FMT_DATA_FORMAT_I2S, I2S_OPT_BIT_CLK_SLAVE, k_block, true, -ENOTSUP},
    };
    for (const Case &c : cases) {
        // Each refused row differs from the accepted stereo setup in one respect. For example, 402
        // bytes at 4 bytes a frame is 100 frames and 2 bytes over, which cannot be played as whole
        // frames.
        struct i2s_config k = {c.word_size, c.channels, c.format, c.options, 8000, c.slab ? &slab : nullptr,
                               c.block, 1000};
        EXPECT_EQ(i2s_configure(dev, c.dir, &k), c.expect) << c.what;
    }
}

TEST_F(I2s, BlocksArePlayedAtTheFrameRate) {
    ASSERT_EQ(i2s_configure(dev, I2S_DIR_TX, &cfg), 0);
    EXPECT_EQ(i2s_trigger(dev, I2S_DIR_TX, I2S_TRIGGER_START), -EIO); // nothing queued
    queue(1);
    queue(2);
    queue(3);
    ASSERT_EQ(i2s_trigger(dev, I2S_DIR_TX, I2S_TRIGGER_START), 0);
    // 100 frames at 8 kHz: 12.5 ms = 125 ticks per block.
    const struct {
        // Ticks since the previous step, not since the start: 124 stops one tick short of the end
        // of a block, and 1 more completes it.
        uint64_t advance;
        uint32_t played;
    } steps[] = {{124, 0}, {1, 1}, {124, 1}, {1, 2}, {125, 3}};
    for (const auto &s : steps) {
        host_clock_advance_ticks(s.advance);
        struct host_i2s_stats st = host_i2s_get_stats(dev);
        EXPECT_EQ(st.blocks_played, s.played) << "after " << s.advance;
        // The three queued blocks were the only ones taken, so usage falls by one with each block
        // played.
        EXPECT_EQ(k_mem_slab_num_used_get(&slab), 3u - s.played); // played blocks go back to the slab
    }
    struct host_i2s_stats st = host_i2s_get_stats(dev);
    EXPECT_EQ(st.frames_played, 300u);
    // The queue ran dry after the third block with no stop requested. That counts as one underrun,
    // yet the stream stays in the running state.
    EXPECT_EQ(st.underruns, 1u);
    EXPECT_EQ(st.state, I2S_STATE_RUNNING);
    std::vector<uint8_t> played(3 * k_block);
    ASSERT_EQ(host_i2s_take_played(dev, played.data(), played.size()), played.size());
    EXPECT_EQ(played[0], 1);
    EXPECT_EQ(played[k_block], 2);
    // Index 1199 is the last byte of the third block, so this checks the length of the data as
    // well as its order.
    EXPECT_EQ(played[2 * k_block + k_block - 1], 3);
}

TEST_F(I2s, PacingDoesNotDriftAtFractionalBlockLengths) {
    // Rounding must apply to the running total, not to each block. Four blocks of 23 ticks would
    // end at tick 92, but four times 22.68 is 90.7, which rounds up to 91.
    cfg.frame_clk_freq = 44100; // 100 frames = 22.68 ticks
    ASSERT_EQ(i2s_configure(dev, I2S_DIR_TX, &cfg), 0);
    for (int i = 0; i < 4; i++) {
        queue(uint8_t(i));
    }
    ASSERT_EQ(i2s_trigger(dev, I2S_DIR_TX, I2S_TRIGGER_START), 0);
    // Block k ends at ceil(100 k * 10000 / 44100): 23, 46, 69, 91.
    const struct {
        // An absolute tick since START; the loop turns it into a step by subtracting the previous
        // one.
        uint64_t at;
        uint32_t played;
    } points[] = {{22, 0}, {23, 1}, {45, 1}, {46, 2}, {68, 2}, {69, 3}, {90, 3}, {91, 4}};
    uint64_t now = 0;
    for (const auto &p : points) {
        host_clock_advance_ticks(p.at - now);
        now = p.at;
        EXPECT_EQ(host_i2s_get_stats(dev).blocks_played, p.played) << "at tick " << p.at;
    }
}

TEST_F(I2s, TriggersStopDrainAndDrop) {
    ASSERT_EQ(i2s_configure(dev, I2S_DIR_TX, &cfg), 0);
    queue(1);
    queue(2);
    queue(3);
    ASSERT_EQ(i2s_trigger(dev, I2S_DIR_TX, I2S_TRIGGER_START), 0);
    EXPECT_EQ(i2s_configure(dev, I2S_DIR_TX, &cfg), -EINVAL); // not while running

    // STOP ends after the block on the wire and keeps the rest queued.
    ASSERT_EQ(i2s_trigger(dev, I2S_DIR_TX, I2S_TRIGGER_STOP), 0);
    EXPECT_EQ(host_i2s_get_stats(dev).state, I2S_STATE_STOPPING);
    // 1000 ticks are eight block lengths, so a stream that had ignored the STOP would have played
    // all three blocks by now.
    host_clock_advance_ticks(1000);
    struct host_i2s_stats st = host_i2s_get_stats(dev);
    EXPECT_EQ(st.state, I2S_STATE_READY);
    EXPECT_EQ(st.blocks_played, 1u);
    EXPECT_EQ(st.queued, 2u);

    // START resumes; DRAIN plays what is queued and stops.
    ASSERT_EQ(i2s_trigger(dev, I2S_DIR_TX, I2S_TRIGGER_START), 0);
    ASSERT_EQ(i2s_trigger(dev, I2S_DIR_TX, I2S_TRIGGER_DRAIN), 0);
    host_clock_advance_ticks(1000);
    st = host_i2s_get_stats(dev);
    EXPECT_EQ(st.state, I2S_STATE_READY);
    // The count runs on across the stop: one block before it and two after.
    EXPECT_EQ(st.blocks_played, 3u);
    // Running out of blocks during a drain is the expected end and not an underrun.
    EXPECT_EQ(st.underruns, 0u);

    // DROP returns every queued block to the slab at once.
    queue(4);
    queue(5);
    // Just the two new blocks are out, so the three played earlier have all come back.
    EXPECT_EQ(k_mem_slab_num_used_get(&slab), 2u);
    ASSERT_EQ(i2s_trigger(dev, I2S_DIR_TX, I2S_TRIGGER_START), 0);
    ASSERT_EQ(i2s_trigger(dev, I2S_DIR_TX, I2S_TRIGGER_DROP), 0);
    EXPECT_EQ(k_mem_slab_num_used_get(&slab), 0u);
    host_clock_advance_ticks(1000);
    // The clock did not move between START and DROP, so the block that had begun is discarded
    // without being counted as played.
    EXPECT_EQ(host_i2s_get_stats(dev).blocks_played, 3u);
    EXPECT_EQ(i2s_trigger(dev, I2S_DIR_TX, I2S_TRIGGER_PREPARE), -EIO);
}

TEST_F(I2s, BlocksQueuedWhileStoppingAreKept) {
    ASSERT_EQ(i2s_configure(dev, I2S_DIR_TX, &cfg), 0);
    queue(1);
    ASSERT_EQ(i2s_trigger(dev, I2S_DIR_TX, I2S_TRIGGER_START), 0);

    // Pause: a block written before the stop took effect waits; START in that window keeps running.
    ASSERT_EQ(i2s_trigger(dev, I2S_DIR_TX, I2S_TRIGGER_STOP), 0);
    queue(2);
    ASSERT_EQ(i2s_trigger(dev, I2S_DIR_TX, I2S_TRIGGER_START), 0);
    EXPECT_EQ(host_i2s_get_stats(dev).state, I2S_STATE_RUNNING);
    // 250 ticks are exactly two blocks, so the stop and restart neither cost time nor cut the
    // first block short.
    host_clock_advance_ticks(250);
    EXPECT_EQ(host_i2s_get_stats(dev).blocks_played, 2u);

    // End of a sample: DRAIN comes before its last block is queued, and that block is still sent.
    queue(3);
    ASSERT_EQ(i2s_trigger(dev, I2S_DIR_TX, I2S_TRIGGER_DRAIN), 0);
    // The stream is already draining, but the write must still be accepted and the block sent
    // before the state returns to ready.
    queue(4);
    host_clock_advance_ticks(1000);
    struct host_i2s_stats st = host_i2s_get_stats(dev);
    EXPECT_EQ(st.blocks_played, 4u);
    EXPECT_EQ(st.state, I2S_STATE_READY);
    EXPECT_EQ(k_mem_slab_num_used_get(&slab), 0u);
}

TEST_F(I2s, FullQueueTimesOut) {
    // A write to a full queue then returns at once instead of waiting on a clock that nobody
    // advances.
    cfg.timeout = 0;
    ASSERT_EQ(i2s_configure(dev, I2S_DIR_TX, &cfg), 0);
    // The stream is never started, so nothing leaves the queue. These eight blocks also use up the
    // slab, so queue() could not supply a ninth.
    for (int i = 0; i < 8; i++) {
        queue(uint8_t(i));
    }
    void *extra = slab_buffer; // any block: it is refused before the queue takes it
    EXPECT_EQ(i2s_write(dev, extra, k_block), -EAGAIN);
    // 404 bytes exceed the configured block size. The queue is still full, so getting -EINVAL and
    // not -EAGAIN shows that the size is checked first.
    EXPECT_EQ(i2s_write(dev, extra, k_block + 4), -EINVAL);
}

// The output thread's pattern: take a slab block (waiting), fill it, queue it; DROP ends the wait.
struct Producer {
    struct k_mem_slab *slab;
    const struct device *dev;
    volatile bool stopping = false;
    // Fill value of the next block. It rises by one per block, so the first byte of each played
    // block tells its place in the sequence.
    uint8_t next = 0;
};

// Thread entry; the first argument is the Producer. The slab limits the pace: once its blocks are
// all queued, the allocation sleeps until the driver frees one. Each way out after a successful
// allocation either has handed the block to the driver or gives it back to the slab.
void produce(void *p1, void *, void *) {
    auto *p = static_cast<Producer *>(p1);
    while (!p->stopping) {
        void *block = nullptr;
        if (k_mem_slab_alloc(p->slab, &block, K_FOREVER) != 0) {
            return;
        }
        // The flag may have been set while the thread slept in the allocation, so it is checked
        // again before the block is queued.
        if (p->stopping) {
            k_mem_slab_free(p->slab, block);
            return;
        }
        memset(block, p->next++, k_block);
        if (i2s_write(p->dev, block, k_block) != 0) {
            // A refused write leaves the block with the caller, so it has to be freed here or the
            // slab would lose it.
            k_mem_slab_free(p->slab, block);
            return;
        }
    }
}

TEST_F(I2s, StreamingThreadKeepsTheQueueFullAndStopsOnDrop) {
    // Four blocks are few enough that the producer soon has to wait for a free one. The
    // configuration points at this same slab object and needs no change.
    ASSERT_EQ(k_mem_slab_init(&slab, slab_buffer, k_block, 4), 0);
    ASSERT_EQ(i2s_configure(dev, I2S_DIR_TX, &cfg), 0);
    Producer producer{&slab, dev};
    struct k_thread thread;
    k_thread_stack_t *stack = k_thread_stack_alloc(2048, 0);
    ASSERT_NE(stack, nullptr);
    k_thread_create(&thread, stack, 2048, produce, &producer, nullptr, nullptr, 5, 0, K_NO_WAIT);
    // The producer runs alongside the test, so its progress is polled. Starting before it has
    // queued anything would fail with -EIO.
    ASSERT_TRUE(eventually([&] { return host_i2s_get_stats(dev).queued == 4; }));
    ASSERT_EQ(i2s_trigger(dev, I2S_DIR_TX, I2S_TRIGGER_START), 0);
    for (uint32_t played = 1; played <= 10; played++) {
        host_clock_advance_ticks(125);
        EXPECT_EQ(host_i2s_get_stats(dev).blocks_played, played);
        // Waits for the refill before the clock moves on; otherwise the clock could outrun the
        // thread and cause an underrun.
        ASSERT_TRUE(eventually([&] { return host_i2s_get_stats(dev).queued == 4; }));
    }
    // The flag must be set before the DROP. The DROP frees blocks and wakes the producer, which
    // would otherwise refill the queue and sleep again, so that the join times out.
    producer.stopping = true;
    ASSERT_EQ(i2s_trigger(dev, I2S_DIR_TX, I2S_TRIGGER_DROP), 0);
    // The thread must have ended before its stack is freed.
    EXPECT_EQ(k_thread_join(&thread, K_SECONDS(10)), 0);
    k_thread_stack_free(stack);
    struct host_i2s_stats st = host_i2s_get_stats(dev);
    EXPECT_EQ(st.underruns, 0u);
    std::vector<uint8_t> played(10 * k_block);
    ASSERT_EQ(host_i2s_take_played(dev, played.data(), played.size()), played.size());
    for (size_t k = 0; k < 10; k++) {
        // Block k must begin with byte k: a lost, repeated or reordered block would break the
        // sequence.
        EXPECT_EQ(played[k * k_block], k) << "block " << k;
    }
}

// Builds the value byte by byte, so the result depends on neither the host's byte order nor the
// pointer's alignment. The casts keep the shift by 24 out of signed arithmetic.
uint32_t le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

TEST_F(I2s, WavFileHoldsWhatWasPlayed) {
    // Nothing has been played yet, and that is reported ahead of the unusable path.
    EXPECT_EQ(host_i2s_write_wav(dev, "/nonexistent-dir/x.wav"), -ENODATA);
    ASSERT_EQ(i2s_configure(dev, I2S_DIR_TX, &cfg), 0);
    queue(0x11);
    queue(0x22, 200); // a short block: 50 frames
    ASSERT_EQ(i2s_trigger(dev, I2S_DIR_TX, I2S_TRIGGER_START), 0);
    host_clock_advance_ticks(1000);
    ASSERT_EQ(host_i2s_get_stats(dev).frames_played, 150u);

    char path[] = "/tmp/velmora-i2s-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(host_i2s_write_wav(dev, path), 0);
    FILE *f = fopen(path, "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> wav(4096);
    // Cuts the buffer down to the bytes actually read. 4096 is well above the expected 644, so a
    // file that is too long shows up in the size check.
    wav.resize(fread(wav.data(), 1, wav.size(), f));
    fclose(f);
    unlink(path);

    // 150 frames of 4 bytes; the header in front of them takes 44.
    const size_t data = 600;
    ASSERT_EQ(wav.size(), 44 + data);
    const uint8_t *h = wav.data();
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(h), 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 644 - 8 = 636.
    EXPECT_EQ(le32(h + 4), 36 + data);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(h + 8), 8), "WAVEfmt ");
    EXPECT_EQ(le32(h + 16), 16u);    // fmt chunk size
    EXPECT_EQ(le16(h + 20), 1);      // PCM
    EXPECT_EQ(le16(h + 22), 2);      // channels
    EXPECT_EQ(le32(h + 24), 8000u);  // sample rate
    // 8000 frames a second at 4 bytes each.
    EXPECT_EQ(le32(h + 28), 32000u); // byte rate
    EXPECT_EQ(le16(h + 32), 4);      // block align
    EXPECT_EQ(le16(h + 34), 16);     // bits per sample
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(h + 36), 4), "data");
    EXPECT_EQ(le32(h + 40), data);
    EXPECT_EQ(h[44], 0x11);
    EXPECT_EQ(h[44 + k_block - 1], 0x11);
    // The short block follows directly at offset 444, and the data ends after its 200 bytes, with
    // no padding to a full block.
    EXPECT_EQ(h[44 + k_block], 0x22);
    EXPECT_EQ(h[44 + data - 1], 0x22);
}

} // namespace

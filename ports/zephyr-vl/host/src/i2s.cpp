// Simulated SAI controllers (I2S transmit): a block queue played out at the frame rate on the system clock.
// A kernel timer stands for the DMA completion interrupt; played data is kept for tests and WAV files.
#include <stdio.h>
#include <string.h>

#include <vector>

#include <host/i2s_sim.h>
#include <zephyr/drivers/i2s.h>
#include <zephyr/kernel.h>

#include "drivers_internal.h"

namespace {

constexpr uint32_t k_queue_blocks = 8;
constexpr size_t k_keep_limit = 64u << 20;

struct Block {
    void *mem;
    size_t size;
};

// All fields but `played` change with interrupts masked (irq_lock) or in the timer's interrupt context.
struct Sink {
    bool configured;
    struct i2s_config config;
    enum i2s_state state;
    Block queue[k_queue_blocks];
    uint32_t head, count;
    bool playing;         // queue[head] is on the wire
    bool drain;           // STOPPING: send the whole queue; otherwise stop after this block
    bool drain_on_start;  // DRAIN arrived before START
    uint64_t run_start;   // tick at which the current uninterrupted run began
    uint64_t run_frames;  // frames of the run up to the end of the block on the wire
    uint64_t block_end;   // tick at which the block on the wire has been sent
    struct k_timer timer;
    struct k_sem room;
    uint32_t blocks_played;
    uint64_t frames_played;
    uint32_t underruns;
    std::vector<uint8_t> played;
};

Sink g_sinks[host::k_i2s_devices];

int index_of(const struct device *dev) { return host::bus_index(dev, &host::i2s_api); }

uint32_t word_bytes(uint8_t word_size) { return word_size <= 8 ? 1 : (word_size <= 16 ? 2 : 4); }

uint32_t frame_bytes(const struct i2s_config &c) { return word_bytes(c.word_size) * c.channels; }

void expire(struct k_timer *timer);

struct Init {
    Init() {
        for (Sink &s : g_sinks) {
            k_timer_init(&s.timer, expire, nullptr);
            k_timer_user_data_set(&s.timer, &s);
            k_sem_init(&s.room, k_queue_blocks, k_queue_blocks);
        }
    }
} g_init;

// With interrupts masked: puts the head block on the wire and arms the completion.
void begin_block(Sink &s) {
    const Block &b = s.queue[s.head];
    uint64_t frames = b.size / frame_bytes(s.config);
    s.run_frames += frames;
    uint64_t rate = s.config.frame_clk_freq;
    s.block_end = s.run_start + (s.run_frames * CONFIG_SYS_CLOCK_TICKS_PER_SEC + rate - 1) / rate;
    s.playing = true;
    k_timer_start(&s.timer, K_TIMEOUT_ABS_TICKS(int64_t(s.block_end)), K_NO_WAIT);
}

void start_run(Sink &s) {
    s.run_start = uint64_t(k_uptime_ticks());
    s.run_frames = 0;
    begin_block(s);
}

// With interrupts masked: returns every queued block to the slab.
void drop_queue(Sink &s) {
    k_timer_stop(&s.timer);
    while (s.count > 0) {
        k_mem_slab_free(s.config.mem_slab, s.queue[s.head].mem);
        s.head = (s.head + 1) % k_queue_blocks;
        s.count--;
        k_sem_give(&s.room);
    }
    s.playing = false;
    s.drain = false;
    s.drain_on_start = false;
}

void expire(struct k_timer *timer) {
    Sink &s = *static_cast<Sink *>(k_timer_user_data_get(timer));
    // A completion that lost a race with DROP or a restart finds nothing (or a later block) on the wire.
    if (!s.playing || uint64_t(k_uptime_ticks()) < s.block_end) {
        return;
    }
    Block b = s.queue[s.head];
    s.head = (s.head + 1) % k_queue_blocks;
    s.count--;
    s.playing = false;
    s.blocks_played++;
    s.frames_played += b.size / frame_bytes(s.config);
    if (s.played.size() + b.size <= k_keep_limit) {
        const auto *bytes = static_cast<const uint8_t *>(b.mem);
        s.played.insert(s.played.end(), bytes, bytes + b.size);
    }
    k_mem_slab_free(s.config.mem_slab, b.mem);
    k_sem_give(&s.room);
    if (s.state == I2S_STATE_STOPPING && !s.drain) {
        s.state = I2S_STATE_READY;
    } else if (s.count > 0) {
        begin_block(s);
    } else if (s.state == I2S_STATE_STOPPING) {
        s.state = I2S_STATE_READY;
        s.drain = false;
    } else {
        // Queue ran dry: the line idles until the next block arrives, and the stream stays running so
        // that a coarse step of the simulated clock does not fault the output.
        s.underruns++;
    }
}

// Blocks are taken while stopping too: a paused output keeps feeding silence, and the last block of a
// drained stream is queued after the drain was asked for; both are sent once the stream runs.
bool writable(enum i2s_state state) {
    return state == I2S_STATE_READY || state == I2S_STATE_RUNNING || state == I2S_STATE_STOPPING;
}

} // namespace

extern "C" int i2s_configure(const struct device *dev, enum i2s_dir dir, const struct i2s_config *cfg) {
    int i = index_of(dev);
    if (i < 0 || cfg == nullptr) {
        return -EINVAL;
    }
    if (!device_is_ready(dev)) {
        return -ENODEV;
    }
    if (dir != I2S_DIR_TX) {
        return -ENOTSUP;
    }
    Sink &s = g_sinks[i];
    unsigned key = irq_lock();
    int rc = 0;
    if (s.state == I2S_STATE_RUNNING || s.state == I2S_STATE_STOPPING) {
        rc = -EINVAL;
    } else if (cfg->frame_clk_freq == 0) {
        if (s.configured) {
            drop_queue(s);
        }
        s.state = I2S_STATE_NOT_READY;
    } else if ((cfg->word_size != 8 && cfg->word_size != 16 && cfg->word_size != 24 && cfg->word_size != 32) ||
               cfg->channels == 0 || cfg->channels > 8 || cfg->mem_slab == nullptr || cfg->block_size == 0) {
        rc = -EINVAL;
    } else if ((cfg->format & I2S_FMT_DATA_FORMAT_MASK) != I2S_FMT_DATA_FORMAT_I2S &&
               (cfg->format & I2S_FMT_DATA_FORMAT_MASK) != I2S_FMT_DATA_FORMAT_LEFT_JUSTIFIED) {
        rc = -ENOTSUP;
    } else if (cfg->options & (I2S_OPT_BIT_CLK_SLAVE | I2S_OPT_FRAME_CLK_SLAVE)) {
        rc = -ENOTSUP; // the board's codec expects the controller to drive both clocks
    } else if (cfg->block_size % (word_bytes(cfg->word_size) * cfg->channels) != 0) {
        rc = -EINVAL;
    } else {
        if (s.configured) {
            drop_queue(s);
        }
        s.config = *cfg;
        s.configured = true;
        s.state = I2S_STATE_READY;
    }
    irq_unlock(key);
    return rc;
}

extern "C" const struct i2s_config *i2s_config_get(const struct device *dev, enum i2s_dir dir) {
    int i = index_of(dev);
    if (i < 0 || dir != I2S_DIR_TX || g_sinks[i].state == I2S_STATE_NOT_READY) {
        return nullptr;
    }
    return &g_sinks[i].config;
}

extern "C" int i2s_write(const struct device *dev, void *mem_block, size_t size) {
    int i = index_of(dev);
    if (i < 0) {
        return -EINVAL;
    }
    Sink &s = g_sinks[i];
    if (!writable(s.state)) {
        return -EIO;
    }
    if (size > s.config.block_size) {
        return -EINVAL;
    }
    k_timeout_t wait = s.config.timeout < 0 ? K_FOREVER : K_MSEC(s.config.timeout);
    if (k_sem_take(&s.room, wait) != 0) {
        return -EAGAIN;
    }
    unsigned key = irq_lock();
    int rc = 0;
    if (!writable(s.state)) {
        k_sem_give(&s.room);
        rc = -EIO;
    } else {
        s.queue[(s.head + s.count) % k_queue_blocks] = Block{mem_block, size};
        s.count++;
        if (s.state == I2S_STATE_RUNNING && !s.playing) {
            start_run(s); // the line was idle after an underrun
        }
    }
    irq_unlock(key);
    return rc;
}

extern "C" int i2s_trigger(const struct device *dev, enum i2s_dir dir, enum i2s_trigger_cmd cmd) {
    int i = index_of(dev);
    if (i < 0) {
        return -EINVAL;
    }
    if (dir != I2S_DIR_TX) {
        return -ENOTSUP;
    }
    Sink &s = g_sinks[i];
    unsigned key = irq_lock();
    int rc = 0;
    switch (cmd) {
    case I2S_TRIGGER_START:
        if (s.state == I2S_STATE_STOPPING && !s.drain) {
            s.state = I2S_STATE_RUNNING; // started again before the stop took effect: keep going
            break;
        }
        if (s.state != I2S_STATE_READY || s.count == 0) {
            rc = -EIO;
            break;
        }
        s.state = I2S_STATE_RUNNING;
        if (s.drain_on_start) {
            s.state = I2S_STATE_STOPPING;
            s.drain = true;
            s.drain_on_start = false;
        }
        start_run(s);
        break;
    case I2S_TRIGGER_STOP:
    case I2S_TRIGGER_DRAIN:
        if (s.state == I2S_STATE_READY && cmd == I2S_TRIGGER_DRAIN && s.count > 0) {
            s.drain_on_start = true;
        } else if (s.state != I2S_STATE_RUNNING) {
            rc = -EIO;
        } else if (!s.playing) {
            s.state = I2S_STATE_READY;
        } else {
            s.state = I2S_STATE_STOPPING;
            s.drain = cmd == I2S_TRIGGER_DRAIN;
        }
        break;
    case I2S_TRIGGER_DROP:
        if (s.state == I2S_STATE_NOT_READY) {
            rc = -EIO;
            break;
        }
        drop_queue(s);
        s.state = I2S_STATE_READY;
        break;
    case I2S_TRIGGER_PREPARE:
        if (s.state != I2S_STATE_ERROR) {
            rc = -EIO;
            break;
        }
        drop_queue(s);
        s.state = I2S_STATE_READY;
        break;
    default:
        rc = -EINVAL;
        break;
    }
    irq_unlock(key);
    return rc;
}

/* Test controls */

extern "C" struct host_i2s_stats host_i2s_get_stats(const struct device *dev) {
    struct host_i2s_stats st = {0, 0, 0, 0, I2S_STATE_NOT_READY};
    int i = index_of(dev);
    if (i < 0) {
        return st;
    }
    const Sink &s = g_sinks[i];
    unsigned key = irq_lock();
    st = host_i2s_stats{s.blocks_played, s.frames_played, s.underruns, s.count, s.state};
    irq_unlock(key);
    return st;
}

extern "C" size_t host_i2s_played_bytes(const struct device *dev) {
    int i = index_of(dev);
    if (i < 0) {
        return 0;
    }
    unsigned key = irq_lock();
    size_t n = g_sinks[i].played.size();
    irq_unlock(key);
    return n;
}

extern "C" size_t host_i2s_take_played(const struct device *dev, void *buffer, size_t max) {
    int i = index_of(dev);
    if (i < 0) {
        return 0;
    }
    unsigned key = irq_lock();
    std::vector<uint8_t> &p = g_sinks[i].played;
    size_t n = p.size() < max ? p.size() : max;
    memcpy(buffer, p.data(), n);
    p.erase(p.begin(), p.begin() + ptrdiff_t(n));
    irq_unlock(key);
    return n;
}

namespace {
void put16(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t *p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}
} // namespace

extern "C" int host_i2s_write_wav(const struct device *dev, const char *path) {
    int i = index_of(dev);
    if (i < 0) {
        return -EINVAL;
    }
    Sink &s = g_sinks[i];
    unsigned key = irq_lock();
    if (!s.configured) {
        irq_unlock(key);
        return -ENODATA;
    }
    std::vector<uint8_t> data = s.played;
    struct i2s_config c = s.config;
    irq_unlock(key);

    uint32_t bytes = word_bytes(c.word_size);
    if (bytes == 1) {
        for (uint8_t &b : data) {
            b ^= 0x80; // 8-bit WAV samples are unsigned
        }
    }
    uint8_t h[44];
    memcpy(h, "RIFF", 4);
    put32(h + 4, uint32_t(36 + data.size()));
    memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1); // PCM
    put16(h + 22, c.channels);
    put32(h + 24, c.frame_clk_freq);
    put32(h + 28, c.frame_clk_freq * bytes * c.channels);
    put16(h + 32, bytes * c.channels);
    put16(h + 34, bytes * 8);
    memcpy(h + 36, "data", 4);
    put32(h + 40, uint32_t(data.size()));
    FILE *f = fopen(path, "wb");
    if (f == nullptr) {
        return -EIO;
    }
    bool ok = fwrite(h, 1, sizeof h, f) == sizeof h && fwrite(data.data(), 1, data.size(), f) == data.size();
    ok = fclose(f) == 0 && ok;
    return ok ? 0 : -EIO;
}

extern "C" void host_i2s_reset(const struct device *dev) {
    int i = index_of(dev);
    if (i < 0) {
        return;
    }
    Sink &s = g_sinks[i];
    unsigned key = irq_lock();
    k_timer_stop(&s.timer);
    s.configured = false;
    memset(&s.config, 0, sizeof s.config);
    s.state = I2S_STATE_NOT_READY;
    s.head = s.count = 0;
    s.playing = s.drain = s.drain_on_start = false;
    s.blocks_played = 0;
    s.frames_played = 0;
    s.underruns = 0;
    s.played.clear();
    k_sem_init(&s.room, k_queue_blocks, k_queue_blocks);
    irq_unlock(key);
}

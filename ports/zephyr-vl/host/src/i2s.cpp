// Simulated SAI controllers (I2S transmit): a block queue played out at the frame rate on the system clock.
// A kernel timer stands for the DMA completion interrupt; played data is kept for tests and written as it
// plays to "<sim dir>/i2s<N>.wav". State changes and underruns go to the kernel log.
#include <stdio.h>
#include <string.h>

#include <vector>

#include <host/i2s_sim.h>
#include <host/world.h>
#include <zephyr/drivers/i2s.h>
#include <zephyr/kernel.h>
#include <zephyr/sys/printk.h>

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
    FILE *wav;              // the sim directory's WAV file of this controller, once configured
    struct i2s_config wav_format;
    uint32_t wav_bytes;
};

Sink g_sinks[host::k_i2s_devices];

int index_of(const struct device *dev) { return host::bus_index(dev, &host::i2s_api); }

uint32_t word_bytes(uint8_t word_size) { return word_size <= 8 ? 1 : (word_size <= 16 ? 2 : 4); }

uint32_t frame_bytes(const struct i2s_config &c) { return word_bytes(c.word_size) * c.channels; }

void expire(struct k_timer *timer);

const char *state_name(enum i2s_state state) {
    switch (state) {
    case I2S_STATE_NOT_READY: return "NOT_READY";
    case I2S_STATE_READY: return "READY";
    case I2S_STATE_RUNNING: return "RUNNING";
    case I2S_STATE_STOPPING: return "STOPPING";
    case I2S_STATE_ERROR: return "ERROR";
    }
    return "?";
}

void set_state(Sink &s, enum i2s_state state) {
    if (s.state != state) {
        printk("i2s%d: %s -> %s\n", int(&s - g_sinks), state_name(s.state), state_name(state));
        s.state = state;
    }
}

void put16(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t *p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

// A RIFF/WAVE PCM header for `bytes` of data in the stream's format.
void wav_header(uint8_t h[44], const struct i2s_config &c, uint32_t bytes) {
    uint32_t width = word_bytes(c.word_size);
    memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + bytes);
    memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1); // PCM
    put16(h + 22, c.channels);
    put32(h + 24, c.frame_clk_freq);
    put32(h + 28, c.frame_clk_freq * width * c.channels);
    put16(h + 32, width * c.channels);
    put16(h + 34, width * 8);
    memcpy(h + 36, "data", 4);
    put32(h + 40, bytes);
}

bool same_format(const struct i2s_config &a, const struct i2s_config &b) {
    return a.word_size == b.word_size && a.channels == b.channels && a.frame_clk_freq == b.frame_clk_freq;
}

// A new configuration continues the controller's WAV file when the format is the same; another
// format starts the file afresh, since one file has one format.
void wav_open(Sink &s) {
    if (s.wav != nullptr && same_format(s.wav_format, s.config)) {
        return;
    }
    if (s.wav != nullptr) {
        fclose(s.wav);
        s.wav = nullptr;
    }
    char name[16];
    char path[512];
    snprintf(name, sizeof name, "i2s%d.wav", int(&s - g_sinks));
    if (host_sim_path(name, path, sizeof path) != 0 || (s.wav = fopen(path, "wb")) == nullptr) {
        printk("i2s%d: cannot write %s\n", int(&s - g_sinks), name);
        return;
    }
    s.wav_format = s.config;
    s.wav_bytes = 0;
    uint8_t h[44];
    wav_header(h, s.config, 0);
    fwrite(h, 1, sizeof h, s.wav);
    fflush(s.wav);
}

// Appends a played block and brings the header's sizes up to date, so the file is whole at any moment.
void wav_append(Sink &s, const uint8_t *data, size_t size) {
    if (s.wav == nullptr || size > 0xFFFFFF00u - s.wav_bytes) {
        return;
    }
    if (word_bytes(s.config.word_size) == 1) {
        uint8_t chunk[256];
        for (size_t i = 0; i < size; i += sizeof chunk) {
            size_t n = size - i < sizeof chunk ? size - i : sizeof chunk;
            for (size_t k = 0; k < n; k++) {
                chunk[k] = data[i + k] ^ 0x80; // 8-bit WAV samples are unsigned
            }
            fwrite(chunk, 1, n, s.wav);
        }
    } else {
        fwrite(data, 1, size, s.wav);
    }
    s.wav_bytes += uint32_t(size);
    uint8_t h[44];
    wav_header(h, s.wav_format, s.wav_bytes);
    fseek(s.wav, 4, SEEK_SET);
    fwrite(h + 4, 1, 4, s.wav);
    fseek(s.wav, 40, SEEK_SET);
    fwrite(h + 40, 1, 4, s.wav);
    fseek(s.wav, 0, SEEK_END);
    fflush(s.wav);
}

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
    const auto *bytes = static_cast<const uint8_t *>(b.mem);
    if (s.played.size() + b.size <= k_keep_limit) {
        s.played.insert(s.played.end(), bytes, bytes + b.size);
    }
    wav_append(s, bytes, b.size);
    k_mem_slab_free(s.config.mem_slab, b.mem);
    k_sem_give(&s.room);
    if (s.state == I2S_STATE_STOPPING && !s.drain) {
        set_state(s, I2S_STATE_READY);
    } else if (s.count > 0) {
        begin_block(s);
    } else if (s.state == I2S_STATE_STOPPING) {
        set_state(s, I2S_STATE_READY);
        s.drain = false;
    } else {
        // Queue ran dry: the line idles until the next block arrives, and the stream stays running so
        // that a coarse step of the simulated clock does not fault the output.
        s.underruns++;
        printk("i2s%d: underrun %u after %u blocks\n", int(&s - g_sinks), s.underruns, s.blocks_played);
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
        set_state(s, I2S_STATE_NOT_READY);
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
        set_state(s, I2S_STATE_READY);
        wav_open(s);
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
            set_state(s, I2S_STATE_RUNNING); // started again before the stop took effect: keep going
            break;
        }
        if (s.state != I2S_STATE_READY || s.count == 0) {
            rc = -EIO;
            break;
        }
        set_state(s, I2S_STATE_RUNNING);
        if (s.drain_on_start) {
            set_state(s, I2S_STATE_STOPPING);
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
            set_state(s, I2S_STATE_READY);
        } else {
            set_state(s, I2S_STATE_STOPPING);
            s.drain = cmd == I2S_TRIGGER_DRAIN;
        }
        break;
    case I2S_TRIGGER_DROP:
        if (s.state == I2S_STATE_NOT_READY) {
            rc = -EIO;
            break;
        }
        drop_queue(s);
        set_state(s, I2S_STATE_READY);
        printk("i2s%d: dropped; %u blocks played, %u underruns\n", i, s.blocks_played, s.underruns);
        break;
    case I2S_TRIGGER_PREPARE:
        if (s.state != I2S_STATE_ERROR) {
            rc = -EIO;
            break;
        }
        drop_queue(s);
        set_state(s, I2S_STATE_READY);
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

    if (word_bytes(c.word_size) == 1) {
        for (uint8_t &b : data) {
            b ^= 0x80; // 8-bit WAV samples are unsigned
        }
    }
    uint8_t h[44];
    wav_header(h, c, uint32_t(data.size()));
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
    if (s.wav != nullptr) {
        fclose(s.wav);
        s.wav = nullptr;
    }
    k_sem_init(&s.room, k_queue_blocks, k_queue_blocks);
    irq_unlock(key);
}


/* Control channel: "i2s sai0|sai1" reads a controller's stream */

namespace {

int cmd_i2s(int argc, char **argv, char *reply, size_t reply_size) {
    int i = argc == 2 && strcmp(argv[1], "sai0") == 0 ? 0 : (argc == 2 && strcmp(argv[1], "sai1") == 0 ? 1 : -1);
    if (i < 0) {
        snprintf(reply, reply_size, "usage: i2s sai0|sai1");
        return 1;
    }
    const Sink &s = g_sinks[i];
    unsigned key = irq_lock();
    struct i2s_config c = s.config;
    bool configured = s.configured;
    host_i2s_stats st = {s.blocks_played, s.frames_played, s.underruns, s.count, s.state};
    uint32_t wav = s.wav_bytes;
    irq_unlock(key);
    snprintf(reply, reply_size, "state=%s blocks=%u frames=%llu underruns=%u queued=%u rate=%u channels=%u bits=%u "
             "wav_bytes=%u", state_name(st.state), st.blocks_played, (unsigned long long)st.frames_played,
             st.underruns, st.queued, configured ? c.frame_clk_freq : 0u, configured ? c.channels : 0u,
             configured ? word_bytes(c.word_size) * 8u : 0u, wav);
    return 0;
}

} // namespace

extern "C" void host_world_i2s_init(void) { host_control_register("i2s", cmd_i2s); }

// I2S output on the SAI controllers: stream configuration, the audio thread that keeps four slab
// blocks filled from the sample, pausing, stopping and the kernel-log record of each run.
#include "shared-bindings/audiobusio/I2SOut.h"

#include <cstring>

#include <zephyr/drivers/i2s.h>
#include <zephyr/sys/printk.h>

#include "common-hal/microcontroller/zephyr_error.h"
#include "py/gc.h"
#include "py/malloc.h"
#include "py/objexcept.h"
#include "shared-module/audiocore/audiosample.h"
#include "shared-module/audiocore/file_access.h"

namespace {

constexpr uint32_t k_blocks = 4;
constexpr size_t k_stack_size = 2048;
constexpr int k_priority = 5;

// Copies whole frames of the sample's format into the stereo stream, as signed samples: a mono
// sample goes to both slots of each frame. Returns the source bytes taken; *out advances.
uint32_t convert(audiobusio_i2sout_obj_t *self, const uint8_t *src, uint32_t src_len, uint8_t *dst,
                 uint32_t dst_len) {
    uint32_t bps = self->bytes_per_sample;
    uint32_t in_frame = bps * self->channel_count;
    uint32_t out_frame = bps * 2;
    uint32_t frames = src_len / in_frame;
    if (frames > dst_len / out_frame) {
        frames = dst_len / out_frame;
    }
    bool flip = !self->samples_signed;
    for (uint32_t f = 0; f < frames; f++) {
        for (uint32_t c = 0; c < 2; c++) {
            const uint8_t *s = src + f * in_frame + (self->channel_count == 2 ? c * bps : 0);
            uint8_t *d = dst + f * out_frame + c * bps;
            if (bps == 2) {
                d[0] = s[0];
                d[1] = flip ? (uint8_t)(s[1] ^ 0x80) : s[1];
            } else {
                d[0] = flip ? (uint8_t)(s[0] ^ 0x80) : s[0];
            }
        }
    }
    // A tail shorter than a frame cannot be played; it is dropped with its buffer.
    return frames == 0 ? src_len : frames * in_frame;
}

// False when the sample had already ended: nothing is left to send, and the block goes back.
bool fill_block(audiobusio_i2sout_obj_t *self, uint8_t *block, uint32_t size) {
    uint32_t offset = 0;
    if (self->sample == KO_OBJ_NULL || self->paused || self->stopping) {
        std::memset(block, 0, size);
        return !self->stopping;
    }
    if (self->pending_length == 0 && self->pending_last && !self->loop) {
        self->stopping = true;
        i2s_trigger(self->i2s_dev, I2S_DIR_TX, I2S_TRIGGER_DRAIN);
        return false;
    }
    uint32_t out_frame = self->bytes_per_sample * 2u;
    bool copied_since_reset = true;
    while (offset + out_frame <= size) {
        if (self->pending_length == 0) {
            if (self->pending_last) {
                if (!self->loop) {
                    self->stopping = true;
                    i2s_trigger(self->i2s_dev, I2S_DIR_TX, I2S_TRIGGER_DRAIN);
                    break;
                }
                // A looping sample that gives nothing in a whole pass would spin here for ever.
                if (!copied_since_reset) {
                    break;
                }
                audiosample_reset_buffer(self->sample, false, 0);
                copied_since_reset = false;
                self->pending_last = false;
            }
            uint8_t *buffer = nullptr;
            uint32_t length = 0;
            audioio_get_buffer_result_t r = audiosample_get_buffer(self->sample, false, 0, &buffer, &length);
            if (r == GET_BUFFER_ERROR) {
                self->stopping = true;
                i2s_trigger(self->i2s_dev, I2S_DIR_TX, I2S_TRIGGER_DRAIN);
                break;
            }
            self->pending = buffer;
            self->pending_length = buffer == nullptr ? 0 : length;
            self->pending_last = r == GET_BUFFER_DONE;
            if (self->pending_length == 0 && !self->pending_last) {
                break;  // nothing now; the rest of this block is silence
            }
            continue;
        }
        uint32_t used = convert(self, self->pending, self->pending_length, block + offset, size - offset);
        uint32_t frames = used / (self->bytes_per_sample * self->channel_count);
        offset += frames * out_frame;
        self->pending += used;
        self->pending_length -= used;
        if (frames > 0) {
            copied_since_reset = true;
        }
    }
    std::memset(block + offset, 0, size - offset);
    return true;
}

void audio_thread(void *p1, void *, void *) {
    auto *self = (audiobusio_i2sout_obj_t *)p1;
    while (!self->stopping) {
        void *block = nullptr;
        if (k_mem_slab_alloc(&self->mem_slab, &block, K_FOREVER) != 0) {
            return;
        }
        if (self->stopping) {
            k_mem_slab_free(&self->mem_slab, block);
            break;
        }
        uint64_t t0 = k_cycle_get_64();
        bool filled = fill_block(self, (uint8_t *)block, self->block_size);
        uint64_t spent = k_cycle_get_64() - t0;
        if (!filled) {
            k_mem_slab_free(&self->mem_slab, block);
            continue;
        }
        self->fill_cycles += spent;
        self->fill_worst = spent > self->fill_worst ? spent : self->fill_worst;
        self->fill_blocks++;
        int err = i2s_write(self->i2s_dev, block, self->block_size);
        if (err != 0) {
            printk("i2s_write failed: %d\n", err);
            k_mem_slab_free(&self->mem_slab, block);
            self->playing = false;
            return;
        }
    }
    // The sample ended: once every block is back in the slab the stream has played everything.
    if (self->playing) {
        void *held[k_blocks];
        uint32_t n = 0;
        while (n < k_blocks && k_mem_slab_alloc(&self->mem_slab, &held[n], K_FOREVER) == 0) {
            n++;
        }
        for (uint32_t i = 0; i < n; i++) {
            k_mem_slab_free(&self->mem_slab, held[i]);
        }
        if (self->playing) {
            self->ended = true;
        }
    }
}

void register_roots(audiobusio_i2sout_obj_t *self) {
    gc_register_roots((void **)&self->sample, 2);
}

void release(audiobusio_i2sout_obj_t *self) {
    gc_unregister_roots((void **)&self->sample);
    if (self->slab_buffer != nullptr) {
        m_free(self->slab_buffer);
        self->slab_buffer = nullptr;
    }
    self->sample = KO_OBJ_NULL;
    self->pending = nullptr;
    self->pending_length = 0;
}

// Stops and raises a driver error of the start-up sequence.
[[noreturn]] void fail(audiobusio_i2sout_obj_t *self, int err) {
    common_hal_audiobusio_i2sout_stop(self);
    raise_zephyr_error(err);
    ko_raise_OSError(KO_EIO);  // not reached: every negative number raises
}

}  // namespace

void common_hal_audiobusio_i2sout_construct_from_device(audiobusio_i2sout_obj_t *self, const struct device *dev) {
    std::memset((void *)self, 0, sizeof *self);
    self->base.type = &audiobusio_i2sout_type;
    self->i2s_dev = dev;
    self->bit_clock = self->word_select = self->data = self->main_clock = ko_const_none;
    self->sample = KO_OBJ_NULL;
}

bool common_hal_audiobusio_i2sout_deinited(audiobusio_i2sout_obj_t *self) { return self->i2s_dev == nullptr; }

void common_hal_audiobusio_i2sout_deinit(audiobusio_i2sout_obj_t *self) {
    if (self->i2s_dev != nullptr) {
        common_hal_audiobusio_i2sout_stop(self);
        self->i2s_dev = nullptr;
    }
}

void common_hal_audiobusio_i2sout_play(audiobusio_i2sout_obj_t *self, ko_obj_t sample, bool loop) {
    common_hal_audiobusio_i2sout_stop(self);
    audiosample_protocol_raise(sample);
    audiosample_base_t *base = audiosample_base(sample);
    audiosample_check_for_deinit(base);
    self->bytes_per_sample = base->bits_per_sample / 8;
    self->channel_count = base->channel_count;
    self->samples_signed = base->samples_signed;
    self->stopping = false;
    self->ended = false;
    self->paused = false;
    self->loop = loop;
    self->pending = nullptr;
    self->pending_length = 0;
    self->pending_last = false;
    // Blocks hold whole stereo frames: one sample buffer, two for a mono sample.
    // A free slab block holds the link to the next, so blocks are whole pointers as well as whole
    // frames (8-bit stereo frames are only 2 bytes).
    uint32_t frame_out = self->bytes_per_sample * 2u;
    uint32_t unit = frame_out;
    while (unit % sizeof(void *) != 0) {
        unit += frame_out;
    }
    uint32_t block = base->max_buffer_length * (base->channel_count == 1 ? 2u : 1u);
    block -= block % unit;
    if (block < unit) {
        block = unit;
    }
    self->block_size = block;
    self->sample_rate = base->sample_rate;
    self->fill_cycles = self->fill_worst = 0;
    self->fill_blocks = 0;
    self->slab_buffer = (uint8_t *)m_malloc(m_array_bytes(k_blocks, block));
    self->sample = sample;
    register_roots(self);
    audiosample_reset_buffer(sample, false, 0);
    int err = k_mem_slab_init(&self->mem_slab, self->slab_buffer, block, k_blocks);
    if (err < 0) {
        fail(self, err);
    }
    struct i2s_config config = {};
    config.word_size = base->bits_per_sample;
    config.channels = 2;
    config.format = self->left_justified ? I2S_FMT_DATA_FORMAT_LEFT_JUSTIFIED : I2S_FMT_DATA_FORMAT_I2S;
    config.options = 0;
    config.frame_clk_freq = base->sample_rate;
    config.mem_slab = &self->mem_slab;
    config.block_size = block;
    config.timeout = 1000;
    while ((err = i2s_configure(self->i2s_dev, I2S_DIR_TX, &config)) == -EAGAIN) {
        k_yield();
    }
    if (err != 0) {
        fail(self, err);
    }
    audio_file_note_python_thread();
    // A sample that ends within the first blocks is queued without trailing silent blocks.
    for (uint32_t i = 0; i < k_blocks && !self->stopping; i++) {
        void *mem = nullptr;
        if ((err = k_mem_slab_alloc(&self->mem_slab, &mem, K_NO_WAIT)) != 0) {
            fail(self, err);
        }
        if (!fill_block(self, (uint8_t *)mem, block)) {
            k_mem_slab_free(&self->mem_slab, mem);
            break;
        }
        if ((err = i2s_write(self->i2s_dev, mem, block)) != 0) {
            printk("i2s_write failed: %d\n", err);
            k_mem_slab_free(&self->mem_slab, mem);
            fail(self, err);
        }
    }
    self->thread_stack = k_thread_stack_alloc(k_stack_size, 0);
    if (self->thread_stack == nullptr) {
        fail(self, -ENOMEM);
    }
    self->playing = true;
    self->thread_id = k_thread_create(&self->thread, self->thread_stack, k_stack_size, audio_thread, self, nullptr,
                                      nullptr, k_priority, 0, K_NO_WAIT);
    k_thread_name_set(self->thread_id, self->i2s_dev->name);
    if ((err = i2s_trigger(self->i2s_dev, I2S_DIR_TX, I2S_TRIGGER_START)) != 0) {
        fail(self, err);
    }
}

void common_hal_audiobusio_i2sout_stop(audiobusio_i2sout_obj_t *self) {
    if (self->thread_id == nullptr && self->sample == KO_OBJ_NULL) {
        return;
    }
    self->playing = false;
    self->paused = false;
    self->stopping = true;
    i2s_trigger(self->i2s_dev, I2S_DIR_TX, I2S_TRIGGER_DROP);
    if (self->thread_id != nullptr) {
        // The thread may be waiting for this thread to read a file for it: serve while waiting.
        while (k_thread_join(self->thread_id, K_MSEC(2)) != 0) {
            audio_file_serve();
            i2s_trigger(self->i2s_dev, I2S_DIR_TX, I2S_TRIGGER_DROP);
        }
        // A block the thread filled while the first drop ran was queued after it: the queue must be
        // empty before the slab's buffer is released, or the next start frees stale blocks into it.
        i2s_trigger(self->i2s_dev, I2S_DIR_TX, I2S_TRIGGER_DROP);
        if (self->fill_blocks > 0) {
            // How long a block takes to fill against how long it plays: the margin before underruns.
            uint64_t hz = sys_clock_hw_cycles_per_sec();
            uint32_t frames = self->block_size / (self->bytes_per_sample * 2u);
            uint64_t period_us = (uint64_t)frames * 1000000u / self->sample_rate;
            printk("%s: %u blocks filled, %u us each to play, fill worst %u us, mean %u us\n", self->i2s_dev->name,
                   (unsigned)self->fill_blocks, (unsigned)period_us,
                   (unsigned)(self->fill_worst * 1000000u / hz),
                   (unsigned)(self->fill_cycles * 1000000u / hz / self->fill_blocks));
        }
        size_t unused = 0;
        if (k_thread_stack_space_get(self->thread_id, &unused) == 0) {
            printk("%s: audio thread stack high-water %u of %u bytes\n", self->i2s_dev->name,
                   (unsigned)(k_stack_size - unused), (unsigned)k_stack_size);
        }
        self->thread_id = nullptr;
        k_thread_stack_free(self->thread_stack);
        self->thread_stack = nullptr;
    }
    release(self);
}

void common_hal_audiobusio_i2sout_pause(audiobusio_i2sout_obj_t *self) {
    if (self->playing && !self->paused) {
        self->paused = true;
        i2s_trigger(self->i2s_dev, I2S_DIR_TX, I2S_TRIGGER_STOP);
    }
}

void common_hal_audiobusio_i2sout_resume(audiobusio_i2sout_obj_t *self) {
    if (self->playing && self->paused) {
        self->paused = false;
        i2s_trigger(self->i2s_dev, I2S_DIR_TX, I2S_TRIGGER_START);
    }
}

// Stays true after a sample has played out (the stream drains and then sends nothing), until stop().
bool common_hal_audiobusio_i2sout_get_playing(audiobusio_i2sout_obj_t *self) { return self->playing; }

bool common_hal_audiobusio_i2sout_get_paused(audiobusio_i2sout_obj_t *self) { return self->playing && self->paused; }

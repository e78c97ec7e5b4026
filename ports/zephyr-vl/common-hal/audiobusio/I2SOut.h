// The I2S output record of this port: one per SAI controller, in static memory, fed by its own
// audio thread through the controller's memory-slab blocks.
#pragma once

#include <zephyr/device.h>
#include <zephyr/kernel.h>

#include "py/obj.h"

struct audiobusio_i2sout_obj_t {
    ko_obj_base_t base;
    const struct device *i2s_dev;  // null after deinit
    ko_obj_t bit_clock, word_select, data, main_clock;  // not used on this port
    // Scanned by the collector while playing (registered as one root range): the audio thread uses
    // both, and this static record is otherwise invisible to the collector.
    ko_obj_t sample;
    uint8_t *slab_buffer;
    struct k_mem_slab mem_slab;
    struct k_thread thread;
    k_thread_stack_t *thread_stack;
    k_tid_t thread_id;
    uint32_t block_size;
    // The part of the sample's last buffer that did not fit into the previous block.
    uint8_t *pending;
    uint32_t pending_length;
    bool pending_last;  // that buffer was the sample's last
    bool left_justified;
    volatile bool playing, paused, loop, stopping;
    volatile bool ended;  // the sample has been played to its end and the stream has drained
    bool single_buffer;
    // Time spent filling blocks, in hardware cycles: the whole and the worst block, for the log.
    uint64_t fill_cycles, fill_worst;
    uint32_t fill_blocks;
    bool samples_signed;
    uint8_t bytes_per_sample, channel_count;
    uint32_t sample_rate;
};

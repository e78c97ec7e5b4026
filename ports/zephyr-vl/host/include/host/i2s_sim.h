// Test controls of the simulated I2S controllers: a sink that plays queued blocks at the frame rate on the
// system clock, keeps what it played and writes it as a PCM WAV file.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <zephyr/drivers/i2s.h>

#ifdef __cplusplus
extern "C" {
#endif

struct host_i2s_stats {
    uint32_t blocks_played;
    uint64_t frames_played;
    uint32_t underruns;   // times the queue ran dry while running (the stream then waits for data)
    uint32_t queued;      // blocks waiting, the one being played included
    enum i2s_state state;
};

struct host_i2s_stats host_i2s_get_stats(const struct device *dev);
// Bytes played so far (kept up to 64 MiB), in the stream's format; returns the count copied.
size_t host_i2s_take_played(const struct device *dev, void *buffer, size_t max);
size_t host_i2s_played_bytes(const struct device *dev);
// Writes everything played so far as a RIFF/WAVE PCM file (rate, channels and sample width of the
// configuration). 0, -EIO when the file cannot be written, -ENODATA before any configuration.
int host_i2s_write_wav(const struct device *dev, const char *path);
// Registers the control command "i2s sai0|sai1": "ok state=RUNNING blocks=N frames=N underruns=N
// queued=N rate=HZ channels=N bits=N wav_bytes=N".
void host_world_i2s_init(void);
// Back to power-on: not configured, nothing queued (queued blocks are not returned), nothing kept.
void host_i2s_reset(const struct device *dev);

#ifdef __cplusplus
}
#endif

// GIF decoding: a streaming reader of the file's blocks that draws each frame into an RGB565
// canvas, applying transparency and the previous frame's disposal. It never allocates except
// through the caller's callback (for the restore-previous backup) and reads through callbacks,
// so it runs on a file, a buffer or a fuzzer's bytes alike.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t GIF_MAX_SIDE = 32767;
constexpr uint32_t GIF_LZW_CODES = 4096;

enum gif_status_t : uint8_t {
    GIF_OK = 0,
    GIF_END,          // the trailer (or the end of the data) came before another frame
    GIF_BAD_FORMAT,   // not a GIF, or a header field out of range
    GIF_NO_MEMORY,    // the backup for a restore-previous frame could not be had
};

struct gif_io_t {
    void *ctx;
    // Reads up to len bytes at the current position; returns how many (0 at the end or on error).
    size_t (*read)(void *ctx, uint8_t *buf, size_t len);
    // Moves to an absolute position; false on failure.
    bool (*seek)(void *ctx, uint32_t pos);
    // Room for the restore-previous backup (bytes), or null.
    void *(*alloc)(void *ctx, size_t bytes);
};

struct gif_decoder_t {
    gif_io_t io;
    uint16_t width, height;      // the logical screen
    uint16_t *canvas;            // width x height RGB565 values, `pitch` values per row
    size_t pitch;
    uint16_t *backup;            // canvas copy for restore-previous frames (from io.alloc)
    uint32_t first_block;        // file position after the header and global colour table
    uint16_t background;         // RGB565 of the background colour
    // The frame drawn last, for its disposal.
    uint16_t fx, fy, fw, fh;
    uint8_t disposal;
    // The graphic control block that applies to the next image.
    uint8_t next_disposal;
    bool next_transparent;
    uint8_t next_transparent_index;
    uint16_t next_delay_cs;
    uint32_t plays;              // times the animation plays: 0 = forever, 1 without a looping block
    uint16_t global_palette[256];
    uint16_t local_palette[256];
    // LZW tables.
    uint16_t prefix[GIF_LZW_CODES];
    uint8_t suffix[GIF_LZW_CODES];
    uint8_t first[GIF_LZW_CODES];
    uint8_t stack[GIF_LZW_CODES];
    // Sub-block reader.
    uint8_t block[256];
    uint8_t block_len, block_pos;
    bool blocks_done;
};

struct gif_frame_info_t {
    uint16_t delay_cs;  // hundredths of a second
    uint16_t x, y, w, h;
};

// Reads the header and global colour table; the canvas is filled with the background colour.
// `canvas` must hold height rows of `pitch` values, pitch >= width; the caller learns the size
// first from gif_read_size.
gif_status_t gif_read_size(gif_io_t *io, uint16_t *width, uint16_t *height);
gif_status_t gif_open(gif_decoder_t *d, const gif_io_t *io, uint16_t *canvas, size_t pitch);
// Decodes the next frame into the canvas. At the trailer returns GIF_END; gif_rewind starts over.
gif_status_t gif_next_frame(gif_decoder_t *d, gif_frame_info_t *info);
bool gif_rewind(gif_decoder_t *d);

// Walks the frames without decoding them: their number and the sum, least and most of their
// delays. The decoder's position is back at the first frame afterwards.
struct gif_timing_t {
    uint32_t frames;
    uint32_t total_cs;
    uint16_t min_cs, max_cs;
};
gif_status_t gif_scan(gif_decoder_t *d, gif_timing_t *timing);

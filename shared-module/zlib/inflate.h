// The deflate decoder and encoder and the zlib/gzip framing around them, independent of the
// interpreter: output goes to a growable buffer whose growth the caller supplies.
#pragma once

#include <cstddef>
#include <cstdint>

// A growable output buffer. grow must make cap at least min_cap (moving buf as needed) or
// return false; the decoder then stops with ZLIB_ERR_MEMORY.
struct zlib_outbuf_t {
    uint8_t *buf;
    size_t len;
    size_t cap;
    void *ctx;
    bool (*grow)(zlib_outbuf_t *out, size_t min_cap);
};

// Results of the decoder; each has a fixed message (zlib_error_text).
enum zlib_result_t : int {
    ZLIB_OK = 0,
    ZLIB_ERR_TRUNCATED,        // input ended inside the stream
    ZLIB_ERR_HEADER,           // zlib header check failed
    ZLIB_ERR_METHOD,           // not deflate
    ZLIB_ERR_WINDOW,           // window larger than wbits allows
    ZLIB_ERR_DICT,             // preset dictionary asked for
    ZLIB_ERR_BLOCK_TYPE,
    ZLIB_ERR_STORED_LEN,
    ZLIB_ERR_TOO_MANY_SYMBOLS,
    ZLIB_ERR_CODE_LENGTHS,
    ZLIB_ERR_REPEAT,
    ZLIB_ERR_MISSING_EOB,
    ZLIB_ERR_LITLEN_SET,
    ZLIB_ERR_DIST_SET,
    ZLIB_ERR_LITLEN_CODE,
    ZLIB_ERR_DIST_CODE,
    ZLIB_ERR_DIST_TOO_FAR,
    ZLIB_ERR_DATA_CHECK,       // Adler-32 or CRC-32 mismatch
    ZLIB_ERR_LENGTH_CHECK,     // gzip length mismatch
    ZLIB_ERR_GZIP_HEADER,
    ZLIB_ERR_MEMORY,
    ZLIB_ERR_WBITS,            // wbits value not accepted
};

const char *zlib_error_text(zlib_result_t r);

// Stream framing chosen by wbits: 8..15 zlib, -8..-15 raw deflate, 24..31 gzip, 40..47 either
// (detected from the first bytes); 0 zlib with the window from its header.
zlib_result_t zlib_decompress(const uint8_t *in, size_t in_len, int wbits, zlib_outbuf_t *out);
// Raw deflate stream alone; *used receives the number of input bytes it took.
zlib_result_t zlib_inflate_raw(const uint8_t *in, size_t in_len, zlib_outbuf_t *out, size_t *used);

// The matcher's tables, in a work area of this size (4-byte aligned) that the caller supplies.
constexpr size_t ZLIB_COMPRESS_WORK_BYTES = 49152;

// Compresses with a hash-chain matcher into Huffman blocks, each with the fixed code or its own,
// whichever is shorter (level 0: stored blocks),
// framed as wbits says (zlib, raw or gzip).
zlib_result_t zlib_compress(const uint8_t *in, size_t in_len, int level, int wbits,
                            zlib_outbuf_t *out, void *work);

uint32_t zlib_crc32(uint32_t crc, const uint8_t *data, size_t len);
uint32_t zlib_adler32(uint32_t adler, const uint8_t *data, size_t len);

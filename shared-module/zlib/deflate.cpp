// The deflate encoder: LZ77 matching over a 4 KiB window with hash chains (longer chains at
// higher levels), coded with the fixed Huffman code; level 0 writes stored blocks. Framed as
// zlib, gzip or raw deflate.
#include <cstring>

#include "shared-module/zlib/inflate.h"

namespace {

constexpr unsigned WINDOW = 4096;
constexpr unsigned HASH_SIZE = 4096;
constexpr unsigned MIN_MATCH = 3;
constexpr unsigned MAX_MATCH = 258;

constexpr uint16_t LEN_BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t LEN_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t DIST_BASE[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                    33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t DIST_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

struct writer_t {
    zlib_outbuf_t *out;
    uint32_t bits;
    unsigned nbits;
    bool failed;
};

bool reserve(writer_t *w, size_t extra) {
    zlib_outbuf_t *o = w->out;
    if (w->failed) {
        return false;
    }
    if (o->cap - o->len >= extra) {
        return true;
    }
    size_t need;
    if (__builtin_add_overflow(o->len, extra, &need)) {
        w->failed = true;
        return false;
    }
    size_t grown = o->cap < 256 ? 256 : o->cap;
    while (grown < need) {
        if (__builtin_mul_overflow(grown, (size_t)2, &grown)) {
            grown = need;
        }
    }
    if (!o->grow(o, grown)) {
        w->failed = true;
        return false;
    }
    return true;
}

void put_byte(writer_t *w, uint8_t b) {
    if (reserve(w, 1)) {
        w->out->buf[w->out->len++] = b;
    }
}

// n <= 16 bits, least significant first.
void put_bits(writer_t *w, uint32_t v, unsigned n) {
    w->bits |= v << w->nbits;
    w->nbits += n;
    while (w->nbits >= 8) {
        put_byte(w, (uint8_t)w->bits);
        w->bits >>= 8;
        w->nbits -= 8;
    }
}

void flush_bits(writer_t *w) {
    if (w->nbits > 0) {
        put_byte(w, (uint8_t)w->bits);
    }
    w->bits = 0;
    w->nbits = 0;
}

// Huffman codes go out most significant bit first.
void put_code(writer_t *w, uint32_t code, unsigned len) {
    uint32_t rev = 0;
    for (unsigned i = 0; i < len; i++) {
        rev |= ((code >> i) & 1u) << (len - 1 - i);
    }
    put_bits(w, rev, len);
}

void put_litlen(writer_t *w, unsigned sym) {
    if (sym < 144) {
        put_code(w, 0x30 + sym, 8);
    } else if (sym < 256) {
        put_code(w, 0x190 + (sym - 144), 9);
    } else if (sym < 280) {
        put_code(w, sym - 256, 7);
    } else {
        put_code(w, 0xC0 + (sym - 280), 8);
    }
}

void put_match(writer_t *w, unsigned len, unsigned dist) {
    unsigned l = 28;
    while (LEN_BASE[l] > len) {
        l--;
    }
    put_litlen(w, 257 + l);
    put_bits(w, len - LEN_BASE[l], LEN_EXTRA[l]);
    unsigned d = 29;
    while (DIST_BASE[d] > dist) {
        d--;
    }
    put_code(w, d, 5);
    put_bits(w, dist - DIST_BASE[d], DIST_EXTRA[d]);
}

unsigned hash3(const uint8_t *p) {
    return ((unsigned)p[0] << 8 ^ (unsigned)p[1] << 4 ^ p[2]) * 2654435761u >> 20 & (HASH_SIZE - 1);
}

// max_dist keeps matches inside the window the stream header declares.
void fixed_stream(writer_t *w, const uint8_t *in, size_t n, int level, size_t max_dist, uint32_t *work) {
    static const uint16_t CHAIN[10] = {0, 4, 8, 16, 32, 48, 64, 128, 256, 1024};
    unsigned max_chain = CHAIN[level];
    // Positions are stored plus one, so 0 marks an empty slot.
    uint32_t *head = work;
    uint32_t *prev = work + HASH_SIZE;
    std::memset(work, 0, ZLIB_COMPRESS_WORK_BYTES);
    put_bits(w, 1, 1);  // the last block
    put_bits(w, 1, 2);  // fixed Huffman code
    size_t pos = 0;
    while (pos < n && !w->failed) {
        unsigned best_len = 0;
        size_t best_dist = 0;
        if (n - pos >= MIN_MATCH) {
            unsigned h = hash3(in + pos);
            size_t limit = n - pos < MAX_MATCH ? n - pos : MAX_MATCH;
            uint32_t cand = head[h];
            unsigned chain = max_chain;
            while (cand != 0 && chain-- > 0) {
                size_t c = cand - 1;
                if (c >= pos || pos - c > max_dist) {
                    break;
                }
                if (in[c + best_len] == in[pos + best_len]) {
                    unsigned len = 0;
                    while (len < limit && in[c + len] == in[pos + len]) {
                        len++;
                    }
                    if (len > best_len) {
                        best_len = len;
                        best_dist = pos - c;
                        if (len == limit) {
                            break;
                        }
                    }
                }
                uint32_t next = prev[c & (WINDOW - 1)];
                if (next >= cand) {
                    break;  // the slot was reused by a newer position
                }
                cand = next;
            }
        }
        size_t step = best_len >= MIN_MATCH ? best_len : 1;
        if (best_len >= MIN_MATCH) {
            put_match(w, best_len, (unsigned)best_dist);
        } else {
            put_litlen(w, in[pos]);
        }
        for (size_t end = pos + step; pos < end; pos++) {
            if (pos + MIN_MATCH <= n) {
                unsigned h = hash3(in + pos);
                prev[pos & (WINDOW - 1)] = head[h];
                head[h] = (uint32_t)(pos + 1);
            }
        }
    }
    put_litlen(w, 256);
    flush_bits(w);
}

void stored_stream(writer_t *w, const uint8_t *in, size_t n) {
    size_t pos = 0;
    do {
        size_t chunk = n - pos < 65535 ? n - pos : 65535;
        bool last = pos + chunk == n;
        put_bits(w, last ? 1 : 0, 1);
        put_bits(w, 0, 2);
        flush_bits(w);
        put_byte(w, (uint8_t)chunk);
        put_byte(w, (uint8_t)(chunk >> 8));
        put_byte(w, (uint8_t)~chunk);
        put_byte(w, (uint8_t)(~chunk >> 8));
        if (chunk > 0 && reserve(w, chunk)) {
            std::memcpy(w->out->buf + w->out->len, in + pos, chunk);
            w->out->len += chunk;
        }
        pos += chunk;
    } while (pos < n && !w->failed);
}

void put_be32(writer_t *w, uint32_t v) {
    for (int i = 24; i >= 0; i -= 8) {
        put_byte(w, (uint8_t)(v >> i));
    }
}
void put_le32(writer_t *w, uint32_t v) {
    for (int i = 0; i < 32; i += 8) {
        put_byte(w, (uint8_t)(v >> i));
    }
}

}  // namespace

static_assert(ZLIB_COMPRESS_WORK_BYTES == (HASH_SIZE + WINDOW) * sizeof(uint32_t));

zlib_result_t zlib_compress(const uint8_t *in, size_t in_len, int level, int wbits,
                            zlib_outbuf_t *out, void *work) {
    if (level == -1) {
        level = 6;
    }
    bool raw = wbits >= -15 && wbits <= -9;
    bool gzip = wbits >= 25 && wbits <= 31;
    if (level < 0 || level > 9 || !(raw || gzip || (wbits >= 9 && wbits <= 15))) {
        return ZLIB_ERR_WBITS;
    }
    writer_t w = {out, 0, 0, false};
    if (gzip) {
        static const uint8_t header[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 255};
        for (uint8_t b : header) {
            put_byte(&w, b);
        }
    } else if (!raw) {
        unsigned cmf = (unsigned)(wbits - 8) << 4 | 8;
        unsigned flevel = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
        unsigned flg = flevel << 6;
        flg += (31 - (cmf * 256 + flg) % 31) % 31;
        put_byte(&w, (uint8_t)cmf);
        put_byte(&w, (uint8_t)flg);
    }
    if (level == 0) {
        stored_stream(&w, in, in_len);
    } else {
        int bits = wbits < 0 ? -wbits : gzip ? wbits - 16 : wbits;
        size_t declared = (size_t)1 << bits;
        fixed_stream(&w, in, in_len, level, declared < WINDOW ? declared : WINDOW - 1, (uint32_t *)work);
    }
    if (gzip) {
        put_le32(&w, zlib_crc32(0, in, in_len));
        put_le32(&w, (uint32_t)in_len);
    } else if (!raw) {
        put_be32(&w, zlib_adler32(1, in, in_len));
    }
    return w.failed ? ZLIB_ERR_MEMORY : ZLIB_OK;
}

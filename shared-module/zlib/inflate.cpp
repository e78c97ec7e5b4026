// The deflate decoder (RFC 1951) with the zlib (RFC 1950) and gzip (RFC 1952) framing. Every read
// is checked against the end of the input and every copy against the output written so far, so
// hostile input ends in an error result, never outside the buffers.
#include "shared-module/zlib/inflate.h"

#include <cstring>

namespace {

constexpr unsigned MAX_BITS = 15;
constexpr unsigned FAST_BITS = 9;
constexpr unsigned MAX_LITLEN = 288;
constexpr unsigned MAX_DIST = 30;

// Length and distance symbols: base values and extra bits.
constexpr uint16_t LEN_BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t LEN_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t DIST_BASE[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                    33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t DIST_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which the code-length code's lengths are sent.
constexpr uint8_t CLEN_ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// A canonical Huffman code: counts per length and symbols in code order for the bitwise decode,
// and a table of the codes up to FAST_BITS long indexed by the next stream bits.
struct huff_t {
    uint16_t count[MAX_BITS + 1];
    uint16_t symbol[MAX_LITLEN];
    uint16_t fast[1u << FAST_BITS];  // (length << 12) | symbol; 0 when the code is longer
};

struct inflater_t {
    const uint8_t *start;
    const uint8_t *in;  // the next byte not yet in the bit buffer
    const uint8_t *in_end;
    uint32_t bits;      // least significant first; bits past nbits are either 0 or the next
    unsigned nbits;     // input bytes' own bits (a word load may read ahead of in)
    zlib_result_t err;
    zlib_outbuf_t *out;
};

inline uint32_t load_le32(const uint8_t *p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
#else
    return (uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
#endif
}

// At least 25 bits in the buffer unless the input ends first. With four bytes left to read, one
// word load tops it up and as many whole bytes as fitted count as taken.
inline void refill(inflater_t *s) {
    if (s->in_end - s->in >= 4) {
        s->bits |= load_le32(s->in) << s->nbits;
        s->in += (31 - s->nbits) >> 3;
        s->nbits |= 24;
        return;
    }
    while (s->nbits <= 24 && s->in < s->in_end) {
        s->bits |= (uint32_t)*s->in++ << s->nbits;
        s->nbits += 8;
    }
}

inline void drop(inflater_t *s, unsigned n) {
    s->bits >>= n;
    s->nbits -= n;
}

// n <= 24 bits, least significant first. Past the end of the input the result is 0 and the
// error is set; callers check it before acting on what they read.
uint32_t getbits(inflater_t *s, unsigned n) {
    if (n == 0) {
        return 0;
    }
    if (s->nbits < n) {
        refill(s);
        if (s->nbits < n) {
            if (s->err == ZLIB_OK) {
                s->err = ZLIB_ERR_TRUNCATED;
            }
            s->nbits = 0;
            s->bits = 0;
            return 0;
        }
    }
    uint32_t v = s->bits & ((1u << n) - 1);
    drop(s, n);
    return v;
}

// Builds the code from the lengths of n symbols. 0 when the code is usable, -1 when it is
// over-subscribed, 1 when it is incomplete (usable only as a single one-bit code).
int huff_build(huff_t *h, const uint8_t *lengths, unsigned n) {
    std::memset(h->count, 0, sizeof h->count);
    for (unsigned i = 0; i < n; i++) {
        h->count[lengths[i]]++;
    }
    if (h->count[0] == n) {
        std::memset(h->fast, 0, sizeof h->fast);
        return 1;
    }
    int left = 1;
    for (unsigned len = 1; len <= MAX_BITS; len++) {
        left <<= 1;
        left -= h->count[len];
        if (left < 0) {
            return -1;
        }
    }
    uint16_t offs[MAX_BITS + 1];
    offs[1] = 0;
    for (unsigned len = 1; len < MAX_BITS; len++) {
        offs[len + 1] = (uint16_t)(offs[len] + h->count[len]);
    }
    for (unsigned i = 0; i < n; i++) {
        if (lengths[i] != 0) {
            h->symbol[offs[lengths[i]]++] = (uint16_t)i;
        }
    }
    // Fast table: the canonical code of each short symbol, bit-reversed as it arrives.
    std::memset(h->fast, 0, sizeof h->fast);
    unsigned code = 0;
    unsigned idx = 0;
    for (unsigned len = 1; len <= FAST_BITS; len++) {
        for (unsigned k = 0; k < h->count[len]; k++, idx++, code++) {
            unsigned rev = 0;
            for (unsigned b = 0; b < len; b++) {
                rev |= ((code >> b) & 1u) << (len - 1 - b);
            }
            for (unsigned fill = rev; fill < (1u << FAST_BITS); fill += 1u << len) {
                h->fast[fill] = (uint16_t)((len << 12) | h->symbol[idx]);
            }
        }
        code <<= 1;
    }
    return left > 0 ? 1 : 0;
}

// The next symbol, or -1 with the error set (the caller names which code was bad).
int decode(inflater_t *s, const huff_t *h) {
    if (s->nbits < MAX_BITS) {
        refill(s);
    }
    uint16_t f = h->fast[s->bits & ((1u << FAST_BITS) - 1)];
    if (f != 0 && (unsigned)(f >> 12) <= s->nbits) {
        s->bits >>= f >> 12;
        s->nbits -= f >> 12;
        return f & 0xFFF;
    }
    int code = 0;
    int first = 0;
    int index = 0;
    for (unsigned len = 1; len <= MAX_BITS; len++) {
        code |= (int)getbits(s, 1);
        if (s->err != ZLIB_OK) {
            return -1;
        }
        int count = h->count[len];
        if (code - count < first) {
            return h->symbol[index + (code - first)];
        }
        index += count;
        first += count;
        first <<= 1;
        code <<= 1;
    }
    return -2;  // no code of any length matched: the bits name no symbol
}

// Room for extra more bytes. The new size is guessed from the share of the input read so far, so
// that a stream whose output outgrows the first buffer is usually moved only once; when that much
// cannot be had, exactly what is needed is asked for.
bool out_reserve(inflater_t *s, size_t extra) {
    zlib_outbuf_t *o = s->out;
    if (o->cap - o->len >= extra) {
        return true;
    }
    size_t need;
    if (__builtin_add_overflow(o->len, extra, &need)) {
        s->err = ZLIB_ERR_MEMORY;
        return false;
    }
    size_t used = (size_t)(s->in - s->start);
    size_t left = (size_t)(s->in_end - s->in);
    // What the rest of the input will give at the ratio so far, and at least as many bytes as
    // are left to read (deflate rarely gives less).
    uint64_t more = used == 0 ? 0 : (uint64_t)o->len * left / used;
    if (more < left) {
        more = left;
    }
    more += more / 8 + 1024;
    uint64_t guess = (uint64_t)need + more;
    if (guess < (uint64_t)o->len + o->len / 4) {
        guess = (uint64_t)o->len + o->len / 4;
    }
    if (guess < 256) {
        guess = 256;
    }
    if (guess <= SIZE_MAX && o->grow(o, (size_t)guess)) {
        return true;
    }
    // Then a quarter of that margin, so that a tight heap does not leave the output growing by
    // a byte at a time (each failed attempt costs a collection); then exactly what is needed.
    uint64_t less = need + (guess - need) / 4;
    if (less <= SIZE_MAX && o->grow(o, (size_t)less)) {
        return true;
    }
    if (!o->grow(o, need)) {
        s->err = ZLIB_ERR_MEMORY;
        return false;
    }
    return true;
}

zlib_result_t stored_block(inflater_t *s) {
    // The header ends on a byte boundary: drop the bits left in the current byte, then give the
    // whole bytes still in the bit buffer back to the input.
    drop(s, s->nbits & 7);
    s->in -= s->nbits / 8;
    s->bits = 0;
    s->nbits = 0;
    if (s->in_end - s->in < 4) {
        return ZLIB_ERR_TRUNCATED;
    }
    unsigned len = s->in[0] | (unsigned)s->in[1] << 8;
    unsigned nlen = s->in[2] | (unsigned)s->in[3] << 8;
    s->in += 4;
    if (len != (~nlen & 0xFFFFu)) {
        return ZLIB_ERR_STORED_LEN;
    }
    if ((size_t)(s->in_end - s->in) < len) {
        return ZLIB_ERR_TRUNCATED;
    }
    if (len == 0) {
        return ZLIB_OK;
    }
    if (!out_reserve(s, len)) {
        return s->err;
    }
    std::memcpy(s->out->buf + s->out->len, s->in, len);
    s->out->len += len;
    s->in += len;
    return ZLIB_OK;
}

// ---- Table decoding ----------------------------------------------------------------------------
//
// A code is decoded by one look-up of its first ROOT bits (10 for literals and lengths, 8 for
// distances); a longer code's root entry leads to a sub-table indexed by the bits that follow.
// Entries are 16 bits: (symbol << 4) | code length, 0 where no code starts with those bits
// (an incomplete code), or SUB | (sub-table bits << 12) | sub-table offset.

constexpr unsigned LIT_ROOT = 10;
constexpr unsigned DIST_ROOT = 8;
constexpr uint16_t SUB = 0x8000;
// Complete codes need at most this many entries: each sub-table of 2^k entries holds at least
// k + 1 symbols, which bounds the sub-tables' total.
constexpr size_t LIT_TABLE = (1u << LIT_ROOT) + 1536;
constexpr size_t DIST_TABLE = (1u << DIST_ROOT) + 448;

// Fills table from the canonical code in h (built by huff_build); false when it does not fit,
// which a code huff_build accepted cannot do.
bool table_build(uint16_t *table, size_t cap, unsigned root, const huff_t *h) {
    const unsigned root_size = 1u << root;
    uint8_t sub_bits[1u << LIT_ROOT];
    std::memset(table, 0, root_size * sizeof *table);
    std::memset(sub_bits, 0, root_size);
    // First the depth of each sub-table, from the longest code under its root bits.
    unsigned code = 0;
    for (unsigned len = 1; len <= MAX_BITS; len++) {
        for (unsigned k = 0; k < h->count[len]; k++, code++) {
            if (len > root) {
                unsigned rev = 0;
                for (unsigned b = 0; b < len; b++) {
                    rev |= ((code >> b) & 1u) << (len - 1 - b);
                }
                unsigned prefix = rev & (root_size - 1);
                if (sub_bits[prefix] < len - root) {
                    sub_bits[prefix] = (uint8_t)(len - root);
                }
            }
        }
        code <<= 1;
    }
    size_t next = root_size;
    for (unsigned p = 0; p < root_size; p++) {
        if (sub_bits[p] != 0) {
            size_t size = (size_t)1 << sub_bits[p];
            if (next + size > cap || next > 0xFFF) {
                return false;
            }
            table[p] = (uint16_t)(SUB | sub_bits[p] << 12 | next);
            std::memset(table + next, 0, size * sizeof *table);
            next += size;
        }
    }
    code = 0;
    unsigned idx = 0;
    for (unsigned len = 1; len <= MAX_BITS; len++) {
        for (unsigned k = 0; k < h->count[len]; k++, code++, idx++) {
            unsigned rev = 0;
            for (unsigned b = 0; b < len; b++) {
                rev |= ((code >> b) & 1u) << (len - 1 - b);
            }
            uint16_t entry = (uint16_t)(h->symbol[idx] << 4 | len);
            if (len <= root) {
                for (unsigned fill = rev; fill < root_size; fill += 1u << len) {
                    table[fill] = entry;
                }
            } else {
                uint16_t sub = table[rev & (root_size - 1)];
                unsigned off = sub & 0xFFF;
                unsigned size = 1u << ((sub >> 12) & 7);
                for (unsigned fill = rev >> root; fill < size; fill += 1u << (len - root)) {
                    table[off + fill] = entry;
                }
            }
        }
        code <<= 1;
    }
    return true;
}

// The entry for the next code: its length is 0 when no code starts with these bits.
inline unsigned table_entry(const uint16_t *table, unsigned root, uint32_t bits) {
    unsigned e = table[bits & ((1u << root) - 1)];
    if (e & SUB) {
        e = table[(e & 0xFFF) + ((bits >> root) & ((1u << ((e >> 12) & 7)) - 1))];
    }
    return e;
}

// When an entry's code is longer than the bits held (or names no code) after a refill: the input
// ended inside the code, or (with the longest code's worth of bits in hand) the bits are no code.
inline zlib_result_t short_code(unsigned nbits, unsigned e, zlib_result_t bad) {
    unsigned len = e & 15;
    if (len == 0) {
        return nbits >= MAX_BITS ? bad : ZLIB_ERR_TRUNCATED;
    }
    return ZLIB_ERR_TRUNCATED;
}

// Copies a match of len bytes from d back; room holds at least len + 8 when fast.
inline void copy_match(uint8_t *dst, size_t d, size_t len, bool fast) {
    const uint8_t *src = dst - d;
    if (fast && d >= 8) {
        // Eight bytes at a time: each piece reads only what earlier pieces or the window hold,
        // and the last may write up to seven bytes past the match, inside the room.
        uint8_t *end = dst + len;
        do {
            uint8_t t[8];
            std::memcpy(t, src, 8);
            std::memcpy(dst, t, 8);
            dst += 8;
            src += 8;
        } while (dst < end);
        return;
    }
    if (d >= len) {
        std::memcpy(dst, src, len);
    } else if (d == 1) {
        std::memset(dst, *src, len);
    } else {
        for (size_t i = 0; i < len; i++) {
            dst[i] = src[i];
        }
    }
}

zlib_result_t codes(inflater_t *s, const uint16_t *lit, const uint16_t *dist) {
    // The loop works on local copies of the bit buffer and the output's place, which the
    // compiler can keep in registers (a byte store through the output would otherwise make it
    // reload everything it reached through s); they go back to s before anything else sees them.
    zlib_outbuf_t *o = s->out;
    uint32_t bits = s->bits;
    unsigned nbits = s->nbits;
    const uint8_t *in = s->in;
    const uint8_t *const in_end = s->in_end;
    uint8_t *buf = o->buf;
    size_t olen = o->len;
    size_t cap = o->cap;
    zlib_result_t r;
    auto top_up = [&]() {
        if (in_end - in >= 4) {
            bits |= load_le32(in) << nbits;
            in += (31 - nbits) >> 3;
            nbits |= 24;
            return;
        }
        while (nbits <= 24 && in < in_end) {
            bits |= (uint32_t)*in++ << nbits;
            nbits += 8;
        }
    };
    // Adds the `extra` bits that follow a length or distance code to *value; false when the
    // input ends first.
    auto add_extra = [&](unsigned extra, size_t *value) {
        if (nbits < extra) {
            top_up();
            if (nbits < extra) {
                return false;
            }
        }
        *value += bits & ((1u << extra) - 1);
        bits >>= extra;
        nbits -= extra;
        return true;
    };
    auto save = [&]() {
        s->bits = bits;
        s->nbits = nbits;
        s->in = in;
        o->len = olen;
    };
    // Room for n more bytes; false with r set when there is none.
    auto reserve = [&](size_t n) {
        save();
        if (!out_reserve(s, n)) {
            r = s->err;
            return false;
        }
        buf = o->buf;
        cap = o->cap;
        return true;
    };
    for (;;) {
        if (nbits < MAX_BITS) {
            top_up();
        }
        unsigned e = table_entry(lit, LIT_ROOT, bits);
        unsigned clen = e & 15;
        if (clen == 0 || clen > nbits) {
            r = short_code(nbits, e, ZLIB_ERR_LITLEN_CODE);
            break;
        }
        bits >>= clen;
        nbits -= clen;
        unsigned sym = e >> 4;
        if (sym < 256) {
            if (olen == cap && !reserve(1)) {
                break;
            }
            buf[olen++] = (uint8_t)sym;
            continue;
        }
        if (sym == 256) {
            r = ZLIB_OK;
            break;
        }
        sym -= 257;
        if (sym >= 29) {
            r = ZLIB_ERR_LITLEN_CODE;
            break;
        }
        size_t len = LEN_BASE[sym];
        unsigned extra = LEN_EXTRA[sym];
        if (extra != 0 && !add_extra(extra, &len)) {
            r = ZLIB_ERR_TRUNCATED;
            break;
        }
        if (nbits < MAX_BITS) {
            top_up();
        }
        e = table_entry(dist, DIST_ROOT, bits);
        clen = e & 15;
        if (clen == 0 || clen > nbits) {
            r = short_code(nbits, e, ZLIB_ERR_DIST_CODE);
            break;
        }
        bits >>= clen;
        nbits -= clen;
        unsigned dsym = e >> 4;
        if (dsym >= 30) {
            r = ZLIB_ERR_DIST_CODE;
            break;
        }
        size_t d = DIST_BASE[dsym];
        extra = DIST_EXTRA[dsym];
        if (extra != 0 && !add_extra(extra, &d)) {
            r = ZLIB_ERR_TRUNCATED;
            break;
        }
        if (d > olen) {
            r = ZLIB_ERR_DIST_TOO_FAR;
            break;
        }
        bool fast = cap - olen >= len + 8;
        if (!fast && !reserve(len)) {
            break;
        }
        copy_match(buf + olen, d, len, fast);
        olen += len;
    }
    save();
    return r;
}

zlib_result_t fixed_block(inflater_t *s) {
    static uint16_t lit[1u << LIT_ROOT], dist[1u << DIST_ROOT];
    static bool built = false;
    if (!built) {
        huff_t h;
        uint8_t lengths[MAX_LITLEN];
        unsigned i = 0;
        for (; i < 144; i++) lengths[i] = 8;
        for (; i < 256; i++) lengths[i] = 9;
        for (; i < 280; i++) lengths[i] = 7;
        for (; i < 288; i++) lengths[i] = 8;
        huff_build(&h, lengths, 288);
        table_build(lit, sizeof lit / sizeof lit[0], LIT_ROOT, &h);
        for (i = 0; i < 30; i++) lengths[i] = 5;
        huff_build(&h, lengths, 30);
        table_build(dist, sizeof dist / sizeof dist[0], DIST_ROOT, &h);
        built = true;
    }
    return codes(s, lit, dist);
}

zlib_result_t dynamic_block(inflater_t *s) {
    unsigned nlen = getbits(s, 5) + 257;
    unsigned ndist = getbits(s, 5) + 1;
    unsigned ncode = getbits(s, 4) + 4;
    if (s->err != ZLIB_OK) {
        return s->err;
    }
    if (nlen > 286 || ndist > MAX_DIST) {
        return ZLIB_ERR_TOO_MANY_SYMBOLS;
    }
    uint8_t lengths[MAX_LITLEN + MAX_DIST];
    std::memset(lengths, 0, sizeof lengths);
    for (unsigned i = 0; i < ncode; i++) {
        lengths[CLEN_ORDER[i]] = (uint8_t)getbits(s, 3);
    }
    if (s->err != ZLIB_OK) {
        return s->err;
    }
    huff_t lencode;
    if (huff_build(&lencode, lengths, 19) != 0) {
        return ZLIB_ERR_CODE_LENGTHS;
    }
    unsigned index = 0;
    while (index < nlen + ndist) {
        int sym = decode(s, &lencode);
        if (sym < 0) {
            return s->err != ZLIB_OK ? s->err : ZLIB_ERR_CODE_LENGTHS;
        }
        if (sym < 16) {
            lengths[index++] = (uint8_t)sym;
            continue;
        }
        uint8_t value = 0;
        unsigned repeat;
        if (sym == 16) {
            if (index == 0) {
                return ZLIB_ERR_REPEAT;
            }
            value = lengths[index - 1];
            repeat = 3 + getbits(s, 2);
        } else if (sym == 17) {
            repeat = 3 + getbits(s, 3);
        } else {
            repeat = 11 + getbits(s, 7);
        }
        if (s->err != ZLIB_OK) {
            return s->err;
        }
        if (index + repeat > nlen + ndist) {
            return ZLIB_ERR_REPEAT;
        }
        while (repeat-- > 0) {
            lengths[index++] = value;
        }
    }
    if (lengths[256] == 0) {
        return ZLIB_ERR_MISSING_EOB;
    }
    uint16_t lit[LIT_TABLE], dist[DIST_TABLE];
    huff_t &h = lencode;
    // An incomplete code is accepted only as a single one-bit code; a block of literals alone
    // may also have no distance code at all.
    int r = huff_build(&h, lengths, nlen);
    if (r < 0 || (r > 0 && !(nlen - h.count[0] == 1 && h.count[1] == 1))) {
        return ZLIB_ERR_LITLEN_SET;
    }
    if (!table_build(lit, LIT_TABLE, LIT_ROOT, &h)) {
        return ZLIB_ERR_LITLEN_SET;
    }
    r = huff_build(&h, lengths + nlen, ndist);
    unsigned dist_used = ndist - h.count[0];
    if (r < 0 || (r > 0 && dist_used != 0 && !(dist_used == 1 && h.count[1] == 1))) {
        return ZLIB_ERR_DIST_SET;
    }
    if (!table_build(dist, DIST_TABLE, DIST_ROOT, &h)) {
        return ZLIB_ERR_DIST_SET;
    }
    return codes(s, lit, dist);
}

uint32_t read_be32(const uint8_t *p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}
uint32_t read_le32(const uint8_t *p) {
    return (uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
}

zlib_result_t zlib_frame(const uint8_t *in, size_t in_len, int window_bits, zlib_outbuf_t *out) {
    if (in_len < 2) {
        return ZLIB_ERR_TRUNCATED;
    }
    unsigned cmf = in[0];
    unsigned flg = in[1];
    if ((cmf * 256 + flg) % 31 != 0) {
        return ZLIB_ERR_HEADER;
    }
    if ((cmf & 15) != 8) {
        return ZLIB_ERR_METHOD;
    }
    if ((int)(cmf >> 4) + 8 > window_bits) {
        return ZLIB_ERR_WINDOW;
    }
    if (flg & 0x20) {
        return ZLIB_ERR_DICT;
    }
    size_t start = out->len;
    size_t used;
    zlib_result_t r = zlib_inflate_raw(in + 2, in_len - 2, out, &used);
    if (r != ZLIB_OK) {
        return r;
    }
    if (in_len - 2 - used < 4) {
        return ZLIB_ERR_TRUNCATED;
    }
    if (read_be32(in + 2 + used) != zlib_adler32(1, out->buf + start, out->len - start)) {
        return ZLIB_ERR_DATA_CHECK;
    }
    return ZLIB_OK;
}

zlib_result_t gzip_frame(const uint8_t *in, size_t in_len, zlib_outbuf_t *out) {
    if (in_len < 10) {
        return in_len >= 2 && (in[0] != 0x1f || in[1] != 0x8b) ? ZLIB_ERR_HEADER : ZLIB_ERR_TRUNCATED;
    }
    if (in[0] != 0x1f || in[1] != 0x8b) {
        return ZLIB_ERR_HEADER;
    }
    if (in[2] != 8) {
        return ZLIB_ERR_METHOD;
    }
    unsigned flags = in[3];
    if (flags & 0xE0) {
        return ZLIB_ERR_GZIP_HEADER;
    }
    size_t p = 10;
    if (flags & 4) {  // extra field
        if (in_len - p < 2) {
            return ZLIB_ERR_TRUNCATED;
        }
        size_t xlen = in[p] | (size_t)in[p + 1] << 8;
        p += 2;
        if (in_len - p < xlen) {
            return ZLIB_ERR_TRUNCATED;
        }
        p += xlen;
    }
    for (unsigned bit = 8; bit <= 16; bit <<= 1) {  // file name, then comment: zero-terminated
        if (flags & bit) {
            while (p < in_len && in[p] != 0) {
                p++;
            }
            if (p == in_len) {
                return ZLIB_ERR_TRUNCATED;
            }
            p++;
        }
    }
    if (flags & 2) {  // header CRC
        if (in_len - p < 2) {
            return ZLIB_ERR_TRUNCATED;
        }
        p += 2;
    }
    size_t start = out->len;
    size_t used;
    zlib_result_t r = zlib_inflate_raw(in + p, in_len - p, out, &used);
    if (r != ZLIB_OK) {
        return r;
    }
    p += used;
    if (in_len - p < 8) {
        return ZLIB_ERR_TRUNCATED;
    }
    if (read_le32(in + p) != zlib_crc32(0, out->buf + start, out->len - start)) {
        return ZLIB_ERR_DATA_CHECK;
    }
    if (read_le32(in + p + 4) != (uint32_t)(out->len - start)) {
        return ZLIB_ERR_LENGTH_CHECK;
    }
    return ZLIB_OK;
}

}  // namespace

zlib_result_t zlib_inflate_raw(const uint8_t *in, size_t in_len, zlib_outbuf_t *out, size_t *used) {
    inflater_t s = {in, in, in + in_len, 0, 0, ZLIB_OK, out};
    unsigned last;
    do {
        last = getbits(&s, 1);
        unsigned type = getbits(&s, 2);
        if (s.err != ZLIB_OK) {
            return s.err;
        }
        zlib_result_t r;
        switch (type) {
            case 0:
                r = stored_block(&s);
                break;
            case 1:
                r = fixed_block(&s);
                break;
            case 2:
                r = dynamic_block(&s);
                break;
            default:
                r = ZLIB_ERR_BLOCK_TYPE;
                break;
        }
        if (r != ZLIB_OK) {
            return r;
        }
    } while (!last);
    // Whole bytes still held in the bit buffer belong to what follows the stream.
    *used = (size_t)(s.in - s.start) - s.nbits / 8;
    return ZLIB_OK;
}

zlib_result_t zlib_decompress(const uint8_t *in, size_t in_len, int wbits, zlib_outbuf_t *out) {
    if (wbits == 0) {
        return zlib_frame(in, in_len, 15, out);
    }
    if (wbits >= 8 && wbits <= 15) {
        return zlib_frame(in, in_len, wbits, out);
    }
    if (wbits >= -15 && wbits <= -8) {
        size_t used;
        return zlib_inflate_raw(in, in_len, out, &used);
    }
    if (wbits >= 24 && wbits <= 31) {
        return gzip_frame(in, in_len, out);
    }
    if (wbits >= 40 && wbits <= 47) {
        if (in_len >= 2 && in[0] == 0x1f && in[1] == 0x8b) {
            return gzip_frame(in, in_len, out);
        }
        return zlib_frame(in, in_len, wbits - 32, out);
    }
    return ZLIB_ERR_WBITS;
}

const char *zlib_error_text(zlib_result_t r) {
    switch (r) {
        case ZLIB_OK: return "ok";
        case ZLIB_ERR_TRUNCATED: return "incomplete or truncated stream";
        case ZLIB_ERR_HEADER: return "incorrect header check";
        case ZLIB_ERR_METHOD: return "unknown compression method";
        case ZLIB_ERR_WINDOW: return "invalid window size";
        case ZLIB_ERR_DICT: return "need dictionary";
        case ZLIB_ERR_BLOCK_TYPE: return "invalid block type";
        case ZLIB_ERR_STORED_LEN: return "invalid stored block lengths";
        case ZLIB_ERR_TOO_MANY_SYMBOLS: return "too many length or distance symbols";
        case ZLIB_ERR_CODE_LENGTHS: return "invalid code lengths set";
        case ZLIB_ERR_REPEAT: return "invalid bit length repeat";
        case ZLIB_ERR_MISSING_EOB: return "invalid code -- missing end-of-block";
        case ZLIB_ERR_LITLEN_SET: return "invalid literal/lengths set";
        case ZLIB_ERR_DIST_SET: return "invalid distances set";
        case ZLIB_ERR_LITLEN_CODE: return "invalid literal/length code";
        case ZLIB_ERR_DIST_CODE: return "invalid distance code";
        case ZLIB_ERR_DIST_TOO_FAR: return "invalid distance too far back";
        case ZLIB_ERR_DATA_CHECK: return "incorrect data check";
        case ZLIB_ERR_LENGTH_CHECK: return "incorrect length check";
        case ZLIB_ERR_GZIP_HEADER: return "unknown header flags set";
        case ZLIB_ERR_MEMORY: return "out of memory";
        case ZLIB_ERR_WBITS: return "inconsistent stream state";
    }
    return "error";
}

// ---- Checksums ----------------------------------------------------------------------------------

namespace {

// Eight tables for reading eight bytes per step: t[k][n] is the CRC of byte n followed by k zero
// bytes, so the CRC of a word is the exclusive or of one look-up per byte.
struct crc_table_t {
    uint32_t t[8][256];
    constexpr crc_table_t() : t() {
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t c = n;
            for (int k = 0; k < 8; k++) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[0][n] = c;
        }
        for (uint32_t n = 0; n < 256; n++) {
            for (int k = 1; k < 8; k++) {
                t[k][n] = t[0][t[k - 1][n] & 0xFF] ^ (t[k - 1][n] >> 8);
            }
        }
    }
};
constexpr crc_table_t CRC_TABLE;

}  // namespace

uint32_t zlib_crc32(uint32_t crc, const uint8_t *data, size_t len) {
    const auto &t = CRC_TABLE.t;
    crc = ~crc;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    while (len >= 8) {
        uint32_t a = load_le32(data) ^ crc;
        uint32_t b = load_le32(data + 4);
        crc = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^
              t[3][b & 0xFF] ^ t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
        data += 8;
        len -= 8;
    }
#endif
    while (len-- > 0) {
        crc = t[0][(crc ^ *data++) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

uint32_t zlib_adler32(uint32_t adler, const uint8_t *data, size_t len) {
    uint32_t a = adler & 0xFFFF;
    uint32_t b = adler >> 16;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Four bytes at a time in two 16-bit lanes per word: lo holds bytes 0 and 2 of each word, hi
    // bytes 1 and 3. Over a stretch of K words with byte i at word k, place j (i = 4k + j),
    //   a grows by the sum of the bytes, and
    //   b grows by 4K a + sum (4K - i) d_i = 4K a + 4 sum_k P_k - sum_j j T_j,
    // where P_k is the sum of the stretch's bytes up to word k and T_j the sum of the bytes at
    // place j. The lane sums are taken over windows of 15 words (the running sum of the running
    // sums stays below 2^16 per lane) and added into 32-bit totals; a stretch of 68 windows keeps
    // b below 2^32 before it is reduced.
    constexpr size_t WINDOW = 15;
    constexpr size_t WINDOWS = 68;
    constexpr uint32_t LANES = 0x00FF00FF;
    while (len >= 4 * WINDOW) {
        size_t windows = len / (4 * WINDOW);
        if (windows > WINDOWS) {
            windows = WINDOWS;
        }
        uint32_t p = 0, q = 0, t1 = 0, t2 = 0, t3 = 0;
        for (size_t w = 0; w < windows; w++) {
            uint32_t pv = 0, qv = 0, tlo = 0, thi = 0;
            for (size_t k = 0; k < WINDOW; k++) {
                uint32_t x = load_le32(data + 4 * k);
                uint32_t lo = x & LANES;
                uint32_t hi = (x >> 8) & LANES;
                pv += lo + hi;
                qv += pv;
                tlo += lo;
                thi += hi;
            }
            data += 4 * WINDOW;
            q += (uint32_t)WINDOW * p + (qv & 0xFFFF) + (qv >> 16);
            p += (pv & 0xFFFF) + (pv >> 16);
            t1 += thi & 0xFFFF;
            t2 += tlo >> 16;
            t3 += thi >> 16;
        }
        uint32_t words = (uint32_t)(windows * WINDOW);
        len -= 4 * (size_t)words;
        b += 4 * words * a + 4 * q - (t1 + 2 * t2 + 3 * t3);
        a += p;
        a %= 65521;
        b %= 65521;
    }
#endif
    while (len > 0) {
        // 5552 bytes is the most that can be summed before b must be reduced to stay in 32 bits.
        size_t n = len < 5552 ? len : 5552;
        len -= n;
        while (n-- > 0) {
            a += *data++;
            b += a;
        }
        a %= 65521;
        b %= 65521;
    }
    return b << 16 | a;
}

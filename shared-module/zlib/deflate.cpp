// The deflate encoder: LZ77 matching over a 4 KiB window with hash chains (longer chains at
// higher levels), in blocks of 4096 tokens each coded with the fixed Huffman code or with codes
// built for the block, whichever is shorter; level 0 writes stored blocks. Framed as zlib, gzip or
// raw deflate.
#include <cstring>

#include "shared-module/zlib/inflate.h"

namespace {

// Must be a power of two, because huffman_stream finds a position's slot in prev by masking with
// WINDOW - 1.
constexpr unsigned WINDOW = 4096;
constexpr unsigned HASH_SIZE = 4096;
constexpr unsigned MIN_MATCH = 3;
constexpr unsigned MAX_MATCH = 258;
constexpr unsigned BLOCK_TOKENS = 4096;

// Symbol l covers lengths from LEN_BASE[l] up to what LEN_EXTRA[l] further bits can add. Length
// 258 has an entry of its own without extra bits, although 227 plus 31 would also reach it;
// len_symbol picks the shorter form because it searches from the top.
constexpr uint16_t LEN_BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t LEN_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t DIST_BASE[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                    33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t DIST_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Between calls bits holds fewer than 8 pending bits, counted by nbits. Once failed is set it
// stays set, so callers may go on writing without checking each call, and zlib_compress turns it
// into one error at the end.
struct writer_t {
    zlib_outbuf_t *out;
    uint32_t bits;
    unsigned nbits;
    bool failed;
};

// Makes room for extra more bytes, doubling the capacity from at least 256 so that byte-by-byte
// output does not call grow each time. On false nothing may be written to the buffer.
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
        // If doubling overflows, grown holds a wrapped value, so it is replaced by the exact need,
        // which also ends the loop.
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
    // At most 7 bits are pending here, so 16 new ones reach bit 22 at most and fit the 32-bit
    // buffer. v must have no bits set above n, or they would spoil the bits written next.
    w->bits |= v << w->nbits;
    w->nbits += n;
    while (w->nbits >= 8) {
        put_byte(w, (uint8_t)w->bits);
        w->bits >>= 8;
        w->nbits -= 8;
    }
}

// Pads the last partial byte with zero bits. Needed before anything that starts on a byte
// boundary: the length fields of a stored block and the checksum after the stream.
void flush_bits(writer_t *w) {
    if (w->nbits > 0) {
        put_byte(w, (uint8_t)w->bits);
    }
    w->bits = 0;
    w->nbits = 0;
}

// Reads three bytes, so the caller must have at least MIN_MATCH left. The shift by 20 leaves the
// top 12 bits of the 32-bit product, which matches HASH_SIZE. Different triples may share a value,
// so a hit still has to be compared byte by byte.
unsigned hash3(const uint8_t *p) {
    return ((unsigned)p[0] << 8 ^ (unsigned)p[1] << 4 ^ p[2]) * 2654435761u >> 20 & (HASH_SIZE - 1);
}

// ---- Huffman blocks ---------------------------------------------------------------------------

// Tokens of one block: a literal byte, or a match (bit 31) with length - 3 in bits 16..23 and the
// distance in bits 0..15.
constexpr uint32_t TOKEN_MATCH = 0x80000000u;

// Index of the largest base not above len; needs len >= 3 to stop. For example 20 gives index 12
// (base 19), sent as symbol 257 + 12 = 269.
unsigned len_symbol(unsigned len) {
    unsigned l = 28;
    while (LEN_BASE[l] > len) {
        l--;
    }
    return l;
}

unsigned dist_symbol(unsigned dist) {
    unsigned d = 29;
    while (DIST_BASE[d] > dist) {
        d--;
    }
    return d;
}

// Huffman code lengths for n symbols of the given frequencies, none longer than limit. Unused
// symbols get 0. When the plain Huffman tree is too deep, the frequencies are flattened (halved,
// keeping every used symbol at least 1) and the tree built again.
void build_lengths(const uint32_t *freq_in, unsigned n, unsigned limit, uint8_t *lengths) {
    // Works on a copy, since flattening changes the counts and put_block still needs the real ones
    // to compare sizes. n may be at most 286, the size of these arrays.
    uint32_t freq[286];
    for (unsigned i = 0; i < n; i++) {
        freq[i] = freq_in[i];
    }
    for (;;) {
        // Leaves take entries 0..n-1 and joined nodes follow. Joining at most 286 leaves adds at
        // most 285 nodes, so twice 286 entries are enough.
        uint32_t weight[2 * 286];
        int16_t parent[2 * 286];
        bool live[2 * 286];
        unsigned nodes = n;
        unsigned used = 0;
        for (unsigned i = 0; i < n; i++) {
            weight[i] = freq[i];
            parent[i] = -1;
            live[i] = freq[i] > 0;
            used += live[i];
            lengths[i] = 0;
        }
        if (used == 0) {
            return;
        }
        // A lone symbol would sit at the root with depth 0, which reads as unused, so it is given
        // a one-bit code.
        if (used == 1) {
            for (unsigned i = 0; i < n; i++) {
                if (freq[i] > 0) {
                    lengths[i] = 1;
                }
            }
            return;
        }
        // Join the two lightest live nodes until one is left.
        for (unsigned left = used; left > 1; left--) {
            // a is the lightest live node and b the second lightest. When a lighter one turns up,
            // the old a moves down to b.
            int a = -1, b = -1;
            for (unsigned i = 0; i < nodes; i++) {
                if (!live[i]) {
                    continue;
                }
                if (a < 0 || weight[i] < weight[a]) {
                    b = a;
                    a = (int)i;
                } else if (b < 0 || weight[i] < weight[b]) {
                    b = (int)i;
                }
            }
            weight[nodes] = weight[a] + weight[b];
            parent[nodes] = -1;
            live[nodes] = true;
            live[a] = live[b] = false;
            parent[a] = parent[b] = (int16_t)nodes;
            nodes++;
        }
        unsigned deepest = 0;
        for (unsigned i = 0; i < n; i++) {
            if (freq[i] == 0) {
                continue;
            }
            // A symbol's code length is the number of parent links from its leaf to the root.
            unsigned depth = 0;
            for (int p = parent[i]; p >= 0; p = parent[p]) {
                depth++;
            }
            lengths[i] = (uint8_t)depth;
            if (depth > deepest) {
                deepest = depth;
            }
        }
        if (deepest <= limit) {
            return;
        }
        // Rounding up keeps a count of 1 at 1, while 5 becomes 3 and then 2, so the counts draw
        // together and the tree gets flatter. The loop ends because equal counts give a balanced
        // tree: at most 9 levels for 286 symbols and 5 for 19, within the limits of 15 and 7 used
        // here.
        for (unsigned i = 0; i < n; i++) {
            if (freq[i] > 0) {
                freq[i] = (freq[i] + 1) / 2;
            }
        }
    }
}

// Canonical codes from lengths, bit-reversed for the LSB-first writer.
void build_codes(const uint8_t *lengths, unsigned n, uint16_t *codes) {
    uint16_t count[16] = {};
    for (unsigned i = 0; i < n; i++) {
        count[lengths[i]]++;
    }
    // Unused symbols take no code space; counting them would shift the first code of every length.
    count[0] = 0;
    uint16_t next[16];
    unsigned code = 0;
    for (unsigned len = 1; len < 16; len++) {
        code = (code + count[len - 1]) << 1;
        next[len] = (uint16_t)code;
    }
    for (unsigned i = 0; i < n; i++) {
        unsigned len = lengths[i];
        if (len == 0) {
            codes[i] = 0;
            continue;
        }
        unsigned c = next[len]++;
        unsigned rev = 0;
        for (unsigned b = 0; b < len; b++) {
            rev |= ((c >> b) & 1u) << (len - 1 - b);
        }
        codes[i] = (uint16_t)rev;
    }
}

uint8_t fixed_litlen_length(unsigned sym) { return sym < 144 ? 8 : sym < 256 ? 9 : sym < 280 ? 7 : 8; }

// The literal/length arrays cover 288 symbols: the fixed code assigns lengths to 286 and 287 too
// (never sent), and the canonical codes of the others depend on them.
struct block_code_t {
    uint8_t lit_len[288];
    uint8_t dist_len[30];
    uint16_t lit_code[288];
    uint16_t dist_code[30];
};

// Writes the tokens and then the end-of-block symbol 256. A match of length 20 at distance 100
// becomes symbol 269 with 1 in two extra bits, then distance symbol 13 (base 97) with 3 in five
// extra bits. Extra bits go out as plain numbers, not reversed like the codes.
void put_tokens(writer_t *w, const uint32_t *tokens, size_t ntok, const block_code_t *c) {
    for (size_t i = 0; i < ntok && !w->failed; i++) {
        uint32_t t = tokens[i];
        if (!(t & TOKEN_MATCH)) {
            put_bits(w, c->lit_code[t], c->lit_len[t]);
            continue;
        }
        unsigned len = ((t >> 16) & 0xFF) + 3;
        unsigned dist = t & 0xFFFF;
        unsigned l = len_symbol(len);
        put_bits(w, c->lit_code[257 + l], c->lit_len[257 + l]);
        put_bits(w, len - LEN_BASE[l], LEN_EXTRA[l]);
        unsigned d = dist_symbol(dist);
        put_bits(w, c->dist_code[d], c->dist_len[d]);
        put_bits(w, dist - DIST_BASE[d], DIST_EXTRA[d]);
    }
    put_bits(w, c->lit_code[256], c->lit_len[256]);
}

// One block of tokens, with the fixed code or a code of its own, whichever is shorter.
void put_block(writer_t *w, const uint32_t *tokens, size_t ntok, bool last) {
    static const uint8_t CLEN_ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    uint32_t lit_freq[286] = {};
    uint32_t dist_freq[30] = {};
    // Extra bits cost the same under either code, so they are summed once and added to both sizes.
    uint64_t extra_bits = 0;
    for (size_t i = 0; i < ntok; i++) {
        uint32_t t = tokens[i];
        if (!(t & TOKEN_MATCH)) {
            lit_freq[t]++;
            continue;
        }
        unsigned l = len_symbol(((t >> 16) & 0xFF) + 3);
        unsigned d = dist_symbol(t & 0xFFFF);
        lit_freq[257 + l]++;
        dist_freq[d]++;
        extra_bits += LEN_EXTRA[l] + DIST_EXTRA[d];
    }
    // Each block ends with exactly one end-of-block symbol, so it needs a code even when the block
    // has no tokens.
    lit_freq[256] = 1;

    block_code_t dyn;
    build_lengths(lit_freq, 286, 15, dyn.lit_len);
    build_lengths(dist_freq, 30, 15, dyn.dist_len);
    unsigned ndist_used = 0;
    for (unsigned i = 0; i < 30; i++) {
        ndist_used += dyn.dist_len[i] != 0;
    }
    if (ndist_used == 0) {
        dyn.dist_len[0] = 1;  // a block of literals still sends one distance code
    }
    // Trailing unused symbols are not sent. The header stores hlit - 257 and hdist - 1, hence the
    // lower bounds; symbol 256 is in use anyway.
    unsigned hlit = 286;
    while (hlit > 257 && dyn.lit_len[hlit - 1] == 0) {
        hlit--;
    }
    unsigned hdist = 30;
    while (hdist > 1 && dyn.dist_len[hdist - 1] == 0) {
        hdist--;
    }
    // The code lengths, run-length coded: symbols 0..15, 16 (repeat the previous 3..6 times),
    // 17 (3..10 zeros) and 18 (11..138 zeros); each entry is symbol | extra value << 8.
    uint8_t all[286 + 30];
    unsigned nall = 0;
    for (unsigned i = 0; i < hlit; i++) {
        all[nall++] = dyn.lit_len[i];
    }
    for (unsigned i = 0; i < hdist; i++) {
        all[nall++] = dyn.dist_len[i];
    }
    uint16_t rle[286 + 30];
    unsigned nrle = 0;
    uint32_t clen_freq[19] = {};
    for (unsigned i = 0; i < nall;) {
        unsigned run = 1;
        while (i + run < nall && all[i + run] == all[i]) {
            run++;
        }
        // A run too long for one entry is continued by the next pass: 140 zeros become one symbol
        // 18 for 138 and two single zeros.
        if (all[i] == 0 && run >= 3) {
            unsigned r = run > 138 ? 138 : run;
            rle[nrle++] = (uint16_t)(r >= 11 ? 18 | (r - 11) << 8 : 17 | (r - 3) << 8);
            clen_freq[r >= 11 ? 18 : 17]++;
            i += r;
        } else if (all[i] != 0 && run >= 4) {
            rle[nrle++] = all[i];
            clen_freq[all[i]]++;
            unsigned r = run - 1 > 6 ? 6 : run - 1;
            rle[nrle++] = (uint16_t)(16 | (r - 3) << 8);
            clen_freq[16]++;
            i += 1 + r;
        } else {
            rle[nrle++] = all[i];
            clen_freq[all[i]]++;
            i++;
        }
    }
    uint8_t clen_len[19];
    build_lengths(clen_freq, 19, 7, clen_len);
    // The lengths of this third code go out in CLEN_ORDER, which puts the seldom used ones last so
    // that they can be cut off. At least four are sent, as the header stores hclen - 4.
    unsigned hclen = 19;
    while (hclen > 4 && clen_len[CLEN_ORDER[hclen - 1]] == 0) {
        hclen--;
    }

    // The 14 bits are the three count fields (5 + 5 + 4), followed by 3 bits for each code-length
    // length. The block's own 3 header bits are the same for both choices and are left out.
    uint64_t dyn_bits = 14 + 3 * (uint64_t)hclen + extra_bits;
    for (unsigned i = 0; i < nrle; i++) {
        unsigned sym = rle[i] & 0xFF;
        dyn_bits += clen_len[sym] + (sym == 16 ? 2 : sym == 17 ? 3 : sym == 18 ? 7 : 0);
    }
    uint64_t fixed_bits = extra_bits;
    for (unsigned i = 0; i < 286; i++) {
        dyn_bits += (uint64_t)lit_freq[i] * dyn.lit_len[i];
        fixed_bits += (uint64_t)lit_freq[i] * fixed_litlen_length(i);
    }
    for (unsigned i = 0; i < 30; i++) {
        dyn_bits += (uint64_t)dist_freq[i] * dyn.dist_len[i];
        fixed_bits += (uint64_t)dist_freq[i] * 5;
    }

    put_bits(w, last ? 1 : 0, 1);
    // On a tie the fixed code is taken, which needs no tables in the stream.
    if (fixed_bits <= dyn_bits) {
        block_code_t fixed;
        for (unsigned i = 0; i < 288; i++) {
            fixed.lit_len[i] = fixed_litlen_length(i);
        }
        for (unsigned i = 0; i < 30; i++) {
            fixed.dist_len[i] = 5;
        }
        build_codes(fixed.lit_len, 288, fixed.lit_code);
        build_codes(fixed.dist_len, 30, fixed.dist_code);
        put_bits(w, 1, 2);
        put_tokens(w, tokens, ntok, &fixed);
        return;
    }
    build_codes(dyn.lit_len, 286, dyn.lit_code);
    build_codes(dyn.dist_len, 30, dyn.dist_code);
    uint16_t clen_code[19];
    build_codes(clen_len, 19, clen_code);
    put_bits(w, 2, 2);
    put_bits(w, hlit - 257, 5);
    put_bits(w, hdist - 1, 5);
    put_bits(w, hclen - 4, 4);
    for (unsigned i = 0; i < hclen; i++) {
        put_bits(w, clen_len[CLEN_ORDER[i]], 3);
    }
    // Replays the entries counted above, so the bits written here match what dyn_bits was charged
    // for them.
    for (unsigned i = 0; i < nrle; i++) {
        unsigned sym = rle[i] & 0xFF;
        unsigned extra = rle[i] >> 8;
        put_bits(w, clen_code[sym], clen_len[sym]);
        if (sym >= 16) {
            put_bits(w, extra, sym == 16 ? 2 : sym == 17 ? 3 : 7);
        }
    }
    put_tokens(w, tokens, ntok, &dyn);
}

// LZ77 over the input into blocks of tokens. max_dist keeps matches inside the window the stream
// header declares.
void huffman_stream(writer_t *w, const uint8_t *in, size_t n, int level, size_t max_dist, uint32_t *work) {
    static const uint16_t CHAIN[10] = {0, 4, 8, 16, 32, 48, 64, 128, 256, 1024};
    unsigned max_chain = CHAIN[level];
    // Positions are stored plus one, so 0 marks an empty slot.
    uint32_t *head = work;
    uint32_t *prev = work + HASH_SIZE;
    uint32_t *tokens = work + HASH_SIZE + WINDOW;
    std::memset(work, 0, (HASH_SIZE + WINDOW) * sizeof(uint32_t));
    size_t ntok = 0;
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
                // A chain runs from newer to older positions, so the first one too far back ends
                // the search.
                if (c >= pos || pos - c > max_dist) {
                    break;
                }
                // A candidate can beat the best match only if it also agrees at the byte just past
                // it, so this one test skips most full compares. The index stays inside the input
                // because a match that reaches limit has already ended the loop.
                if (in[c + best_len] == in[pos + best_len]) {
                    unsigned len = 0;
                    // The source may run on past pos into the bytes being matched. That is valid,
                    // since a decoder copying forwards has already produced them.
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
            tokens[ntok++] = TOKEN_MATCH | (uint32_t)(best_len - 3) << 16 | (uint32_t)best_dist;
        } else {
            tokens[ntok++] = in[pos];
        }
        // Positions inside a match are entered too, so later data can match from the middle of it.
        // The last two bytes of the input are left out because hash3 needs three. The old head
        // must be saved in prev before it is replaced, or the chain is lost.
        for (size_t end = pos + step; pos < end; pos++) {
            if (pos + MIN_MATCH <= n) {
                unsigned h = hash3(in + pos);
                prev[pos & (WINDOW - 1)] = head[h];
                head[h] = (uint32_t)(pos + 1);
            }
        }
        // A block that fills up exactly at the end of the input is left to the call below, so that
        // the final block carries the last flag. Empty input also ends there, as a block with no
        // tokens.
        if (ntok == BLOCK_TOKENS && pos < n) {
            put_block(w, tokens, ntok, false);
            ntok = 0;
        }
    }
    put_block(w, tokens, ntok, true);
    flush_bits(w);
}

void stored_stream(writer_t *w, const uint8_t *in, size_t n) {
    size_t pos = 0;
    // Runs at least once, so empty input still gives one final block of length 0. A block's length
    // field has 16 bits: 70000 bytes become blocks of 65535 and 4465.
    do {
        size_t chunk = n - pos < 65535 ? n - pos : 65535;
        bool last = pos + chunk == n;
        put_bits(w, last ? 1 : 0, 1);
        put_bits(w, 0, 2);
        flush_bits(w);
        put_byte(w, (uint8_t)chunk);
        put_byte(w, (uint8_t)(chunk >> 8));
        // The length is repeated with its bits inverted, which the decoder uses to check it.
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

// The caller supplies the work memory, so its published size has to change together with these
// constants.
static_assert(ZLIB_COMPRESS_WORK_BYTES == (HASH_SIZE + WINDOW + BLOCK_TOKENS) * sizeof(uint32_t));

// wbits selects the framing: 9..15 zlib, 25..31 gzip (window bits plus 16), -15..-9 raw. A level
// outside -1..9 gives the same error as a bad wbits. Output is appended at out->len, and after a
// failure part of the stream may already be there. work is not touched at level 0.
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
        // Makes the two header bytes, read as a big-endian number, a multiple of 31. With wbits 15
        // and level 6 they start as 0x78 0x80, remainder 3, so 28 is added and the second byte
        // becomes 0x9C. At most 30 is added, which leaves the dictionary flag 0x20 clear.
        flg += (31 - (cmf * 256 + flg) % 31) % 31;
        put_byte(&w, (uint8_t)cmf);
        put_byte(&w, (uint8_t)flg);
    }
    if (level == 0) {
        stored_stream(&w, in, in_len);
    } else {
        int bits = wbits < 0 ? -wbits : gzip ? wbits - 16 : wbits;
        size_t declared = (size_t)1 << bits;
        // Distances stay within the declared window, such as 512 for 9 bits. From 12 bits up the
        // limit is 4095, set by the encoder's own tables.
        huffman_stream(&w, in, in_len, level, declared < WINDOW ? declared : WINDOW - 1, (uint32_t *)work);
    }
    // Both trailers cover the uncompressed input. gzip stores the CRC and the length modulo 2^32
    // with the low byte first; zlib stores Adler-32 with the high byte first. Raw streams have no
    // trailer.
    if (gzip) {
        put_le32(&w, zlib_crc32(0, in, in_len));
        put_le32(&w, (uint32_t)in_len);
    } else if (!raw) {
        put_be32(&w, zlib_adler32(1, in, in_len));
    }
    return w.failed ? ZLIB_ERR_MEMORY : ZLIB_OK;
}

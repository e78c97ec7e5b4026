// SHA-1, SHA-256 and MD5: the three compression functions over 64-byte blocks and the common
// padding (a 1 bit, zeros, the message length in bits; big-endian for SHA, little-endian for MD5).
#include "shared-module/hashlib/digest.h"

#include <cstring>

namespace {

// The count must lie in 1 to 31: a count of 0 would shift the other half by 32, which is undefined
// for a 32-bit word. Every use here passes a constant between 1 and 30.
inline uint32_t rotl(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t rotr(uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); }

// One 32-bit load each (the processors this runs on allow unaligned word loads; memcpy of four
// bytes compiles to one), then a byte swap where the word's order differs from the machine's.
inline uint32_t load32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint32_t be32(const uint8_t *p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // SHA reads its words high byte first, so the bytes 61 62 63 80 must give 0x61626380; the
    // plain load gives 0x80636261 here and the swap turns it round.
    return __builtin_bswap32(load32(p));
#else
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
#endif
}
inline uint32_t le32(const uint8_t *p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return load32(p);
#else
    return (uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
#endif
}

constexpr uint32_t SHA256_K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

inline uint32_t sha256_ch(uint32_t e, uint32_t f, uint32_t g) { return g ^ (e & (f ^ g)); }
// The three rotations nested so that each needs one copy of the word fewer.
inline uint32_t sha256_S0(uint32_t a) { return rotr(rotr(rotr(a, 9) ^ a, 11) ^ a, 2); }
// Unfolds to rotations by 6, 11 and 25: the innermost word is turned by 14, then 5, then 6, the
// middle one by 5 and 6, the outer by 6 alone. sha256_S0 gives 2, 13 and 22 the same way.
inline uint32_t sha256_S1(uint32_t e) { return rotr(rotr(rotr(e, 14) ^ e, 5) ^ e, 6); }
inline uint32_t sha256_s0(uint32_t w) { return rotr(w, 7) ^ rotr(w, 18) ^ (w >> 3); }
inline uint32_t sha256_s1(uint32_t w) { return rotr(w, 17) ^ rotr(w, 19) ^ (w >> 10); }

// One round; the eight working variables are renamed from round to round instead of moved, so
// each round touches only d and h.
// The majority is b ^ ((a ^ b) & (b ^ c)), and this round's b ^ c is the last round's a ^ b.
#define SHA256_R(a, b, c, d, e, f, g, h, j)                                       \
    do {                                                                          \
        uint32_t t1 = h + sha256_S1(e) + sha256_ch(e, f, g) + k[j] + w[j];        \
        uint32_t ab = a ^ b;                                                      \
        d += t1;                                                                  \
        h = t1 + sha256_S0(a) + (b ^ (ab & bc));                                  \
        bc = ab;                                                                  \
    } while (0)
// The message schedule kept as the last 16 words, the next one computed in place.
#define SHA256_W(j) \
    (w[j] += sha256_s1(w[((j) + 14) & 15]) + w[((j) + 9) & 15] + sha256_s0(w[((j) + 1) & 15]))
// Sixteen rounds, each shifting the argument list one place to the right. After eight the names
// stand where they began, so after sixteen a to h again hold their own variables and the macro can
// be repeated without moving anything. It expects k, w and bc in the caller's scope.
#define SHA256_16(a, b, c, d, e, f, g, h)           \
    SHA256_R(a, b, c, d, e, f, g, h, 0);            \
    SHA256_R(h, a, b, c, d, e, f, g, 1);            \
    SHA256_R(g, h, a, b, c, d, e, f, 2);            \
    SHA256_R(f, g, h, a, b, c, d, e, 3);            \
    SHA256_R(e, f, g, h, a, b, c, d, 4);            \
    SHA256_R(d, e, f, g, h, a, b, c, 5);            \
    SHA256_R(c, d, e, f, g, h, a, b, 6);            \
    SHA256_R(b, c, d, e, f, g, h, a, 7);            \
    SHA256_R(a, b, c, d, e, f, g, h, 8);            \
    SHA256_R(h, a, b, c, d, e, f, g, 9);            \
    SHA256_R(g, h, a, b, c, d, e, f, 10);           \
    SHA256_R(f, g, h, a, b, c, d, e, 11);           \
    SHA256_R(e, f, g, h, a, b, c, d, 12);           \
    SHA256_R(d, e, f, g, h, a, b, c, 13);           \
    SHA256_R(c, d, e, f, g, h, a, b, 14);           \
    SHA256_R(b, c, d, e, f, g, h, a, 15)

// Folds nblocks blocks of 64 bytes into the eight words of state; zero blocks leave it as it was.
// The working variables carry over from one block to the next, since after each block they equal
// the state.
void sha256_blocks(uint32_t *state, const uint8_t *p, size_t nblocks) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (; nblocks > 0; nblocks--, p += 64) {
        uint32_t w[16];
        for (int i = 0; i < 16; i++) {
            w[i] = be32(p + 4 * i);
        }
        const uint32_t *k = SHA256_K;
        // SHA256_R takes b ^ c from the round before, and the first round has none, so it is
        // seeded here. Later groups of sixteen need no new seed: the last round's a ^ b is the
        // next one's b ^ c.
        uint32_t bc = b ^ c;
        SHA256_16(a, b, c, d, e, f, g, h);
        // Rounds 16 to 63: each first extends the schedule by the word it uses.
        for (int r = 0; r < 3; r++) {
            // The constants move on with the rounds while the index j starts over at 0, so k[j] is
            // the constant of round 16 * (r + 1) + j.
            k += 16;
            for (int j = 0; j < 16; j++) {
                // Order matters, as words are overwritten in place. For j = 0 the step combines
                // w[14], w[9], w[1] and w[0], the words 2, 7, 15 and 16 back; for j = 2 it needs
                // w[0], which must already be the new one.
                SHA256_W(j);
            }
            SHA256_16(a, b, c, d, e, f, g, h);
        }
        a = state[0] += a;
        b = state[1] += b;
        c = state[2] += c;
        d = state[3] += d;
        e = state[4] += e;
        f = state[5] += f;
        g = state[6] += g;
        h = state[7] += h;
    }
}
#undef SHA256_R
#undef SHA256_W
#undef SHA256_16

// SHA-1 rounds, the variables renamed as for SHA-256; the schedule is the last 16 words.
#define SHA1_W(j)                                                                             \
    (w[(j) & 15] = rotl(w[((j) + 13) & 15] ^ w[((j) + 8) & 15] ^ w[((j) + 2) & 15] ^ w[(j) & 15], 1))
// fn is evaluated before b is rotated, which the round needs: it mixes the old b. Only e and b
// change, so shifting the names by one for the next round does the rest of the moves.
#define SHA1_R(a, b, c, d, e, fn, kk, wj)              \
    do {                                               \
        e += rotl(a, 5) + (fn) + (kk) + (wj);           \
        b = rotl(b, 30);                               \
    } while (0)
#define SHA1_F1(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define SHA1_F2(b, c, d) ((b) ^ (c) ^ (d))
#define SHA1_F3(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))
#define SHA1_5(F, kk, W, j)                                         \
    SHA1_R(a, b, c, d, e, F(b, c, d), kk, W(j));                    \
    SHA1_R(e, a, b, c, d, F(a, b, c), kk, W(j + 1));                \
    SHA1_R(d, e, a, b, c, F(e, a, b), kk, W(j + 2));                \
    SHA1_R(c, d, e, a, b, F(d, e, a), kk, W(j + 3));                \
    SHA1_R(b, c, d, e, a, F(c, d, e), kk, W(j + 4))
#define SHA1_W0(j) w[j]

// Eighty rounds per block in four stretches of twenty, each with its own constant. Five words of
// state are in use, and as in sha256_blocks the variables hold the state again when a block ends.
void sha1_blocks(uint32_t *state, const uint8_t *p, size_t nblocks) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (; nblocks > 0; nblocks--, p += 64) {
        uint32_t w[16];
        for (int i = 0; i < 16; i++) {
            w[i] = be32(p + 4 * i);
        }
        SHA1_5(SHA1_F1, 0x5A827999u, SHA1_W0, 0);
        SHA1_5(SHA1_F1, 0x5A827999u, SHA1_W0, 5);
        SHA1_5(SHA1_F1, 0x5A827999u, SHA1_W0, 10);
        // The change from block words to extended ones falls inside this group of five, at round
        // 16, so its rounds are written out. From there SHA1_W must run once per round and in
        // order, because it replaces w[j & 15] as it goes.
        SHA1_R(a, b, c, d, e, SHA1_F1(b, c, d), 0x5A827999u, w[15]);
        SHA1_R(e, a, b, c, d, SHA1_F1(a, b, c), 0x5A827999u, SHA1_W(16));
        SHA1_R(d, e, a, b, c, SHA1_F1(e, a, b), 0x5A827999u, SHA1_W(17));
        SHA1_R(c, d, e, a, b, SHA1_F1(d, e, a), 0x5A827999u, SHA1_W(18));
        SHA1_R(b, c, d, e, a, SHA1_F1(c, d, e), 0x5A827999u, SHA1_W(19));
        SHA1_5(SHA1_F2, 0x6ED9EBA1u, SHA1_W, 20);
        SHA1_5(SHA1_F2, 0x6ED9EBA1u, SHA1_W, 25);
        SHA1_5(SHA1_F2, 0x6ED9EBA1u, SHA1_W, 30);
        SHA1_5(SHA1_F2, 0x6ED9EBA1u, SHA1_W, 35);
        SHA1_5(SHA1_F3, 0x8F1BBCDCu, SHA1_W, 40);
        SHA1_5(SHA1_F3, 0x8F1BBCDCu, SHA1_W, 45);
        SHA1_5(SHA1_F3, 0x8F1BBCDCu, SHA1_W, 50);
        SHA1_5(SHA1_F3, 0x8F1BBCDCu, SHA1_W, 55);
        SHA1_5(SHA1_F2, 0xCA62C1D6u, SHA1_W, 60);
        SHA1_5(SHA1_F2, 0xCA62C1D6u, SHA1_W, 65);
        SHA1_5(SHA1_F2, 0xCA62C1D6u, SHA1_W, 70);
        SHA1_5(SHA1_F2, 0xCA62C1D6u, SHA1_W, 75);
        a = state[0] += a;
        b = state[1] += b;
        c = state[2] += c;
        d = state[3] += d;
        e = state[4] += e;
    }
}
#undef SHA1_W
#undef SHA1_W0
#undef SHA1_R
#undef SHA1_F1
#undef SHA1_F2
#undef SHA1_F3
#undef SHA1_5

// MD5: the sine-derived constants; each step's shift and message word are fixed by its place.
constexpr uint32_t MD5_K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// MD5_F chooses c or d by the bits of b, MD5_G chooses b or c by the bits of d; both save an
// operation over the and-or form.
#define MD5_F(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define MD5_G(b, c, d) ((c) ^ ((d) & ((b) ^ (c))))
#define MD5_H(b, c, d) ((b) ^ (c) ^ (d))
#define MD5_I(b, c, d) ((c) ^ ((b) | ~(d)))
#define MD5_S(F, a, b, c, d, g, s, i) (a = b + rotl(a + F(b, c, d) + MD5_K[i] + m[g], s))
#define MD5_4(F, i, g0, g1, g2, g3, s0, s1, s2, s3) \
    MD5_S(F, a, b, c, d, g0, s0, i);                \
    MD5_S(F, d, a, b, c, g1, s1, i + 1);            \
    MD5_S(F, c, d, a, b, g2, s2, i + 2);            \
    MD5_S(F, b, c, d, a, g3, s3, i + 3)

void md5_blocks(uint32_t *state, const uint8_t *p, size_t nblocks) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (; nblocks > 0; nblocks--, p += 64) {
        uint32_t m[16];
        for (int i = 0; i < 16; i++) {
            m[i] = le32(p + 4 * i);
        }
        MD5_4(MD5_F, 0, 0, 1, 2, 3, 7, 12, 17, 22);
        MD5_4(MD5_F, 4, 4, 5, 6, 7, 7, 12, 17, 22);
        MD5_4(MD5_F, 8, 8, 9, 10, 11, 7, 12, 17, 22);
        MD5_4(MD5_F, 12, 12, 13, 14, 15, 7, 12, 17, 22);
        // The word index now advances by 5 from 1, modulo 16: 1, 6, 11, 0. The third round
        // advances by 3 from 5 and the fourth by 7 from 0, so each round uses every word once.
        MD5_4(MD5_G, 16, 1, 6, 11, 0, 5, 9, 14, 20);
        MD5_4(MD5_G, 20, 5, 10, 15, 4, 5, 9, 14, 20);
        MD5_4(MD5_G, 24, 9, 14, 3, 8, 5, 9, 14, 20);
        MD5_4(MD5_G, 28, 13, 2, 7, 12, 5, 9, 14, 20);
        MD5_4(MD5_H, 32, 5, 8, 11, 14, 4, 11, 16, 23);
        MD5_4(MD5_H, 36, 1, 4, 7, 10, 4, 11, 16, 23);
        MD5_4(MD5_H, 40, 13, 0, 3, 6, 4, 11, 16, 23);
        MD5_4(MD5_H, 44, 9, 12, 15, 2, 4, 11, 16, 23);
        MD5_4(MD5_I, 48, 0, 7, 14, 5, 6, 10, 15, 21);
        MD5_4(MD5_I, 52, 12, 3, 10, 1, 6, 10, 15, 21);
        MD5_4(MD5_I, 56, 8, 15, 6, 13, 6, 10, 15, 21);
        MD5_4(MD5_I, 60, 4, 11, 2, 9, 6, 10, 15, 21);
        a = state[0] += a;
        b = state[1] += b;
        c = state[2] += c;
        d = state[3] += d;
    }
}
#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I
#undef MD5_S
#undef MD5_4

// Whole blocks straight from the caller's data.
void compress(hashlib_ctx_t *ctx, const uint8_t *blocks, size_t nblocks) {
    // algo chooses the function, and any value other than the two SHA ones goes to MD5;
    // hashlib_init and hashlib_digest_size fall back in the same way.
    switch (ctx->algo) {
        case HASHLIB_SHA1:
            sha1_blocks(ctx->state, blocks, nblocks);
            break;
        case HASHLIB_SHA256:
            sha256_blocks(ctx->state, blocks, nblocks);
            break;
        default:
            md5_blocks(ctx->state, blocks, nblocks);
            break;
    }
}

}  // namespace

size_t hashlib_digest_size(hashlib_algo_t algo) {
    return algo == HASHLIB_SHA1 ? 20 : algo == HASHLIB_SHA256 ? 32 : 16;
}

void hashlib_init(hashlib_ctx_t *ctx, hashlib_algo_t algo) {
    static const uint32_t SHA1_H[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    static const uint32_t SHA256_H[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memset(ctx, 0, sizeof *ctx);
    ctx->algo = algo;
    if (algo == HASHLIB_SHA1) {
        std::memcpy(ctx->state, SHA1_H, sizeof SHA1_H);
    } else if (algo == HASHLIB_SHA256) {
        std::memcpy(ctx->state, SHA256_H, sizeof SHA256_H);
    } else {
        std::memcpy(ctx->state, SHA1_H, 4 * sizeof(uint32_t));  // MD5 starts from the same words
    }
}

void hashlib_update(hashlib_ctx_t *ctx, const uint8_t *data, size_t len) {
    // The fill of ctx->block is not stored but follows from the byte count, so total has to be
    // read before len is added.
    size_t have = (size_t)(ctx->total % 64);
    ctx->total += len;
    if (have > 0) {
        // Tops up the partial block first, with no more than it can take: with 60 bytes held and
        // 10 given, take is 4 and 6 are left.
        size_t take = 64 - have < len ? 64 - have : len;
        std::memcpy(ctx->block + have, data, take);
        data += take;
        len -= take;
        if (have + take < 64) {
            return;
        }
        compress(ctx, ctx->block, 1);
    }
    // The block buffer is empty at this point, so whole blocks go to compress from the caller's
    // memory without being copied.
    if (len >= 64) {
        compress(ctx, data, len / 64);
        // Rounds down to a multiple of 64: of 200 bytes, 192 are passed over and 8 remain.
        data += len & ~(size_t)63;
        len &= 63;
    }
    if (len > 0) {
        std::memcpy(ctx->block, data, len);
    }
}

void hashlib_final(const hashlib_ctx_t *ctx_in, uint8_t *digest) {
    hashlib_ctx_t ctx = *ctx_in;
    // Taken before the padding goes through hashlib_update, which adds to total as well.
    uint64_t bits = ctx.total * 8;
    uint8_t pad[72];
    size_t have = (size_t)(ctx.total % 64);
    // Zeros run up to 8 bytes before a block's end. With 55 bytes held n is 1 and the length just
    // fits; with 56 it does not, so n is 64 and a second block follows. The largest padding is 64
    // + 8 = 72 bytes, the size of pad.
    size_t n = (have < 56 ? 56 : 120) - have;
    std::memset(pad, 0, sizeof pad);
    pad[0] = 0x80;
    for (int i = 0; i < 8; i++) {
        pad[n + i] = ctx.algo == HASHLIB_MD5 ? (uint8_t)(bits >> (8 * i)) : (uint8_t)(bits >> (56 - 8 * i));
    }
    // Brings the count to a multiple of 64, so the last block is compressed inside this call and
    // the state is final.
    hashlib_update(&ctx, pad, n + 8);
    // Only the words within the digest's length are written: 5, 8 or 4. digest must have room for
    // four times as many bytes.
    size_t words = hashlib_digest_size((hashlib_algo_t)ctx.algo) / 4;
    for (size_t i = 0; i < words; i++) {
        uint32_t w = ctx.state[i];
        if (ctx.algo == HASHLIB_MD5) {
            digest[4 * i] = (uint8_t)w;
            digest[4 * i + 1] = (uint8_t)(w >> 8);
            digest[4 * i + 2] = (uint8_t)(w >> 16);
            digest[4 * i + 3] = (uint8_t)(w >> 24);
        } else {
            digest[4 * i] = (uint8_t)(w >> 24);
            digest[4 * i + 1] = (uint8_t)(w >> 16);
            digest[4 * i + 2] = (uint8_t)(w >> 8);
            digest[4 * i + 3] = (uint8_t)w;
        }
    }
}

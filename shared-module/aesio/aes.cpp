// AES: the byte-oriented cipher with the S-boxes computed once from the field inverse and the
// affine map, the key expansion, and the three modes of operation.
#include "shared-module/aesio/aes.h"

#include <cstring>

namespace {

// Encrypts and decrypts 16-byte blocks with arithmetic in the field GF(2^8), where adding is XOR
// and doubling is this function. aes_init must run first: it expands the key into the context and
// sets the IV and the keystream position. aes_encrypt and aes_decrypt then choose by mode between
// whole blocks and the counter keystream, which uses the forward cipher in both directions. CBC
// and CTR leave their progress in the context, so a message may be split over several calls made
// in order.
constexpr uint8_t xtime(uint8_t x) { return (uint8_t)((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }

// Shift-and-add multiplication: a is doubled for each bit of b and added where the bit is set.
// gmul(3, 3) is 3 ^ 6 = 5.
constexpr uint8_t gmul(uint8_t a, uint8_t b) {
    uint8_t p = 0;
    while (b) {
        if (b & 1) {
            p ^= a;
        }
        a = xtime(a);
        b >>= 1;
    }
    return p;
}

struct sboxes_t {
    uint8_t fwd[256];
    uint8_t inv[256];
    constexpr sboxes_t() : fwd(), inv() {
        for (int x = 0; x < 256; x++) {
            uint8_t v = 0;  // multiplicative inverse (0 for 0)
            // Zero has no inverse, so the x != 0 test skips the search and v stays 0.
            for (int y = 1; y < 256 && x != 0; y++) {
                if (gmul((uint8_t)x, (uint8_t)y) == 1) {
                    v = (uint8_t)y;
                    break;
                }
            }
            uint8_t s = v;
            for (int i = 1; i <= 4; i++) {
                // XORs in v rotated left by i bits. For x = 1, v is 1 and s becomes 0x1F, then
                // 0x7C after the constant.
                s ^= (uint8_t)((v << i) | (v >> (8 - i)));
            }
            s ^= 0x63;
            fwd[x] = s;
            inv[s] = (uint8_t)x;
        }
    }
};
// constexpr makes the compiler run the slow inverse search, so none of it happens at run time.
constexpr sboxes_t SBOX;

void add_round_key(uint8_t *s, const uint8_t *k) {
    for (int i = 0; i < 16; i++) {
        s[i] ^= k[i];
    }
}

// The state is column-major: byte r + 4c is row r of column c.
void shift_rows(uint8_t *s) {
    uint8_t t[16];
    for (int c = 0; c < 4; c++) {
        for (int r = 0; r < 4; r++) {
            // Row r moves left by r columns, so t[1] comes from s[5]; the copy keeps bytes still
            // to be read from being overwritten.
            t[r + 4 * c] = s[r + 4 * ((c + r) & 3)];
        }
    }
    std::memcpy(s, t, 16);
}

void inv_shift_rows(uint8_t *s) {
    uint8_t t[16];
    for (int c = 0; c < 4; c++) {
        for (int r = 0; r < 4; r++) {
            t[r + 4 * ((c + r) & 3)] = s[r + 4 * c];
        }
    }
    std::memcpy(s, t, 16);
}

void mix_columns(uint8_t *s) {
    for (int c = 0; c < 4; c++) {
        uint8_t *col = s + 4 * c;
        uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        uint8_t all = a0 ^ a1 ^ a2 ^ a3;
        // Works out to 2*a0 ^ 3*a1 ^ a2 ^ a3 with a single doubling. The saved a0 to a3 are needed
        // because col changes as the rows are written.
        col[0] ^= all ^ xtime(a0 ^ a1);
        col[1] ^= all ^ xtime(a1 ^ a2);
        col[2] ^= all ^ xtime(a2 ^ a3);
        col[3] ^= all ^ xtime(a3 ^ a0);
    }
}

void inv_mix_columns(uint8_t *s) {
    for (int c = 0; c < 4; c++) {
        uint8_t *col = s + 4 * c;
        uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        // The factors 14, 11, 13 and 9 form the inverse of the matrix in mix_columns.
        col[0] = gmul(a0, 14) ^ gmul(a1, 11) ^ gmul(a2, 13) ^ gmul(a3, 9);
        col[1] = gmul(a0, 9) ^ gmul(a1, 14) ^ gmul(a2, 11) ^ gmul(a3, 13);
        col[2] = gmul(a0, 13) ^ gmul(a1, 9) ^ gmul(a2, 14) ^ gmul(a3, 11);
        col[3] = gmul(a0, 11) ^ gmul(a1, 13) ^ gmul(a2, 9) ^ gmul(a3, 14);
    }
}

void ctr_next_stream(aes_ctx_t *ctx) {
    // The counter is encrypted before it is stepped, so the first block uses the IV as given.
    aes_encrypt_block(ctx, ctx->iv, ctx->stream);
    ctx->stream_used = 0;
    // The whole block is one big-endian counter.
    for (int i = 15; i >= 0; i--) {
        // The carry moves on only when a byte wraps to 0: an ending of 00 FF becomes 01 00.
        if (++ctx->iv[i] != 0) {
            break;
        }
    }
}

void ctr_apply(aes_ctx_t *ctx, const uint8_t *in, uint8_t *out, size_t len) {
    for (size_t i = 0; i < len; i++) {
        // Unused keystream is kept between calls: after 20 bytes, stream_used is 4 and the next
        // call goes on from there.
        if (ctx->stream_used == 16) {
            ctr_next_stream(ctx);
        }
        out[i] = in[i] ^ ctx->stream[ctx->stream_used++];
    }
}

}  // namespace

void aes_init(aes_ctx_t *ctx, const uint8_t *key, size_t key_len, aes_mode_t mode, const uint8_t *iv) {
    // key_len must be 16, 24 or 32, giving 10, 12 or 14 rounds; it is not checked here.
    size_t nk = key_len / 4;
    ctx->rounds = (uint8_t)(nk + 6);
    ctx->mode = mode;
    size_t total = 4 * ((size_t)ctx->rounds + 1);  // words
    uint8_t *w = ctx->round_keys;
    std::memcpy(w, key, key_len);
    uint8_t rcon = 1;
    for (size_t i = nk; i < total; i++) {
        uint8_t t[4];
        std::memcpy(t, w + 4 * (i - 1), 4);
        if (i % nk == 0) {
            uint8_t first = t[0];
            t[0] = (uint8_t)(SBOX.fwd[t[1]] ^ rcon);
            t[1] = SBOX.fwd[t[2]];
            t[2] = SBOX.fwd[t[3]];
            t[3] = SBOX.fwd[first];
            // Doubling in the field takes rcon from 0x80 to 0x1B, which a 16-byte key reaches.
            rcon = xtime(rcon);
        } else if (nk > 6 && i % nk == 4) {
            // Only 32-byte keys (nk = 8) get this extra substitution, halfway between two rotated
            // words.
            for (int j = 0; j < 4; j++) {
                t[j] = SBOX.fwd[t[j]];
            }
        }
        for (int j = 0; j < 4; j++) {
            w[4 * i + j] = w[4 * (i - nk) + j] ^ t[j];
        }
    }
    if (iv != nullptr) {
        std::memcpy(ctx->iv, iv, 16);
    } else {
        std::memset(ctx->iv, 0, 16);
    }
    // 16 marks the keystream as used up, so the first CTR byte generates a block.
    ctx->stream_used = 16;
}

void aes_encrypt_block(const aes_ctx_t *ctx, const uint8_t *in, uint8_t *out) {
    uint8_t s[16];
    std::memcpy(s, in, 16);
    add_round_key(s, ctx->round_keys);
    for (unsigned r = 1; r <= ctx->rounds; r++) {
        for (int i = 0; i < 16; i++) {
            s[i] = SBOX.fwd[s[i]];
        }
        shift_rows(s);
        // The last round has no column mixing, and decryption relies on that.
        if (r != ctx->rounds) {
            mix_columns(s);
        }
        add_round_key(s, ctx->round_keys + 16 * r);
    }
    std::memcpy(out, s, 16);
}

void aes_decrypt_block(const aes_ctx_t *ctx, const uint8_t *in, uint8_t *out) {
    uint8_t s[16];
    std::memcpy(s, in, 16);
    add_round_key(s, ctx->round_keys + 16 * ctx->rounds);
    for (unsigned r = ctx->rounds; r >= 1; r--) {
        inv_shift_rows(s);
        for (int i = 0; i < 16; i++) {
            s[i] = SBOX.inv[s[i]];
        }
        // The key is added before inv_mix_columns, the exact reverse of encryption, so both
        // directions share one key schedule.
        add_round_key(s, ctx->round_keys + 16 * (r - 1));
        if (r != 1) {
            inv_mix_columns(s);
        }
    }
    std::memcpy(out, s, 16);
}

void aes_encrypt(aes_ctx_t *ctx, const uint8_t *in, uint8_t *out, size_t len) {
    if (ctx->mode == AES_MODE_CTR) {
        ctr_apply(ctx, in, out, len);
        return;
    }
    // Only whole blocks are handled: with len 20, the last 4 bytes are not read and out gets 16.
    for (size_t off = 0; off + 16 <= len; off += 16) {
        if (ctx->mode == AES_MODE_CBC) {
            uint8_t block[16];
            for (int i = 0; i < 16; i++) {
                block[i] = in[off + i] ^ ctx->iv[i];
            }
            aes_encrypt_block(ctx, block, out + off);
            // The ciphertext block becomes the IV for the next block, also across calls.
            std::memcpy(ctx->iv, out + off, 16);
        } else {
            aes_encrypt_block(ctx, in + off, out + off);
        }
    }
}

void aes_decrypt(aes_ctx_t *ctx, const uint8_t *in, uint8_t *out, size_t len) {
    if (ctx->mode == AES_MODE_CTR) {
        // XOR with the same keystream undoes itself, so CTR decrypts just as it encrypts.
        ctr_apply(ctx, in, out, len);
        return;
    }
    for (size_t off = 0; off + 16 <= len; off += 16) {
        if (ctx->mode == AES_MODE_CBC) {
            uint8_t cipher[16];
            std::memcpy(cipher, in + off, 16);  // in and out may be one buffer
            aes_decrypt_block(ctx, cipher, out + off);
            for (int i = 0; i < 16; i++) {
                out[off + i] ^= ctx->iv[i];
            }
            std::memcpy(ctx->iv, cipher, 16);
        } else {
            aes_decrypt_block(ctx, in + off, out + off);
        }
    }
}

// The AES block cipher (FIPS 197) with 128, 192 and 256-bit keys, and the ECB, CBC and CTR
// modes (NIST SP 800-38A) over it; no interpreter dependencies.
#pragma once

#include <cstddef>
#include <cstdint>

enum aes_mode_t : uint8_t {
    AES_MODE_ECB = 1,
    AES_MODE_CBC = 2,
    AES_MODE_CTR = 6,
};

struct aes_ctx_t {
    uint8_t round_keys[240];  // (rounds + 1) * 16 bytes
    uint8_t rounds;           // 10, 12 or 14
    uint8_t mode;
    uint8_t iv[16];           // CBC chaining block, or the CTR counter block
    uint8_t stream[16];       // CTR key stream of the current counter
    uint8_t stream_used;      // bytes of stream consumed (16: none left)
};

// key_len is 16, 24 or 32; iv is 16 bytes (may be null for ECB: zeros).
void aes_init(aes_ctx_t *ctx, const uint8_t *key, size_t key_len, aes_mode_t mode, const uint8_t *iv);
void aes_encrypt_block(const aes_ctx_t *ctx, const uint8_t *in, uint8_t *out);
void aes_decrypt_block(const aes_ctx_t *ctx, const uint8_t *in, uint8_t *out);
// len is a multiple of 16 for ECB and CBC; any length for CTR (the counter and the unused key
// stream carry over to the next call). in and out may be the same buffer.
void aes_encrypt(aes_ctx_t *ctx, const uint8_t *in, uint8_t *out, size_t len);
void aes_decrypt(aes_ctx_t *ctx, const uint8_t *in, uint8_t *out, size_t len);

// The message digests behind the hashlib module (SHA-1 and SHA-256 of FIPS 180-4, MD5 of
// RFC 1321), as plain records with init, update and final; no interpreter dependencies.
#pragma once

#include <cstddef>
#include <cstdint>

enum hashlib_algo_t : uint8_t {
    HASHLIB_SHA1 = 0,
    HASHLIB_SHA256 = 1,
    HASHLIB_MD5 = 2,
};

struct hashlib_ctx_t {
    uint32_t state[8];
    uint64_t total;       // bytes hashed so far
    uint8_t block[64];    // the partial block
    uint8_t algo;
};

// Bytes of the digest of algo (20, 32 or 16).
size_t hashlib_digest_size(hashlib_algo_t algo);
void hashlib_init(hashlib_ctx_t *ctx, hashlib_algo_t algo);
void hashlib_update(hashlib_ctx_t *ctx, const uint8_t *data, size_t len);
// Writes the digest of everything hashed so far; ctx is left unchanged (a copy is finished),
// so more data may follow.
void hashlib_final(const hashlib_ctx_t *ctx, uint8_t *digest);

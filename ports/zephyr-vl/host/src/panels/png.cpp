// A small PNG writer: one IDAT chunk holding a zlib stream of stored deflate blocks, with the
// CRC-32 of every chunk and the Adler-32 of the image data. No compression: panel images are small.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <host/panel_sim.h>

namespace {

uint32_t crc_table[256];
bool crc_ready = false;

uint32_t crc32_update(uint32_t crc, const uint8_t *data, size_t len) {
    if (!crc_ready) {
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t c = n;
            for (int k = 0; k < 8; k++) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            crc_table[n] = c;
        }
        crc_ready = true;
    }
    for (size_t i = 0; i < len; i++) {
        crc = crc_table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
    }
    return crc;
}

void put32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

bool write_chunk(FILE *f, const char *type, const uint8_t *data, uint32_t len) {
    uint8_t head[8];
    put32(head, len);
    memcpy(head + 4, type, 4);
    uint32_t crc = crc32_update(0xffffffffu, head + 4, 4);
    crc = crc32_update(crc, data, len) ^ 0xffffffffu;
    uint8_t tail[4];
    put32(tail, crc);
    return fwrite(head, 1, 8, f) == 8 && (len == 0 || fwrite(data, 1, len, f) == len) &&
           fwrite(tail, 1, 4, f) == 4;
}

}  // namespace

extern "C" int host_png_write_rgb(const char *path, const uint8_t *rgb, uint32_t width, uint32_t height) {
    size_t row = (size_t)width * 3 + 1;  // filter byte 0 (none) before each row
    size_t raw_len = row * height;
    size_t blocks = raw_len / 65535 + 1;
    size_t z_len = 2 + raw_len + blocks * 5 + 4;
    uint8_t *raw = (uint8_t *)malloc(raw_len + 1);
    uint8_t *z = (uint8_t *)malloc(z_len);
    if (raw == nullptr || z == nullptr) {
        free(raw);
        free(z);
        return -EIO;
    }
    for (uint32_t y = 0; y < height; y++) {
        raw[y * row] = 0;
        memcpy(raw + y * row + 1, rgb + (size_t)y * width * 3, (size_t)width * 3);
    }
    size_t o = 0;
    z[o++] = 0x78;  // deflate, 32 KiB window
    z[o++] = 0x01;  // check bits: 0x7801 is a multiple of 31
    size_t pos = 0;
    do {
        size_t n = raw_len - pos > 65535 ? 65535 : raw_len - pos;
        bool last = pos + n == raw_len;
        z[o++] = last ? 1 : 0;
        z[o++] = (uint8_t)n;
        z[o++] = (uint8_t)(n >> 8);
        z[o++] = (uint8_t)~n;
        z[o++] = (uint8_t)(~n >> 8);
        memcpy(z + o, raw + pos, n);
        o += n;
        pos += n;
    } while (pos < raw_len);
    uint32_t a = 1, b = 0;
    for (size_t i = 0; i < raw_len; i++) {
        a = (a + raw[i]) % 65521;
        b = (b + a) % 65521;
    }
    put32(z + o, b << 16 | a);
    o += 4;

    char tmp[512];
    snprintf(tmp, sizeof tmp, "%s.tmp", path);
    FILE *f = fopen(tmp, "wb");
    int rc = -EIO;
    if (f != nullptr) {
        static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        uint8_t ihdr[13];
        put32(ihdr, width);
        put32(ihdr + 4, height);
        ihdr[8] = 8;   // bits per sample
        ihdr[9] = 2;   // truecolour
        ihdr[10] = 0;  // deflate
        ihdr[11] = 0;  // adaptive filtering
        ihdr[12] = 0;  // no interlace
        bool ok = fwrite(sig, 1, 8, f) == 8 && write_chunk(f, "IHDR", ihdr, 13) &&
                  write_chunk(f, "IDAT", z, (uint32_t)o) && write_chunk(f, "IEND", nullptr, 0);
        ok = fclose(f) == 0 && ok;
        // Written whole, then renamed, so that a viewer never sees half an image.
        if (ok && rename(tmp, path) == 0) {
            rc = 0;
        } else {
            remove(tmp);
        }
    }
    free(raw);
    free(z);
    return rc;
}

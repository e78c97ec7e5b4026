// JPEG decoding: marker segments, Huffman tables, the entropy-coded scan, dequantisation, the
// inverse DCT, upsampling, colour conversion and box scaling.
#include "shared-module/jpegio/jpeg_decoder.h"

#include <cmath>
#include <cstring>

namespace {

// Maps a coefficient's place in the file to its place in the 8 x 8 block, row by row: the fourth
// one, index 3, goes to 16, the start of row 2.
constexpr uint8_t ZIGZAG[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// c(u) cos((2x + 1) u pi / 16) / 2, the inverse DCT's basis, [x][u]; made on first use.
float IDCT[8][8];
bool idct_ready;

void make_idct() {
    for (int x = 0; x < 8; x++) {
        for (int u = 0; u < 8; u++) {
            float cu = u == 0 ? 0.70710678f : 1.0f;
            IDCT[x][u] = 0.5f * cu * cosf((float)((2 * x + 1) * u) * 3.14159265f / 16.0f);
        }
    }
    idct_ready = true;
}

// Refills the buffer when it is used up and returns false at the end of the data. eof is
// remembered, so the reader is not called again after it has once given nothing.
bool get_byte(jpeg_decoder_t *d, uint8_t *out) {
    if (d->buf_pos >= d->buf_len) {
        if (d->eof) {
            return false;
        }
        d->buf_len = d->io.read(d->io.ctx, d->buf, sizeof(d->buf));
        d->buf_pos = 0;
        // A count larger than the buffer can only be an error value; it is treated like the end.
        if (d->buf_len == 0 || d->buf_len > sizeof(d->buf)) {
            d->buf_len = 0;
            d->eof = true;
            return false;
        }
    }
    *out = d->buf[d->buf_pos++];
    return true;
}

bool get_u16(jpeg_decoder_t *d, uint32_t *out) {
    uint8_t a, b;
    if (!get_byte(d, &a) || !get_byte(d, &b)) {
        return false;
    }
    *out = (uint32_t)a << 8 | b;
    return true;
}

bool skip(jpeg_decoder_t *d, uint32_t n) {
    uint8_t b;
    while (n-- > 0) {
        if (!get_byte(d, &b)) {
            return false;
        }
    }
    return true;
}

// The next marker code: skips fill bytes (and any stray data) up to an 0xFF that starts one.
bool next_marker(jpeg_decoder_t *d, uint8_t *marker) {
    uint8_t b;
    do {
        if (!get_byte(d, &b)) {
            return false;
        }
    } while (b != 0xff);
    do {
        if (!get_byte(d, &b)) {
            return false;
        }
    } while (b == 0xff);
    *marker = b;
    return true;
}

// One segment may define several tables, each 1 + 64 or 1 + 128 bytes; need is checked against
// what is left of len before any entry is read, so a table cannot run into the next segment.
jpeg_status_t read_dqt(jpeg_decoder_t *d, uint32_t len) {
    while (len > 0) {
        uint8_t pq_tq;
        if (!get_byte(d, &pq_tq)) {
            return JPEG_TRUNCATED;
        }
        len--;
        uint32_t precision = pq_tq >> 4, t = pq_tq & 15;
        uint32_t need = precision ? 128 : 64;
        if (t > 3 || precision > 1 || len < need) {
            return JPEG_BAD_FORMAT;
        }
        for (int i = 0; i < 64; i++) {
            uint32_t v;
            if (precision) {
                if (!get_u16(d, &v)) return JPEG_TRUNCATED;
            } else {
                uint8_t b;
                if (!get_byte(d, &b)) return JPEG_TRUNCATED;
                v = b;
            }
            // Stored in block order, so decode_block can use one index for the coefficient and its
            // factor.
            d->qt[t][ZIGZAG[i]] = (uint16_t)v;
        }
        d->qt_defined[t] = true;
        len -= need;
    }
    return JPEG_OK;
}

jpeg_status_t read_dht(jpeg_decoder_t *d, uint32_t len) {
    while (len > 0) {
        uint8_t tc_th;
        uint8_t counts[16];
        if (!get_byte(d, &tc_th)) return JPEG_TRUNCATED;
        if (len < 17) return JPEG_BAD_FORMAT;
        uint32_t tc = tc_th >> 4, th = tc_th & 15;
        if (tc > 1 || th > 3) return JPEG_BAD_FORMAT;
        uint32_t total = 0;
        for (int i = 0; i < 16; i++) {
            if (!get_byte(d, &counts[i])) return JPEG_TRUNCATED;
            total += counts[i];
        }
        len -= 17;
        if (total > 256 || total > len) return JPEG_BAD_FORMAT;
        jpeg_huffman_t *h = tc ? &d->ac[th] : &d->dc[th];
        for (uint32_t i = 0; i < total; i++) {
            if (!get_byte(d, &h->values[i])) return JPEG_TRUNCATED;
        }
        len -= total;
        // Canonical codes: each length's codes follow the last one of the shorter lengths.
        uint32_t code = 0, k = 0;
        for (int l = 1; l <= 16; l++) {
            // For lengths 2 and 3 with counts 1 and 5, and none of length 1: length 2 has the code
            // 0 alone, then code becomes 1 and is doubled to 2, so length 3 runs from mincode 2 to
            // maxcode 6 with valptr 1.
            h->valptr[l] = (int32_t)k;
            h->mincode[l] = (uint16_t)code;
            code += counts[l - 1];
            k += counts[l - 1];
            // With no codes of this length -1 is stored, which every code exceeds, so
            // decode_huffman goes on to the next bit.
            h->maxcode[l] = counts[l - 1] ? (int32_t)code - 1 : -1;
            if (code > (1u << l)) return JPEG_BAD_FORMAT;  // more codes than the length holds
            code <<= 1;
        }
        h->maxcode[17] = INT32_MAX;
        h->defined = true;
    }
    return JPEG_OK;
}

jpeg_status_t read_sof(jpeg_decoder_t *d, uint32_t len) {
    uint8_t p, n;
    uint32_t h, w;
    if (d->frame_seen) return JPEG_BAD_FORMAT;
    if (!get_byte(d, &p) || !get_u16(d, &h) || !get_u16(d, &w) || !get_byte(d, &n)) return JPEG_TRUNCATED;
    if (p != 8) return JPEG_UNSUPPORTED;
    if (n != 1 && n != 3) return JPEG_UNSUPPORTED;
    if (len != 6u + 3u * n) return JPEG_BAD_FORMAT;
    if (w == 0) return JPEG_BAD_FORMAT;
    if (h == 0 || w > 32767 || h > 32767) return JPEG_UNSUPPORTED;  // height given later, or too big
    d->width = (uint16_t)w;
    d->height = (uint16_t)h;
    d->n_components = n;
    d->hmax = d->vmax = 1;
    for (uint32_t i = 0; i < n; i++) {
        uint8_t id, hv, tq;
        if (!get_byte(d, &id) || !get_byte(d, &hv) || !get_byte(d, &tq)) return JPEG_TRUNCATED;
        uint8_t ch = hv >> 4, cv = hv & 15;
        // Factors of 1 or 2 limit an MCU to 16 x 16 pixels and each component to four blocks of
        // it, which bounds the block index into d->mcu.
        if (ch < 1 || ch > 2 || cv < 1 || cv > 2 || tq > 3) return JPEG_UNSUPPORTED;
        for (uint32_t j = 0; j < i; j++) {
            if (d->comp[j].id == id) return JPEG_BAD_FORMAT;
        }
        d->comp[i] = {id, ch, cv, tq, 0, 0, 0};
        if (ch > d->hmax) d->hmax = ch;
        if (cv > d->vmax) d->vmax = cv;
    }
    if (n == 1) {
        // A single component is never interleaved: its MCU is one block whatever its factors say.
        d->comp[0].h = d->comp[0].v = 1;
        d->hmax = d->vmax = 1;
    }
    d->frame_seen = true;
    return JPEG_OK;
}

jpeg_status_t read_sos(jpeg_decoder_t *d, uint32_t len) {
    uint8_t n;
    if (!get_byte(d, &n)) return JPEG_TRUNCATED;
    if (!d->frame_seen) return JPEG_BAD_FORMAT;
    if (n != d->n_components) return JPEG_UNSUPPORTED;  // only one scan holding every component
    if (len != 4u + 2u * n) return JPEG_BAD_FORMAT;
    for (uint32_t i = 0; i < n; i++) {
        uint8_t id, t;
        if (!get_byte(d, &id) || !get_byte(d, &t)) return JPEG_TRUNCATED;
        if (d->comp[i].id != id) return JPEG_UNSUPPORTED;
        d->comp[i].td = t >> 4;
        d->comp[i].ta = t & 15;
        if (d->comp[i].td > 3 || d->comp[i].ta > 3 || !d->dc[d->comp[i].td].defined ||
            !d->ac[d->comp[i].ta].defined || !d->qt_defined[d->comp[i].tq]) {
            return JPEG_BAD_FORMAT;
        }
    }
    uint8_t ss, se, a;
    if (!get_byte(d, &ss) || !get_byte(d, &se) || !get_byte(d, &a)) return JPEG_TRUNCATED;
    if (ss != 0 || se != 63 || a != 0) return JPEG_UNSUPPORTED;
    // The input now stands at the first entropy-coded byte, where jpeg_decode goes on from the
    // same buffer.
    return JPEG_OK;
}

// ---- Entropy-coded data ----

// One bit; past a marker or the end of the data the stream reads as zero bits.
uint32_t get_bit(jpeg_decoder_t *d) {
    if (d->nbits == 0) {
        uint8_t b = 0;
        if (!d->marker_hit && get_byte(d, &b)) {
            // In scan data 0xFF is followed by a stuffed 0x00 when it is a real data byte; the
            // zero is read here and dropped.
            if (b == 0xff) {
                uint8_t next = 0;
                if (!get_byte(d, &next)) {
                    d->ran_out = true;
                }
                if (next != 0) {
                    // A marker: kept for the restart logic; zeros are fed from here on.
                    d->marker_hit = true;
                    d->pending_marker = next;
                    b = 0;
                }
            }
        } else {
            if (!d->marker_hit) {
                // Set only when the input itself ends, which tells a truncated file from one where
                // a marker came early.
                d->ran_out = true;
            }
            d->marker_hit = true;
        }
        d->bits = b;
        d->nbits = 8;
    }
    d->nbits--;
    return (d->bits >> d->nbits) & 1;
}

uint32_t get_bits(jpeg_decoder_t *d, uint32_t n) {
    uint32_t v = 0;
    while (n-- > 0) {
        v = v << 1 | get_bit(d);
    }
    return v;
}

// Adds one bit at a time until the code is no larger than the largest of its length. With the
// table traced in read_dht the bits 100 give 1, 2 and then 4 at length 3; 4 is not above 6, so the
// index is 1 + 4 - 2 = 3. Returns -1 when 16 bits match no code.
int32_t decode_huffman(jpeg_decoder_t *d, const jpeg_huffman_t *h) {
    int32_t code = (int32_t)get_bit(d);
    int l = 1;
    while (code > h->maxcode[l]) {
        code = code << 1 | (int32_t)get_bit(d);
        if (++l > 16) {
            return -1;
        }
    }
    int32_t i = h->valptr[l] + code - h->mincode[l];
    return i >= 0 && i < 256 ? h->values[i] : -1;
}

// Turns t raw bits into a signed value: a leading 0 marks a negative one. For t = 3, 5 stays 5
// while 2 becomes 2 - 8 + 1 = -5; t = 0 gives 0.
int32_t extend(uint32_t v, uint32_t t) { return t == 0 ? 0 : (v < (1u << (t - 1)) ? (int32_t)v - (1 << t) + 1 : (int32_t)v); }

// Decodes one block of a component into 64 samples.
bool decode_block(jpeg_decoder_t *d, jpeg_component_t *c, uint8_t *out) {
    float coef[64] = {};
    const uint16_t *q = d->qt[c->tq];
    int32_t t = decode_huffman(d, &d->dc[c->td]);
    if (t < 0 || t > 11) return false;
    // The file holds the difference from the component's previous block, so blocks must be decoded
    // in file order and none skipped.
    c->dc_pred += extend(get_bits(d, (uint32_t)t), (uint32_t)t);
    // Real DC values stay within 11 bits; a hostile stream must not run the sum out of range.
    if (c->dc_pred > 65535) c->dc_pred = 65535;
    if (c->dc_pred < -65535) c->dc_pred = -65535;
    coef[0] = (float)c->dc_pred * q[0];
    for (int k = 1; k < 64;) {
        int32_t rs = decode_huffman(d, &d->ac[c->ta]);
        if (rs < 0) return false;
        // The high half is the number of zeros to skip, the low half the bit length of the value.
        // From k = 1, 0x23 moves k to 3, reads three bits and stores their value at ZIGZAG[3] =
        // 16.
        int32_t r = rs >> 4, s = rs & 15;
        if (s == 0) {
            if (r != 15) break;  // end of block
            k += 16;
            continue;
        }
        k += r;
        if (k > 63 || s > 10) return false;
        coef[ZIGZAG[k]] = (float)extend(get_bits(d, (uint32_t)s), (uint32_t)s) * q[ZIGZAG[k]];
        k++;
    }
    // Separable inverse DCT: columns then rows.
    float tmp[64];
    // Two passes of eight products per value cost 1024 multiplications where the direct double sum
    // takes 4096.
    for (int u = 0; u < 8; u++) {
        for (int y = 0; y < 8; y++) {
            float s = 0;
            for (int v = 0; v < 8; v++) s += IDCT[y][v] * coef[v * 8 + u];
            tmp[y * 8 + u] = s;
        }
    }
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) {
            float s = 0;
            for (int u = 0; u < 8; u++) s += IDCT[x][u] * tmp[y * 8 + u];
            // Samples are coded centred on zero, so 128 is added back. A block with only coef[0] =
            // 80 gives 80 / 8 = 10 and so 138 throughout; rounding and strong quantisation can
            // overshoot, hence the clamp.
            int32_t v = (int32_t)lrintf(s + 128.0f);
            out[y * 8 + x] = (uint8_t)(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
    }
    return true;
}

inline uint8_t clamp255(float v) {
    int32_t i = (int32_t)lrintf(v);
    return (uint8_t)(i < 0 ? 0 : (i > 255 ? 255 : i));
}

// The full-resolution colour of pixel (px, py) of the current MCU.
void mcu_rgb(const jpeg_decoder_t *d, uint32_t px, uint32_t py, uint32_t rgb[3]) {
    uint8_t s[3];
    for (uint32_t c = 0; c < d->n_components; c++) {
        const jpeg_component_t *k = &d->comp[c];
        // Nearest sample of a subsampled component.
        uint32_t cx = px * k->h / d->hmax, cy = py * k->v / d->vmax;
        s[c] = d->mcu[c][(cy / 8) * k->h + cx / 8][(cy % 8) * 8 + cx % 8];
    }
    if (d->n_components == 1) {
        rgb[0] = rgb[1] = rgb[2] = s[0];
        return;
    }
    float y = s[0], cb = (float)s[1] - 128.0f, cr = (float)s[2] - 128.0f;
    rgb[0] = clamp255(y + 1.402f * cr);
    rgb[1] = clamp255(y - 0.344136f * cb - 0.714136f * cr);
    rgb[2] = clamp255(y + 1.772f * cb);
}

}  // namespace

jpeg_status_t jpeg_read_header(jpeg_decoder_t *d, const jpeg_io_t *io) {
    // Clears tables, predictions, buffer and flags, so nothing of an earlier image remains; for
    // the same reason a decoder serves one image at a time.
    memset(d, 0, sizeof(*d));
    d->io = *io;
    uint8_t a, b;
    if (!get_byte(d, &a) || !get_byte(d, &b) || a != 0xff || b != 0xd8) {
        return JPEG_BAD_FORMAT;
    }
    for (;;) {
        uint8_t m;
        uint32_t len;
        if (!next_marker(d, &m)) return d->frame_seen ? JPEG_TRUNCATED : JPEG_BAD_FORMAT;
        if (m == 0xd8 || (m >= 0xd0 && m <= 0xd7) || m == 0x01) continue;  // no length
        if (m == 0xd9) return JPEG_BAD_FORMAT;                              // ends before a scan
        if (!get_u16(d, &len)) return JPEG_TRUNCATED;
        if (len < 2) return JPEG_BAD_FORMAT;
        len -= 2;
        jpeg_status_t s = JPEG_OK;
        switch (m) {
            case 0xdb: s = read_dqt(d, len); break;
            case 0xc4: s = read_dht(d, len); break;
            case 0xc0: case 0xc1: s = read_sof(d, len); break;
            case 0xc2: case 0xc3: case 0xc5: case 0xc6: case 0xc7: case 0xc9: case 0xca:
            case 0xcb: case 0xcd: case 0xce: case 0xcf:
                return JPEG_UNSUPPORTED;
            case 0xdd: {
                uint32_t ri;
                if (len != 2) return JPEG_BAD_FORMAT;
                if (!get_u16(d, &ri)) return JPEG_TRUNCATED;
                d->restart_interval = (uint16_t)ri;
                break;
            }
            case 0xda: return read_sos(d, len);
            default:
                if (!skip(d, len)) return JPEG_TRUNCATED;
        }
        if (s != JPEG_OK) return s;
    }
}

// Must follow a successful jpeg_read_header on the same decoder, once per call, as it uses up the
// input. With scale from 0 to 3 the box size s divides 8, so each output pixel lies within one MCU
// and no sums are carried between MCUs. On an error the MCUs already drawn stay on the canvas.
jpeg_status_t jpeg_decode(jpeg_decoder_t *d, uint16_t *canvas, size_t pitch, uint32_t cw, uint32_t ch,
                          int32_t x0, int32_t y0, uint32_t scale) {
    const uint32_t mcu_w = 8u * d->hmax, mcu_h = 8u * d->vmax;
    // Rounded up, so partial MCUs at the right and bottom count: a width of 100 with 16-pixel MCUs
    // gives 115 / 16 = 7.
    const uint32_t mcus_x = (d->width + mcu_w - 1) / mcu_w, mcus_y = (d->height + mcu_h - 1) / mcu_h;
    const uint32_t s = 1u << scale;
    uint32_t until_restart = d->restart_interval;
    d->bits = 0;
    d->nbits = 0;
    d->marker_hit = false;
    d->pending_marker = 0;
    d->ran_out = false;
    if (!idct_ready) {
        make_idct();
    }
    for (uint32_t my = 0; my < mcus_y; my++) {
        for (uint32_t mx = 0; mx < mcus_x; mx++) {
            if (d->restart_interval != 0) {
                if (until_restart == 0) {
                    // Byte-align and pass the restart marker; the predictions start again.
                    d->nbits = 0;
                    d->marker_hit = false;
                    uint8_t m = d->pending_marker;
                    d->pending_marker = 0;
                    // pending_marker is set if get_bit already ran into the marker; otherwise it
                    // is still ahead and is searched for. Any of the eight restart codes is
                    // accepted, whatever its number.
                    if (m == 0 && !next_marker(d, &m)) return JPEG_TRUNCATED;
                    if (m < 0xd0 || m > 0xd7) return JPEG_BAD_FORMAT;
                    for (uint32_t c = 0; c < d->n_components; c++) d->comp[c].dc_pred = 0;
                    until_restart = d->restart_interval;
                }
                until_restart--;
            }
            for (uint32_t c = 0; c < d->n_components; c++) {
                jpeg_component_t *k = &d->comp[c];
                for (uint32_t by = 0; by < k->v; by++) {
                    for (uint32_t bx = 0; bx < k->h; bx++) {
                        // Decoded even when the MCU falls outside the canvas, as the bit position
                        // and DC predictions of later blocks depend on it.
                        if (!decode_block(d, k, d->mcu[c][by * k->h + bx])) {
                            return d->ran_out ? JPEG_TRUNCATED : JPEG_BAD_FORMAT;
                        }
                    }
                }
            }
            // Output pixels of this MCU, each the mean of the s x s pixels it covers in the image.
            uint32_t px0 = mx * mcu_w, py0 = my * mcu_h;
            for (uint32_t oy = 0; oy < mcu_h / s; oy++) {
                for (uint32_t ox = 0; ox < mcu_w / s; ox++) {
                    uint32_t sum[3] = {0, 0, 0}, n = 0;
                    for (uint32_t j = 0; j < s; j++) {
                        for (uint32_t i = 0; i < s; i++) {
                            uint32_t px = ox * s + i, py = oy * s + j;
                            // Pixels that only pad the last MCU are left out of the mean. At width
                            // 10 and s = 4 the third output column averages image columns 8 and 9
                            // alone.
                            if (px0 + px >= d->width || py0 + py >= d->height) continue;
                            uint32_t rgb[3];
                            mcu_rgb(d, px, py, rgb);
                            sum[0] += rgb[0];
                            sum[1] += rgb[1];
                            sum[2] += rgb[2];
                            n++;
                        }
                    }
                    if (n == 0) continue;
                    int64_t cx = (int64_t)x0 + (px0 / s) + ox, cy = (int64_t)y0 + (py0 / s) + oy;
                    if (cx < 0 || cy < 0 || cx >= (int64_t)cw || cy >= (int64_t)ch) continue;
                    uint32_t r = (sum[0] + n / 2) / n, g = (sum[1] + n / 2) / n, b = (sum[2] + n / 2) / n;
                    // Five bits of red, six of green and five of blue: 255, 128, 8 becomes 0xF800
                    // + 0x0400 + 0x0001 = 0xFC01.
                    canvas[(size_t)cy * pitch + (size_t)cx] = (uint16_t)(((r & 0xf8) << 8) | ((g & 0xfc) << 3) | (b >> 3));
                }
            }
        }
    }
    // The whole image has been drawn by now; the parts past the end of the input were decoded from
    // zero bits.
    return d->ran_out ? JPEG_TRUNCATED : JPEG_OK;
}

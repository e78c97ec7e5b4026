// The image cores on plain buffers: GIF write/read round trips (code-table growth and resets,
// interlacing), truncated and corrupted files against guarded canvases, and the font bit reader.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "shared-module/gifio/gif_decoder.h"
#include "shared-module/gifio/gif_encoder.h"
#include "shared-module/jpegio/jpeg_decoder.h"
#include "shared-module/lvfontio/lvfont.h"

namespace {

struct Mem {
    std::vector<uint8_t> data;
    size_t pos = 0;
    size_t limit = SIZE_MAX;  // reads past this many bytes see the end of the data
};

bool mem_write(void *ctx, const uint8_t *buf, size_t len) {
    Mem *m = (Mem *)ctx;
    m->data.insert(m->data.end(), buf, buf + len);
    return true;
}

size_t mem_read(void *ctx, uint8_t *buf, size_t len) {
    Mem *m = (Mem *)ctx;
    size_t end = m->data.size() < m->limit ? m->data.size() : m->limit;
    size_t n = m->pos < end ? end - m->pos : 0;
    if (n > len) n = len;
    if (n > 0) {
        memcpy(buf, m->data.data() + m->pos, n);
    }
    m->pos += n;
    return n;
}

bool mem_seek(void *ctx, uint32_t pos) {
    ((Mem *)ctx)->pos = pos;
    return true;
}

std::vector<uint8_t> backup_store;
void *mem_alloc(void *, size_t bytes) {
    backup_store.assign(bytes, 0);
    return backup_store.data();
}

struct Grey {
    uint32_t w;
    uint32_t (*f)(uint32_t x, uint32_t y);
};
uint32_t grey_get(void *ctx, uint32_t x, uint32_t y) { return ((Grey *)ctx)->f(x, y); }

uint16_t grey565(uint32_t v) { return (uint16_t)(((v & 0xf8) << 8) | ((v & 0xfc) << 3) | (v >> 3)); }

// Writes one grey frame with the encoder, decodes it and compares every value.
void round_trip(uint16_t w, uint16_t h, uint32_t (*f)(uint32_t, uint32_t)) {
    static gif_encoder_t e;
    Mem m;
    e.ctx = &m;
    e.write = mem_write;
    gif_encoder_start(&e, w, h, false, true, false);
    Grey g = {w, f};
    gif_encoder_frame(&e, grey_get, &g, 7);
    gif_encoder_finish(&e);
    ASSERT_FALSE(e.failed);
    static gif_decoder_t d;
    gif_io_t io = {&m, mem_read, mem_seek, mem_alloc};
    std::vector<uint16_t> canvas((size_t)w * h + 8, 0x1234);
    ASSERT_EQ(gif_open(&d, &io, canvas.data(), w), GIF_OK);
    gif_frame_info_t info;
    ASSERT_EQ(gif_next_frame(&d, &info), GIF_OK);
    EXPECT_EQ(info.delay_cs, 7);
    for (uint32_t y = 0; y < h; y++) {
        for (uint32_t x = 0; x < w; x++) {
            ASSERT_EQ(canvas[y * w + x], grey565(f(x, y))) << x << "," << y;
        }
    }
    for (size_t i = (size_t)w * h; i < canvas.size(); i++) EXPECT_EQ(canvas[i], 0x1234);
    EXPECT_EQ(gif_next_frame(&d, &info), GIF_END);
    EXPECT_EQ(d.plays, 0u);
}

TEST(GifRoundTrip, CodeTableCases) {
    // One value: every string extends the last (the code being defined is the next one read).
    round_trip(64, 64, [](uint32_t, uint32_t) { return 17u; });
    // Noise: the table fills and the writer sends clear codes mid-image.
    round_trip(200, 150, [](uint32_t x, uint32_t y) { return (x * 2654435761u ^ y * 40503u) >> 7 & 255; });
    // Stripes: long repeats of short strings.
    round_trip(333, 3, [](uint32_t x, uint32_t) { return x % 3 * 100; });
    round_trip(1, 1, [](uint32_t, uint32_t) { return 255u; });
}

TEST(GifDecoder, TruncatedAtEveryLengthStaysInsideTheCanvas) {
    static gif_encoder_t e;
    Mem m;
    e.ctx = &m;
    e.write = mem_write;
    gif_encoder_start(&e, 20, 9, true, true, false);
    Grey g = {20, [](uint32_t x, uint32_t y) { return (x * 3000 + y * 700) & 0xffff; }};
    gif_encoder_frame(&e, grey_get, &g, 1);
    gif_encoder_frame(&e, grey_get, &g, 2);
    gif_encoder_finish(&e);
    static gif_decoder_t d;
    for (size_t cut = 0; cut <= m.data.size(); cut++) {
        m.limit = cut;
        m.pos = 0;
        gif_io_t io = {&m, mem_read, mem_seek, mem_alloc};
        std::vector<uint16_t> canvas(20 * 9 + 16, 0xbeef);
        if (gif_open(&d, &io, canvas.data(), 20) != GIF_OK) {
            EXPECT_LT(cut, 13u + 768u);  // only a cut header or colour table fails to open
            continue;
        }
        gif_frame_info_t info;
        for (int i = 0; i < 4 && gif_next_frame(&d, &info) == GIF_OK; i++) {
        }
        for (size_t i = 20 * 9; i < canvas.size(); i++) ASSERT_EQ(canvas[i], 0xbeef) << cut;
    }
}

TEST(GifDecoder, RejectsBadHeaders) {
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"wrong signature", {'G', 'I', 'F', '8', '8', 'a', 1, 0, 1, 0, 0, 0, 0}},
        {"zero width", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 1, 0, 0, 0, 0}},
        {"too wide", {'G', 'I', 'F', '8', '9', 'a', 0x00, 0x80, 1, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        Mem m;
        m.data = c.bytes;
        gif_io_t io = {&m, mem_read, mem_seek, mem_alloc};
        uint16_t w, h;
        EXPECT_NE(gif_read_size(&io, &w, &h), GIF_OK) << c.what;
    }
}

TEST(JpegDecoder, RejectsWhatItCannotDecode) {
    // SOI, then a frame header of the given marker (8-bit, 8 x 8, one component), then EOI.
    auto file = [](uint8_t sof, uint8_t precision, uint8_t components) {
        std::vector<uint8_t> f = {0xff, 0xd8, 0xff, sof, 0, (uint8_t)(8 + 3 * components), precision, 0, 8, 0, 8,
                                  components};
        for (uint8_t i = 0; i < components; i++) {
            f.insert(f.end(), {(uint8_t)(i + 1), 0x11, 0});
        }
        f.insert(f.end(), {0xff, 0xd9});
        return f;
    };
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        jpeg_status_t want;
    };
    const Case cases[] = {
        {"progressive", file(0xc2, 8, 1), JPEG_UNSUPPORTED},
        {"arithmetic", file(0xc9, 8, 1), JPEG_UNSUPPORTED},
        {"12-bit", file(0xc0, 12, 1), JPEG_UNSUPPORTED},
        {"four components", file(0xc0, 8, 4), JPEG_UNSUPPORTED},
        {"no scan", file(0xc0, 8, 1), JPEG_BAD_FORMAT},
        {"not a JPEG", {0x89, 'P', 'N', 'G'}, JPEG_BAD_FORMAT},
    };
    static jpeg_decoder_t d;
    for (const Case &c : cases) {
        Mem m;
        m.data = c.bytes;
        jpeg_io_t io = {&m, mem_read};
        EXPECT_EQ(jpeg_read_header(&d, &io), c.want) << c.what;
    }
}

TEST(LvFont, RejectsTablesPastTheEnd) {
    // A head table whose size claims more than the file holds, and one too short to read.
    std::vector<uint8_t> big = {100, 0, 0, 0, 'h', 'e', 'a', 'd'};
    big.resize(40);
    lvfont_t f;
    EXPECT_EQ(lvfont_parse(&f, big.data(), big.size()), LVFONT_BAD_FORMAT);
    std::vector<uint8_t> small = {12, 0, 0, 0, 'h', 'e', 'a', 'd', 0, 0, 0, 0};
    EXPECT_EQ(lvfont_parse(&f, small.data(), small.size()), LVFONT_BAD_FORMAT);
}

}  // namespace

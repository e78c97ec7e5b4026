// The layer III decoder on streams built here bit by bit: MPEG-1 frames at 44.1 kHz and
// 128 kbit/s (417 bytes, 418 with padding) whose granules hold at most a few coded lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "shared-module/audiomp3/mp3_decoder.h"

namespace {

struct bit_writer {
    std::vector<uint8_t> bytes;
    uint32_t bits = 0;
    void put(uint32_t value, uint32_t n) {
        for (uint32_t i = n; i-- > 0;) {
            if ((bits & 7) == 0) {
                bytes.push_back(0);
            }
            if ((value >> i) & 1) {
                bytes.back() |= (uint8_t)(0x80 >> (bits & 7));
            }
            bits++;
        }
    }
};

// One granule's coding: `lines` pairs coded with table 1 from line 0 (each value 0 or 1, sign
// given), global gain 210 (unit scale).
struct granule_spec {
    std::vector<int> values;  // even count; each -1, 0 or 1
};

// Table 1 code words for (x, y) with x, y in 0..1.
void put_pair(bit_writer &w, int x, int y) {
    static const uint32_t code[4] = {1, 1, 1, 0};
    static const uint32_t len[4] = {1, 3, 2, 3};
    int s = std::abs(x) * 2 + std::abs(y);
    w.put(code[s], len[s]);
    if (x) {
        w.put(x < 0, 1);
    }
    if (y) {
        w.put(y < 0, 1);
    }
}

bit_writer granule_data(const granule_spec &g) {
    bit_writer w;
    for (size_t i = 0; i + 1 < g.values.size(); i += 2) {
        put_pair(w, g.values[i], g.values[i + 1]);
    }
    return w;
}

struct frame_spec {
    int channels = 1;
    bool ms = false;  // joint stereo with mid/side coding
    bool is = false;  // joint stereo with intensity coding
    std::vector<granule_spec> gr[2];  // [granule] per channel
    uint32_t main_data_begin = 0;
    bool padding = false;
};

// Builds one frame; its main data is placed at the frame's own start unless main_data_begin
// says it starts that many bytes earlier (the caller then supplies those bytes in `spill`).
std::vector<uint8_t> frame(const frame_spec &f, std::vector<uint8_t> *spill = nullptr) {
    bit_writer side, main;
    uint8_t mode = f.channels == 1 ? 3 : (f.ms || f.is ? 1 : 0);
    std::vector<uint8_t> out = {0xFF, 0xFB, (uint8_t)(0x90 | (f.padding ? 2 : 0)),
                                (uint8_t)((mode << 6) | (f.ms ? 0x20 : 0) | (f.is ? 0x10 : 0))};
    side.put(f.main_data_begin, 9);
    side.put(0, f.channels == 1 ? 5 : 3);
    side.put(0, 4 * f.channels);
    for (int g = 0; g < 2; g++) {
        for (int ch = 0; ch < f.channels; ch++) {
            granule_spec spec = f.gr[g].size() > (size_t)ch ? f.gr[g][ch] : granule_spec{};
            bit_writer d = granule_data(spec);
            side.put(d.bits, 12);
            side.put((uint32_t)spec.values.size() / 2, 9);
            side.put(spec.values.empty() ? 0 : 210, 8);
            side.put(0, 4);   // scalefac_compress: no scale factor bits
            side.put(0, 1);   // long blocks
            side.put(1, 5);   // table 1 in all regions
            side.put(1, 5);
            side.put(1, 5);
            side.put(15, 4);  // region boundaries past the coded lines
            side.put(7, 3);
            side.put(0, 3);   // preflag, scalefac_scale, count1 table
            for (uint32_t i = 0; i < d.bits; i++) {
                main.put((d.bytes[i >> 3] >> (7 - (i & 7))) & 1, 1);
            }
        }
    }
    out.insert(out.end(), side.bytes.begin(), side.bytes.end());
    uint32_t size = 417 + (f.padding ? 1 : 0);
    if (spill != nullptr) {
        // The first main_data_begin bytes go to the previous frame's tail.
        spill->assign(main.bytes.begin(), main.bytes.begin() + f.main_data_begin);
        out.insert(out.end(), main.bytes.begin() + f.main_data_begin, main.bytes.end());
    } else {
        out.insert(out.end(), main.bytes.begin(), main.bytes.end());
    }
    out.resize(size, 0);
    return out;
}

struct memory_stream {
    std::vector<uint8_t> data;
    uint32_t pos = 0;
    int32_t fail_after = -1;  // reads beyond this offset fail
};

int32_t mem_read(void *ctx, void *buf, uint32_t n) {
    auto *m = (memory_stream *)ctx;
    if (m->fail_after >= 0 && m->pos + n > (uint32_t)m->fail_after) {
        return -1;
    }
    uint32_t left = m->pos < m->data.size() ? (uint32_t)m->data.size() - m->pos : 0;
    uint32_t k = n < left ? n : left;
    if (k > 0) {
        std::memcpy(buf, m->data.data() + m->pos, k);
    }
    m->pos += k;
    return (int32_t)k;
}

bool mem_seek(void *ctx, uint32_t offset) {
    auto *m = (memory_stream *)ctx;
    if (offset > m->data.size()) {
        return false;
    }
    m->pos = offset;
    return true;
}

struct decoded {
    mp3_result_t start;
    mp3_result_t last;
    std::vector<int16_t> pcm;
    uint32_t frames = 0, skipped = 0, junk = 0, channels = 0, rate = 0;
};

decoded decode(const std::vector<uint8_t> &bytes, int32_t fail_after = -1) {
    auto d = std::make_unique<mp3_decoder_t>();
    memory_stream m{bytes, 0, fail_after};
    mp3_reader_t r = {&m, mem_read, mem_seek};
    decoded out;
    out.start = mp3_decoder_start(d.get(), &r);
    out.last = out.start;
    if (out.start != MP3_OK) {
        return out;
    }
    out.channels = d->first.channels;
    out.rate = d->first.sample_rate;
    std::vector<int16_t> buf(MP3_MAX_SAMPLES_PER_FRAME * 2);
    for (int guard = 0; guard < 1000; guard++) {
        uint32_t n = 0;
        out.last = mp3_decoder_decode(d.get(), buf.data(), &n);
        if (out.last != MP3_OK) {
            break;
        }
        out.pcm.insert(out.pcm.end(), buf.begin(), buf.begin() + n * out.channels);
    }
    out.frames = d->frames_decoded;
    out.skipped = d->frames_skipped;
    out.junk = d->bytes_skipped;
    return out;
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto &p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

bool all_zero(const std::vector<int16_t> &v) {
    for (int16_t s : v) {
        if (s != 0) {
            return false;
        }
    }
    return true;
}

frame_spec tone_frame(int channels, std::vector<int> values) {
    frame_spec f;
    f.channels = channels;
    for (int g = 0; g < 2; g++) {
        for (int ch = 0; ch < channels; ch++) {
            f.gr[g].push_back({values});
        }
    }
    return f;
}

TEST(Mp3Tables, EveryHuffmanTableIsACompletePrefixCode) { EXPECT_TRUE(mp3_decoder_global_init()); }

TEST(Mp3Header, ValidAndRefusedHeaders) {
    struct header_case {
        uint8_t b[4];
        bool valid;
        uint8_t version, channels;
        uint32_t rate, frame_bytes;
    } cases[] = {
        {{0xFF, 0xFB, 0x90, 0xC0}, true, 1, 1, 44100, 417},    // MPEG-1, 128 kbit/s, mono
        {{0xFF, 0xFB, 0x92, 0x00}, true, 1, 2, 44100, 418},    // padded, stereo
        {{0xFF, 0xFB, 0xE8, 0x40}, true, 1, 2, 32000, 1440},   // 320 kbit/s at 32 kHz
        {{0xFF, 0xFA, 0xEA, 0x40}, true, 1, 2, 32000, 1441},   // with CRC and padding: the largest
        {{0xFF, 0xF3, 0x80, 0xC0}, true, 2, 1, 22050, 208},    // MPEG-2, 64 kbit/s
        {{0xFF, 0xE3, 0x18, 0xC0}, true, 3, 1, 8000, 72},      // MPEG-2.5, 8 kbit/s
        {{0xFF, 0xFD, 0x90, 0xC0}, false, 0, 0, 0, 0},         // layer II
        {{0xFF, 0xFF, 0x90, 0xC0}, false, 0, 0, 0, 0},         // layer I
        {{0xFF, 0xEB, 0x90, 0xC0}, false, 0, 0, 0, 0},         // reserved version
        {{0xFF, 0xFB, 0x00, 0xC0}, false, 0, 0, 0, 0},         // free format
        {{0xFF, 0xFB, 0xF0, 0xC0}, false, 0, 0, 0, 0},         // bitrate index 15
        {{0xFF, 0xFB, 0x9C, 0xC0}, false, 0, 0, 0, 0},         // reserved sample rate
        {{0xFE, 0xFB, 0x90, 0xC0}, false, 0, 0, 0, 0},         // no sync
    };
    for (const auto &c : cases) {
        mp3_frame_header_t h;
        bool ok = mp3_parse_header(c.b, &h);
        SCOPED_TRACE(testing::Message() << std::hex << (int)c.b[1] << " " << (int)c.b[2] << " " << (int)c.b[3]);
        ASSERT_EQ(ok, c.valid);
        if (ok) {
            EXPECT_EQ(h.version, c.version);
            EXPECT_EQ(h.channels, c.channels);
            EXPECT_EQ(h.sample_rate, c.rate);
            EXPECT_EQ(h.frame_bytes, c.frame_bytes);
            EXPECT_EQ(h.granules, c.version == 1 ? 2 : 1);
        }
    }
}

TEST(Mp3Stream, SilentStreamsDecodeToExactSilenceWithTheirSampleCounts) {
    auto mono = frame(tone_frame(1, {}));
    auto stereo = frame(tone_frame(2, {}));
    // An ID3v2 tag of 20 bytes (syncsafe size) before the first frame.
    std::vector<uint8_t> id3 = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20};
    id3.resize(30, 0xFF);  // tag bytes that look like a sync word must not be taken for a frame
    // An encoder information frame holds no audio.
    auto info = mono;
    for (int i = 0; i < 4; i++) {
        info.at(4 + 17 + i) = (uint8_t)"Info"[i];
    }
    struct stream_case {
        const char *name;
        std::vector<uint8_t> bytes;
        uint32_t channels, samples;
    } cases[] = {
        {"mono", concat({mono, mono, mono}), 1, 3 * 1152},
        {"stereo", concat({stereo, stereo}), 2, 2 * 1152},
        {"tag first", concat({id3, mono, mono}), 1, 2 * 1152},
        {"information frame first", concat({info, mono, mono}), 1, 2 * 1152},
        {"truncated last frame dropped", concat({mono, mono, std::vector<uint8_t>(mono.begin(), mono.begin() + 200)}),
         1, 2 * 1152},
        {"one frame", mono, 1, 1152},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        decoded d = decode(c.bytes);
        ASSERT_EQ(d.start, MP3_OK);
        EXPECT_EQ(d.last, MP3_END);
        EXPECT_EQ(d.channels, c.channels);
        EXPECT_EQ(d.rate, 44100u);
        EXPECT_EQ(d.pcm.size(), c.samples * c.channels);
        EXPECT_TRUE(all_zero(d.pcm));
    }
}

TEST(Mp3Stream, RefusedAndFailingStreams) {
    std::vector<uint8_t> noise(5000);
    uint32_t x = 12345;
    for (auto &b : noise) {
        x = x * 1103515245u + 12345u;
        b = (uint8_t)(x >> 24);
    }
    EXPECT_EQ(decode({}).start, MP3_NO_FRAME);
    EXPECT_EQ(decode(noise).start, MP3_NO_FRAME);
    EXPECT_EQ(decode(std::vector<uint8_t>(3000, 0xFF)).start, MP3_NO_FRAME);
    // The first frame is looked for in the first 64 KB only.
    auto mono = frame(tone_frame(1, {}));
    EXPECT_EQ(decode(concat({std::vector<uint8_t>(60000), mono, mono})).start, MP3_OK);
    EXPECT_EQ(decode(concat({std::vector<uint8_t>(70000), mono, mono})).start, MP3_NO_FRAME);
    // A read error part-way reports itself rather than ending the stream quietly.
    std::vector<uint8_t> many;
    for (int i = 0; i < 12; i++) {
        many.insert(many.end(), mono.begin(), mono.end());
    }
    decoded d = decode(many, 4000);
    EXPECT_EQ(d.start, MP3_OK);
    EXPECT_EQ(d.last, MP3_IO_ERROR);
}

TEST(Mp3Stream, GarbageBetweenFramesIsSkipped) {
    auto f = frame(tone_frame(1, {1, 0, 0, 1}));
    // A sync word with a header of another stream (stereo), then a lone 0xFF.
    std::vector<uint8_t> junk = {0xFF, 0xFB, 0x12, 0x34, 0x00, 0xFF};
    decoded clean = decode(concat({f, f, f, f}));
    decoded dirty = decode(concat({f, f, junk, f, junk, f}));
    EXPECT_EQ(dirty.frames, 4u);
    EXPECT_EQ(dirty.junk, 2 * junk.size());
    EXPECT_EQ(dirty.skipped, 0u);
    EXPECT_EQ(dirty.pcm, clean.pcm);
}

TEST(Mp3Content, CodedLinesGiveSoundThatFollowsTheirSignAndChannels) {
    decoded pos = decode(concat({frame(tone_frame(1, {1, 0})), frame(tone_frame(1, {1, 0}))}));
    decoded neg = decode(concat({frame(tone_frame(1, {-1, 0})), frame(tone_frame(1, {-1, 0}))}));
    ASSERT_EQ(pos.pcm.size(), 2u * 1152);
    ASSERT_FALSE(all_zero(pos.pcm));
    for (size_t i = 0; i < pos.pcm.size(); i++) {
        ASSERT_NEAR(pos.pcm[i], -neg.pcm[i], 1) << i;
    }
    // The same lines in both channels of a stereo frame give the mono sound in each.
    decoded st = decode(concat({frame(tone_frame(2, {1, 0})), frame(tone_frame(2, {1, 0}))}));
    ASSERT_EQ(st.pcm.size(), 2 * pos.pcm.size());
    for (size_t i = 0; i < pos.pcm.size(); i++) {
        ASSERT_EQ(st.pcm[2 * i], pos.pcm[i]);
        ASSERT_EQ(st.pcm[2 * i + 1], pos.pcm[i]);
    }
    // Mid/side coding with the line in mid only: both channels carry mid / sqrt(2).
    frame_spec ms;
    ms.channels = 2;
    ms.ms = true;
    for (int g = 0; g < 2; g++) {
        ms.gr[g] = {{{1, 0}}, {{}}};
    }
    decoded m = decode(concat({frame(ms), frame(ms)}));
    ASSERT_EQ(m.pcm.size(), st.pcm.size());
    for (size_t i = 0; i < pos.pcm.size(); i++) {
        ASSERT_EQ(m.pcm[2 * i], m.pcm[2 * i + 1]);
        ASSERT_NEAR(m.pcm[2 * i], pos.pcm[i] * 0.70710678, 1.01) << i;
    }
    // With the line in side only, the channels are opposite.
    for (int g = 0; g < 2; g++) {
        ms.gr[g] = {{{}}, {{1, 0}}};
    }
    decoded s = decode(concat({frame(ms), frame(ms)}));
    for (size_t i = 0; i < pos.pcm.size(); i++) {
        ASSERT_NEAR(s.pcm[2 * i], -s.pcm[2 * i + 1], 1) << i;
    }
}

TEST(Mp3Content, IntensityStereoSplitsTheLeftChannelBySingleBandPositions) {
    decoded mono = decode(concat({frame(tone_frame(1, {1, 0, 0, 1})), frame(tone_frame(1, {1, 0, 0, 1}))}));
    // The right channel codes nothing, so every band is an intensity band; with no scale factor
    // bits each band's position is 0, which puts the whole sound on the right.
    frame_spec f;
    f.channels = 2;
    f.is = true;
    for (int g = 0; g < 2; g++) {
        f.gr[g] = {{{1, 0, 0, 1}}, {{}}};
    }
    decoded d = decode(concat({frame(f), frame(f)}));
    ASSERT_EQ(d.pcm.size(), 2 * mono.pcm.size());
    for (size_t i = 0; i < mono.pcm.size(); i++) {
        ASSERT_EQ(d.pcm[2 * i], 0) << i;
        ASSERT_NEAR(d.pcm[2 * i + 1], mono.pcm[i], 1) << i;
    }
    // With mid/side on as well, bands below the right channel's last coded line stay mid/side:
    // the right channel codes line 0 (band 0), so band 0 is mid/side and the rest intensity.
    f.ms = true;
    for (int g = 0; g < 2; g++) {
        f.gr[g] = {{{1, 0}}, {{1, 0}}};
    }
    decoded both = decode(concat({frame(f), frame(f)}));
    // Mid and side equal: all of it in the left channel (clipped where it exceeds the range),
    // nothing in the right.
    decoded ref = decode(concat({frame(tone_frame(1, {1, 0})), frame(tone_frame(1, {1, 0}))}));
    for (size_t i = 0; i < ref.pcm.size(); i++) {
        double want = ref.pcm[i] * 1.41421356;
        want = want > 32767 ? 32767 : want < -32768 ? -32768 : want;
        ASSERT_NEAR(both.pcm[2 * i], want, 1.5) << i;
        ASSERT_NEAR(both.pcm[2 * i + 1], 0, 1) << i;
    }
}

TEST(Mp3Content, MainDataInThePreviousFrameDecodesTheSame) {
    std::vector<int> values = {1, 1, 0, 1, 1, 0, 1, 1, 0, 0, 1, 1};
    auto a = frame(tone_frame(1, values));
    frame_spec shifted = tone_frame(1, values);
    shifted.main_data_begin = 2;
    std::vector<uint8_t> spill;
    auto b = frame(shifted, &spill);
    // The first frame's last bytes carry the second frame's first main-data bytes.
    auto first = a;
    std::copy(spill.begin(), spill.end(), first.end() - 2);
    decoded ref = decode(concat({a, a}));
    decoded res = decode(concat({first, b}));
    ASSERT_EQ(res.frames, 2u);
    EXPECT_EQ(res.pcm, ref.pcm);
    // A frame that reaches back past the start of the stream cannot be decoded: it plays as
    // silence and counts as skipped.
    decoded cut = decode(concat({b, a}));
    EXPECT_EQ(cut.frames, 1u);
    EXPECT_EQ(cut.skipped, 1u);
    EXPECT_EQ(cut.pcm.size(), 2u * 1152);
    EXPECT_TRUE(all_zero(std::vector<int16_t>(cut.pcm.begin(), cut.pcm.begin() + 1152)));
}

TEST(Mp3Content, HostileSideInformationStaysInBounds) {
    // Every granule claims the largest lengths, big values and gain, with random main data.
    std::vector<uint8_t> bytes;
    uint32_t x = 99;
    for (int n = 0; n < 6; n++) {
        std::vector<uint8_t> f(418);
        for (auto &b : f) {
            x = x * 1103515245u + 12345u;
            b = (uint8_t)(x >> 24);
        }
        f[0] = 0xFF, f[1] = 0xFB, f[2] = 0x92, f[3] = 0x00;  // stereo, padded
        std::memset(f.data() + 4, 0xFF, 32);                 // side information all ones
        f[4] = 0;                                            // main_data_begin 0
        f[5] &= 0x7F;
        bytes.insert(bytes.end(), f.begin(), f.end());
    }
    decoded d = decode(bytes);
    ASSERT_EQ(d.start, MP3_OK);
    EXPECT_EQ(d.pcm.size(), 6u * 1152 * 2);
}

}  // namespace

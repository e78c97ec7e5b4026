// The sample protocol as a consumer sees it, over real objects on a real heap: the buffers a
// WaveFile hands out (sizes, the padded tail, the result codes), two single-channel readers of a
// stereo file, and a RawSample's halves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "py/gc.h"
#include "py/nlr.h"
#include "py/obj.h"
#include "py/objarray.h"
#include "py/objstr.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/stream.h"
#include "shared-module/audiocore/RawSample.h"
#include "shared-module/audiocore/WaveFile.h"
#include "supervisor/port_heap.h"

namespace {

// Builds WAV files in memory, opens them through the interpreter's own BytesIO and pulls buffers
// out the way a player would, comparing them with the bytes that went in. The fixture starts a
// fresh interpreter for each test, and its wave() helper turns file bytes into a constructed
// WaveFile object or a null pointer. From there the tests call the get and reset functions
// directly, passing a single-channel flag and a channel number. What they check depends on call
// order, since a get call can move the sample on to its next buffer.
std::string le16(uint32_t v) { return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)}; }
std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

std::string wave_file(uint16_t channels, uint16_t bits, const std::string &data) {
    // The fields are format 1 (PCM), channels, sample rate, bytes per second, bytes per frame and
    // bits per sample. Stereo 16-bit gives 8000 * 2 * 16 / 8 = 32000 bytes per second and 4 bytes
    // per frame.
    std::string fmt = le16(1) + le16(channels) + le32(8000) + le32(8000 * channels * bits / 8) +
                      le16(channels * bits / 8) + le16(bits);
    std::string body = "WAVEfmt " + le32(16) + fmt + "data" + le32(uint32_t(data.size())) + data;
    // RIFF chunks are padded to an even length. The pad byte is left out of the data chunk's size
    // but counted in the outer RIFF size: 261 data bytes are announced as 261, while the body
    // measures 36 + 261 + 1 = 298.
    if (data.size() & 1) {
        body += '\0';
    }
    return "RIFF" + le32(uint32_t(body.size())) + body;
}

class SampleProtocol : public ::testing::Test {
  protected:
    void SetUp() override {
        // The port heap is set up once for the process, whereas the garbage-collected heap and the
        // interpreter are rebuilt for each test.
        static bool port = false;
        if (!port) {
            port_heap_init();
            port = true;
        }
        heap_.resize(256 * 1024);
        pystack_.resize(8 * 1024);
        ko_stack_ctrl_init();
        ko_stack_set_limit(128 * 1024);
        // The collector and the Python stack need their memory before ko_init starts the
        // interpreter. TearDown goes the other way, and the vectors outlive it because members are
        // destroyed after TearDown returns.
        gc_init(heap_.data(), heap_.data() + heap_.size());
        ko_pystack_init(pystack_.data(), pystack_.data() + pystack_.size());
        ko_init();
    }
    void TearDown() override {
        ko_deinit();
        gc_deinit();
    }

    // A WaveFile over an in-memory file with the given bytes; raises are test failures.
    audioio_wavefile_obj_t *wave(const std::string &bytes) {
        nlr_buf_t nlr;
        // A raise inside the protected part jumps back here with a nonzero value. That path leaves
        // without nlr_pop, which belongs to the normal exit. Callers must check for the null
        // result.
        if (nlr_push(&nlr) != 0) {
            ADD_FAILURE() << "WaveFile raised";
            return nullptr;
        }
        ko_obj_t arg = ko_obj_new_bytes((const uint8_t *)bytes.data(), bytes.size());
        // Calls the type's constructor slot with one positional and no keyword argument, as
        // io.BytesIO(data) would.
        ko_obj_t file = KO_OBJ_TYPE_GET_SLOT(&ko_type_bytesio, make_new)(&ko_type_bytesio, 1, 0, &arg);
        auto *w = ko_obj_malloc(audioio_wavefile_obj_t, &audioio_wavefile_type);
        w->buffer_obj = KO_OBJ_NULL;
        // No buffer is supplied by the caller; the tests below then expect chunks of up to 256
        // bytes.
        common_hal_audioio_wavefile_construct(w, file, nullptr, 0);
        nlr_pop();
        return w;
    }

    std::vector<uint8_t> heap_;
    std::vector<uint8_t> pystack_;
};

TEST_F(SampleProtocol, WaveBuffersEndWithTheirLastAndStayDone) {
    std::string data;
    for (int i = 0; i < 500; i++) {
        data += le16(uint32_t(i * 3));
    }
    audioio_wavefile_obj_t *w = wave(wave_file(1, 16, data));
    ASSERT_NE(w, nullptr);
    ko_obj_t self = KO_OBJ_FROM_PTR(w);
    // 500 samples of 2 bytes make 1000 bytes: three buffers of 256 and a rest of 232, already a
    // multiple of four and so not padded.
    const uint32_t sizes[] = {256, 256, 256, 232};
    uint32_t offset = 0;
    for (int k = 0; k < 4; k++) {
        uint8_t *buf = nullptr;
        uint32_t len = 0;
        audioio_get_buffer_result_t r = audioio_wavefile_get_buffer(self, false, 0, &buf, &len);
        EXPECT_EQ(len, sizes[k]) << k;
        // DONE arrives together with the last data, so a consumer must still play the buffer that
        // comes with it.
        EXPECT_EQ(r, k < 3 ? GET_BUFFER_MORE_DATA : GET_BUFFER_DONE) << k;
        EXPECT_EQ(std::memcmp(buf, data.data() + offset, len), 0) << k;
        offset += len;
    }
    uint8_t *buf = nullptr;
    // The odd starting value shows that the call itself stores the zero length.
    uint32_t len = 99;
    EXPECT_EQ(audioio_wavefile_get_buffer(self, false, 0, &buf, &len), GET_BUFFER_DONE);
    EXPECT_EQ(len, 0u);
    // A reset plays it again from the first sample.
    audioio_wavefile_reset_buffer(self, false, 0);
    EXPECT_EQ(audioio_wavefile_get_buffer(self, false, 0, &buf, &len), GET_BUFFER_MORE_DATA);
    EXPECT_EQ(std::memcmp(buf, data.data(), 256), 0);
}

// The last buffer is rounded up to a multiple of 4 bytes, so a tail of 5 becomes 8. Silence is
// 0x80 for unsigned 8-bit samples and 0 for signed 16-bit ones.
TEST_F(SampleProtocol, OddTailsArePaddedWithSilenceToWholeWords) {
    const struct {
        uint16_t bits;
        size_t data_bytes;
        uint32_t last_len;
        uint8_t fill;
    } cases[] = {{8, 256 + 6, 8, 0x80}, {8, 256 + 5, 8, 0x80}, {8, 256 + 1, 4, 0x80}, {16, 256 + 2, 4, 0x00}};
    for (const auto &c : cases) {
        std::string data(c.data_bytes, '\x11');
        audioio_wavefile_obj_t *w = wave(wave_file(1, c.bits, data));
        ASSERT_NE(w, nullptr);
        ko_obj_t self = KO_OBJ_FROM_PTR(w);
        uint8_t *buf = nullptr;
        uint32_t len = 0;
        audioio_wavefile_get_buffer(self, false, 0, &buf, &len);
        EXPECT_EQ(audioio_wavefile_get_buffer(self, false, 0, &buf, &len), GET_BUFFER_DONE);
        EXPECT_EQ(len, c.last_len) << c.data_bytes;
        uint32_t real = uint32_t(c.data_bytes - 256);
        for (uint32_t i = 0; i < len; i++) {
            // With an odd data size the file's own zero pad byte follows the samples. Byte 5 of
            // the 261-byte case must still be 0x80, so that pad may not leak into the sound.
            EXPECT_EQ(buf[i], i < real ? 0x11 : c.fill) << c.data_bytes << " byte " << i;
        }
    }
}

TEST_F(SampleProtocol, TwoSingleChannelReadersShareEachStereoBuffer) {
    std::string data;
    for (int i = 0; i < 300; i++) {
        data += le16(uint32_t(1000 + i)) + le16(uint32_t(5000 + i));  // left, right
    }
    audioio_wavefile_obj_t *w = wave(wave_file(2, 16, data));
    ASSERT_NE(w, nullptr);
    ko_obj_t self = KO_OBJ_FROM_PTR(w);
    // The left reader's reset rewinds the file. A second rewind by the right reader could disturb
    // a buffer the left one had already taken.
    audioio_wavefile_reset_buffer(self, true, 0);
    audioio_wavefile_reset_buffer(self, true, 1);  // ignored for the right reader
    for (int pair = 0; pair < 5; pair++) {
        uint8_t *l = nullptr, *r = nullptr;
        uint32_t ll = 0, rl = 0;
        audioio_get_buffer_result_t a = audioio_wavefile_get_buffer(self, true, 0, &l, &ll);
        audioio_get_buffer_result_t b = audioio_wavefile_get_buffer(self, true, 1, &r, &rl);
        EXPECT_EQ(ll, rl) << pair;
        EXPECT_EQ(r, l + 2) << "the right reader starts one sample in";
        EXPECT_EQ(a, b) << pair;
        const int16_t *ls = (const int16_t *)l;
        // A buffer of 256 bytes holds 64 stereo frames, so pair 2 starts at 1128. The 300 frames
        // fill four buffers and leave 44 frames for the fifth.
        EXPECT_EQ(ls[0], 1000 + pair * 64) << "the file advances once per pair";
        EXPECT_EQ(((const int16_t *)r)[0], 5000 + pair * 64);
        if (a == GET_BUFFER_DONE) {
            EXPECT_EQ(pair, 4);
        }
    }
}

TEST_F(SampleProtocol, RawSampleHalvesAlternateAndChannelsOffset) {
    nlr_buf_t nlr;
    ASSERT_EQ(nlr_push(&nlr), 0);
    int16_t values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The bytearray refers to the local array's storage and does not copy it, so returned pointers
    // can be compared with addresses in values, which must outlive the sample.
    ko_obj_t arr = ko_obj_new_bytearray_by_ref(sizeof values, values);
    auto *s = ko_obj_malloc(audioio_rawsample_obj_t, &audioio_rawsample_type);
    common_hal_audioio_rawsample_construct(s, arr, 2, 8000, false);
    nlr_pop();
    ko_obj_t self = KO_OBJ_FROM_PTR(s);
    uint8_t *buf = nullptr;
    uint32_t len = 0;
    // The 16 bytes are handed out as two halves of 8, and DONE is already reported with the first.
    EXPECT_EQ(audioio_rawsample_get_buffer(self, false, 0, &buf, &len), GET_BUFFER_DONE);
    EXPECT_EQ(len, 8u);
    EXPECT_EQ(buf, (uint8_t *)values);
    audioio_rawsample_get_buffer(self, true, 1, &buf, &len);
    EXPECT_EQ(buf, (uint8_t *)values + 8 + 1) << "second half, right channel (a bytearray holds 8-bit samples)";
    audioio_rawsample_get_buffer(self, false, 0, &buf, &len);
    EXPECT_EQ(buf, (uint8_t *)values) << "back to the first half";
}

}  // namespace

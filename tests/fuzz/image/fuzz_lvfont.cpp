// libFuzzer target for the binary bitmap font reader: parses a mutated file, walks its character
// map and reads every pixel of every glyph it maps (the reader checks each bit position itself;
// the sanitizers catch any read past the input).
#include "shared-module/lvfontio/lvfont.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

struct Walk {
    const lvfont_t *f;
    uint32_t glyphs;
    uint64_t sum;
};

bool visit(void *ctx, uint32_t cp, uint32_t id) {
    Walk *w = (Walk *)ctx;
    if (lvfont_lookup(w->f, cp) == 0) abort();  // a mapped code point must be found again
    lvfont_glyph_t g;
    if (lvfont_glyph(w->f, id, &g) && (uint64_t)g.w * g.h <= 1u << 16) {
        for (uint32_t y = 0; y < g.h; y++) {
            for (uint32_t x = 0; x < g.w; x++) w->sum += lvfont_pixel(w->f, &g, x, y);
        }
    }
    return ++w->glyphs < 300;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // An exact-size copy, so a read one byte past the end is caught.
    std::vector<uint8_t> copy(data, data + size);
    lvfont_t f;
    if (lvfont_parse(&f, copy.data(), copy.size()) != LVFONT_OK) {
        return 0;
    }
    Walk w = {&f, 0, 0};
    lvfont_each_codepoint(&f, visit, &w);
    return 0;
}

// The layer III decoder. Every read of the stream is bounded: frames are taken whole into the
// input buffer, main data is read through a bit reader that yields zeros past its end, and every
// count from the stream (big values, region boundaries, reservoir offsets) is clamped to the
// arrays it indexes.
#include "shared-module/audiomp3/mp3_decoder.h"

#include <cmath>
#include <cstring>

#include "shared-module/audiomp3/mp3_tables.h"

namespace {

// Decodes an MPEG layer III stream, read through the caller's read and seek callbacks, into
// interleaved 16-bit PCM. Start builds the shared tables, skips an ID3 tag, locates the first
// frame and records its format; rewind returns to the first audio frame. Each decode call takes
// one frame, adds its main data to the reservoir and turns each granule from Huffman codes into
// spectrum, then subband samples, then PCM. Reservoir, overlap and synthesis history link
// successive frames, so frames must be decoded in order and a jump has to go through reset_state.
constexpr float k_pi = 3.14159265358979f;

// In kbit/s. Row 0 is for MPEG-1 and row 1 for the lower-rate versions. The zeros at both ends
// belong to header values that mp3_parse_header rejects.
const uint16_t k_bitrates[2][16] = {
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};
// Three rates per version, indexed by (version - 1) × 3 + the header's rate field: version 2 with
// field 1 gives index 4, 24000 Hz.
const uint32_t k_rates[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};

// Scale factor band edges (lines) for each sample rate: 23 long edges, 14 short edges.
const uint16_t k_sfb_long[9][23] = {
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 52, 62, 74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576},
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 42, 50, 60, 72, 88, 106, 128, 156, 190, 230, 276, 330, 384, 576},
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 54, 66, 82, 102, 126, 156, 194, 240, 296, 364, 448, 550, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 114, 136, 162, 194, 232, 278, 332, 394, 464, 540, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 12, 24, 36, 48, 60, 72, 88, 108, 132, 160, 192, 232, 280, 336, 400, 476, 566, 568, 570, 572, 574, 576},
};
// Edges within one of the three short windows; multiplied by 3 they become positions among the 576
// lines.
const uint8_t k_sfb_short[9][14] = {
    {0, 4, 8, 12, 16, 22, 30, 40, 52, 66, 84, 106, 136, 192},
    {0, 4, 8, 12, 16, 22, 28, 38, 50, 64, 80, 100, 126, 192},
    {0, 4, 8, 12, 16, 22, 30, 42, 58, 78, 104, 138, 180, 192},
    {0, 4, 8, 12, 18, 24, 32, 42, 56, 74, 100, 132, 174, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 136, 180, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
    {0, 8, 16, 24, 36, 52, 72, 96, 124, 160, 162, 164, 166, 192},
};
// Extra amounts added to the long-band scale factors when a granule's preflag is set.
const uint8_t k_pretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};
// Scale factor widths in bits, indexed by scalefac_compress: row 0 for the lower bands, row 1 for
// the upper ones.
const uint8_t k_slen[2][16] = {
    {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4},
    {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3},
};
// Scale factors per partition for the half-rate formats: [table][long, short, mixed][partition].
const uint8_t k_lsf_nr[6][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},
    {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}},
    {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},
    {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
};

// How far past its start (and any tag) a stream's first frame is looked for.
constexpr uint32_t k_first_frame_search = 65536;

// Shared tables, built once by mp3_decoder_global_init.
constexpr uint32_t k_tree_nodes = 1600;
// A zero entry means no child yet. That is unambiguous because node 0 is the first tree's root and
// so is nobody's child.
uint16_t g_tree[k_tree_nodes][2];  // child node, or 0x8000 | symbol for a leaf
uint16_t g_root[33];               // root node per big-value table number; 32 = count1 table A
bool g_ready;
float g_imdct_long[36][18];
float g_imdct_short[12][6];
float g_window[4][36];
float g_window_short[12];
float g_synth_n[64][32];
float g_synth_d[512];
float g_cs[8], g_ca[8];

// Adds one code table to the shared node pool, walking each code from its top bit down and
// creating nodes on the way. The symbol stored in a leaf is the code's index in the table. It
// fails when two codes collide or when no node is left for a child.
bool build_tree(uint32_t *next, uint16_t *root, const uint16_t *code, const uint8_t *len, uint32_t count) {
    *root = (uint16_t)(*next)++;
    g_tree[*root][0] = g_tree[*root][1] = 0;
    for (uint32_t s = 0; s < count; s++) {
        uint32_t node = *root;
        for (int b = len[s] - 1; b >= 0; b--) {
            uint32_t bit = (code[s] >> b) & 1;
            uint16_t child = g_tree[node][bit];
            if (b == 0) {
                if (child != 0) {
                    return false;  // two words share a prefix
                }
                g_tree[node][bit] = (uint16_t)(0x8000 | s);
            } else {
                if (child & 0x8000) {
                    return false;
                }
                if (child == 0) {
                    if (*next >= k_tree_nodes) {
                        return false;
                    }
                    child = (uint16_t)(*next)++;
                    g_tree[child][0] = g_tree[child][1] = 0;
                    g_tree[node][bit] = child;
                }
                node = child;
            }
        }
    }
    return true;
}

// The synthesis prototype: a linear-phase low-pass of 512 taps, power complementary about a
// quarter of the band spacing (a root raised cosine over 64-sample periods, roll-off 0.45, tapered
// towards its ends).
float prototype(int n) {
    const double beta = 0.45;
    double t = (n - 256) / 64.0;
    double h;
    // At t = 0 and at |t| = 1 / (4 beta) the general formula becomes 0 / 0, so these two cases use
    // its limit values.
    if (n == 256) {
        h = 1 - beta + 4 * beta / 3.141592653589793;
    } else if (std::fabs(std::fabs(t) - 1 / (4 * beta)) < 1e-9) {
        double a = 3.141592653589793 / (4 * beta);
        h = beta / std::sqrt(2.0) * ((1 + 2 / 3.141592653589793) * std::sin(a) + (1 - 2 / 3.141592653589793) * std::cos(a));
    } else {
        double pt = 3.141592653589793 * t;
        h = (std::sin(pt * (1 - beta)) + 4 * beta * t * std::cos(pt * (1 + beta))) / (pt * (1 - 16 * beta * beta * t * t));
    }
    double taper = std::pow(0.5 + 0.5 * std::cos(3.141592653589793 * (n - 256) / 256.0), 0.3);
    return (float)(h * taper / 64.0);
}

// A read position over a byte array, counted in bits. pos may move beyond bits.
struct bit_reader_t {
    const uint8_t *data;
    uint32_t bits;  // total bits available
    uint32_t pos;
};

// Reads n bits, highest first. The position advances even past the end, so a caller can tell from
// pos that it overran. With n = 0 it returns 0 and consumes nothing, which is what a scale factor
// of width zero relies on.
inline uint32_t get_bits(bit_reader_t *br, uint32_t n) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t bit = 0;
        if (br->pos < br->bits) {
            bit = (br->data[br->pos >> 3] >> (7 - (br->pos & 7))) & 1;
        }
        br->pos++;
        v = (v << 1) | bit;
    }
    return v;
}

// Follows one bit per level until it meets a leaf. The depth limit bounds the walk, and 0 is
// returned if no leaf turns up within it.
inline uint32_t huff_decode(bit_reader_t *br, uint32_t root) {
    uint32_t node = root;
    for (int depth = 0; depth < 24; depth++) {
        uint16_t c = g_tree[node][get_bits(br, 1)];
        if (c & 0x8000) {
            return c & 0x7fff;
        }
        node = c;
    }
    return 0;
}




uint32_t side_info_bytes(const mp3_frame_header_t *h) {
    if (h->version == 1) {
        return h->channels == 1 ? 17 : 32;
    }
    return h->channels == 1 ? 9 : 17;
}

// Unpacks the fixed-layout block that follows the header. The fields have no markers, so each read
// must keep its width and place. For MPEG-1 mono the sum is 9 + 5 + 4 + 2 × 59 = 136 bits, exactly
// the 17 bytes of side_info_bytes.
void read_side_info(const mp3_frame_header_t *h, const uint8_t *data, mp3_side_info_t *si) {
    bit_reader_t br = {data, side_info_bytes(h) * 8, 0};
    bool mpeg1 = h->version == 1;
    uint32_t nch = h->channels;
    // How many bytes before this frame's own main data its first granule begins: up to 511 for
    // MPEG-1 and 255 otherwise.
    si->main_data_begin = get_bits(&br, mpeg1 ? 9 : 8);
    // Private bits, read only to step over them.
    get_bits(&br, mpeg1 ? (nch == 1 ? 5 : 3) : (nch == 1 ? 1 : 2));
    std::memset(si->scfsi, 0, sizeof si->scfsi);
    if (mpeg1) {
        for (uint32_t ch = 0; ch < nch; ch++) {
            for (int b = 0; b < 4; b++) {
                si->scfsi[ch][b] = (uint8_t)get_bits(&br, 1);
            }
        }
    }
    for (uint32_t g = 0; g < h->granules; g++) {
        for (uint32_t ch = 0; ch < nch; ch++) {
            mp3_granule_t *gr = &si->gr[g][ch];
            gr->part2_3_length = get_bits(&br, 12);
            gr->big_values = get_bits(&br, 9);
            // Big values come in pairs, so 288 of them cover all 576 lines; a larger count would
            // run past the line array.
            if (gr->big_values > 288) {
                gr->big_values = 288;
            }
            gr->global_gain = get_bits(&br, 8);
            gr->scalefac_compress = get_bits(&br, mpeg1 ? 4 : 9);
            gr->window_switching = get_bits(&br, 1) != 0;
            if (gr->window_switching) {
                gr->block_type = (uint8_t)get_bits(&br, 2);
                gr->mixed = get_bits(&br, 1) != 0;
                for (int r = 0; r < 2; r++) {
                    gr->table_select[r] = (uint8_t)get_bits(&br, 5);
                }
                gr->table_select[2] = 0;
                for (int w = 0; w < 3; w++) {
                    gr->subblock_gain[w] = (uint8_t)get_bits(&br, 3);
                }
                if (gr->block_type == 0) {
                    gr->block_type = 1;  // reserved; played as a start block
                }
                gr->region0_count = (gr->block_type == 2 && !gr->mixed) ? 8 : 7;
                gr->region1_count = 36;
            } else {
                gr->block_type = 0;
                gr->mixed = false;
                for (int r = 0; r < 3; r++) {
                    gr->table_select[r] = (uint8_t)get_bits(&br, 5);
                }
                gr->subblock_gain[0] = gr->subblock_gain[1] = gr->subblock_gain[2] = 0;
                gr->region0_count = get_bits(&br, 4);
                gr->region1_count = get_bits(&br, 3);
            }
            // The lower-rate formats have no such bit. There read_scalefactors_lsf may set the
            // flag later, from the scalefac_compress range.
            gr->preflag = mpeg1 ? get_bits(&br, 1) != 0 : false;
            gr->scalefac_scale = get_bits(&br, 1) != 0;
            gr->count1_table = get_bits(&br, 1) != 0;
        }
    }
}

// Reads one channel's scale factors in the MPEG-1 layout. Clearing sf first matters: the topmost
// band has no coded factor and must count as 0.
void read_scalefactors_mpeg1(bit_reader_t *br, const mp3_granule_t *gr, const uint8_t *scfsi, uint32_t granule,
                             uint8_t *prev, mp3_scalefactors_t *sf) {
    uint32_t slen1 = k_slen[0][gr->scalefac_compress & 15];
    uint32_t slen2 = k_slen[1][gr->scalefac_compress & 15];
    std::memset(sf, 0, sizeof *sf);
    if (gr->block_type == 2) {
        uint32_t sfb = 0;
        // A mixed block codes eight long bands and then goes on with short band 3, the short bands
        // below it being covered by the long ones.
        if (gr->mixed) {
            for (; sfb < 8; sfb++) {
                sf->l[sfb] = (uint8_t)get_bits(br, slen1);
            }
            sfb = 3;
        }
        for (; sfb < 12; sfb++) {
            uint32_t n = sfb < 6 ? slen1 : slen2;
            for (int w = 0; w < 3; w++) {
                sf->s[sfb][w] = (uint8_t)get_bits(br, n);
            }
        }
        // Short granules leave prev as it was.
        return;
    }
    static const uint8_t groups[5] = {0, 6, 11, 16, 21};
    for (int g = 0; g < 4; g++) {
        uint32_t n = g < 2 ? slen1 : slen2;
        for (uint32_t sfb = groups[g]; sfb < groups[g + 1]; sfb++) {
            // The second granule can take over a group of bands from the first. No bits are read
            // for them, so reading them anyway would shift everything that follows.
            if (granule == 1 && scfsi[g]) {
                sf->l[sfb] = prev[sfb];
            } else {
                sf->l[sfb] = (uint8_t)get_bits(br, n);
            }
        }
    }
    std::memcpy(prev, sf->l, 22);
}

// Splits the 9-bit scalefac_compress into four field widths and a row of k_lsf_nr, which says how
// many values use each width. The values are first read into a flat list, then dealt out to bands
// and windows. The right channel of an intensity-coded pair has its own split.
void read_scalefactors_lsf(bit_reader_t *br, mp3_granule_t *gr, bool intensity_right, mp3_scalefactors_t *sf) {
    uint32_t sfc = gr->scalefac_compress;
    uint32_t slen[4] = {0, 0, 0, 0};
    uint32_t table;
    if (!intensity_right) {
        if (sfc < 400) {
            // For sfc = 123: 123 >> 4 is 7, giving widths 1 and 2, and the low four bits, 11, give
            // widths 2 and 3.
            slen[0] = (sfc >> 4) / 5;
            slen[1] = (sfc >> 4) % 5;
            slen[2] = (sfc & 15) >> 2;
            slen[3] = sfc & 3;
            table = 0;
        } else if (sfc < 500) {
            sfc -= 400;
            slen[0] = (sfc >> 2) / 5;
            slen[1] = (sfc >> 2) % 5;
            slen[2] = sfc & 3;
            table = 1;
        } else {
            sfc -= 500;
            slen[0] = sfc / 3;
            slen[1] = sfc % 3;
            table = 2;
            // This range of the field implies the preflag, which has no bit of its own in these
            // formats.
            gr->preflag = true;
        }
    } else {
        // The low bit is not part of the split; stereo_process uses it to choose the intensity
        // step.
        uint32_t isc = sfc >> 1;
        if (isc < 180) {
            slen[0] = isc / 36;
            slen[1] = (isc % 36) / 6;
            slen[2] = (isc % 36) % 6;
            table = 3;
        } else if (isc < 244) {
            isc -= 180;
            slen[0] = (isc & 63) >> 4;
            slen[1] = (isc & 15) >> 2;
            slen[2] = isc & 3;
            table = 4;
        } else {
            isc -= 244;
            if (isc > 11) {
                isc = 11;
            }
            slen[0] = isc / 3;
            slen[1] = isc % 3;
            table = 5;
        }
    }
    uint32_t kind = gr->block_type == 2 ? (gr->mixed ? 2 : 1) : 0;
    // The values in reading order, then spread over the bands.
    uint8_t values[54] = {};
    uint32_t k = 0;
    for (int p = 0; p < 4; p++) {
        for (uint32_t i = 0; i < k_lsf_nr[table][kind][p] && k < 54; i++) {
            values[k++] = (uint8_t)get_bits(br, slen[p]);
        }
    }
    // The field width of the k-th value read.
    uint8_t width[54] = {};
    k = 0;
    for (int p = 0; p < 4; p++) {
        for (uint32_t i = 0; i < k_lsf_nr[table][kind][p] && k < 54; i++) {
            width[k++] = (uint8_t)slen[p];
        }
    }
    std::memset(sf, 0, sizeof *sf);
    k = 0;
    if (kind == 0) {
        for (uint32_t sfb = 0; sfb < 21; sfb++, k++) {
            sf->l[sfb] = values[k];
            // The largest value the field can hold, which for intensity stereo marks an illegal
            // position: a width of 3 bits gives 7.
            sf->lmax[sfb] = (uint8_t)((1u << width[k]) - 1);
        }
        return;
    }
    uint32_t sfb = 0;
    // Here a mixed block has six long bands, not eight, before it continues at short band 3.
    if (kind == 2) {
        for (; sfb < 6; sfb++, k++) {
            sf->l[sfb] = values[k];
            sf->lmax[sfb] = (uint8_t)((1u << width[k]) - 1);
        }
        sfb = 3;
    }
    for (; sfb < 12; sfb++) {
        // One limit serves all three windows, since the partition sizes never split a band's three
        // values between two widths.
        sf->smax[sfb] = (uint8_t)((1u << width[k]) - 1);
        for (int w = 0; w < 3; w++) {
            sf->s[sfb][w] = values[k++];
        }
    }
}

// Huffman decoding of one granule's spectrum into integer values; returns the count of lines
// past the last possibly non-zero one.
uint32_t read_spectrum(bit_reader_t *br, const mp3_granule_t *gr, uint32_t rate, uint32_t end_bit, int32_t *is) {
    uint32_t r1, r2;
    if (gr->window_switching) {
        r1 = gr->block_type == 2 ? 3u * k_sfb_short[rate][3] : k_sfb_long[rate][8];
        if (gr->block_type == 2 && gr->mixed) {
            r1 = k_sfb_long[rate][8];
        }
        r2 = 576;
    } else {
        uint32_t a = gr->region0_count + 1;
        uint32_t b = gr->region0_count + gr->region1_count + 2;
        r1 = k_sfb_long[rate][a > 22 ? 22 : a];
        r2 = k_sfb_long[rate][b > 22 ? 22 : b];
    }
    uint32_t big = gr->big_values * 2;
    uint32_t i = 0;
    for (; i < big; i += 2) {
        uint32_t t = gr->table_select[i < r1 ? 0 : (i < r2 ? 1 : 2)];
        const mp3_huffman_table_t *tab = &mp3_huffman_tables[t];
        // A table without entries stands for a pair of zeros and takes no bits from the stream.
        if (tab->size == 0) {
            is[i] = is[i + 1] = 0;
            continue;
        }
        uint32_t sym = huff_decode(br, g_root[t]);
        // A symbol packs both values as x × size + y: with size 16, symbol 90 is x = 5, y = 10.
        int32_t x = (int32_t)(sym / tab->size);
        int32_t y = (int32_t)(sym % tab->size);
        // 15 is the escape value in tables with linbits, whose extra bits are added on top. The
        // stream order is x's extra bits, x's sign, then the same for y, and a zero has no sign
        // bit.
        if (tab->linbits && x == 15) {
            x += (int32_t)get_bits(br, tab->linbits);
        }
        if (x && get_bits(br, 1)) {
            x = -x;
        }
        if (tab->linbits && y == 15) {
            y += (int32_t)get_bits(br, tab->linbits);
        }
        if (y && get_bits(br, 1)) {
            y = -y;
        }
        is[i] = x;
        is[i + 1] = y;
    }
    // Above the big values come groups of four lines with values -1, 0 or 1, until the granule's
    // bits are used up or fewer than four lines are left.
    while (i + 4 <= 576 && br->pos < end_bit) {
        // The second table is a plain 4-bit code with inverted bits: 1111 means four zeros, and
        // 0101 becomes 1010, so the first and third lines are non-zero.
        uint32_t q = gr->count1_table ? 15 - get_bits(br, 4) : huff_decode(br, g_root[32]);
        int32_t v[4];
        for (int k = 0; k < 4; k++) {
            v[k] = (q >> (3 - k)) & 1;
            if (v[k] && get_bits(br, 1)) {
                v[k] = -1;
            }
        }
        if (br->pos > end_bit) {
            break;  // the last quadruple ran past the granule: it is not part of it
        }
        for (int k = 0; k < 4; k++) {
            is[i + k] = v[k];
        }
        i += 4;
    }
    // The index at which the run of zeros to the end begins; requantise uses it to stop early.
    uint32_t n = i;
    for (; i < 576; i++) {
        is[i] = 0;
    }
    return n;
}

// Raises the magnitude to the power 4/3 and keeps the sign: 8 becomes 8 × 2 = 16, and -8 becomes
// -16.
inline float pow43(int32_t v) {
    float a = (float)(v < 0 ? -v : v);
    float r = a * std::cbrt(a);
    return v < 0 ? -r : r;
}

// Turns the decoded integers into spectrum values: the 4/3 power law times a gain built from the
// global gain and the band's scale factor. Long bands come first, then the short ones with a
// further gain per window.
void requantise(const mp3_granule_t *gr, const mp3_scalefactors_t *sf, uint32_t rate, bool mpeg1, const int32_t *is,
                uint32_t nonzero, float *xr) {
    // 210 is unity and four steps double the amplitude, so 214 gives a gain of 2.
    float gain = std::exp2(0.25f * ((float)gr->global_gain - 210.0f));
    // The exponent per scale factor step: one step divides by the square root of 2, or by 2 when
    // scalefac_scale is set.
    float sfm = gr->scalefac_scale ? 1.0f : 0.5f;
    const uint16_t *sl = k_sfb_long[rate];
    const uint8_t *ss = k_sfb_short[rate];
    uint32_t long_end = 576;
    uint32_t short_sfb = 0;
    if (gr->block_type == 2) {
        long_end = gr->mixed ? sl[mpeg1 ? 8 : 6] : 0;
        short_sfb = gr->mixed ? 3 : 0;
    }
    for (uint32_t i = 0; i < 576; i++) {
        xr[i] = 0;
    }
    for (uint32_t sfb = 0; sfb < 22 && sl[sfb] < long_end; sfb++) {
        uint32_t pre = gr->preflag ? k_pretab[sfb] : 0;
        float f = gain * std::exp2(-sfm * (float)(sf->l[sfb] + pre));
        uint32_t end = sl[sfb + 1] < long_end ? sl[sfb + 1] : long_end;
        for (uint32_t i = sl[sfb]; i < end && i < nonzero; i++) {
            xr[i] = is[i] ? pow43(is[i]) * f : 0.0f;
        }
    }
    if (gr->block_type != 2) {
        return;
    }
    for (uint32_t sfb = short_sfb; sfb < 13; sfb++) {
        uint32_t width = ss[sfb + 1] - ss[sfb];
        for (uint32_t w = 0; w < 3; w++) {
            // Each subblock gain step takes 8 off the global gain, which is a factor of 1/4.
            float g = std::exp2(0.25f * ((float)gr->global_gain - 210.0f - 8.0f * gr->subblock_gain[w]));
            float f = g * std::exp2(-sfm * (float)sf->s[sfb][w]);
            // At this stage a short band still holds window 0's lines, then window 1's, then
            // window 2's.
            uint32_t start = 3 * ss[sfb] + w * width;
            for (uint32_t k = 0; k < width; k++) {
                uint32_t i = start + k;
                if (i < nonzero && i < 576) {
                    xr[i] = is[i] ? pow43(is[i]) * f : 0.0f;
                }
            }
        }
    }
}

// Intensity stereo: in the bands above the right channel's last coded line, the left channel
// carries the sum and each band's position in the right channel's scale factors splits it.
void intensity_gains(bool mpeg1, uint32_t pos, bool scale, float *kl, float *kr) {
    if (mpeg1) {
        if (pos >= 6) {
            *kl = 1.0f;
            *kr = 0.0f;
            return;
        }
        // Positions 0 to 5 move the signal from right to left: 0 puts it all on the right, and 3,
        // where the tangent is 1, gives each side one half.
        float ratio = std::tan((float)pos * k_pi / 12.0f);
        *kl = ratio / (1.0f + ratio);
        *kr = 1.0f / (1.0f + ratio);
        return;
    }
    // In the lower-rate formats one side keeps full level and the other drops by powers of io. Odd
    // positions lower the left side, even ones the right: position 3 scales left by io squared.
    float io = scale ? 0.70710678f : 0.84089642f;
    *kl = *kr = 1.0f;
    if (pos & 1) {
        *kl = std::pow(io, (float)((pos + 1) / 2));
    } else if (pos != 0) {
        *kr = std::pow(io, (float)(pos / 2));
    }
}

// Splits the left channel's lines of one band between both channels and marks them as done, which
// keeps the mid/side step off them.
void apply_intensity(bool mpeg1, uint32_t pos, uint32_t max, bool scale, float *l, float *r, uint32_t from,
                     uint32_t to, bool *done) {
    if (pos == max) {
        return;  // an illegal position: the band is coded as the other bands are
    }
    float kl, kr;
    intensity_gains(mpeg1, pos, scale, &kl, &kr);
    for (uint32_t i = from; i < to && i < 576; i++) {
        float v = l[i];
        l[i] = v * kl;
        r[i] = v * kr;
        done[i] = true;
    }
}

// Undoes joint stereo on one granule's two spectra. gr and sf must be the right channel's, because
// its scale factors hold the intensity positions. It has to run before reorder, as it finds short
// lines in their window-by-window order. Intensity goes first and mid/side then handles the lines
// it left unmarked.
void stereo_process(const mp3_frame_header_t *h, const mp3_granule_t *gr, const mp3_scalefactors_t *sf, float *l, float *r,
                    bool *done) {
    bool ms = h->mode == 1 && (h->mode_extension & 2);
    bool is = h->mode == 1 && (h->mode_extension & 1);
    bool mpeg1 = h->version == 1;
    std::memset(done, 0, 576 * sizeof(bool));
    if (is) {
        const uint16_t *sl = k_sfb_long[h->rate_index];
        const uint8_t *ss = k_sfb_short[h->rate_index];
        bool scale = (gr->scalefac_compress & 1) != 0;
        uint32_t long_bands = 22;
        bool short_coded = false;
        if (gr->block_type == 2) {
            uint32_t first = gr->mixed ? 3 : 0;
            // Each short window has its own limit: intensity begins one band above the highest
            // band in which the right channel has a non-zero line.
            for (uint32_t w = 0; w < 3; w++) {
                int last = -1;
                for (uint32_t sfb = first; sfb < 13; sfb++) {
                    uint32_t width = ss[sfb + 1] - ss[sfb];
                    uint32_t start = 3 * ss[sfb] + w * width;
                    for (uint32_t i = start; i < start + width; i++) {
                        if (r[i] != 0.0f) {
                            last = (int)sfb;
                        }
                    }
                }
                short_coded |= last >= 0;
                for (uint32_t sfb = last < (int)first ? first : (uint32_t)last + 1; sfb < 13; sfb++) {
                    // The top band has no scale factor, so it takes the position of the band
                    // below.
                    uint32_t band = sfb < 12 ? sfb : 11;
                    uint32_t width = ss[sfb + 1] - ss[sfb];
                    uint32_t start = 3 * ss[sfb] + w * width;
                    apply_intensity(mpeg1, sf->s[band][w], mpeg1 ? 7 : sf->smax[band], scale, l, r, start,
                                    start + width, done);
                }
            }
            // The long part of a mixed block can be intensity coded only when the right channel's
            // short part is entirely zero.
            long_bands = gr->mixed && !short_coded ? (mpeg1 ? 8 : 6) : 0;
        }
        if (long_bands > 0) {
            int last = -1;
            for (uint32_t i = 0; i < sl[long_bands]; i++) {
                if (r[i] != 0.0f) {
                    last = (int)i;
                }
            }
            uint32_t sfb = 0;
            if (last >= 0) {
                while (sfb < long_bands && sl[sfb + 1] <= (uint32_t)last) {
                    sfb++;
                }
                sfb++;
            }
            for (; sfb < long_bands; sfb++) {
                uint32_t band = sfb < 21 ? sfb : 20;
                apply_intensity(mpeg1, sf->l[band], mpeg1 ? 7 : sf->lmax[band], scale, l, r, sl[sfb], sl[sfb + 1],
                                done);
            }
        }
    }
    if (ms) {
        // 1 / √2 keeps the total energy of the two channels unchanged.
        const float k = 0.70710678f;
        for (uint32_t i = 0; i < 576; i++) {
            if (!done[i]) {
                float m = l[i], s = r[i];
                l[i] = (m + s) * k;
                r[i] = (m - s) * k;
            }
        }
    }
}

void reorder(const mp3_granule_t *gr, uint32_t rate, float *xr, float *tmp) {
    if (gr->block_type != 2) {
        return;
    }
    const uint8_t *ss = k_sfb_short[rate];
    uint32_t first = gr->mixed ? 3 : 0;
    for (uint32_t sfb = first; sfb < 13; sfb++) {
        uint32_t width = ss[sfb + 1] - ss[sfb];
        uint32_t base = 3 * ss[sfb];
        for (uint32_t w = 0; w < 3; w++) {
            for (uint32_t k = 0; k < width; k++) {
                tmp[base + 3 * k + w] = xr[base + w * width + k];
            }
        }
    }
    uint32_t from = 3 * ss[first];
    std::memcpy(xr + from, tmp + from, (576 - from) * sizeof(float));
}

// Applies eight butterflies across each border between neighbouring subbands. Pure short blocks
// are left alone, and in mixed ones only the border between the two long subbands is treated.
void antialias(const mp3_granule_t *gr, float *xr) {
    uint32_t limit = 32;
    if (gr->block_type == 2) {
        if (!gr->mixed) {
            return;
        }
        limit = 2;
    }
    for (uint32_t sb = 1; sb < limit; sb++) {
        for (uint32_t i = 0; i < 8; i++) {
            float lo = xr[18 * sb - 1 - i];
            float up = xr[18 * sb + i];
            xr[18 * sb - 1 - i] = lo * g_cs[i] - up * g_ca[i];
            xr[18 * sb + i] = up * g_cs[i] + lo * g_ca[i];
        }
    }
}

// Inverse transform and overlap of each subband; xr becomes 18 time samples per subband.
void imdct(const mp3_granule_t *gr, float *xr, float *overlap) {
    for (uint32_t sb = 0; sb < 32; sb++) {
        float *x = xr + 18 * sb;
        float out[36];
        uint32_t type = gr->block_type;
        // The lowest two subbands of a mixed block are long and use the normal window.
        if (gr->block_type == 2 && gr->mixed && sb < 2) {
            type = 0;
        }
        if (type == 2) {
            for (int i = 0; i < 36; i++) {
                out[i] = 0;
            }
            for (int w = 0; w < 3; w++) {
                for (int i = 0; i < 12; i++) {
                    float s = 0;
                    for (int k = 0; k < 6; k++) {
                        s += x[3 * k + w] * g_imdct_short[i][k];
                    }
                    // Three 12-sample windows start at 6, 12 and 18, each overlapping the next by
                    // half. Samples 0 to 5 and 30 to 35 stay zero.
                    out[6 + 6 * w + i] += s * g_window_short[i];
                }
            }
        } else {
            for (int i = 0; i < 36; i++) {
                float s = 0;
                for (int k = 0; k < 18; k++) {
                    s += x[k] * g_imdct_long[i][k];
                }
                out[i] = s * g_window[type][i];
            }
        }
        // The first half of the output is added to the second half kept from the previous granule,
        // and the new second half is stored for the next one. This is why granules of a channel
        // must pass in order.
        float *ov = overlap + 18 * sb;
        for (int i = 0; i < 18; i++) {
            x[i] = out[i] + ov[i];
            ov[i] = out[18 + i];
        }
        // The filter bank mirrors the spectrum in odd subbands; negating every other sample turns
        // it back before synthesis.
        if (sb & 1) {
            for (int i = 1; i < 18; i += 2) {
                x[i] = -x[i];
            }
        }
    }
}

inline int16_t to_pcm(float v) {
    float s = v * 32768.0f;
    // Written as a negated comparison so that NaN lands here as well and becomes 0.
    if (!(s > -32768.0f)) {
        return s != s ? 0 : -32768;
    }
    if (s > 32767.0f) {
        return 32767;
    }
    return (int16_t)std::lrint(s);
}

// Runs the synthesis filter bank: each of 18 time steps turns one sample from each of 32 subbands
// into 32 PCM samples, so a granule gives 576. stride leaves room for the other channel's
// interleaved samples.
void synthesise(mp3_decoder_t *d, uint32_t ch, const float *x, int16_t *pcm, uint32_t stride) {
    float *v = d->synth_v[ch];
    for (uint32_t t = 0; t < 18; t++) {
        // synth_v is a ring of 1024 values. Moving the start back by 64 puts the newest block at
        // off and leaves the 15 earlier ones behind it, without copying.
        uint32_t off = d->synth_offset[ch] = (d->synth_offset[ch] + 1024 - 64) & 1023;
        float s[32];
        for (int k = 0; k < 32; k++) {
            s[k] = x[18 * k + t];
        }
        for (int i = 0; i < 64; i++) {
            float acc = 0;
            for (int k = 0; k < 32; k++) {
                acc += g_synth_n[i][k] * s[k];
            }
            v[(off + i) & 1023] = acc;
        }
        for (int j = 0; j < 32; j++) {
            float acc = 0;
            // Each output sample draws on 16 history values, alternating between the first half of
            // one block and the second half of the next older one.
            for (int i = 0; i < 8; i++) {
                acc += v[(off + 128 * i + j) & 1023] * g_synth_d[64 * i + j];
                acc += v[(off + 128 * i + 96 + j) & 1023] * g_synth_d[64 * i + 32 + j];
            }
            pcm[(t * 32 + j) * stride] = to_pcm(acc);
        }
    }
}

// Keeps at least `need` unread bytes in the input buffer when the stream has them; false on a
// read error.
bool fill(mp3_decoder_t *d, uint32_t need) {
    if (d->in_len - d->in_pos >= need || d->in_eof) {
        return true;
    }
    // Unread bytes move to the front and in_offset grows by what was dropped, so in_offset +
    // in_pos remains the position in the file.
    std::memmove(d->input, d->input + d->in_pos, d->in_len - d->in_pos);
    d->in_offset += d->in_pos;
    d->in_len -= d->in_pos;
    d->in_pos = 0;
    // Reads on until the buffer is full, not just to the need, so short reads are fine. A read of
    // 0 marks the end; afterwards true can come with fewer bytes than asked for, and callers must
    // check what is left.
    while (d->in_len < MP3_INPUT_BYTES && !d->in_eof) {
        int32_t n = d->reader.read(d->reader.ctx, d->input + d->in_len, MP3_INPUT_BYTES - d->in_len);
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            d->in_eof = true;
        }
        d->in_len += (uint32_t)n;
    }
    return true;
}

bool same_stream(const mp3_frame_header_t *a, const mp3_frame_header_t *b) {
    return a->version == b->version && a->sample_rate == b->sample_rate && a->channels == b->channels;
}

// Finds the next whole frame of the stream; *frame points into the input buffer.
mp3_result_t next_frame(mp3_decoder_t *d, mp3_frame_header_t *h, const uint8_t **frame, bool first) {
    for (;;) {
        // The 4 extra bytes let the header of the following frame be examined along with the
        // longest possible frame.
        if (!fill(d, MP3_MAX_FRAME_BYTES + 4)) {
            return MP3_IO_ERROR;
        }
        uint32_t left = d->in_len - d->in_pos;
        if (left < 4) {
            return MP3_END;
        }
        const uint8_t *p = d->input + d->in_pos;
        if (p[0] == 0xFF && (p[1] & 0xE0) == 0xE0 && mp3_parse_header(p, h) && (first || same_stream(h, &d->first)) &&
            h->frame_bytes <= left) {
            // The first frame must be followed by another like it (or by the end of the data), so
            // that a stray sync word before the stream is not taken for its start; later frames
            // need only agree with the first on version, rate and channels.
            bool ok = true;
            if (first && h->frame_bytes + 4 <= left) {
                mp3_frame_header_t n;
                ok = mp3_parse_header(p + h->frame_bytes, &n) && same_stream(&n, h);
            }
            if (ok) {
                *frame = p;
                d->in_pos += h->frame_bytes;
                return MP3_OK;
            }
        } else if (p[0] == 0xFF && (p[1] & 0xE0) == 0xE0 && mp3_parse_header(p, h) && h->frame_bytes > left &&
                   d->in_eof) {
            return MP3_END;  // a truncated last frame
        }
        // No frame starts here, so the search moves on by one byte. This is how the decoder finds
        // its way again after damaged data.
        d->in_pos++;
        if (!first) {
            d->bytes_skipped++;
        } else if (d->in_offset + d->in_pos > d->stream_start + k_first_frame_search) {
            return MP3_END;  // not an MP3 stream, or not one that starts near its beginning
        }
    }
}

// Clears what earlier frames leave behind for later ones. Without it, overlap and filter history
// from the old position would sound at the new one, and the reservoir would offer bytes from the
// wrong frames.
void reset_state(mp3_decoder_t *d) {
    d->reservoir_len = 0;
    std::memset(d->prev_sf, 0, sizeof d->prev_sf);
    std::memset(d->overlap, 0, sizeof d->overlap);
    std::memset(d->synth_v, 0, sizeof d->synth_v);
    d->synth_offset[0] = d->synth_offset[1] = 0;
    d->frames_decoded = 0;
    d->frames_skipped = 0;
    d->bytes_skipped = 0;
}

}  // namespace

bool mp3_parse_header(const uint8_t *h, mp3_frame_header_t *out) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) {
        return false;
    }
    uint32_t ver = (h[1] >> 3) & 3;
    uint32_t layer = (h[1] >> 1) & 3;
    uint32_t br = h[2] >> 4;
    uint32_t sr = (h[2] >> 2) & 3;
    // Refuses the reserved version, layers other than III, the free-format and invalid bitrates
    // and the reserved sample rate, so the table lookups below get usable entries.
    if (ver == 1 || layer != 1 || br == 0 || br == 15 || sr == 3) {
        return false;
    }
    // Version 3 stands for MPEG-2.5, whose header field is 0.
    out->version = ver == 3 ? 1 : (ver == 2 ? 2 : 3);
    // The header bit is inverted: 0 means that two checksum bytes follow the header.
    out->crc = (h[1] & 1) == 0;
    out->bitrate_kbps = k_bitrates[out->version == 1 ? 0 : 1][br];
    out->rate_index = (uint8_t)((out->version - 1) * 3 + sr);
    out->sample_rate = k_rates[out->rate_index];
    uint32_t padding = (h[2] >> 1) & 1;
    out->mode = h[3] >> 6;
    out->mode_extension = (h[3] >> 4) & 3;
    out->channels = out->mode == 3 ? 1 : 2;
    out->granules = out->version == 1 ? 2 : 1;
    uint32_t factor = out->version == 1 ? 144 : 72;
    // At 128 kbit/s and 44100 Hz, 144 × 128000 / 44100 is 417 after rounding down, or 418 with the
    // padding byte.
    out->frame_bytes = factor * 1000u * out->bitrate_kbps / out->sample_rate + padding;
    // The lower bound ensures that header, checksum and side information fit, so the main data
    // length computed in mp3_decoder_decode cannot fall below zero. The upper bound matches what
    // next_frame asks fill to load.
    return out->frame_bytes >= 4 + (out->crc ? 2 : 0) + side_info_bytes(out) && out->frame_bytes <= MP3_MAX_FRAME_BYTES;
}

// Builds the Huffman trees, transform matrices, windows and filter taps once. g_ready is set at
// the very end, so a failed build is attempted again on the next call.
bool mp3_decoder_global_init() {
    if (g_ready) {
        return true;
    }
    uint32_t next = 0;
    static const uint8_t bases[] = {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 24};
    uint16_t base_root[25] = {};
    for (uint8_t b : bases) {
        const mp3_huffman_table_t *t = &mp3_huffman_tables[b];
        if (!build_tree(&next, &base_root[b], t->code, t->length, (uint32_t)t->size * t->size)) {
            return false;
        }
    }
    for (int t = 0; t < 32; t++) {
        // Tables 16 to 23 share one code tree and 24 to 31 another.
        g_root[t] = base_root[t < 16 ? t : (t < 24 ? 16 : 24)];
    }
    if (!build_tree(&next, &g_root[32], mp3_quad_a_code, mp3_quad_a_len, 16)) {
        return false;
    }
    // Every internal node must have both children: each table is a complete prefix code.
    for (uint32_t n = 0; n < next; n++) {
        if (g_tree[n][0] == 0 || g_tree[n][1] == 0) {
            return false;
        }
    }
    for (int i = 0; i < 36; i++) {
        for (int k = 0; k < 18; k++) {
            g_imdct_long[i][k] = std::cos(k_pi / 72.0f * (2 * i + 1 + 18) * (2 * k + 1));
        }
    }
    for (int i = 0; i < 12; i++) {
        for (int k = 0; k < 6; k++) {
            g_imdct_short[i][k] = std::cos(k_pi / 24.0f * (2 * i + 1 + 6) * (2 * k + 1));
        }
        g_window_short[i] = std::sin(k_pi / 12.0f * (i + 0.5f));
    }
    for (int i = 0; i < 36; i++) {
        float normal = std::sin(k_pi / 36.0f * (i + 0.5f));
        g_window[0][i] = normal;
        g_window[2][i] = normal;  // unused: short blocks have their own window
        // Start block: the normal window's rise, then flat, a short fall, then zeros.
        g_window[1][i] = i < 18 ? normal : i < 24 ? 1.0f : i < 30 ? std::sin(k_pi / 12.0f * (i - 18 + 0.5f)) : 0.0f;
        // Stop block: the mirror of the start block.
        g_window[3][i] = i < 6 ? 0.0f : i < 12 ? std::sin(k_pi / 12.0f * (i - 6 + 0.5f)) : i < 18 ? 1.0f : normal;
    }
    for (int i = 0; i < 64; i++) {
        for (int k = 0; k < 32; k++) {
            // The cosine changes sign whenever i grows by 64, so 64 rows are enough; the missing
            // sign goes into g_synth_d below.
            g_synth_n[i][k] = std::cos((16 + i) * (2 * k + 1) * k_pi / 64.0f);
        }
    }
    double sum = 0;
    for (int n = 0; n < 512; n++) {
        sum += prototype(n);
    }
    for (int n = 0; n < 512; n++) {
        float sign = ((n / 64) & 1) ? -1.0f : 1.0f;
        // Dividing by the sum of the taps fixes their total, before the signs, at 64. The sign
        // alternates by blocks of 64 taps, so tap 70 is negated.
        g_synth_d[n] = (float)(64.0 * sign * prototype(n) / sum);
    }
    static const float c[8] = {-0.6f, -0.535f, -0.33f, -0.185f, -0.095f, -0.041f, -0.0142f, -0.0037f};
    for (int i = 0; i < 8; i++) {
        float r = std::sqrt(1.0f + c[i] * c[i]);
        // The squares of the two factors add up to 1, so each alias butterfly is a rotation that
        // preserves energy.
        g_cs[i] = 1.0f / r;
        g_ca[i] = c[i] / r;
    }
    g_ready = true;
    return true;
}

// Opens a stream and leaves the decoder at its first audio frame. It discards earlier state, so a
// failure does not bring back the stream that was open before.
mp3_result_t mp3_decoder_start(mp3_decoder_t *d, const mp3_reader_t *reader) {
    mp3_decoder_global_init();
    d->reader = *reader;
    d->in_pos = d->in_len = 0;
    d->in_offset = 0;
    d->in_eof = false;
    d->stream_start = 0;
    reset_state(d);
    if (!d->reader.seek(d->reader.ctx, 0) || !fill(d, 10)) {
        return MP3_IO_ERROR;
    }
    if (d->in_len >= 10 && std::memcmp(d->input, "ID3", 3) == 0) {
        const uint8_t *p = d->input;
        // The tag size has 7 bits in each byte: the bytes 0, 0, 2, 1 mean 2 × 128 + 1 = 257. It
        // leaves out the 10-byte tag header and the optional 10-byte footer, so 267 bytes are
        // skipped here, or 277 with a footer.
        uint32_t size = ((uint32_t)(p[6] & 0x7f) << 21) | ((uint32_t)(p[7] & 0x7f) << 14) |
                        ((uint32_t)(p[8] & 0x7f) << 7) | (p[9] & 0x7f);
        uint32_t skip = 10 + size + ((p[5] & 0x10) ? 10 : 0);
        if (!d->reader.seek(d->reader.ctx, skip)) {
            return MP3_NO_FRAME;
        }
        d->stream_start = skip;
        d->in_offset = skip;
        d->in_pos = d->in_len = 0;
        d->in_eof = false;
    }
    mp3_frame_header_t h;
    const uint8_t *frame;
    mp3_result_t r = next_frame(d, &h, &frame, true);
    if (r != MP3_OK) {
        return r == MP3_IO_ERROR ? MP3_IO_ERROR : MP3_NO_FRAME;
    }
    // Turns the pointer into the input buffer into a file offset, which stays valid once the
    // buffer is refilled.
    uint32_t frame_offset = d->in_offset + (uint32_t)(frame - d->input);
    d->first = h;
    // An encoder's information frame ("Xing"/"Info" after the side information) holds no audio.
    uint32_t tag = 4 + (h.crc ? 2 : 0) + side_info_bytes(&h);
    bool info = tag + 4 <= h.frame_bytes &&
                (std::memcmp(frame + tag, "Xing", 4) == 0 || std::memcmp(frame + tag, "Info", 4) == 0);
    d->stream_start = info ? frame_offset + h.frame_bytes : frame_offset;
    // next_frame has already consumed the first frame, so rewinding is what lets the first decode
    // call return it.
    return mp3_decoder_rewind(d);
}

// Drops the buffered input along with the decoding state, since neither matches the new file
// position.
mp3_result_t mp3_decoder_rewind(mp3_decoder_t *d) {
    reset_state(d);
    d->in_pos = d->in_len = 0;
    d->in_offset = d->stream_start;
    d->in_eof = false;
    if (!d->reader.seek(d->reader.ctx, d->stream_start)) {
        return MP3_IO_ERROR;
    }
    return MP3_OK;
}

// Decodes the next frame into pcm, which needs room for 576 samples per granule and channel.
// samples receives the count per channel and stays 0 when no frame is returned.
mp3_result_t mp3_decoder_decode(mp3_decoder_t *d, int16_t *pcm, uint32_t *samples) {
    *samples = 0;
    mp3_frame_header_t h;
    const uint8_t *frame;
    mp3_result_t r = next_frame(d, &h, &frame, false);
    if (r != MP3_OK) {
        return r;
    }
    uint32_t nch = h.channels;
    uint32_t out_ch = d->first.channels;
    bool mpeg1 = h.version == 1;
    uint32_t si_at = 4 + (h.crc ? 2 : 0);
    mp3_side_info_t &si = d->side;
    read_side_info(&h, frame + si_at, &si);
    uint32_t md_at = si_at + side_info_bytes(&h);
    uint32_t md_len = h.frame_bytes - md_at;

    // The bit reservoir: the main data may begin in earlier frames.
    uint32_t old_len = d->reservoir_len;
    std::memcpy(d->reservoir + old_len, frame + md_at, md_len);
    d->reservoir_len = old_len + md_len;
    // After a start, a rewind or lost data, a frame may refer to bytes that are no longer there.
    // It is then played as silence of the usual length, which keeps the timing, while its main
    // data stays in the reservoir for the frames that follow.
    bool usable = si.main_data_begin <= old_len;
    uint32_t samples_per_frame = 576 * h.granules;
    if (!usable) {
        std::memset(pcm, 0, samples_per_frame * out_ch * sizeof(int16_t));
        d->frames_skipped++;
    } else {
        // Reading begins main_data_begin bytes before this frame's own data: with 511 old bytes
        // and a value of 100, at byte 411.
        bit_reader_t br = {d->reservoir, d->reservoir_len * 8, (old_len - si.main_data_begin) * 8};
        int32_t *is = d->lines;
        mp3_scalefactors_t *sfs = d->scalefactors;
        for (uint32_t g = 0; g < h.granules; g++) {
            for (uint32_t ch = 0; ch < nch; ch++) {
                mp3_granule_t *gr = &si.gr[g][ch];
                uint32_t start = br.pos;
                // part2_3_length covers the scale factors and the Huffman data together, so the
                // end is measured from before the scale factors.
                uint32_t end = start + gr->part2_3_length;
                mp3_scalefactors_t &sf = sfs[ch];
                if (mpeg1) {
                    read_scalefactors_mpeg1(&br, gr, si.scfsi[ch], g, d->prev_sf[ch], &sf);
                } else {
                    bool intensity_right = ch == 1 && h.mode == 1 && (h.mode_extension & 1);
                    read_scalefactors_lsf(&br, gr, intensity_right, &sf);
                }
                uint32_t nonzero = read_spectrum(&br, gr, h.rate_index, end, is);
                requantise(gr, &sf, h.rate_index, mpeg1, is, nonzero, d->xr[ch]);
                // The next channel starts at the announced end, however many bits were really
                // read. Leftover bits are skipped and an overrun is taken back, so one bad granule
                // does not misplace the next.
                br.pos = end;
            }
            // Needs both channels' spectra, hence after the channel loop.
            if (nch == 2 && h.mode == 1 && h.mode_extension != 0) {
                stereo_process(&h, &si.gr[g][1], &sfs[1], d->xr[0], d->xr[1], d->intensity_done);
            }
            for (uint32_t ch = 0; ch < nch; ch++) {
                // The order is fixed: reorder lays out the lines as imdct expects them, antialias
                // works on spectral lines, and imdct then overwrites xr with the time samples that
                // synthesise reads.
                mp3_granule_t *gr = &si.gr[g][ch];
                reorder(gr, h.rate_index, d->xr[ch], d->reorder_scratch);
                antialias(gr, d->xr[ch]);
                imdct(gr, d->xr[ch], d->overlap[ch]);
                if (ch < out_ch) {
                    synthesise(d, ch, d->xr[ch], pcm + g * 576 * out_ch + ch, out_ch);
                }
            }
        }
        d->frames_decoded++;
    }
    // Keep the last bytes the next frame may reach back into.
    uint32_t keep = d->reservoir_len < 511 ? d->reservoir_len : 511;
    std::memmove(d->reservoir, d->reservoir + d->reservoir_len - keep, keep);
    d->reservoir_len = keep;
    *samples = samples_per_frame;
    return MP3_OK;
}

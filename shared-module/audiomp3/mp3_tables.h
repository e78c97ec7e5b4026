// Constant tables of the layer III decoder.
#pragma once

#include <cstdint>

struct mp3_huffman_table_t {
    uint8_t size;      // values per axis (x and y run 0 .. size-1); 0 for an unused table number
    uint8_t linbits;   // extra bits after a value of 15
    const uint16_t *code;
    const uint8_t *length;
};

extern const mp3_huffman_table_t mp3_huffman_tables[32];
extern const uint16_t mp3_quad_a_code[16];
extern const uint8_t mp3_quad_a_len[16];

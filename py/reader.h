// Byte readers: the record through which the lexer pulls source bytes one at a time.
// Owns ko_reader_t and the memory reader; the file and console readers live with their owners.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

typedef uint32_t unichar;

// readbyte answers a byte value, or this once the input is used up.
#define KO_READER_EOF ((ko_uint_t)(-1))

struct ko_reader_t {
    void *data;
    ko_uint_t (*readbyte)(void *data);
    void (*close)(void *data);
};

// A reader over bytes in memory. free_len is the size of the buffer to give back to the heap on
// close; 0 or all ones means the buffer is not ours to free.
struct ko_reader_mem_t {
    size_t free_len;
    const uint8_t *beg;
    const uint8_t *cur;
    const uint8_t *end;
};

void ko_reader_new_mem(ko_reader_t *reader, const uint8_t *buf, size_t len, size_t free_len);
ko_uint_t ko_reader_mem_readbyte(void *data);
void ko_reader_mem_close(void *data);

// A reader over a file of the virtual file system (implemented with the VFS).
void ko_reader_new_file(ko_reader_t *reader, qstr filename);

// Byte readers: the memory reader that serves source text held in a buffer.
// Owns ko_reader_new_mem and its readbyte/close functions.
#include "py/reader.h"

#include "py/malloc.h"

ko_uint_t ko_reader_mem_readbyte(void *data) {
    ko_reader_mem_t *r = (ko_reader_mem_t *)data;
    if (r->cur < r->end) {
        return *r->cur++;
    }
    return KO_READER_EOF;
}

void ko_reader_mem_close(void *data) {
    ko_reader_mem_t *r = (ko_reader_mem_t *)data;
    if (r->free_len != 0 && r->free_len != (size_t)-1) {
        m_del(uint8_t, (uint8_t *)r->beg, r->free_len);
    }
    m_del_obj(ko_reader_mem_t, r);
}

void ko_reader_new_mem(ko_reader_t *reader, const uint8_t *buf, size_t len, size_t free_len) {
    ko_reader_mem_t *r = m_new_obj(ko_reader_mem_t);
    r->free_len = free_len;
    r->beg = buf;
    r->cur = buf;
    r->end = buf + len;
    reader->data = r;
    reader->readbyte = ko_reader_mem_readbyte;
    reader->close = ko_reader_mem_close;
}

// The source reader: a byte reader over a file of the virtual file system, read through the
// stream protocol in small buffered chunks, and the lexer over such a reader.
#include <cstddef>
#include <cstdint>

#include "extmod/vfs.h"
#include "py/lexer.h"
#include "py/malloc.h"
#include "py/objexcept.h"
#include "py/qstr.h"
#include "py/reader.h"
#include "py/stream.h"

// Feeds a file's bytes to the lexer one at a time, refilling a small buffer through the stream's
// read call. Opening the reader allocates this block with its buffer at the tail, does the first
// read and hands out two callbacks, which get the block back as their data pointer. A fill shorter
// than bufsize marks the end of the file.
struct ko_reader_vfs_t {
    ko_obj_t file;
    uint8_t bufpos;
    uint8_t buflen;
    uint8_t bufsize;
    uint8_t buf[];
};

static ko_uint_t vfs_reader_readbyte(void *data) {
    ko_reader_vfs_t *r = (ko_reader_vfs_t *)data;
    if (r->bufpos >= r->buflen) {
        // The last fill was short, so no further read is made; a failed or 0-byte refill sets
        // buflen to 0, which makes later calls end here too.
        if (r->buflen < r->bufsize) {
            return KO_READER_EOF;
        }
        const ko_stream_p_t *s = ko_get_stream(r->file);
        int err = 0;
        ko_uint_t n = s->read(r->file, r->buf, r->bufsize, &err);
        if (n == KO_STREAM_ERROR || n == 0) {
            r->buflen = 0;
            r->bufpos = 0;
            return KO_READER_EOF;
        }
        r->buflen = (uint8_t)n;
        r->bufpos = 0;
    }
    return r->buf[r->bufpos++];
}

static void vfs_reader_close(void *data) {
    ko_reader_vfs_t *r = (ko_reader_vfs_t *)data;
    ko_stream_close(r->file);
    m_free(r);
}

void ko_reader_new_file(ko_reader_t *reader, qstr filename) {
    ko_obj_t file = ko_vfs_open_path(qstr_str(filename), "rb");
    const ko_stream_p_t *s = ko_get_stream_raise(file, KO_STREAM_OP_READ);
    size_t bufsize = 25;
    if (s->ioctl != nullptr) {
        int err = 0;
        ko_uint_t answer = s->ioctl(file, KO_STREAM_GET_BUFFER_SIZE, 0, &err);
        if (answer != KO_STREAM_ERROR && answer != 0) {
            // The upper limit lets the size fit the uint8_t fields: 512 becomes 255, while 4
            // becomes 9.
            bufsize = answer < 9 ? 9 : answer > 255 ? 255 : answer;
        }
    }
    ko_reader_vfs_t *r = (ko_reader_vfs_t *)m_malloc(sizeof(ko_reader_vfs_t) + bufsize);
    r->file = file;
    r->bufsize = (uint8_t)bufsize;
    int err = 0;
    // Reading here lets a first failure raise OSError; an empty file gives 0, so the first
    // readbyte returns EOF.
    ko_uint_t n = s->read(file, r->buf, bufsize, &err);
    if (n == KO_STREAM_ERROR) {
        ko_stream_close(file);
        ko_raise_OSError(err);
    }
    r->buflen = (uint8_t)n;
    r->bufpos = 0;
    reader->data = r;
    reader->readbyte = vfs_reader_readbyte;
    reader->close = vfs_reader_close;
}

ko_lexer_t *ko_lexer_new_from_file(qstr filename) {
    ko_reader_t reader;
    ko_reader_new_file(&reader, filename);
    return ko_lexer_new(filename, reader);
}

// The stream protocol: the native record every byte-moving type offers, and the generic functions
// and Python methods (read, readline, write, seek, ...) built on it once for all stream types.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/objfun.h"

// A read or write function answers this (all ones) on failure, with the errno in *errcode.
#define KO_STREAM_ERROR ((ko_uint_t)(-1))

// Control requests of the ioctl function.
enum : ko_uint_t {
    KO_STREAM_FLUSH = 1,
    KO_STREAM_SEEK = 2,
    KO_STREAM_POLL = 3,
    KO_STREAM_CLOSE = 4,
    KO_STREAM_GET_BUFFER_SIZE = 11,
};

// Transfer flags of ko_stream_rw.
enum : int {
    KO_STREAM_RW_READ = 0,
    KO_STREAM_RW_ONCE = 1,
    KO_STREAM_RW_WRITE = 2,
};

// What ko_get_stream_raise demands of the stream.
enum : int {
    KO_STREAM_OP_READ = 1,
    KO_STREAM_OP_WRITE = 2,
    KO_STREAM_OP_IOCTL = 4,
};

// Argument of KO_STREAM_SEEK; on success offset holds the new absolute position.
struct ko_stream_seek_t {
    int32_t offset;
    int whence;  // 0 start, 1 current position, 2 end
};

struct ko_stream_p_t {
    uint16_t name;  // 0: the stream protocol
    ko_uint_t (*read)(ko_obj_t obj, void *buf, ko_uint_t size, int *errcode);
    ko_uint_t (*write)(ko_obj_t obj, const void *buf, ko_uint_t size, int *errcode);
    ko_uint_t (*ioctl)(ko_obj_t obj, ko_uint_t request, uintptr_t arg, int *errcode);
    uint8_t is_text : 1;
    uint8_t pyserial_readinto_compatibility : 1;
    uint8_t pyserial_read_compatibility : 1;
    uint8_t pyserial_dont_return_none_compatibility : 1;
};

// ---- Native helpers ---------------------------------------------------------------------------

const ko_stream_p_t *ko_get_stream(ko_const_obj_t obj);
// flags: KO_STREAM_OP_*; raises OSError "stream operation not supported".
const ko_stream_p_t *ko_get_stream_raise(ko_obj_t obj, int flags);

// Moves up to size bytes; see KO_STREAM_RW_*. *errcode is 0 unless the transfer failed.
size_t ko_stream_rw(ko_obj_t stream, void *buf, size_t size, int *errcode, int flags);
// The count as an int, None when the stream would block before moving anything, else OSError.
ko_obj_t ko_stream_write(ko_obj_t stream, const void *buf, size_t len, int flags);
// A print sink over a stream object (data is the object).
void ko_stream_write_adaptor(void *self, const char *buf, size_t len);
// New position, or -1 with *errcode set.
ko_int_t ko_stream_seek(ko_obj_t stream, ko_int_t offset, int whence, int *errcode);
ko_obj_t ko_stream_close(ko_obj_t stream);
ko_obj_t ko_stream_flush(ko_obj_t stream);

// The iternext function of types with KO_TYPE_FLAG_ITER_IS_STREAM: readline until empty.
ko_obj_t ko_stream_unbuffered_iter(ko_obj_t self);

// ---- Python methods shared by every stream type ------------------------------------------------

KO_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ko_stream_read_obj);
KO_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ko_stream_readinto_obj);
KO_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ko_stream_unbuffered_readline_obj);
KO_DECLARE_CONST_FUN_OBJ_1(ko_stream_unbuffered_readlines_obj);
KO_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ko_stream_write_obj);
KO_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ko_stream_seek_obj);
KO_DECLARE_CONST_FUN_OBJ_1(ko_stream_tell_obj);
KO_DECLARE_CONST_FUN_OBJ_1(ko_stream_flush_obj);
KO_DECLARE_CONST_FUN_OBJ_1(ko_stream_close_obj);
KO_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ko_stream___exit___obj);
// __enter__ of stream types: returns the object.
KO_DECLARE_CONST_FUN_OBJ_1(ko_stream___enter___obj);

// ---- In-memory streams (io.StringIO, io.BytesIO) ------------------------------------------------

struct vstr_t;

struct ko_obj_stringio_t {
    ko_obj_base_t base;
    vstr_t *vstr;      // null once closed
    ko_uint_t pos;     // bytes
    ko_obj_t ref_obj;  // the str/bytes whose bytes vstr still shares, or null
};

extern const ko_obj_type_t ko_type_stringio;
extern const ko_obj_type_t ko_type_bytesio;

struct ko_obj_module_t;
extern const ko_obj_module_t ko_module_io;

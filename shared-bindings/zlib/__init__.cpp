// The zlib module: compress and decompress (zlib, gzip and raw deflate streams by wbits), the
// CRC-32 and Adler-32 checksums, and the module's error class.
#include <cstring>

#include "py/argcheck.h"
#include "py/malloc.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "shared-module/zlib/inflate.h"

KO_DEFINE_CONST_OBJ_TYPE(ko_type_zlib_error, KO_QSTR_error, KO_TYPE_FLAG_NONE,
                         make_new, ko_obj_exception_make_new,
                         print, ko_obj_exception_print,
                         attr, ko_obj_exception_attr,
                         parent, &ko_type_Exception);

namespace {

// The output grows inside a heap string; running out of heap raises MemoryError from here.
bool grow_vstr(zlib_outbuf_t *out, size_t min_cap) {
    vstr_t *v = (vstr_t *)out->ctx;
    v->len = out->len;
    vstr_ensure_extra(v, min_cap - out->len);
    out->buf = (uint8_t *)v->buf;
    out->cap = v->alloc;
    return true;
}

zlib_outbuf_t outbuf_for(vstr_t *v) {
    return {(uint8_t *)v->buf, 0, v->alloc, v, grow_vstr};
}

ko_obj_t finish(vstr_t *v, zlib_outbuf_t *out) {
    v->len = out->len;
    return ko_obj_new_bytes_from_vstr(v);
}

[[noreturn]] void raise_zlib(zlib_result_t r, const char *doing) {
    if (r == ZLIB_ERR_MEMORY) {
        ko_raise_msg(&ko_type_MemoryError, KO_ERROR_TEXT("memory allocation failed"));
    }
    if (r == ZLIB_ERR_DICT) {
        ko_raise_msg_varg(&ko_type_zlib_error, KO_ERROR_TEXT("Error 2 while %s data"), doing);
    }
    int code = r == ZLIB_ERR_TRUNCATED ? -5 : r == ZLIB_ERR_WBITS ? -2 : -3;
    ko_raise_msg_varg(&ko_type_zlib_error, KO_ERROR_TEXT("Error %d while %s data: %s"), code, doing,
                      zlib_error_text(r));
}

ko_int_t int_arg(ko_obj_t o, qstr name) { return ko_arg_validate_type_int(o, name); }

// The decompressed output lives in one heap block holding no pointers (the collector does not
// scan it), grown in place where the blocks after it are free and otherwise moved once to the
// size the decoder asks for. The size of the last request that could not be met is kept for the
// MemoryError.
struct inflate_out_t {
    zlib_outbuf_t out;
    size_t failed;
};

bool grow_block(zlib_outbuf_t *out, size_t min_cap) {
    inflate_out_t *o = (inflate_out_t *)out->ctx;
    // One byte more than the decoder sees, for the terminating NUL of the bytes object.
    size_t bytes;
    if (__builtin_add_overflow(min_cap, (size_t)1, &bytes)) {
        o->failed = SIZE_MAX;
        return false;
    }
    if (out->buf != nullptr && m_realloc_maybe(out->buf, bytes, false) != nullptr) {
        out->cap = min_cap;
        return true;
    }
    // Room that garbage holds is found without a collection when the heap has it anyway; a
    // collection (and heap growth) is the second try, so no MemoryError is raised while
    // garbage could make the room.
    uint8_t *fresh = (uint8_t *)m_malloc_maybe_without_collect(bytes);
    if (fresh == nullptr) {
        fresh = (uint8_t *)m_malloc_maybe(bytes);
    }
    if (fresh == nullptr) {
        o->failed = bytes;
        return false;
    }
    if (out->buf != nullptr) {
        std::memcpy(fresh, out->buf, out->len);
        m_free(out->buf);
    }
    out->buf = fresh;
    out->cap = min_cap;
    return true;
}

// A first size for the output: the length a gzip member records in its last four bytes, or
// else eight times the input (deflate typically packs text and logs 3 to 10 times); the
// decoder moves the output to a better estimate if it is outgrown.
size_t first_guess(const uint8_t *in, size_t len, int wbits, size_t bufsize) {
    bool gzip = (wbits >= 24 && wbits <= 31) ||
                (wbits >= 40 && wbits <= 47 && len >= 2 && in[0] == 0x1f && in[1] == 0x8b);
    size_t guess;
    if (gzip && len >= 18) {
        uint32_t isize = (uint32_t)in[len - 4] | (uint32_t)in[len - 3] << 8 |
                         (uint32_t)in[len - 2] << 16 | (uint32_t)in[len - 1] << 24;
        // Deflate cannot expand more than about 1032 times; a larger length is not believed.
        guess = (uint64_t)isize <= (uint64_t)len * 1032 ? (size_t)isize : bufsize;
    } else if (__builtin_mul_overflow(len, (size_t)8, &guess) ||
               __builtin_add_overflow(guess, (size_t)63, &guess)) {
        guess = bufsize;
    }
    return guess < bufsize ? bufsize : guess;
}

// The bytes object taking over the output block, cut to its length (in place). Its hash is
// left to be computed on first use, as for any bytes made empty and filled by their maker.
ko_obj_t take_output(zlib_outbuf_t *out) {
    if (out->len < 256) {
        ko_obj_t b = ko_obj_new_bytes(out->buf, out->len);
        m_free(out->buf);
        return b;
    }
    // The block holds at least len + 1 bytes: cutting it is done in place.
    uint8_t *data = out->buf;
    if (out->cap != out->len) {
        m_realloc_maybe(data, out->len + 1, false);
    }
    data[out->len] = 0;
    ko_obj_t o = ko_obj_new_str_copy(&ko_type_bytes, nullptr, out->len);
    ((ko_obj_str_t *)KO_OBJ_TO_PTR(o))->data = data;
    return o;
}

// decompress(data, /, wbits=MAX_WBITS, bufsize=16384)
ko_obj_t zlib_decompress_fn(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_data, ARG_wbits, ARG_bufsize };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_data, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_wbits, KO_ARG_INT, {.u_int = 15}},
        {KO_QSTR_bufsize, KO_ARG_INT, {.u_int = 16384}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, pos_args, kw_args, allowed_args, args);
    ko_buffer_info_t in;
    ko_get_buffer_raise(args[ARG_data].u_obj, &in, KO_BUFFER_READ);
    ko_int_t bufsize = args[ARG_bufsize].u_int;
    if (bufsize < 0) {
        ko_raise_ValueError(KO_ERROR_TEXT("bufsize must be non-negative"));
    }
    int wbits = (int)args[ARG_wbits].u_int;
    const uint8_t *data = (const uint8_t *)in.buf;
    size_t hint = bufsize > 0 && bufsize < 65536 ? (size_t)bufsize : 256;
    inflate_out_t o = {{nullptr, 0, 0, &o, grow_block}, 0};
    // The first guess is only a guess: when the heap cannot give it, the decoder starts small.
    size_t guess = first_guess(data, in.len, wbits, hint);
    if (!grow_block(&o.out, guess) && !(guess / 4 > hint && grow_block(&o.out, guess / 4)) &&
        !grow_block(&o.out, hint)) {
        m_malloc_fail(hint);
    }
    zlib_result_t r = zlib_decompress(data, in.len, wbits, &o.out);
    if (r != ZLIB_OK) {
        m_free(o.out.buf);
        if (r == ZLIB_ERR_MEMORY && o.failed != 0) {
            m_malloc_fail(o.failed);
        }
        raise_zlib(r, r == ZLIB_ERR_WBITS ? "preparing to decompress" : "decompressing");
    }
    return take_output(&o.out);
}
KO_DEFINE_CONST_FUN_OBJ_KW(zlib_decompress_obj, 1, zlib_decompress_fn);

// compress(data, /, level=-1, wbits=MAX_WBITS)
ko_obj_t zlib_compress_fn(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_data, ARG_level, ARG_wbits };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_data, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_level, KO_ARG_INT, {.u_int = -1}},
        {KO_QSTR_wbits, KO_ARG_INT, {.u_int = 15}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, pos_args, kw_args, allowed_args, args);
    ko_buffer_info_t in;
    ko_get_buffer_raise(args[ARG_data].u_obj, &in, KO_BUFFER_READ);
    ko_int_t level = args[ARG_level].u_int;
    ko_int_t wbits = args[ARG_wbits].u_int;
    if (level < -1 || level > 9) {
        ko_raise_msg(&ko_type_zlib_error, KO_ERROR_TEXT("Bad compression level"));
    }
    vstr_t v;
    // Compressed text is usually much shorter; the buffer grows when it is not.
    vstr_init(&v, in.len / 8 + 64);
    zlib_outbuf_t out = outbuf_for(&v);
    // The matcher's tables live on the heap only while compressing.
    void *work = level == 0 ? nullptr : m_malloc(ZLIB_COMPRESS_WORK_BYTES);
    zlib_result_t r = zlib_compress((const uint8_t *)in.buf, in.len, (int)level, (int)wbits, &out, work);
    if (work != nullptr) {
        m_free(work);
    }
    if (r != ZLIB_OK) {
        vstr_clear(&v);
        if (r == ZLIB_ERR_WBITS) {
            ko_raise_msg(&ko_type_zlib_error, KO_ERROR_TEXT("Error -2 while compressing data: stream error"));
        }
        raise_zlib(r, "compressing");
    }
    return finish(&v, &out);
}
KO_DEFINE_CONST_FUN_OBJ_KW(zlib_compress_obj, 1, zlib_compress_fn);

// The running checksum argument is taken modulo 2**32, as a long or negative int may be given.
uint32_t checksum_start(ko_obj_t value) {
    if (!ko_obj_is_type(value, &ko_type_int) && !KO_OBJ_IS_SMALL_INT(value)) {
        int_arg(value, KO_QSTR_value);
    }
    return (uint32_t)ko_obj_get_int_truncated(value);
}

ko_obj_t checksum(size_t n_args, const ko_obj_t *args, uint32_t start,
                  uint32_t (*fn)(uint32_t, const uint8_t *, size_t)) {
    ko_buffer_info_t in;
    ko_get_buffer_raise(args[0], &in, KO_BUFFER_READ);
    if (n_args > 1) {
        start = checksum_start(args[1]);
    }
    return ko_obj_new_int_from_uint(fn(start, (const uint8_t *)in.buf, in.len));
}

// crc32(data, value=0)
ko_obj_t zlib_crc32_fn(size_t n_args, const ko_obj_t *args) {
    return checksum(n_args, args, 0, zlib_crc32);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zlib_crc32_obj, 1, 2, zlib_crc32_fn);

// adler32(data, value=1)
ko_obj_t zlib_adler32_fn(size_t n_args, const ko_obj_t *args) {
    return checksum(n_args, args, 1, zlib_adler32);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zlib_adler32_obj, 1, 2, zlib_adler32_fn);

const ko_rom_map_elem_t zlib_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_zlib)},
    {KO_ROM_QSTR(KO_QSTR_compress), KO_ROM_PTR(&zlib_compress_obj)},
    {KO_ROM_QSTR(KO_QSTR_decompress), KO_ROM_PTR(&zlib_decompress_obj)},
    {KO_ROM_QSTR(KO_QSTR_crc32), KO_ROM_PTR(&zlib_crc32_obj)},
    {KO_ROM_QSTR(KO_QSTR_adler32), KO_ROM_PTR(&zlib_adler32_obj)},
    {KO_ROM_QSTR(KO_QSTR_error), KO_ROM_PTR(&ko_type_zlib_error)},
    {KO_ROM_QSTR(KO_QSTR_MAX_WBITS), KO_ROM_INT(15)},
    {KO_ROM_QSTR(KO_QSTR_DEFLATED), KO_ROM_INT(8)},
    {KO_ROM_QSTR(KO_QSTR_Z_NO_COMPRESSION), KO_ROM_INT(0)},
    {KO_ROM_QSTR(KO_QSTR_Z_BEST_SPEED), KO_ROM_INT(1)},
    {KO_ROM_QSTR(KO_QSTR_Z_BEST_COMPRESSION), KO_ROM_INT(9)},
    {KO_ROM_QSTR(KO_QSTR_Z_DEFAULT_COMPRESSION), KO_ROM_INT(-1)},
};
KO_DEFINE_CONST_DICT(zlib_module_globals, zlib_module_globals_table);

}  // namespace

extern const ko_obj_module_t ko_module_zlib;
const ko_obj_module_t ko_module_zlib = {{&ko_type_module}, (ko_obj_dict_t *)&zlib_module_globals};

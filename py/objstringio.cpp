// In-memory streams io.StringIO and io.BytesIO: one record and one set of stream functions for
// both, sharing the bytes of a str/bytes argument until the first write copies them.
#include <cstring>

#include "py/argcheck.h"
#include "py/malloc.h"
#include "py/map.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/vstr.h"

// Implements an in-memory stream whose contents are a vstr with a byte position, used for both
// text and binary streams. A str or bytes argument is not copied at first: the vstr points into
// it, fixed_buf marks the bytes as shared, and ref_obj holds the argument. The first write
// replaces the shared bytes with an owned copy before changing anything. Closing sets vstr to
// null, and the functions that use the contents check for that first. Where text and bytes differ,
// the record's type tells them apart.
static ko_obj_stringio_t *stringio_self(ko_obj_t self) { return (ko_obj_stringio_t *)KO_OBJ_TO_PTR(self); }

static void stringio_check_open(const ko_obj_stringio_t *o) {
    if (o->vstr == nullptr) {
        ko_raise_ValueError(KO_ERROR_TEXT("I/O operation on closed file"));
    }
}

static void stringio_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    (void)kind;
    // Uses only the type and the address, so a closed stream can be printed too.
    ko_obj_stringio_t *self = stringio_self(self_in);
    ko_printf(print, self->base.type == &ko_type_stringio ? "<io.StringIO 0x%x>" : "<io.BytesIO 0x%x>",
              (unsigned)(uintptr_t)self);
}

static ko_uint_t stringio_read(ko_obj_t o_in, void *buf, ko_uint_t size, int *errcode) {
    (void)errcode;
    ko_obj_stringio_t *o = stringio_self(o_in);
    stringio_check_open(o);
    // A seek may leave the position beyond the end. This test must come before the subtraction,
    // which is unsigned and would wrap to a huge count.
    if (o->pos >= o->vstr->len) {
        return 0;
    }
    ko_uint_t remaining = (ko_uint_t)o->vstr->len - o->pos;
    if (size > remaining) {
        size = remaining;
    }
    std::memcpy(buf, o->vstr->buf + o->pos, size);
    o->pos += size;
    return size;
}

// Stops sharing the argument's bytes: the contents get a block of their own.
static void stringio_copy_on_write(ko_obj_stringio_t *o) {
    // A shared vstr has alloc equal to len, so the copy has no spare room and a write past the end
    // grows it again. Clearing fixed_buf hands the block to the stream, which lets later code free
    // it.
    char *copy = (char *)m_malloc(o->vstr->alloc);
    if (o->vstr->alloc > 0) {
        std::memcpy(copy, o->vstr->buf, o->vstr->len);
    }
    o->vstr->buf = copy;
    o->vstr->fixed_buf = false;
    o->ref_obj = KO_OBJ_NULL;
}

static ko_uint_t stringio_write(ko_obj_t o_in, const void *buf, ko_uint_t size, int *errcode) {
    ko_obj_stringio_t *o = stringio_self(o_in);
    stringio_check_open(o);
    // This must come before the growth step, which frees the old buffer and would otherwise free
    // bytes that belong to the argument.
    if (o->vstr->fixed_buf) {
        stringio_copy_on_write(o);
    }
    ko_uint_t end;
    if (__builtin_add_overflow(o->pos, size, &end)) {
        *errcode = 27;  // EFBIG
        return KO_STREAM_ERROR;
    }
    vstr_t *v = o->vstr;
    if (end > v->alloc) {
        // Grow by half again so that a run of small writes does not reallocate each time.
        size_t new_alloc = end;
        // With room for 16 bytes and an end at 20, the new block gets 30. If adding the half would
        // overflow, the exact size is used.
        size_t extra = end / 2;
        if (new_alloc <= SIZE_MAX - extra) {
            new_alloc += extra;
        }
        char *nb = (char *)m_malloc_maybe(new_alloc);
        // The extra room is optional. When the larger block cannot be had, the exact size is
        // requested with the allocator call that has no null check here.
        if (nb == nullptr) {
            new_alloc = end;
            nb = (char *)m_malloc(new_alloc);
        }
        if (v->len > 0) {
            std::memcpy(nb, v->buf, v->len);
        }
        m_free(v->buf);
        v->buf = nb;
        v->alloc = new_alloc;
    }
    if (o->pos > v->len) {
        // After a seek past the end the gap is filled with zeros. With 4 bytes stored and the
        // position at 10, bytes 4 to 9 are cleared, so old buffer contents never show up in the
        // stream.
        std::memset(v->buf + v->len, 0, o->pos - v->len);
    }
    if (size > 0) {
        std::memcpy(v->buf + o->pos, buf, size);
    }
    o->pos = end;
    // Overwriting in the middle leaves the length alone; only a write that ends beyond it extends
    // the contents.
    if (end > v->len) {
        v->len = end;
    }
    return size;
}

static ko_uint_t stringio_ioctl(ko_obj_t o_in, ko_uint_t request, uintptr_t arg, int *errcode) {
    ko_obj_stringio_t *o = stringio_self(o_in);
    switch (request) {
        case KO_STREAM_SEEK: {
            stringio_check_open(o);
            ko_stream_seek_t *s = (ko_stream_seek_t *)arg;
            ko_uint_t ref;
            if (s->whence == 0) {
                ref = 0;
            } else if (s->whence == 1) {
                ref = o->pos;
            } else if (s->whence == 2) {
                ref = (ko_uint_t)o->vstr->len;
            } else {
                *errcode = KO_EINVAL;
                return KO_STREAM_ERROR;
            }
            ko_uint_t new_pos;
            if (s->offset < 0) {
                // Widening before the negation keeps the most negative 32-bit offset from
                // overflowing.
                ko_uint_t back = (ko_uint_t)(-(int64_t)s->offset);
                if (s->whence == 0) {
                    *errcode = KO_EINVAL;
                    return KO_STREAM_ERROR;
                }
                // A move back past the start stops at 0. With 10 bytes stored, -3 from the end
                // gives 7 and -20 gives 0, but a negative offset from the start is an error.
                new_pos = back > ref ? 0 : ref - back;
            } else if (__builtin_add_overflow(ref, (ko_uint_t)s->offset, &new_pos) ||
                       new_pos > (ko_uint_t)INT32_MAX) {
                *errcode = KO_EINVAL;
                return KO_STREAM_ERROR;
            }
            // The position changes only once the request has been accepted, so a failed seek
            // leaves it where it was. The new position is handed back in the request's offset
            // field.
            o->pos = new_pos;
            s->offset = (int32_t)new_pos;
            return 0;
        }
        case KO_STREAM_FLUSH:
            return 0;
        case KO_STREAM_CLOSE:
            if (o->vstr != nullptr) {
                // Shared bytes belong to the argument and must not be freed here. Setting vstr to
                // null makes a second close do nothing.
                if (!o->vstr->fixed_buf) {
                    m_free(o->vstr->buf);
                }
                m_free(o->vstr);
                o->vstr = nullptr;
                o->ref_obj = KO_OBJ_NULL;
            }
            return 0;
        default:
            *errcode = KO_EINVAL;
            return KO_STREAM_ERROR;
    }
}

static ko_obj_t stringio_getvalue(ko_obj_t self_in) {
    ko_obj_stringio_t *self = stringio_self(self_in);
    stringio_check_open(self);
    // Returns the whole contents, whatever the position is, as a new str or bytes object depending
    // on the stream's type.
    if (self->base.type == &ko_type_stringio) {
        return ko_obj_new_str(self->vstr->buf, self->vstr->len);
    }
    return ko_obj_new_bytes((const uint8_t *)self->vstr->buf, self->vstr->len);
}
static KO_DEFINE_CONST_FUN_OBJ_1(stringio_getvalue_obj, stringio_getvalue);

static ko_obj_t stringio_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw,
                                  const ko_obj_t *args) {
    ko_arg_check_num(n_args, n_kw, 0, 1, false);
    ko_obj_stringio_t *o = ko_obj_malloc(ko_obj_stringio_t, type);
    o->pos = 0;
    o->ref_obj = KO_OBJ_NULL;
    if (n_args == 0) {
        o->vstr = vstr_new(16);
        return KO_OBJ_FROM_PTR(o);
    }
    ko_obj_t arg = args[0];
    // A small int is taken as the starting capacity and not as contents. Negative numbers count as
    // 0.
    if (KO_OBJ_IS_SMALL_INT(arg)) {
        ko_int_t n = KO_OBJ_SMALL_INT_VALUE(arg);
        o->vstr = vstr_new(n < 0 ? 0 : (size_t)n);
        return KO_OBJ_FROM_PTR(o);
    }
    if (ko_obj_is_str_or_bytes(arg)) {
        size_t len;
        const char *data = ko_obj_str_get_data(arg, &len);
        vstr_t *v = m_new_obj(vstr_t);
        // The cast drops const, which holds only because fixed_buf makes the first write copy the
        // bytes. The argument is kept in ref_obj for as long as buf points into it.
        v->buf = (char *)data;
        v->len = len;
        v->alloc = len;
        v->fixed_buf = true;
        o->vstr = v;
        o->ref_obj = arg;
        return KO_OBJ_FROM_PTR(o);
    }
    ko_buffer_info_t bufinfo;
    // Other buffer objects may change later, so their bytes are copied at once through the normal
    // write path. The position starts at 0, so the end cannot overflow and err needs no check. It
    // is then set back to 0 so that reading starts at the beginning.
    ko_get_buffer_raise(arg, &bufinfo, KO_BUFFER_READ);
    o->vstr = vstr_new(bufinfo.len);
    int err = 0;
    stringio_write(KO_OBJ_FROM_PTR(o), bufinfo.buf, (ko_uint_t)bufinfo.len, &err);
    o->pos = 0;
    return KO_OBJ_FROM_PTR(o);
}

static const ko_rom_map_elem_t stringio_locals_dict_table[] = {
    {KO_ROM_QSTR(KO_QSTR_read), KO_ROM_PTR(&ko_stream_read_obj)},
    {KO_ROM_QSTR(KO_QSTR_readinto), KO_ROM_PTR(&ko_stream_readinto_obj)},
    {KO_ROM_QSTR(KO_QSTR_readline), KO_ROM_PTR(&ko_stream_unbuffered_readline_obj)},
    {KO_ROM_QSTR(KO_QSTR_write), KO_ROM_PTR(&ko_stream_write_obj)},
    {KO_ROM_QSTR(KO_QSTR_seek), KO_ROM_PTR(&ko_stream_seek_obj)},
    {KO_ROM_QSTR(KO_QSTR_tell), KO_ROM_PTR(&ko_stream_tell_obj)},
    {KO_ROM_QSTR(KO_QSTR_flush), KO_ROM_PTR(&ko_stream_flush_obj)},
    {KO_ROM_QSTR(KO_QSTR_close), KO_ROM_PTR(&ko_stream_close_obj)},
    {KO_ROM_QSTR(KO_QSTR_getvalue), KO_ROM_PTR(&stringio_getvalue_obj)},
    {KO_ROM_QSTR(KO_QSTR___enter__), KO_ROM_PTR(&ko_stream___enter___obj)},
    {KO_ROM_QSTR(KO_QSTR___exit__), KO_ROM_PTR(&ko_stream___exit___obj)},
};
static KO_DEFINE_CONST_DICT(stringio_locals_dict, stringio_locals_dict_table);

// Both stream tables use the same functions and differ only in the fifth member, which is 1 for
// StringIO and 0 for BytesIO.
static const ko_stream_p_t stringio_stream_p = {
    0, stringio_read, stringio_write, stringio_ioctl, 1, 0, 0, 0,
};
static const ko_stream_p_t bytesio_stream_p = {
    0, stringio_read, stringio_write, stringio_ioctl, 0, 0, 0, 0,
};

// Both types share the constructor, the printer and the method table, so a change to any of these
// affects StringIO and BytesIO alike.
KO_DEFINE_CONST_OBJ_TYPE(ko_type_stringio, KO_QSTR_StringIO, KO_TYPE_FLAG_ITER_IS_STREAM,
                         make_new, stringio_make_new,
                         print, stringio_print,
                         protocol, &stringio_stream_p,
                         locals_dict, &stringio_locals_dict);

KO_DEFINE_CONST_OBJ_TYPE(ko_type_bytesio, KO_QSTR_BytesIO, KO_TYPE_FLAG_ITER_IS_STREAM,
                         make_new, stringio_make_new,
                         print, stringio_print,
                         protocol, &bytesio_stream_p,
                         locals_dict, &stringio_locals_dict);

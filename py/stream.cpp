// Generic stream functions: the transfer loop, read/readline/write/seek with their end-of-data
// and would-block rules, the Python method objects every stream type shares and sys.stdout's sink.
#include "py/stream.h"

#include <cstring>

#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/vstr.h"

// ---- Protocol lookup ----------------------------------------------------------------------------

const ko_stream_p_t *ko_get_stream(ko_const_obj_t obj) {
    // Protocol number 0 is the stream protocol, matching the name field of ko_stream_p_t; the
    // callers here test the result for null.
    return (const ko_stream_p_t *)ko_proto_get(0, (ko_obj_t)obj);
}

// Once this returns, the caller may use the function pointers it asked for without testing them.
// The flags are bits, so several operations can be demanded in one call.
const ko_stream_p_t *ko_get_stream_raise(ko_obj_t obj, int flags) {
    const ko_stream_p_t *s = ko_get_stream(obj);
    if (s == nullptr || ((flags & KO_STREAM_OP_READ) && s->read == nullptr) ||
        ((flags & KO_STREAM_OP_WRITE) && s->write == nullptr) ||
        ((flags & KO_STREAM_OP_IOCTL) && s->ioctl == nullptr)) {
        ko_raise_msg(&ko_type_OSError, KO_ERROR_TEXT("stream operation not supported"));
    }
    return s;
}

// ---- Native helpers -----------------------------------------------------------------------------

size_t ko_stream_rw(ko_obj_t stream, void *buf_in, size_t size, int *errcode, int flags) {
    // The direction comes from the KO_STREAM_RW_WRITE bit alone; KO_STREAM_RW_READ is 0 and cannot
    // be tested as a bit.
    const ko_stream_p_t *s = ko_get_stream_raise(
        stream, (flags & KO_STREAM_RW_WRITE) ? KO_STREAM_OP_WRITE : KO_STREAM_OP_READ);
    uint8_t *buf = (uint8_t *)buf_in;
    *errcode = 0;
    size_t done = 0;
    // Short transfers are repeated until size is used up: for size 10, reads of 4, 4 and 0 bytes
    // return 8 with *errcode 0. A size of 0 makes no call on the stream at all.
    while (size > 0) {
        ko_uint_t out = (flags & KO_STREAM_RW_WRITE) ? s->write(stream, buf, size, errcode)
                                                     : s->read(stream, buf, size, errcode);
        // Zero means end of data on a read, or nothing accepted on a write; it ends the transfer
        // without an error.
        if (out == 0) {
            return done;
        }
        // This test must come before the cap below: KO_STREAM_ERROR is all ones and would
        // otherwise be taken for an oversized count.
        if (out == KO_STREAM_ERROR) {
            // Would-block after some bytes have moved is a short success, so callers see KO_EAGAIN
            // only when nothing moved. Any other error stays in *errcode, even beside a nonzero
            // count.
            if (*errcode == KO_EAGAIN && done > 0) {
                *errcode = 0;
            }
            return done;
        }
        // Without the cap, the unsigned size -= out would wrap round and the loop would run on
        // beyond the buffer.
        if (out > size) {
            // A stream may never claim more than it was given room for.
            out = size;
        }
        done += out;
        buf += out;
        size -= out;
        // KO_STREAM_RW_ONCE accepts the first successful call, however short it was.
        if (flags & KO_STREAM_RW_ONCE) {
            return done;
        }
    }
    return done;
}

// Despite its name this serves both directions: stream_readinto passes KO_STREAM_RW_READ, and buf
// is then filled. That is why the const is cast away, and why a reading caller must hand in
// writable memory.
ko_obj_t ko_stream_write(ko_obj_t stream, const void *buf, size_t len, int flags) {
    int err;
    size_t out = ko_stream_rw(stream, (void *)buf, len, &err, flags);
    if (err != 0) {
        if (err == KO_EAGAIN) {
            return ko_const_none;
        }
        // An error other than would-block raises even when part of the data has moved; the partial
        // count is not reported.
        ko_raise_OSError(err);
    }
    return ko_obj_new_int_from_uint((ko_uint_t)out);
}

// The result is dropped, so a print sink does not learn of a short write or of None for
// would-block. Other errors still leave as OSError.
void ko_stream_write_adaptor(void *self, const char *buf, size_t len) {
    ko_stream_write(KO_OBJ_FROM_PTR(self), buf, len, KO_STREAM_RW_WRITE);
}

// The request travels by address: the ioctl function reads offset and whence from seek_s and puts
// the new absolute position back into offset.
ko_int_t ko_stream_seek(ko_obj_t stream, ko_int_t offset, int whence, int *errcode) {
    const ko_stream_p_t *s = ko_get_stream_raise(stream, KO_STREAM_OP_IOCTL);
    ko_stream_seek_t seek_s = {offset, whence};
    *errcode = 0;
    if (s->ioctl(stream, KO_STREAM_SEEK, (uintptr_t)&seek_s, errcode) == KO_STREAM_ERROR) {
        return -1;
    }
    return seek_s.offset;
}

// Shared body of close and flush, whose requests carry no argument and give back nothing but
// success or failure.
static ko_obj_t stream_ioctl_none(ko_obj_t stream, ko_uint_t request) {
    const ko_stream_p_t *s = ko_get_stream_raise(stream, KO_STREAM_OP_IOCTL);
    int err = 0;
    if (s->ioctl(stream, request, 0, &err) == KO_STREAM_ERROR) {
        ko_raise_OSError(err);
    }
    return ko_const_none;
}

ko_obj_t ko_stream_close(ko_obj_t stream) { return stream_ioctl_none(stream, KO_STREAM_CLOSE); }
ko_obj_t ko_stream_flush(ko_obj_t stream) { return stream_ioctl_none(stream, KO_STREAM_FLUSH); }

// ---- sys.stdout's print sink ---------------------------------------------------------------------

// The console objects belong to the console layer; until it is linked in, output goes to the
// platform console directly.
extern const ko_obj_base_t ko_sys_stdout_obj __attribute__((weak));

static void sys_stdout_print_strn(void *data, const char *str, size_t len) {
    // An unresolved weak object has a null address, so the null test covers a program linked
    // without the console object. An object without the stream protocol takes the same way out to
    // the platform console.
    if (data == nullptr || ko_get_stream(data) == nullptr) {
        ko_plat_print.print_strn(ko_plat_print.data, str, len);
        return;
    }
    ko_stream_write_adaptor(data, str, len);
}

// Only the address of the object is stored here; whether it is a stream is asked anew at each
// print.
const ko_print_t ko_sys_stdout_print = {(void *)&ko_sys_stdout_obj, sys_stdout_print_strn};

// ---- read ----------------------------------------------------------------------------------------

static ko_obj_t stream_result(const ko_stream_p_t *s, vstr_t *vstr) {
    if (s->is_text) {
        return ko_obj_new_str_from_vstr(vstr);
    }
    return ko_obj_new_bytes_from_vstr(vstr);
}

// Everything up to the end of data.
static ko_obj_t stream_readall(ko_obj_t self, const ko_stream_p_t *s) {
    vstr_t vstr;
    // vstr.len counts reserved bytes, while total counts the bytes really read. Reads of 256, 100
    // and 0 bytes leave vstr.len at 512 and total at 356.
    vstr_init(&vstr, 256);
    size_t total = 0;
    char *p = vstr_add_len(&vstr, 256);
    size_t chunk = 256;
    for (;;) {
        int err = 0;
        ko_uint_t out = s->read(self, p, chunk, &err);
        if (out == KO_STREAM_ERROR) {
            if (err == KO_EAGAIN) {
                // None says that no data is ready yet, whereas an empty result says that the data
                // has ended. Once something has been read, would-block just ends the loop and the
                // bytes so far are returned.
                if (total == 0) {
                    return ko_const_none;
                }
                break;
            }
            ko_raise_OSError(err);
        }
        if (out == 0) {
            break;
        }
        if (out > chunk) {
            out = chunk;
        }
        total += out;
        // A short read is not the end of data: the next one fills the rest of the chunk, and only
        // a read of 0 bytes stops the loop.
        if (out < chunk) {
            p += out;
            chunk -= out;
        } else {
            // p must be taken from vstr_add_len again, since growing the buffer may move it.
            p = vstr_add_len(&vstr, 256);
            chunk = 256;
        }
    }
    // Drops the reserved tail that was never filled.
    vstr.len = total;
    return stream_result(s, &vstr);
}

// Byte length of a UTF-8 character from its first byte.
static size_t utf8_char_len(uint8_t c) {
    // The result 5 marks a byte that cannot start a character: a continuation byte (0x80 to 0xBF)
    // or 0xF8 and above. stream_unbuffered_readline relies on it being greater than 4.
    if (c < 0x80) {
        return 1;
    }
    if (c >= 0xC0 && c <= 0xDF) {
        return 2;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF7) {
        return 4;
    }
    return 5;
}

// size characters of a text stream: bytes are fetched until the last character is complete.
static ko_obj_t stream_read_text(ko_obj_t self, const ko_stream_p_t *s, size_t size) {
    vstr_t vstr;
    vstr_init(&vstr, size);
    // wanted is the number of bytes to fetch next, chars_left the characters still incomplete or
    // unread, and c the offset of the first character not yet counted. Each missing character
    // needs at least one byte, so fetching that many can never read beyond the requested text.
    size_t wanted = size;
    size_t chars_left = size;
    size_t c = 0;
    while (wanted > 0) {
        char *p = vstr_add_len(&vstr, wanted);
        int err;
        size_t got = ko_stream_rw(self, p, wanted, &err, KO_STREAM_RW_READ);
        if (err != 0) {
            // ko_stream_rw reports KO_EAGAIN only when nothing moved, so the whole reservation of
            // this round is cut and vstr.len again tells what earlier rounds brought.
            vstr_cut_tail_bytes(&vstr, wanted);
            if (err == KO_EAGAIN) {
                if (vstr.len > 0) {
                    break;
                }
                return ko_const_none;
            }
            ko_raise_OSError(err);
        }
        if (got < wanted) {
            vstr_cut_tail_bytes(&vstr, wanted - got);
            if (got == 0) {
                break;
            }
        }
        // Count the characters that are now complete.
        wanted = 0;
        // Reading 3 characters of "a", a 2-byte and a 3-byte character: the first 3 bytes complete
        // two characters, so wanted is 1. That byte is a lead byte with 2 missing, so wanted
        // becomes 0 + 2, and the next round completes the text at 6 bytes.
        while (c < vstr.len) {
            size_t end = c + utf8_char_len((uint8_t)vstr.buf[c]);
            if (end > vstr.len) {
                // The missing bytes of this character, plus at least one byte for each character
                // after it.
                wanted = (chars_left - 1) + (end - vstr.len);
                break;
            }
            chars_left--;
            c = end;
            if (end == vstr.len || chars_left == 0) {
                wanted = chars_left;
                break;
            }
        }
    }
    return stream_result(s, &vstr);
}

// A size that is absent, None or negative reads to the end of data. For a text stream the size
// counts characters, for others bytes.
static ko_obj_t stream_read(size_t n_args, const ko_obj_t *args) {
    const ko_stream_p_t *s = ko_get_stream_raise(args[0], KO_STREAM_OP_READ);
    ko_int_t sz = -1;
    if (n_args > 1 && args[1] != ko_const_none) {
        sz = ko_obj_get_int(args[1]);
    }
    if (sz < 0) {
        return stream_readall(args[0], s);
    }
    size_t size = (size_t)sz;
    if (s->is_text) {
        return stream_read_text(args[0], s, size);
    }
    vstr_t vstr;
    vstr_init_len(&vstr, size);
    int err;
    size_t got = ko_stream_rw(args[0], vstr.buf, size, &err, KO_STREAM_RW_READ);
    if (err != 0) {
        // No result object will take over the buffer on this path, so it is released before
        // returning or raising.
        vstr_clear(&vstr);
        if (err == KO_EAGAIN) {
            return ko_const_none;
        }
        ko_raise_OSError(err);
    }
    // The buffer was made at full size; a short read shrinks it to the bytes received.
    vstr.len = got;
    return stream_result(s, &vstr);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ko_stream_read_obj, 1, 2, stream_read);

// ---- readinto / write ----------------------------------------------------------------------------

static ko_obj_t stream_transfer_method(size_t n_args, const ko_obj_t *args, int flags) {
    // Readers need a writable buffer and writers a readable one. Three arguments mean (stream,
    // buffer, maximum length), four mean (stream, buffer, offset, maximum length); readinto
    // accepts no more than three.
    ko_buffer_info_t bufinfo;
    ko_get_buffer_raise(args[1], &bufinfo,
                        (flags & KO_STREAM_RW_WRITE) ? KO_BUFFER_READ : KO_BUFFER_WRITE);
    size_t off = 0;
    size_t max_len = SIZE_MAX;
    if (n_args == 3) {
        ko_int_t m = ko_obj_get_int(args[2]);
        max_len = m < 0 ? 0 : (size_t)m;
    } else if (n_args == 4) {
        ko_int_t o = ko_obj_get_int(args[2]);
        ko_int_t m = ko_obj_get_int(args[3]);
        off = o < 0 ? 0 : (size_t)o;
        max_len = m < 0 ? 0 : (size_t)m;
        // Clamping the offset keeps the unsigned subtraction below from wrapping. With a 10-byte
        // buffer, offset 4 and length 20 give a count of 6, and offset 12 gives 0. Negative values
        // count as 0.
        if (off > bufinfo.len) {
            off = bufinfo.len;
        }
    }
    size_t count = bufinfo.len - off;
    if (count > max_len) {
        count = max_len;
    }
    return ko_stream_write(args[0], (uint8_t *)bufinfo.buf + off, count, flags);
}

static ko_obj_t stream_readinto(size_t n_args, const ko_obj_t *args) {
    return stream_transfer_method(n_args, args, KO_STREAM_RW_READ);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ko_stream_readinto_obj, 2, 3, stream_readinto);

static ko_obj_t stream_write_method(size_t n_args, const ko_obj_t *args) {
    return stream_transfer_method(n_args, args, KO_STREAM_RW_WRITE);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ko_stream_write_obj, 2, 4, stream_write_method);

// ---- readline / readlines / iteration ------------------------------------------------------------

static ko_obj_t stream_unbuffered_readline(size_t n_args, const ko_obj_t *args) {
    const ko_stream_p_t *s = ko_get_stream_raise(args[0], KO_STREAM_OP_READ);
    bool limited = false;
    size_t limit = 0;
    if (n_args > 1 && args[1] != ko_const_none) {
        ko_int_t l = ko_obj_get_int(args[1]);
        if (l >= 0) {
            limited = true;
            limit = (size_t)l;
        }
    }
    vstr_t vstr;
    vstr_init(&vstr, limited ? limit : 16);
    // A text stream's limit counts characters, as read() does: a character is never cut in half.
    size_t count = 0;     // bytes, or complete characters of a text stream
    size_t pending = 0;   // continuation bytes still missing from the last character
    while (!limited || count < limit || pending > 0) {
        // One byte is fetched at a time, so nothing after the newline is taken from the stream.
        // The byte is reserved first and cut again if the read brings none.
        char *p = vstr_add_len(&vstr, 1);
        int err = 0;
        ko_uint_t out = s->read(args[0], p, 1, &err);
        if (out == KO_STREAM_ERROR) {
            if (err != KO_EAGAIN) {
                ko_raise_OSError(err);
            }
            // A length of 1 is just the byte reserved for this read, so nothing had arrived before
            // the stream would block.
            if (vstr.len == 1) {
                return ko_const_none;
            }
            vstr_cut_tail_bytes(&vstr, 1);
            break;
        }
        if (out == 0) {
            vstr_cut_tail_bytes(&vstr, 1);
            break;
        }
        uint8_t c = (uint8_t)*p;
        if (!s->is_text) {
            count++;
        } else if (pending > 0 && (c & 0xC0) == 0x80) {
            if (--pending == 0) {
                count++;
            }
        } else {
            // A new character (a broken one ends the wait; the text check reports it).
            size_t n = utf8_char_len(c);
            // A lead byte of a 3-byte character leaves 2 pending, and count rises only when the
            // second continuation byte arrives. Length 5 marks an invalid lead, which counts at
            // once as one character.
            pending = n <= 4 ? n - 1 : 0;
            if (pending == 0) {
                count++;
            }
        }
        // The newline is already in vstr and stays part of the line.
        if (c == '\n') {
            break;
        }
    }
    return stream_result(s, &vstr);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ko_stream_unbuffered_readline_obj, 1, 2,
                                    stream_unbuffered_readline);

static ko_obj_t stream_unbuffered_readlines(ko_obj_t self) {
    ko_obj_t lines = ko_obj_new_list(0, nullptr);
    for (;;) {
        ko_obj_t line = stream_unbuffered_readline(1, &self);
        // An empty line object means end of data and None means would-block; both are false and
        // end the list. A blank line still holds its newline and is therefore true.
        if (!ko_obj_is_true(line)) {
            break;
        }
        ko_obj_list_append(lines, line);
    }
    return lines;
}
KO_DEFINE_CONST_FUN_OBJ_1(ko_stream_unbuffered_readlines_obj, stream_unbuffered_readlines);

// Applies the same truth test as stream_unbuffered_readlines, so would-block ends the iteration
// just as end of data does.
ko_obj_t ko_stream_unbuffered_iter(ko_obj_t self) {
    ko_obj_t line = stream_unbuffered_readline(1, &self);
    if (ko_obj_is_true(line)) {
        return line;
    }
    return KO_OBJ_STOP_ITERATION;
}

// ---- seek / tell / flush / close / context manager -----------------------------------------------

static ko_obj_t stream_seek(size_t n_args, const ko_obj_t *args) {
    ko_int_t offset = ko_obj_get_int(args[1]);
    ko_int_t whence = n_args > 2 ? ko_obj_get_int(args[2]) : 0;
    // Only an absolute position must not be negative; relative to the current position or the end,
    // a negative offset moves backwards.
    if (whence == 0 && offset < 0) {
        ko_raise_OSError(KO_EINVAL);
    }
    int err;
    ko_int_t pos = ko_stream_seek(args[0], offset, (int)whence, &err);
    // Both tests go together: ko_stream_seek clears err before the request, so a nonzero err marks
    // a real failure.
    if (pos == -1 && err != 0) {
        ko_raise_OSError(err);
    }
    return ko_obj_new_int_from_uint((ko_uint_t)pos);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ko_stream_seek_obj, 2, 3, stream_seek);

// Moves by 0 from the current position (whence 1), which leaves the stream where it is and yields
// its absolute position.
static ko_obj_t stream_tell(ko_obj_t self) {
    ko_obj_t args[3] = {self, KO_OBJ_NEW_SMALL_INT(0), KO_OBJ_NEW_SMALL_INT(1)};
    return stream_seek(3, args);
}
KO_DEFINE_CONST_FUN_OBJ_1(ko_stream_tell_obj, stream_tell);

KO_DEFINE_CONST_FUN_OBJ_1(ko_stream_flush_obj, ko_stream_flush);
KO_DEFINE_CONST_FUN_OBJ_1(ko_stream_close_obj, ko_stream_close);

static ko_obj_t stream___exit__(size_t n_args, const ko_obj_t *args) {
    (void)n_args;
    // The exception details in the other three arguments are ignored. The None from
    // ko_stream_close is false, so an exception raised in the with block carries on.
    return ko_stream_close(args[0]);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ko_stream___exit___obj, 4, 4, stream___exit__);

KO_DEFINE_CONST_FUN_OBJ_1(ko_stream___enter___obj, ko_identity);

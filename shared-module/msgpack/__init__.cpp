// MessagePack: every format family of the public specification (nil, bool, int, float, str, bin,
// array, map, ext). Packing picks the shortest form; unpacking trusts no length: containers grow
// as their items arrive, so a lying count ends in EOFError rather than a huge allocation.
#include "shared-module/msgpack/__init__.h"

#include <cstring>

#include "py/binary.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/unicode.h"
#include "py/vstr.h"

namespace {

// ---- Packing ------------------------------------------------------------------------------------

void put(vstr_t *out, const void *p, size_t n) { vstr_add_strn(out, (const char *)p, n); }

// The encoder's buffer and the stream it goes to; out comes first, so a vstr_t * of a packer is
// the packer.
struct packer_t {
    vstr_t out;
    ko_obj_t stream;
};

// The method lookup fills the first two slots of call, and the third holds the one positional
// argument.
void stream_write(ko_obj_t stream, ko_obj_t data) {
    ko_obj_t call[3];
    ko_load_method(stream, KO_QSTR_write, call);
    call[2] = data;
    ko_call_method_n_kw(1, 0, call);
}

// Hands the buffered bytes to the stream as one bytes object. Resetting only the length keeps the
// allocation for the next bytes; an empty buffer causes no write call.
void flush(packer_t *p) {
    if (p->out.len > 0) {
        stream_write(p->stream, ko_obj_new_bytes((const uint8_t *)p->out.buf, p->out.len));
        p->out.len = 0;
    }
}

// Large str and bin payloads go to the stream by themselves rather than through the buffer, so
// packing a big blob needs no second copy of it.
constexpr size_t DIRECT_PAYLOAD = 512;

// out must be the first member of a packer_t, since the direct path casts it back to reach the
// stream. A payload of 511 bytes is buffered, one of 512 is written directly.
void put_payload(vstr_t *out, ko_obj_t o, const void *data, size_t n) {
    if (n < DIRECT_PAYLOAD) {
        put(out, data, n);
        return;
    }
    packer_t *p = (packer_t *)out;
    // The buffer already holds this payload's length header and whatever preceded it, so it has to
    // reach the stream first or the output would be out of order.
    flush(p);
    // A bytes or bytearray object is passed on as it is; a str is wrapped in a bytes object so
    // that the stream receives binary data.
    bool is_bytes_like = !ko_obj_is_type(o, &ko_type_str);
    stream_write(p->stream, is_bytes_like ? o : ko_obj_new_bytes((const uint8_t *)data, n));
}

// Writes the tag and then the low `bytes` bytes of v, highest first: 0x1234 with 2 bytes gives the
// tag, 0x12, 0x34. bytes may be at most 8, the room left in b after the tag.
void put_be(vstr_t *out, uint8_t tag, uint64_t v, unsigned bytes) {
    uint8_t b[9];
    b[0] = tag;
    for (unsigned i = 0; i < bytes; i++) {
        b[1 + i] = (uint8_t)(v >> (8 * (bytes - 1 - i)));
    }
    put(out, b, 1 + bytes);
}

// A length with its family's tags (8, 16 and 32-bit; t8 0 when the family has no 8-bit form), or
// the fix form when the family has one (fix_max > 0) and the length fits it.
void put_len(vstr_t *out, size_t len, uint8_t fix, size_t fix_max, uint8_t t8, uint8_t t16, uint8_t t32) {
    // The fix form folds the length into the tag byte, so a str of 5 bytes starts with 0xA0 | 5 =
    // 0xA5. fix_max must fit in the bits that fix leaves clear. A list of 20 items has no 8-bit
    // form and falls through to 0xDC 00 14.
    if (fix_max > 0 && len <= fix_max) {
        vstr_add_byte(out, (uint8_t)(fix | len));
    } else if (t8 != 0 && len <= 0xFF) {
        put_be(out, t8, len, 1);
    } else if (len <= 0xFFFF) {
        put_be(out, t16, len, 2);
    } else if (len <= 0xFFFFFFFFu) {
        put_be(out, t32, len, 4);
    } else {
        ko_raise_ValueError(KO_ERROR_TEXT("object too large to pack"));
    }
}

// Values up to 0x7F are their own tag byte. Beyond that the narrowest width is chosen: 200 becomes
// CC C8 and 300 becomes CD 01 2C.
void put_unsigned(vstr_t *out, uint64_t v) {
    if (v <= 0x7F) {
        vstr_add_byte(out, (uint8_t)v);
    } else if (v <= 0xFF) {
        put_be(out, 0xCC, v, 1);
    } else if (v <= 0xFFFF) {
        put_be(out, 0xCD, v, 2);
    } else if (v <= 0xFFFFFFFFu) {
        put_be(out, 0xCE, v, 4);
    } else {
        put_be(out, 0xCF, v, 8);
    }
}

// Expects v < 0. From -32 up, the low byte of the two's complement value is itself the encoding:
// -1 is FF and -32 is E0. Below that a tag is needed, so -33 becomes D0 DF.
void put_negative(vstr_t *out, long long v) {
    if (v >= -32) {
        vstr_add_byte(out, (uint8_t)(v & 0xFF));
    } else if (v >= -128) {
        put_be(out, 0xD0, (uint64_t)v & 0xFF, 1);
    } else if (v >= -32768) {
        put_be(out, 0xD1, (uint64_t)v & 0xFFFF, 2);
    } else if (v >= -2147483648LL) {
        put_be(out, 0xD2, (uint64_t)v & 0xFFFFFFFFu, 4);
    } else {
        put_be(out, 0xD3, (uint64_t)v, 8);
    }
}

// Ints from -2**63 to 2**64 - 1, in the shortest form.
void put_int(vstr_t *out, ko_obj_t o) {
    if (KO_OBJ_IS_SMALL_INT(o)) {
        ko_int_t v = KO_OBJ_SMALL_INT_VALUE(o);
        if (v >= 0) {
            put_unsigned(out, (uint64_t)v);
        } else {
            put_negative(out, v);
        }
        return;
    }
    // The bounds are built with interpreter arithmetic because 2**64 does not fit a native 64-bit
    // integer. The upper bound is exclusive and the lower inclusive: 2**64 is refused, -2**63
    // accepted.
    ko_obj_t one = KO_OBJ_NEW_SMALL_INT(1);
    ko_obj_t limit_hi = ko_binary_op(KO_BINARY_OP_LSHIFT, one, KO_OBJ_NEW_SMALL_INT(64));
    ko_obj_t limit_lo = ko_unary_op(KO_UNARY_OP_NEGATIVE,
                                    ko_binary_op(KO_BINARY_OP_LSHIFT, one, KO_OBJ_NEW_SMALL_INT(63)));
    // This check has to precede the truncating reads below, which would silently drop the higher
    // bits of a larger value.
    if (!ko_obj_is_true(ko_binary_op(KO_BINARY_OP_LESS, o, limit_hi)) ||
        ko_obj_is_true(ko_binary_op(KO_BINARY_OP_LESS, o, limit_lo))) {
        ko_raise_msg(&ko_type_OverflowError, KO_ERROR_TEXT("int too large to pack"));
    }
    // The low 64 bits in two's complement, 32 at a time.
    uint64_t u = 0;
    ko_obj_t rest = o;
    for (int i = 0; i < 2; i++) {
        // The right shift keeps the sign, so the second round yields the correct upper half of a
        // negative number. For -2**40 the low half is 0 and rest becomes -256, giving 0xFFFFFF00
        // as the high half.
        u |= (uint64_t)(uint32_t)ko_obj_get_int_truncated(rest) << (32 * i);
        rest = ko_binary_op(KO_BINARY_OP_RSHIFT, rest, KO_OBJ_NEW_SMALL_INT(32));
    }
    // The 64 bits alone are ambiguous: all ones could be -1 or 2**64 - 1. The sign of the original
    // object decides.
    if (ko_obj_int_sign(o) < 0) {
        put_negative(out, (long long)u);
    } else {
        put_unsigned(out, u);
    }
}

// Encodes one value, calling itself for the members of containers, with depth growing by one per
// level. Output collects in out and moves to the stream only through put_payload or the caller's
// final flush. A type matched by no branch goes to default_fn or raises TypeError.
void pack(vstr_t *out, ko_obj_t o, ko_obj_t default_fn, unsigned depth) {
    // Nested containers recurse on the native stack, and a list that contains itself would do so
    // without end; this check guards against running out.
    ko_cstack_check_inline();
    if (o == ko_const_none) {
        vstr_add_byte(out, 0xC0);
    } else if (o == ko_const_false || o == ko_const_true) {
        vstr_add_byte(out, o == ko_const_true ? 0xC3 : 0xC2);
    } else if (KO_OBJ_IS_SMALL_INT(o) || ko_obj_is_type(o, &ko_type_int)) {
        put_int(out, o);
    } else if (KO_OBJ_IS_FLOAT(o)) {
        ko_float_t f = ko_obj_float_get(o);
        put_be(out, 0xCA, ko_float_bits(f), 4);
    } else if (ko_obj_is_type(o, &ko_type_str)) {
        size_t len;
        const char *s = ko_obj_str_get_data(o, &len);
        // The length counts encoded bytes, not characters. The fix form has five bits for it,
        // hence the limit of 31.
        put_len(out, len, 0xA0, 31, 0xD9, 0xDA, 0xDB);
        put_payload(out, o, s, len);
    } else if (ko_obj_is_type(o, &ko_type_bytes) || ko_obj_is_type(o, &ko_type_bytearray)) {
        ko_buffer_info_t buf;
        ko_get_buffer_raise(o, &buf, KO_BUFFER_READ);
        // The bin family has no fix form, so even 3 bytes of data take a two-byte header, C4 03.
        put_len(out, buf.len, 0, 0, 0xC4, 0xC5, 0xC6);
        put_payload(out, o, buf.buf, buf.len);
    } else if (ko_obj_is_type(o, &ko_type_list) || ko_obj_is_type(o, &ko_type_tuple)) {
        size_t n;
        ko_obj_t *items;
        ko_obj_get_array(o, &n, &items);
        put_len(out, n, 0x90, 15, 0, 0xDC, 0xDD);
        for (size_t i = 0; i < n; i++) {
            ko_obj_get_array(o, &n, &items);  // a default hook may have changed the list
            if (i < n) {
                pack(out, items[i], default_fn, depth + 1);
            }
        }
    } else if (ko_obj_is_dict_or_ordereddict(o)) {
        ko_map_t *map = ko_obj_dict_get_map(o);
        put_len(out, map->used, 0x80, 15, 0, 0xDE, 0xDF);
        // The table has empty slots between entries: used counts the filled ones for the header,
        // while the loop has to go over all alloc slots.
        for (size_t i = 0; i < map->alloc; i++) {
            if (ko_map_slot_is_filled(map, i)) {
                pack(out, map->table[i].key, default_fn, depth + 1);
                pack(out, map->table[i].value, default_fn, depth + 1);
            }
        }
    } else if (ko_obj_is_type(o, &msgpack_exttype_type)) {
        msgpack_exttype_obj_t *ext = (msgpack_exttype_obj_t *)KO_OBJ_TO_PTR(o);
        ko_buffer_info_t buf;
        ko_get_buffer_raise(ext->data, &buf, KO_BUFFER_READ);
        static const struct {
            size_t len;
            uint8_t tag;
        } FIXEXT[] = {{1, 0xD4}, {2, 0xD5}, {4, 0xD6}, {8, 0xD7}, {16, 0xD8}};
        // Zero stands for no fixed-size form. Data of 1, 2, 4, 8 or 16 bytes has its length
        // implied by the tag: 4 bytes give D6, code, data, while 5 bytes give C7 05, code, data.
        uint8_t tag = 0;
        for (const auto &f : FIXEXT) {
            if (f.len == buf.len) {
                tag = f.tag;
            }
        }
        if (tag != 0) {
            vstr_add_byte(out, tag);
        } else {
            put_len(out, buf.len, 0, 0, 0xC7, 0xC8, 0xC9);
        }
        // The type code follows the length, as one signed byte: -1 is written as FF. unpack_ext
        // reads it back in the same place.
        vstr_add_byte(out, (uint8_t)KO_OBJ_SMALL_INT_VALUE(ext->code));
        put(out, buf.buf, buf.len);
    } else if (default_fn != ko_const_none && depth < 64) {
        // The hook's result is packed in place of o and may itself need the hook again. The depth
        // limit stops a hook that keeps returning unsupported objects. Container levels count too,
        // so an unsupported object 64 levels down raises TypeError even with a hook.
        pack(out, ko_call_function_1(default_fn, o), default_fn, depth + 1);
    } else {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("can't pack object of type %s"), ko_obj_get_type_str(o));
    }
}

// ---- Unpacking --------------------------------------------------------------------------------

struct reader_t {
    ko_obj_t read[3];  // the bound read method, then room for its argument
};

// Builds a fresh argument array for each call and leaves r->read alone, so the single method
// lookup in common_hal_msgpack_unpack serves the whole value.
ko_obj_t read_call(reader_t *r, size_t want) {
    ko_obj_t call[3] = {r->read[0], r->read[1], ko_obj_new_int_from_uint((ko_uint_t)want)};
    return ko_call_method_n_kw(1, 0, call);
}

[[noreturn]] void truncated() {
    ko_raise_msg(&ko_type_EOFError, KO_ERROR_TEXT("unexpected end of msgpack data"));
}

// Reads ask for at most this much, so a hostile length cannot make the stream allocate it.
constexpr size_t READ_STEP = 65536;

// Exactly n bytes from the stream as a bytes object; EOFError when it ends first. A value that
// fits in one read comes back as the stream's own object, with no copy.
ko_obj_t read_obj(reader_t *r, size_t n) {
    ko_obj_t chunk = read_call(r, n < READ_STEP ? n : READ_STEP);
    // A read that returns None counts as the end of the data, as an empty one does; there is no
    // waiting or retry.
    if (chunk == ko_const_none) {
        truncated();
    }
    ko_buffer_info_t buf;
    ko_get_buffer_raise(chunk, &buf, KO_BUFFER_READ);
    // The type test matters because callers use the result as a bytes object, and bin values are
    // returned to the user directly. Another buffer type, such as a bytearray, is copied into a
    // new bytes object below.
    if (buf.len == n && ko_obj_is_type(chunk, &ko_type_bytes)) {
        return chunk;
    }
    if (buf.len == 0 || buf.len > n) {
        truncated();
    }
    vstr_t got;
    // Sized from what has arrived rather than from n, which is only the input's claim.
    vstr_init(&got, buf.len + 64);
    vstr_add_strn(&got, (const char *)buf.buf, buf.len);
    // Short reads are fine, as the loop asks again for the remainder. With full reads, n = 150000
    // takes requests of 65536, 65536 and 18928 bytes.
    while (got.len < n) {
        chunk = read_call(r, n - got.len < READ_STEP ? n - got.len : READ_STEP);
        if (chunk == ko_const_none) {
            break;
        }
        ko_get_buffer_raise(chunk, &buf, KO_BUFFER_READ);
        if (buf.len == 0) {
            break;
        }
        // Capping the copy at the bytes still missing keeps got.len from passing n, so the
        // subtraction in the loop can't wrap.
        size_t want = n - got.len;
        vstr_add_strn(&got, (const char *)buf.buf, buf.len < want ? buf.len : want);
    }
    if (got.len < n) {
        // The buffer is released first because truncated() does not return.
        vstr_clear(&got);
        truncated();
    }
    return ko_obj_new_bytes_from_vstr(&got);
}

// dst must have room for n bytes. read_obj either returns exactly n or raises, so the copy never
// sees a short object.
void read_exact(reader_t *r, uint8_t *dst, size_t n) {
    ko_obj_t b = read_obj(r, n);
    size_t len;
    const char *p = ko_obj_str_get_data(b, &len);
    std::memcpy(dst, p, n);
}

// Takes at most 8 bytes, the size of b. Bytes 01 2C give 1 << 8 | 0x2C = 300. The result is
// unsigned; unpack casts it to a signed type of the same width where the format is signed.
uint64_t read_be(reader_t *r, unsigned bytes) {
    uint8_t b[8];
    read_exact(r, b, bytes);
    uint64_t v = 0;
    for (unsigned i = 0; i < bytes; i++) {
        v = v << 8 | b[i];
    }
    return v;
}

ko_obj_t unpack(reader_t *r, ko_obj_t ext_hook, bool use_list);

// Items are gathered in a list in either case, since the claimed n isn't used to reserve space;
// the tuple is made only once every item has arrived. use_list is passed down, so nested arrays
// get the same type.
ko_obj_t unpack_array(reader_t *r, size_t n, ko_obj_t ext_hook, bool use_list) {
    ko_obj_t list = ko_obj_new_list(0, nullptr);
    for (size_t i = 0; i < n; i++) {
        ko_obj_list_append(list, unpack(r, ext_hook, use_list));
    }
    if (use_list) {
        return list;
    }
    size_t len;
    ko_obj_t *items;
    ko_obj_list_get(list, &len, &items);
    return ko_obj_new_tuple(len, items);
}

ko_obj_t unpack_map(reader_t *r, size_t n, ko_obj_t ext_hook, bool use_list) {
    ko_obj_t dict = ko_obj_new_dict(0);
    for (size_t i = 0; i < n; i++) {
        // Key and value are read in separate statements because the key comes first in the stream,
        // and C++ does not fix the order in which call arguments are evaluated.
        ko_obj_t k = unpack(r, ext_hook, use_list);
        ko_obj_t v = unpack(r, ext_hook, use_list);
        ko_obj_dict_store(dict, k, v);
    }
    return dict;
}

// n counts bytes, not characters. The UTF-8 check comes before the str is created, so malformed
// text raises UnicodeError instead of becoming a str.
ko_obj_t unpack_str(reader_t *r, size_t n) {
    ko_obj_t b = read_obj(r, n);
    size_t len;
    const char *p = ko_obj_str_get_data(b, &len);
    if (!utf8_check((const uint8_t *)p, len)) {
        ko_raise_msg(&ko_type_UnicodeError, KO_ERROR_TEXT("invalid UTF-8 in msgpack str"));
    }
    return ko_obj_new_str(p, len);
}

// The caller has already consumed the tag and any length; the code byte comes next, then n bytes
// of data.
ko_obj_t unpack_ext(reader_t *r, size_t n, ko_obj_t ext_hook) {
    uint8_t code;
    read_exact(r, &code, 1);
    ko_obj_t data = read_obj(r, n);
    // The code is signed on the wire, so byte FF becomes -1.
    ko_int_t c = (int8_t)code;
    if (ext_hook != ko_const_none) {
        // Whatever the hook returns takes the place of the ext value in the result, including
        // inside containers.
        return ko_call_function_2(ext_hook, KO_OBJ_NEW_SMALL_INT(c), data);
    }
    return common_hal_msgpack_exttype_new(c, data);
}

// Reads one type byte and decodes the value it announces, recursing through unpack_array and
// unpack_map. The ranges that carry a value or length in the type byte are handled first, so the
// switch only sees C0 to DF.
ko_obj_t unpack(reader_t *r, ko_obj_t ext_hook, bool use_list) {
    ko_cstack_check_inline();
    uint8_t t;
    read_exact(r, &t, 1);
    if (t <= 0x7F) {
        return KO_OBJ_NEW_SMALL_INT(t);
    }
    if (t >= 0xE0) {
        // The byte is the value itself in two's complement: E0 is -32 and FF is -1.
        return KO_OBJ_NEW_SMALL_INT((int8_t)t);
    }
    if (t >= 0x80 && t <= 0x8F) {
        // The low four bits are the number of pairs, not of objects: 0x82 is followed by two keys
        // and two values.
        return unpack_map(r, t & 15, ext_hook, use_list);
    }
    if (t >= 0x90 && t <= 0x9F) {
        return unpack_array(r, t & 15, ext_hook, use_list);
    }
    if (t >= 0xA0 && t <= 0xBF) {
        return unpack_str(r, t & 31);
    }
    switch (t) {
        case 0xC0: return ko_const_none;
        case 0xC2: return ko_const_false;
        case 0xC3: return ko_const_true;
        case 0xC4: case 0xC5: case 0xC6:
            // The three tags are consecutive and their length fields double in width, so C4, C5
            // and C6 give 1, 2 and 4 bytes. The ext and str cases below use the same shift from
            // their own first tag.
            return read_obj(r, (size_t)read_be(r, 1u << (t - 0xC4)));
        case 0xC7: case 0xC8: case 0xC9:
            return unpack_ext(r, (size_t)read_be(r, 1u << (t - 0xC7)), ext_hook);
        case 0xCA:
            return ko_obj_new_float(ko_float_from_bits((uint32_t)read_be(r, 4)));
        case 0xCB: {
            uint64_t bits = read_be(r, 8);
            double d;
            // Copying the bits reinterprets them as a double without breaking aliasing rules; the
            // value is then converted to the interpreter's float type.
            std::memcpy(&d, &bits, 8);
            return ko_obj_new_float((ko_float_t)d);
        }
        case 0xCC: case 0xCD: case 0xCE: case 0xCF:
            // The shift gives widths of 1, 2, 4 and 8 bytes for CC to CF. The unsigned constructor
            // keeps values from 2**63 up positive.
            return ko_obj_new_int_from_ull(read_be(r, 1u << (t - 0xCC)));
        case 0xD0: return KO_OBJ_NEW_SMALL_INT((int8_t)read_be(r, 1));
        // The cast to the type of the field's own width restores the sign: D1 FF 00 reads as
        // 0xFF00 and becomes -256.
        case 0xD1: return KO_OBJ_NEW_SMALL_INT((int16_t)read_be(r, 2));
        case 0xD2: return ko_obj_new_int((ko_int_t)(int32_t)read_be(r, 4));
        case 0xD3: return ko_obj_new_int_from_ll((long long)read_be(r, 8));
        case 0xD4: case 0xD5: case 0xD6: case 0xD7: case 0xD8:
            // Here the tag gives the data length directly, with no length field to read: D4 means
            // 1 byte, D6 means 4 and D8 means 16.
            return unpack_ext(r, (size_t)1 << (t - 0xD4), ext_hook);
        case 0xD9: case 0xDA: case 0xDB:
            return unpack_str(r, (size_t)read_be(r, 1u << (t - 0xD9)));
        case 0xDC: case 0xDD:
            return unpack_array(r, (size_t)read_be(r, t == 0xDC ? 2 : 4), ext_hook, use_list);
        case 0xDE: case 0xDF:
            return unpack_map(r, (size_t)read_be(r, t == 0xDE ? 2 : 4), ext_hook, use_list);
        default:
            break;
    }
    // Only C1 gets here; the ranges and cases above cover every other byte value.
    ko_raise_ValueError_varg(KO_ERROR_TEXT("invalid msgpack type byte 0x%02x"), (unsigned)t);
}

// ---- ExtType ------------------------------------------------------------------------------------

msgpack_exttype_obj_t *as_ext(ko_obj_t o) { return (msgpack_exttype_obj_t *)KO_OBJ_TO_PTR(o); }

// Takes exactly two positional arguments and no keywords.
ko_obj_t exttype_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    (void)type;
    ko_arg_check_num(n_args, n_kw, 2, 2, false);
    ko_int_t code = ko_obj_get_int(args[0]);
    // The range is that of the single signed byte in which pack stores the code.
    if (code < -128 || code > 127) {
        ko_raise_ValueError(KO_ERROR_TEXT("code must be in -128..127"));
    }
    // A bytearray is refused here as well, so the data of an ExtType built by this constructor
    // can't change after construction.
    if (!ko_obj_is_type(args[1], &ko_type_bytes)) {
        ko_raise_TypeError(KO_ERROR_TEXT("data must be bytes"));
    }
    return common_hal_msgpack_exttype_new(code, args[1]);
}

// The data is printed in its repr form, giving for example ExtType(code=5, data=b'ab').
void exttype_print(const ko_print_t *print, ko_obj_t self, ko_print_kind_t kind) {
    (void)kind;
    ko_printf(print, "ExtType(code=%d, data=", (int)KO_OBJ_SMALL_INT_VALUE(as_ext(self)->code));
    ko_obj_print_helper(print, as_ext(self)->data, PRINT_REPR);
    ko_print_str(print, ")");
}

void exttype_attr(ko_obj_t self, qstr attr, ko_obj_t *dest) {
    if (dest[0] != KO_OBJ_NULL) {
        return;  // read-only
    }
    // On a load dest[0] arrives null and is filled for the two known names; for another name it
    // stays null.
    if (attr == KO_QSTR_code) {
        dest[0] = as_ext(self)->code;
    } else if (attr == KO_QSTR_data) {
        dest[0] = as_ext(self)->data;
    }
}

// Only equality with another ExtType is handled, and it needs both code and data to match. Null is
// returned for other operators and operand types.
ko_obj_t exttype_binary_op(ko_binary_op_t op, ko_obj_t lhs, ko_obj_t rhs) {
    if (op != KO_BINARY_OP_EQUAL || !ko_obj_is_type(rhs, &msgpack_exttype_type)) {
        return KO_OBJ_NULL;
    }
    return ko_obj_new_bool(as_ext(lhs)->code == as_ext(rhs)->code && ko_obj_equal(as_ext(lhs)->data, as_ext(rhs)->data));
}

}  // namespace

KO_DEFINE_CONST_OBJ_TYPE(msgpack_exttype_type, KO_QSTR_ExtType, KO_TYPE_FLAG_NONE,
                         make_new, exttype_make_new,
                         print, exttype_print,
                         attr, exttype_attr,
                         binary_op, exttype_binary_op);

// Does not check the code's range itself: exttype_make_new tests it beforehand, and unpack_ext
// passes a value taken from an int8_t. The code is kept as a small int object, the form that pack
// and exttype_print unwrap.
ko_obj_t common_hal_msgpack_exttype_new(ko_int_t code, ko_obj_t data) {
    msgpack_exttype_obj_t *o = ko_obj_malloc(msgpack_exttype_obj_t, &msgpack_exttype_type);
    o->code = KO_OBJ_NEW_SMALL_INT(code);
    o->data = data;
    return KO_OBJ_FROM_PTR(o);
}

// Output without large str or bin payloads reaches the stream in one write, at the final flush.
// Each large payload causes earlier writes, so if packing then raises, the stream already holds
// part of the encoding.
void common_hal_msgpack_pack(ko_obj_t obj, ko_obj_t stream, ko_obj_t default_fn) {
    packer_t p;
    vstr_init(&p.out, 32);
    p.stream = stream;
    pack(&p.out, obj, default_fn, 0);
    flush(&p);
    vstr_clear(&p.out);
}

// Decodes a single value and asks the stream for no more bytes than it needs, so repeated calls
// can read values stored one after another.
ko_obj_t common_hal_msgpack_unpack(ko_obj_t stream, ko_obj_t ext_hook, bool use_list) {
    reader_t r;
    ko_load_method(stream, KO_QSTR_read, r.read);
    return unpack(&r, ext_hook, use_list);
}

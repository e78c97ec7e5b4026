// The struct module: packing values into bytes and unpacking them by a format of machine-type codes.
// Owns ko_module_struct; the conversions of single values live with the binary helpers.
#include <cstring>

#include "py/binary.h"
#include "py/map.h"
#include "py/modstruct.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/vstr.h"

// A parsed format: the byte order character, then the items from p to end.
struct struct_fmt_t {
    // After fmt_open this is '@', '<' or '>'; '!' is turned into '>' there.
    char type;
    // Points into the format string's own data and moves forward as fmt_next reads, so the string
    // object must stay alive while the format is being walked.
    const char *p;
    const char *end;
};

// Shared exit for every overflow in counts and sizes, so that a wrapped size can never reach an
// allocation or a bounds check.
[[noreturn]] static void struct_too_long() {
    ko_raise_msg(&ko_type_OverflowError, KO_ERROR_TEXT("total struct size too long"));
}

// Takes off an optional order character and leaves p at the first item. "<hI" gives type '<' with
// p at 'h'; "hI" gives '@' with p still at 'h'. An empty format has p equal to end and so
// describes a record of 0 bytes.
static struct_fmt_t fmt_open(ko_obj_t fmt_in) {
    size_t len;
    const char *s = ko_obj_str_get_data(fmt_in, &len);
    struct_fmt_t f = {'@', s, s + len};
    if (f.p < f.end) {
        switch (*f.p) {
            case '!':
                // Network byte order is big-endian, so the later code needs no case for '!'.
                f.type = '>';
                f.p++;
                break;
            case '@':
            case '<':
            case '>':
                f.type = *f.p++;
                break;
            // Not an order character: it stays in place to be read as the first item.
            default:
                break;
        }
    }
    return f;
}

// The next item: false at the end of the format. Whitespace between items is ignored.
static bool fmt_next(struct_fmt_t *f, char *code, size_t *count) {
    // Runs only before an item. A space between count and code is not skipped: "3 h" yields the
    // code ' ' with count 3.
    while (f->p < f->end && (*f->p == ' ' || *f->p == '\t' || *f->p == '\n' || *f->p == '\r')) {
        f->p++;
    }
    if (f->p >= f->end) {
        return false;
    }
    // An item without digits counts once; the count is reset to 0 below so that a written 0 stays
    // 0.
    size_t n = 1;
    if (*f->p >= '0' && *f->p <= '9') {
        n = 0;
        while (f->p < f->end && *f->p >= '0' && *f->p <= '9') {
            // Builds the count digit by digit: "12h" takes n through 0, 1 and 12. Both steps are
            // checked, as a wrapped count would make the record look small.
            if (__builtin_mul_overflow(n, (size_t)10, &n) ||
                __builtin_add_overflow(n, (size_t)(*f->p - '0'), &n)) {
                struct_too_long();
            }
            f->p++;
        }
        // Digits must be followed by a code; this also keeps the read below inside the format.
        if (f->p >= f->end) {
            ko_raise_ValueError(KO_ERROR_TEXT("bad typecode"));
        }
    }
    *code = *f->p++;
    *count = n;
    return true;
}

// Bytes of the packed record; *n_values receives the number of values it holds.
static size_t fmt_calcsize(ko_obj_t fmt_in, size_t *n_values) {
    // Walks the format with a cursor of its own, so callers can open the same format again
    // afterwards and start from the first item.
    struct_fmt_t f = fmt_open(fmt_in);
    size_t total = 0;
    size_t values = 0;
    char code;
    size_t count;
    while (fmt_next(&f, &code, &count)) {
        // For 's' the count is a byte length, not a repeat: "10s" adds 10 bytes but one value,
        // while "10h" stands for ten values.
        if (code == 's') {
            if (__builtin_add_overflow(total, count, &total)) {
                struct_too_long();
            }
            values++;
            continue;
        }
        size_t align;
        size_t size = ko_binary_get_size(f.type, code, &align);
        // Only native '@' layout is padded, and the padding is measured from the start of the
        // record, not from a memory address. With total 1 and align 4, 4 - 1 % 4 adds 3 bytes.
        if (f.type == '@' && align > 1 && total % align != 0) {
            if (__builtin_add_overflow(total, align - total % align, &total)) {
                struct_too_long();
            }
        }
        size_t bytes;
        if (__builtin_mul_overflow(count, size, &bytes) || __builtin_add_overflow(total, bytes, &total)) {
            struct_too_long();
        }
        // Pad bytes take up room but consume no argument and produce no result.
        if (code != 'x') {
            values += count;
        }
    }
    *n_values = values;
    return total;
}

static ko_obj_t struct_calcsize(ko_obj_t fmt_in) {
    size_t n_values;
    return ko_obj_new_int_from_uint((ko_uint_t)fmt_calcsize(fmt_in, &n_values));
}
static KO_DEFINE_CONST_FUN_OBJ_1(struct_calcsize_obj, struct_calcsize);

// Packs the values into p, which has room for the whole record.
static void pack_into_internal(ko_obj_t fmt_in, uint8_t *p, size_t n_args, const ko_obj_t *args) {
    size_t n_values;
    // Counted before the first write, so a wrong number of arguments leaves the destination
    // unchanged.
    fmt_calcsize(fmt_in, &n_values);
    // The match must be exact in both directions: "2h4s" needs three values, two for h and one for
    // s. The unchecked args[i++] below relies on this.
    if (n_args != n_values) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("%q length must be %d"), (qstr)KO_QSTR_values, (int)n_values);
    }
    struct_fmt_t f = fmt_open(fmt_in);
    // Stays at the start of the record while p moves on, because alignment is relative to that
    // start.
    const uint8_t *base = p;
    size_t i = 0;
    char code;
    size_t count;
    while (fmt_next(&f, &code, &count)) {
        if (code == 's') {
            ko_buffer_info_t b;
            ko_get_buffer_raise(args[i++], &b, KO_BUFFER_READ);
            // Shorter data is filled up with zeros and longer data is cut: for "4s", 2 bytes are
            // followed by 2 zeros, and of 6 bytes the first 4 are kept.
            size_t n = b.len < count ? b.len : count;
            std::memcpy(p, b.buf, n);
            std::memset(p + n, 0, count - n);
            p += count;
        } else if (code == 'x') {
            std::memset(p, 0, count);
            p += count;
        } else {
            for (size_t k = 0; k < count; k++) {
                // Receives the address of p and moves it past the value, so p is not advanced
                // here.
                ko_binary_set_val(f.type, code, args[i++], base, &p);
            }
        }
    }
}

static ko_obj_t struct_pack(size_t n_args, const ko_obj_t *args) {
    size_t n_values;
    size_t size = fmt_calcsize(args[0], &n_values);
    // Packed before the bytes object exists, so that its hash is computed over the final data.
    vstr_t vstr;
    vstr_init_len(&vstr, size);
    // Bytes that no item writes, such as alignment gaps, come out as 0 instead of old heap
    // contents.
    std::memset(vstr.buf, 0, size);
    pack_into_internal(args[0], (uint8_t *)vstr.buf, n_args - 1, args + 1);
    return ko_obj_new_bytes_from_vstr(&vstr);
}
static KO_DEFINE_CONST_FUN_OBJ_VAR(struct_pack_obj, 1, struct_pack);

// Arguments are format, buffer, offset, then the values, hence the n_args - 3 and args + 3 below.
static ko_obj_t struct_pack_into(size_t n_args, const ko_obj_t *args) {
    size_t n_values;
    size_t size = fmt_calcsize(args[0], &n_values);
    ko_buffer_info_t b;
    ko_get_buffer_raise(args[1], &b, KO_BUFFER_WRITE);
    ko_int_t offset = ko_obj_get_int(args[2]);
    // A negative offset counts from the end of the buffer: with 10 bytes, -4 becomes 6 and -11
    // becomes -1, which is refused.
    long long off = offset;
    if (off < 0) {
        off += (long long)b.len;
        if (off < 0) {
            ko_raise_RuntimeError(KO_ERROR_TEXT("Buffer too small"));
        }
    }
    // The first test must come first: it keeps the unsigned subtraction from wrapping. With 10
    // bytes, offset 8 and size 4, only 2 bytes remain and the call raises.
    if ((unsigned long long)off > b.len || b.len - (size_t)off < size) {
        ko_raise_RuntimeError(KO_ERROR_TEXT("Buffer too small"));
    }
    pack_into_internal(args[0], (uint8_t *)b.buf + off, n_args - 3, args + 3);
    return ko_const_none;
}
static KO_DEFINE_CONST_FUN_OBJ_VAR(struct_pack_into_obj, 3, struct_pack_into);

// Checks no bounds itself. Callers must pass the n_values that fmt_calcsize gave for this same
// format, and a p with at least that many record bytes behind it.
static ko_obj_t unpack_internal(ko_obj_t fmt_in, size_t n_values, const uint8_t *p) {
    ko_obj_tuple_t *res = (ko_obj_tuple_t *)KO_OBJ_TO_PTR(ko_obj_new_tuple(n_values, nullptr));
    struct_fmt_t f = fmt_open(fmt_in);
    const uint8_t *base = p;
    size_t i = 0;
    char code;
    size_t count;
    while (fmt_next(&f, &code, &count)) {
        if (code == 's') {
            // The whole field is returned, including zeros that packing added: 2 bytes packed with
            // "4s" come back as 4.
            res->items[i++] = ko_obj_new_bytes(p, count);
            p += count;
        } else if (code == 'x') {
            p += count;
        } else {
            for (size_t k = 0; k < count; k++) {
                res->items[i++] = ko_binary_get_val(f.type, code, base, &p);
            }
        }
    }
    return KO_OBJ_FROM_PTR(res);
}

static ko_obj_t struct_unpack(ko_obj_t fmt_in, ko_obj_t data_in) {
    size_t n_values;
    size_t size = fmt_calcsize(fmt_in, &n_values);
    ko_buffer_info_t b;
    ko_get_buffer_raise(data_in, &b, KO_BUFFER_READ);
    // Here the data must be exactly one record; struct_unpack_from accepts extra bytes around it.
    if (b.len != size) {
        ko_raise_RuntimeError(KO_ERROR_TEXT("buffer size must match format"));
    }
    return unpack_internal(fmt_in, n_values, (const uint8_t *)b.buf);
}
static KO_DEFINE_CONST_FUN_OBJ_2(struct_unpack_obj, struct_unpack);

static ko_obj_t struct_unpack_from(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_format, ARG_buffer, ARG_offset };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_format, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = KO_OBJ_NULL}},
        {KO_QSTR_buffer, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = KO_OBJ_NULL}},
        {KO_QSTR_offset, KO_ARG_INT, {.u_int = 0}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, pos_args, kw_args, allowed_args, args);
    ko_obj_t fmt_in = args[ARG_format].u_obj;
    size_t n_values;
    size_t size = fmt_calcsize(fmt_in, &n_values);
    ko_buffer_info_t b;
    ko_get_buffer_raise(args[ARG_buffer].u_obj, &b, KO_BUFFER_READ);
    long long off = args[ARG_offset].u_int;
    if (off < 0) {
        off += (long long)b.len;
    }
    // An offset still before the start is as far out of range as one past the end.
    if (off < 0 || (unsigned long long)off > b.len || b.len - (size_t)off < size) {
        ko_raise_RuntimeError(KO_ERROR_TEXT("buffer too small"));
    }
    return unpack_internal(fmt_in, n_values, (const uint8_t *)b.buf + off);
}
// The minimum of 0 positional arguments lets format and buffer be given by keyword; the parser
// enforces that they are present.
static KO_DEFINE_CONST_FUN_OBJ_KW(struct_unpack_from_obj, 0, struct_unpack_from);

static const ko_rom_map_elem_t struct_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_struct)},
    {KO_ROM_QSTR(KO_QSTR_calcsize), KO_ROM_PTR(&struct_calcsize_obj)},
    {KO_ROM_QSTR(KO_QSTR_pack), KO_ROM_PTR(&struct_pack_obj)},
    {KO_ROM_QSTR(KO_QSTR_pack_into), KO_ROM_PTR(&struct_pack_into_obj)},
    {KO_ROM_QSTR(KO_QSTR_unpack), KO_ROM_PTR(&struct_unpack_obj)},
    {KO_ROM_QSTR(KO_QSTR_unpack_from), KO_ROM_PTR(&struct_unpack_from_obj)},
};
static KO_DEFINE_CONST_DICT(struct_module_globals, struct_module_globals_table);

const ko_obj_module_t ko_module_struct = {{&ko_type_module}, (ko_obj_dict_t *)&struct_module_globals};

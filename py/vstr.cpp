// Growable byte strings on the heap or over a caller's fixed buffer.
// Owns the growth rule and the overflow checks on every requested length.
#include "py/vstr.h"

#include <cstdarg>
#include <cstring>

#include "py/malloc.h"
#include "py/objexcept.h"
#include "py/print.h"

// A fixed buffer cannot grow: RuntimeError without a message.
[[noreturn]] static void vstr_fixed_overflow() {
    nlr_raise(ko_obj_new_exception(&ko_type_RuntimeError));
}

// a + b, or MemoryError when the sum does not fit in a machine word.
static size_t add_checked(size_t a, size_t b) {
    // On overflow r holds the wrapped sum, which would pass for a tiny valid size: SIZE_MAX plus 1
    // gives 0. SIZE_MAX is reported instead, since the true total cannot be represented.
    size_t r;
    if (__builtin_add_overflow(a, b, &r)) {
        m_malloc_fail(SIZE_MAX);
    }
    return r;
}

// Starts an empty string that owns its heap buffer. A request for 0 is raised to 1, so there is a
// real block behind buf.
void vstr_init(vstr_t *vstr, size_t alloc) {
    if (alloc < 1) {
        alloc = 1;
    }
    vstr->alloc = alloc;
    vstr->len = 0;
    vstr->buf = (char *)m_malloc_without_collect(alloc);
    vstr->fixed_buf = false;
}

// The string counts len bytes as present at once, but nothing here fills them; the caller must
// write them through buf. The extra byte lets vstr_null_terminated_str work later without growing.
void vstr_init_len(vstr_t *vstr, size_t len) {
    vstr_init(vstr, add_checked(len, 1));
    vstr->len = len;
}

// Only the pointer is kept, so the caller's array must outlive the string. Any operation that
// needs more than alloc bytes raises instead of moving to the heap.
void vstr_init_fixed_buf(vstr_t *vstr, size_t alloc, char *buf) {
    vstr->alloc = alloc;
    vstr->len = 0;
    vstr->buf = buf;
    vstr->fixed_buf = true;
}

static void vstr_print_strn(void *data, const char *str, size_t len) {
    vstr_add_strn((vstr_t *)data, str, len);
}

// The print sink keeps the address of vstr, so the string must stay in place for as long as print
// is used.
void vstr_init_print(vstr_t *vstr, size_t alloc, ko_print_t *print) {
    vstr_init(vstr, alloc);
    print->data = vstr;
    print->print_strn = vstr_print_strn;
}

vstr_t *vstr_new(size_t alloc) {
    vstr_t *vstr = m_new_obj(vstr_t);
    vstr_init(vstr, alloc);
    return vstr;
}

// Releases the buffer but not the record, which suits strings embedded in another object or on the
// stack. alloc and len keep their old values, so initialise again before further use.
void vstr_clear(vstr_t *vstr) {
    if (!vstr->fixed_buf) {
        m_free(vstr->buf);
    }
    vstr->buf = nullptr;
}

void vstr_free(vstr_t *vstr) {
    if (vstr != nullptr) {
        if (!vstr->fixed_buf) {
            m_free(vstr->buf);
        }
        m_free(vstr);
    }
}

// Adds exactly size bytes to the capacity, counted from alloc and not from len, and leaves len
// alone. With alloc 32, len 10 and size 8, alloc becomes 40 and the result points at byte 32.
char *vstr_extend(vstr_t *vstr, size_t size) {
    if (vstr->fixed_buf) {
        vstr_fixed_overflow();
    }
    size_t new_alloc = add_checked(vstr->alloc, size);
    char *new_buf = (char *)m_realloc(vstr->buf, new_alloc);
    char *p = new_buf + vstr->alloc;
    vstr->alloc = new_alloc;
    vstr->buf = new_buf;
    return p;
}

// Guarantees room for size bytes past len without changing len. The buffer may move, so pointers
// taken from it earlier must be fetched again.
void vstr_ensure_extra(vstr_t *vstr, size_t size) {
    size_t need = add_checked(vstr->len, size);
    if (need <= vstr->alloc) {
        return;
    }
    if (vstr->fixed_buf) {
        vstr_fixed_overflow();
    }
    // Rounded to 8 plus slack so that byte-by-byte appends do not reallocate every time; the
    // slack itself must not wrap.
    size_t new_alloc = add_checked(need & ~(size_t)7, 24);
    // Clearing the low three bits loses at most 7, so the result exceeds need by 17 to 24: a need
    // of 33 gives 32 + 24 = 56.
    char *new_buf = (char *)m_realloc(vstr->buf, new_alloc);
    vstr->alloc = new_alloc;
    vstr->buf = new_buf;
}

char *vstr_add_len(vstr_t *vstr, size_t len) {
    vstr_ensure_extra(vstr, len);
    char *p = vstr->buf + vstr->len;
    vstr->len += len;
    return p;
}

// The terminator sits just past len and is not counted, so the next append overwrites it. A full
// fixed buffer has no room for it and raises.
char *vstr_null_terminated_str(vstr_t *vstr) {
    if (vstr->len == vstr->alloc) {
        vstr_extend(vstr, 1);
    }
    vstr->buf[vstr->len] = '\0';
    return vstr->buf;
}

void vstr_add_byte(vstr_t *vstr, uint8_t b) {
    // Room left over from the last growth: the common case, without the growth checks.
    if (vstr->len < vstr->alloc) {
        vstr->buf[vstr->len++] = (char)b;
        return;
    }
    *vstr_add_len(vstr, 1) = (char)b;
}

// Encodes one code point as UTF-8; each continuation byte carries six bits. U+20AC takes the
// three-byte branch: 0xE0 | 2, 0x80 | 0x02, 0x80 | 0x2C, giving E2 82 AC.
void vstr_add_char(vstr_t *vstr, uint32_t c) {
    if (c < 0x80) {
        vstr_add_byte(vstr, (uint8_t)c);
    } else if (c < 0x800) {
        char *p = vstr_add_len(vstr, 2);
        p[0] = (char)(0xC0 | (c >> 6));
        p[1] = (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        char *p = vstr_add_len(vstr, 3);
        p[0] = (char)(0xE0 | (c >> 12));
        p[1] = (char)(0x80 | ((c >> 6) & 0x3F));
        p[2] = (char)(0x80 | (c & 0x3F));
    } else {
        char *p = vstr_add_len(vstr, 4);
        p[0] = (char)(0xF0 | ((c >> 18) & 0x07));
        p[1] = (char)(0x80 | ((c >> 12) & 0x3F));
        p[2] = (char)(0x80 | ((c >> 6) & 0x3F));
        p[3] = (char)(0x80 | (c & 0x3F));
    }
}

void vstr_add_str(vstr_t *vstr, const char *str) { vstr_add_strn(vstr, str, std::strlen(str)); }

void vstr_add_strn(vstr_t *vstr, const char *str, size_t len) {
    if (len == 0) {
        return;
    }
    char *p = vstr_add_len(vstr, len);
    if (len <= 16) {
        // Most pieces are a few bytes: a plain loop beats the library call's set-up.
        for (size_t i = 0; i < len; ++i) {
            p[i] = str[i];
        }
        return;
    }
    std::memmove(p, str, len);
}

// A position beyond the end is clamped, which turns the insert into an append.
void vstr_ins_byte(vstr_t *vstr, size_t byte_pos, uint8_t b) {
    if (byte_pos > vstr->len) {
        byte_pos = vstr->len;
    }
    vstr_ensure_extra(vstr, 1);
    // Must follow the growth step, which may move buf. Source and destination overlap by all but
    // one byte, hence memmove.
    std::memmove(vstr->buf + byte_pos + 1, vstr->buf + byte_pos, vstr->len - byte_pos);
    vstr->buf[byte_pos] = (char)b;
    vstr->len += 1;
}

void vstr_ins_char(vstr_t *vstr, size_t char_pos, uint32_t chr) {
    vstr_ins_byte(vstr, char_pos, (uint8_t)chr);
}

void vstr_cut_head_bytes(vstr_t *vstr, size_t bytes_to_cut) {
    vstr_cut_out_bytes(vstr, 0, bytes_to_cut);
}

void vstr_cut_tail_bytes(vstr_t *vstr, size_t bytes_to_cut) {
    vstr->len = bytes_to_cut > vstr->len ? 0 : vstr->len - bytes_to_cut;
}

// With len 10 and byte_pos 6, cutting 3 moves the last byte down to index 6 and leaves len 7;
// cutting 4 or more just truncates to 6. Capacity is never given back.
void vstr_cut_out_bytes(vstr_t *vstr, size_t byte_pos, size_t bytes_to_cut) {
    if (byte_pos >= vstr->len) {
        return;
    }
    // Compared as a difference: byte_pos + bytes_to_cut may wrap.
    if (bytes_to_cut < vstr->len - byte_pos) {
        std::memmove(vstr->buf + byte_pos, vstr->buf + byte_pos + bytes_to_cut,
                     vstr->len - byte_pos - bytes_to_cut);
        vstr->len -= bytes_to_cut;
    } else {
        vstr->len = byte_pos;
    }
}

void vstr_printf(vstr_t *vstr, const char *fmt, ...) {
    ko_print_t print = {vstr, vstr_print_strn};
    va_list ap;
    va_start(ap, fmt);
    ko_vprintf(&print, fmt, ap);
    va_end(ap);
}

// The str and bytes types: creation and access (interned words and heap objects alike),
// equality, printing, operators, indexing by character, iteration and the constructors.
#include "py/objstr.h"

#include <cstring>

#include "py/argcheck.h"
#include "py/gc.h"
#include "py/malloc.h"
#include "py/map.h"
#include "py/message.h"
#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/objpolyiter.h"
#include "py/objslice.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/unicode.h"
#include "py/vstr.h"

// The zero hash field means not computed yet. As a constant outside the collector's heap it is
// never written, so ko_obj_str_get_hash works the value out again on each call.
const ko_obj_str_t ko_const_empty_bytes_obj = {{&ko_type_bytes}, 0, 0, (const uint8_t *)""};

// ---- The string test and accessors ------------------------------------------------------------

bool ko_obj_is_str_or_bytes(ko_const_obj_t o) {
    // An interned word is a tagged value without an object header, so it has to be answered before
    // anything below reads a type pointer.
    if (KO_OBJ_IS_QSTR(o)) {
        return true;
    }
    // Small integers and other tagged values are not pointers. Reading a type from them, or from
    // null, would access memory that is no object.
    if (!KO_OBJ_IS_OBJ(o) || o == nullptr) {
        return false;
    }
    // String-like means that the type's binary_op slot holds ko_obj_str_binary_op, as both type
    // records at the end of this file do. Giving either type another operator function would make
    // this test, and so ko_obj_str_get_data, refuse its objects.
    const ko_obj_type_t *t = ((const ko_obj_base_t *)o)->type;
    return KO_OBJ_TYPE_GET_SLOT_OR_NULL(t, binary_op) == ko_obj_str_binary_op;
}

// The target named in the message is picked from the argument alone: a str is reported as not
// convertible to bytes, and everything else as not convertible to str. It does not return, so
// callers need no code after it.
[[noreturn]] static void bad_implicit_conversion(ko_obj_t self_in) {
    qstr target = ko_obj_is_type(self_in, &ko_type_str) ? (qstr)KO_QSTR_bytes : (qstr)KO_QSTR_str;
    ko_raise_TypeError_varg(KO_ERROR_TEXT("can't convert '%q' object to %q implicitly"),
                            (qstr)ko_obj_get_type_qstr(self_in), target);
}

// The caller must already know that the object is a str, bytes or bytearray, because whatever is
// not an interned word is cast to the string layout without a test. The result points into the
// object's own storage and is not a copy, so it must not be written to.
const char *ko_obj_str_get_data_no_check(ko_obj_t self_in, size_t *len) {
    if (KO_OBJ_IS_QSTR(self_in)) {
        return (const char *)qstr_data(KO_OBJ_QSTR_VALUE(self_in), len);
    }
    ko_obj_str_t *s = (ko_obj_str_t *)KO_OBJ_TO_PTR(self_in);
    *len = s->len;
    // The string methods also read bytearrays through here, and an empty bytearray may have no
    // storage at all: it reads as an empty text, so memcmp and memchr never see a null pointer.
    return s->data != nullptr ? (const char *)s->data : "";
}

// The checked way in: anything that is not string-like raises TypeError before its memory is read.
// Code that has tested the type itself uses the unchecked form directly.
const char *ko_obj_str_get_data(ko_obj_t self_in, size_t *len) {
    if (!ko_obj_is_str_or_bytes(self_in)) {
        bad_implicit_conversion(self_in);
    }
    return ko_obj_str_get_data_no_check(self_in, len);
}

// The length is dropped, so a reader that stops at the NUL sees content with an embedded NUL byte
// cut short. Use ko_obj_str_get_data where the whole content matters.
const char *ko_obj_str_get_str(ko_obj_t self_in) {
    size_t len;
    return ko_obj_str_get_data(self_in, &len);
}

// A heap str is looked up and, if needed, added to the interned words, so the call can grow that
// table. Bytes are refused with TypeError even though they share the layout.
qstr ko_obj_str_get_qstr(ko_obj_t self_in) {
    if (KO_OBJ_IS_QSTR(self_in)) {
        return KO_OBJ_QSTR_VALUE(self_in);
    }
    if (ko_obj_is_exact_type(self_in, &ko_type_str)) {
        ko_obj_str_t *s = (ko_obj_str_t *)KO_OBJ_TO_PTR(self_in);
        return qstr_from_strn((const char *)s->data, s->len);
    }
    bad_implicit_conversion(self_in);
}

// Takes bytes as well as str, and gives an interned str in both cases. Equal content therefore
// comes back as the identical value.
ko_obj_t ko_obj_str_intern_checked(ko_obj_t obj) {
    size_t len;
    const char *data = ko_obj_str_get_data(obj, &len);
    return ko_obj_new_str_via_qstr(data, len);
}

size_t ko_obj_str_get_hash(ko_obj_t self_in) {
    if (KO_OBJ_IS_QSTR(self_in)) {
        return qstr_hash(KO_OBJ_QSTR_VALUE(self_in));
    }
    ko_obj_str_t *s = (ko_obj_str_t *)KO_OBJ_TO_PTR(self_in);
    // Zero stands for not computed yet. The object must have its data pointer set by now, which
    // matters for the unfilled objects that ko_obj_new_str_copy makes from null data.
    if (s->hash == 0) {
        size_t hash = qstr_compute_hash((const char *)s->data, s->len);
        // Objects in read-only memory are never written: only heap objects cache the hash.
        if (gc_ptr_on_heap(s)) {
            s->hash = hash;
        }
        return hash;
    }
    return s->hash;
}

// Compares content and not types: a str and a bytes object holding the same bytes come out equal,
// so a caller that must tell them apart has to compare the types first. Both arguments must be
// known to have the string layout.
bool ko_obj_str_equal(ko_obj_t s1, ko_obj_t s2) {
    // A text is interned once, so two interned words are equal exactly when their values are
    // identical.
    if (KO_OBJ_IS_QSTR(s1) && KO_OBJ_IS_QSTR(s2)) {
        return s1 == s2;
    }
    // The stored hash is read as it stands and not computed for the occasion, since hashing an
    // unhashed string would cost about as much as comparing it.
    size_t h1 = KO_OBJ_IS_QSTR(s1) ? qstr_hash(KO_OBJ_QSTR_VALUE(s1)) : ((ko_obj_str_t *)s1)->hash;
    size_t h2 = KO_OBJ_IS_QSTR(s2) ? qstr_hash(KO_OBJ_QSTR_VALUE(s2)) : ((ko_obj_str_t *)s2)->hash;
    // Two known and different hashes prove the contents different, while a zero proves nothing and
    // falls through to the comparison. This holds only while interned words and heap strings are
    // hashed by the same function over the same bytes.
    if (h1 != 0 && h2 != 0 && h1 != h2) {
        return false;
    }
    size_t l1, l2;
    const char *d1 = ko_obj_str_get_data_no_check(s1, &l1);
    const char *d2 = ko_obj_str_get_data_no_check(s2, &l2);
    // Equal hashes can still belong to different texts, so the bytes decide. The length test comes
    // first because memcmp reads l1 bytes from both sides.
    return l1 == l2 && std::memcmp(d1, d2, l1) == 0;
}

// Returns 0 on success and 1 on refusal. Any request other than plain reading is refused, a
// combined read and write request included.
ko_int_t ko_obj_str_get_buffer(ko_obj_t self_in, ko_buffer_info_t *bufinfo, ko_uint_t flags) {
    if (flags != KO_BUFFER_READ) {
        return 1;  // strings are immutable
    }
    size_t len;
    // The cast drops const because the buffer record has one pointer type for readers and writers.
    // The buffer is the string's own storage, so writing through it would change an immutable
    // object and leave its cached hash stale.
    bufinfo->buf = (void *)ko_obj_str_get_data_no_check(self_in, &len);
    bufinfo->len = len;
    bufinfo->typecode = 'B';
    return 0;
}

// ---- Creation -------------------------------------------------------------------------------

// A buffer of len + 1 bytes for a new string's content and its NUL: the allocation a growable
// string of that length starts with.
static uint8_t *new_str_buffer(size_t len) {
    return (uint8_t *)m_malloc_without_collect(m_var_bytes(len, 1, 1));
}

// A heap string of the type over a copy of len bytes whose hash is already known. The content
// holds no pointers, so the collector does not scan it.
static ko_obj_t new_str_copy_hashed(const ko_obj_type_t *type, const uint8_t *data, size_t len,
                                    qstr_hash_t hash) {
    // The hash must be that of exactly these bytes. A wrong one would make ko_obj_str_equal report
    // equal texts as different, without looking at the content.
    ko_obj_str_t *o = ko_obj_malloc(ko_obj_str_t, type);
    o->len = len;
    o->hash = hash;
    uint8_t *p = new_str_buffer(len);
    std::memcpy(p, data, len);
    // The NUL is not counted in len. It lets C code read the content through ko_obj_str_get_str,
    // and it ends the continuation byte scan in str_index_to_ptr.
    p[len] = '\0';
    o->data = p;
    return KO_OBJ_FROM_PTR(o);
}

ko_obj_t ko_obj_new_str_copy(const ko_obj_type_t *type, const uint8_t *data, size_t len) {
    if (data != nullptr) {
        return new_str_copy_hashed(type, data, len, qstr_compute_hash((const char *)data, len));
    }
    // Null data asks for an unfilled object: the length is set, and the caller must supply data
    // and hash. The constructors below use this to put a second object over the bytes of an
    // existing string without copying them.
    ko_obj_str_t *o = ko_obj_malloc(ko_obj_str_t, type);
    o->len = len;
    o->hash = 0;
    o->data = nullptr;
    return KO_OBJ_FROM_PTR(o);
}

// Interns the text unconditionally and makes no UTF-8 check. Indexing and iterating a str come
// through here with single characters, so the same character is the same value each time.
ko_obj_t ko_obj_new_str_via_qstr(const char *data, size_t len) {
    return KO_OBJ_NEW_QSTR(qstr_from_strn(data, len));
}

// A str over bytes known to be valid UTF-8 (a piece of a str cut at character boundaries): the
// interned word when the text is interned, else a heap copy.
static ko_obj_t new_valid_str(const uint8_t *data, size_t len) {
    qstr_hash_t hash;
    // This is a lookup and adds nothing to the interned words. It also hands back the hash it
    // computed, so a text that is not found is not hashed a second time for the heap copy.
    qstr q = qstr_find_strn_hashed((const char *)data, len, &hash);
    if (q != KO_QSTRnull) {
        return KO_OBJ_NEW_QSTR(q);
    }
    return new_str_copy_hashed(&ko_type_str, data, len, hash);
}

ko_obj_t ko_obj_new_str(const char *data, size_t len) {
    // The check runs before anything is allocated, and malformed text raises UnicodeError without
    // a message. The pieces cut from an existing str use new_valid_str and skip this scan.
    if (!utf8_check((const uint8_t *)data, len)) {
        ko_raise_msg(&ko_type_UnicodeError, nullptr);
    }
    return new_valid_str((const uint8_t *)data, len);
}

// A piece of a string of the given type (for str: cut at character boundaries of valid text).
static ko_obj_t new_str_piece(const ko_obj_type_t *type, const uint8_t *data, size_t len) {
    // A str piece goes past the UTF-8 check, which is why it must be cut at character boundaries.
    // The other types take the general route, where the bytes carry no such condition.
    if (type == &ko_type_str) {
        return new_valid_str(data, len);
    }
    return ko_obj_new_str_of_type(type, data, len);
}

// The length comes from strlen, so the argument must be non-null and end in a NUL, and text behind
// an embedded NUL is not taken. The UTF-8 check of ko_obj_new_str still applies.
ko_obj_t ko_obj_new_str_from_cstr(const char *str) { return ko_obj_new_str(str, std::strlen(str)); }

// Null data is passed on, and then gives the unfilled object described in ko_obj_new_str_copy.
ko_obj_t ko_obj_new_bytes(const uint8_t *data, size_t len) {
    return ko_obj_new_str_copy(&ko_type_bytes, data, len);
}

ko_obj_t ko_obj_new_bytes_of_zeros(size_t len) {
    vstr_t vstr;
    vstr_init_len(&vstr, len);
    std::memset(vstr.buf, 0, len);
    return ko_obj_new_bytes_from_vstr(&vstr);
}

// Here str content is checked as UTF-8 and can raise UnicodeError. A type that is neither str nor
// bytearray gets a plain bytes object.
ko_obj_t ko_obj_new_str_of_type(const ko_obj_type_t *type, const uint8_t *data, size_t len) {
    if (type == &ko_type_str) {
        return ko_obj_new_str((const char *)data, len);
    }
    if (type == &ko_type_bytearray) {
        return ko_obj_new_bytearray(len, data);
    }
    return ko_obj_new_bytes(data, len);
}

// Turns a growable string into an object and, where it can, takes over its buffer instead of
// copying. Afterwards the growable string owns nothing and must not be used for its old content.
// Text for a str is not checked here; ko_obj_new_str_from_vstr does that first.
ko_obj_t ko_obj_new_str_type_from_vstr(const ko_obj_type_t *type, vstr_t *vstr) {
    qstr_hash_t hash;
    if (type == &ko_type_str) {
        qstr q = qstr_find_strn_hashed(vstr->buf, vstr->len, &hash);
        if (q != KO_QSTRnull) {
            // The interned word replaces the buffer, so the buffer is released at once. Clearing
            // alloc keeps the growable string from claiming storage it no longer has.
            vstr_clear(vstr);
            vstr->alloc = 0;
            return KO_OBJ_NEW_QSTR(q);
        }
    } else if (type != &ko_type_bytearray) {
        hash = qstr_compute_hash(vstr->buf, vstr->len);
    } else {
        // A bytearray can change its content, so no hash is worked out for it, and the branch that
        // builds one below never reads this value.
        hash = 0;
    }
    uint8_t *data;
    if (vstr->fixed_buf) {
        // A caller's fixed buffer cannot be taken over: copy it.
        data = (uint8_t *)m_malloc_without_collect(ko_obj_var_size(vstr->len, 1, 1));
        std::memcpy(data, vstr->buf, vstr->len);
    } else if (vstr->alloc != vstr->len + 1) {
        // The allocation is resized to exactly the content and its NUL. With len 5 and alloc 16 it
        // shrinks to 6 bytes; with alloc equal to len it grows by one, without which the NUL would
        // land past the end. An allocation of len + 1 already fits and is kept.
        data = (uint8_t *)m_renew(char, vstr->buf, vstr->alloc, ko_obj_var_size(vstr->len, 1, 1));
    } else {
        data = (uint8_t *)vstr->buf;
    }
    size_t len = vstr->len;
    data[len] = '\0';
    // From here the new object owns the storage. Dropping the pointer keeps a later clear of the
    // growable string from freeing memory that the object still uses.
    vstr->buf = nullptr;
    vstr->alloc = 0;
    if (type == &ko_type_bytearray) {
        return ko_obj_new_bytearray_by_ref(len, data);
    }
    ko_obj_str_t *o = ko_obj_malloc(ko_obj_str_t, type);
    o->len = len;
    o->hash = hash;
    o->data = data;
    return KO_OBJ_FROM_PTR(o);
}

// What taking over a growable string does for one whose allocation is exactly a buffer from
// new_str_buffer holding len bytes: the interned word (the buffer freed) or a string of the type
// over the buffer, without the growable string around it.
static ko_obj_t new_str_from_buffer(const ko_obj_type_t *type, uint8_t *buf, size_t len) {
    // The buffer must have room for len + 1 bytes, and it belongs to this function from the call
    // on: it is either freed in favour of an interned word or kept as the object's storage. The
    // caller must not touch it afterwards.
    qstr_hash_t hash;
    if (type == &ko_type_str) {
        qstr q = qstr_find_strn_hashed((const char *)buf, len, &hash);
        if (q != KO_QSTRnull) {
            m_free(buf);
            return KO_OBJ_NEW_QSTR(q);
        }
    } else if (type != &ko_type_bytearray) {
        hash = qstr_compute_hash((const char *)buf, len);
    } else {
        buf[len] = '\0';
        return ko_obj_new_bytearray_by_ref(len, buf);
    }
    buf[len] = '\0';
    ko_obj_str_t *o = ko_obj_malloc(ko_obj_str_t, type);
    o->len = len;
    o->hash = hash;
    o->data = buf;
    return KO_OBJ_FROM_PTR(o);
}

ko_obj_t ko_obj_new_str_from_vstr(vstr_t *vstr) {
    // Validity is tested while the growable string is still whole, because the takeover may free
    // or move its buffer.
    if (!utf8_check((const uint8_t *)vstr->buf, vstr->len)) {
        ko_raise_msg(&ko_type_UnicodeError, nullptr);
    }
    return ko_obj_new_str_type_from_vstr(&ko_type_str, vstr);
}

// Skips the UTF-8 check, so the caller answers for the text being valid. Use
// ko_obj_new_str_from_vstr when the bytes come from somewhere that does not promise it.
ko_obj_t ko_obj_new_str_from_utf8_vstr(vstr_t *vstr) {
    return ko_obj_new_str_type_from_vstr(&ko_type_str, vstr);
}

ko_obj_t ko_obj_new_bytes_from_vstr(vstr_t *vstr) {
    return ko_obj_new_str_type_from_vstr(&ko_type_bytes, vstr);
}

// ---- Printing -------------------------------------------------------------------------------

static char choose_quote(const uint8_t *data, size_t len) {
    // Single quotes are used unless the text has a single quote and no double quote. So it's
    // prints inside double quotes, while a text with both kinds prints inside single quotes with
    // its single quotes escaped. The first double quote ends the scan, as it settles the answer
    // alone.
    bool has_single = false;
    for (size_t i = 0; i < len; i++) {
        if (data[i] == '\'') {
            has_single = true;
        } else if (data[i] == '"') {
            return '\'';
        }
    }
    return has_single ? '"' : '\'';
}

// Line feed, carriage return and tab print as their backslash letters in every quoted form.
static bool print_control_escape(const ko_print_t *print, unichar c) {
    // The return value tells whether the character was printed. The callers test it in the middle
    // of an else-if chain, where true means the work is done and the branch body stays empty.
    const char *esc = c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : nullptr;
    if (esc == nullptr) {
        return false;
    }
    ko_print_str(print, esc);
    return true;
}

void ko_str_print_quoted(const ko_print_t *print, const uint8_t *str_data, size_t str_len,
                         bool is_bytes) {
    // Works byte by byte. With is_bytes set, the bytes from 0x80 up are printed as hex escapes;
    // otherwise they pass through as they are. For example the bytes 0x41, 0x0a, 0xff print as
    // 'A\n\xff'. The b prefix comes from the caller.
    char quote = choose_quote(str_data, str_len);
    ko_printf(print, "%c", quote);
    for (const uint8_t *s = str_data, *top = str_data + str_len; s < top; s++) {
        // The quote and the backslash are tested before the printable range, since both lie inside
        // it and would otherwise go out unescaped.
        if (*s == quote) {
            ko_printf(print, "\\%c", quote);
        } else if (*s == '\\') {
            ko_print_str(print, "\\\\");
        } else if (*s >= 0x20 && *s != 0x7f && (!is_bytes || *s < 0x80)) {
            print->print_strn(print->data, (const char *)s, 1);
        } else if (print_control_escape(print, *s)) {
        } else {
            ko_printf(print, "\\x%02x", *s);
        }
    }
    ko_printf(print, "%c", quote);
}

void ko_str_print_json(const ko_print_t *print, const uint8_t *str_data, size_t str_len) {
    ko_print_str(print, "\"");
    for (const uint8_t *s = str_data, *top = str_data + str_len; s < top; s++) {
        // JSON needs escapes for the double quote, the backslash and the codes below 32. The quote
        // character is fixed, unlike in the other quoted forms, and multi-byte characters pass
        // through byte by byte because each of their bytes is above 32.
        if (*s == '"' || *s == '\\') {
            ko_printf(print, "\\%c", *s);
        } else if (*s >= 32) {
            print->print_strn(print->data, (const char *)s, 1);
        } else if (print_control_escape(print, *s)) {
        } else {
            ko_printf(print, "\\u%04x", *s);
        }
    }
    ko_print_str(print, "\"");
}

// Unlike ko_str_print_quoted this decodes whole characters, so that the choice between printing
// and escaping is made on the code point. A printable character outside ASCII goes out as its
// original bytes.
static void uni_print_quoted(const ko_print_t *print, const uint8_t *str_data, size_t str_len) {
    char quote = choose_quote(str_data, str_len);
    ko_printf(print, "%c", quote);
    const uint8_t *s = str_data, *top = str_data + str_len;
    while (s < top) {
        const uint8_t *start = s;
        unichar ch = utf8_get_char(s);
        s = utf8_next_char(s);
        // If the last character's bytes run out early, the step could land behind the end. Pulling
        // it back keeps the length printed below within the text and lets the loop finish.
        if (s > top) {
            s = top;
        }
        if (ch == (unichar)quote) {
            ko_printf(print, "\\%c", quote);
        } else if (ch == '\\') {
            ko_print_str(print, "\\\\");
        } else if (ch >= 0x20 && ch < 0x7f) {
            print->print_strn(print->data, (const char *)start, 1);
        } else if (print_control_escape(print, ch)) {
        } else if (ch < 0x20 || (ch >= 0x7f && ch <= 0xa0) || ch == 0xad) {
            // Takes the remaining control codes, the range from delete up to the no-break space,
            // and the soft hyphen, which would be invisible or confusing on output. Line feed,
            // carriage return and tab are below 0x20 too, so the letter escapes must be tried
            // before this branch.
            ko_printf(print, "\\x%02x", (unsigned)ch);
        } else if ((ch >= 0x2000 && ch <= 0x200f) || ch == 0x2028 || ch == 0x2029 || ch == 0xffff) {
            ko_printf(print, "\\u%04x", (unsigned)ch);
        } else if (ch == 0x1ffff) {
            ko_printf(print, "\\U%08x", (unsigned)ch);
        } else {
            print->print_strn(print->data, (const char *)start, (size_t)(s - start));
        }
    }
    ko_printf(print, "%c", quote);
}

// The print function of str: PRINT_STR writes the bare text, PRINT_JSON the JSON form, and the
// remaining kinds the quoted form.
static void uni_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    size_t len;
    const uint8_t *data = (const uint8_t *)ko_obj_str_get_data_no_check(self_in, &len);
    if (kind == PRINT_JSON) {
        ko_str_print_json(print, data, len);
    } else if (kind == PRINT_STR) {
        print->print_strn(print->data, (const char *)data, len);
    } else {
        uni_print_quoted(print, data, len);
    }
}

// The print function of bytes, despite its name. PRINT_STR gives the quoted form with the b prefix
// here, and PRINT_RAW is what writes the bare content, so converting bytes to str with one
// argument shows b'...' and does not decode.
static void str_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    size_t len;
    const uint8_t *data = (const uint8_t *)ko_obj_str_get_data_no_check(self_in, &len);
    if (kind == PRINT_JSON) {
        ko_str_print_json(print, data, len);
    } else if (kind == PRINT_RAW) {
        print->print_strn(print->data, (const char *)data, len);
    } else {
        ko_print_str(print, "b");
        ko_str_print_quoted(print, data, len, true);
    }
}

// ---- Search helper ---------------------------------------------------------------------------

const uint8_t *find_subbytes(const uint8_t *haystack, size_t hlen, const uint8_t *needle, size_t nlen,
                             int direction) {
    // Besides settling the answer early, this keeps hlen - nlen + 1 in the backward search from
    // wrapping around, as the lengths are unsigned.
    if (hlen < nlen) {
        return nullptr;
    }
    if (direction > 0) {
        // A positive direction finds the first match and any other direction the last. An empty
        // needle matches at the first position tried: the start when searching forwards, the end
        // of the haystack when searching backwards.
        for (size_t i = 0; i + nlen <= hlen; i++) {
            if (std::memcmp(haystack + i, needle, nlen) == 0) {
                return haystack + i;
            }
        }
    } else {
        // The test happens before the decrement, so the body sees positions from hlen - nlen down
        // to 0 without an unsigned index ever having to go below zero. With hlen 5 and nlen 2 it
        // tries 3, 2, 1, 0.
        for (size_t i = hlen - nlen + 1; i-- > 0;) {
            if (std::memcmp(haystack + i, needle, nlen) == 0) {
                return haystack + i;
            }
        }
    }
    return nullptr;
}

// ---- Operators ----------------------------------------------------------------------------

static bool is_str_type(ko_obj_t o) { return KO_OBJ_IS_QSTR(o) || ko_obj_is_type(o, &ko_type_str); }

// Interned words are str values without a type pointer of their own. The code below compares the
// result by address with the type records, so it treats interned and heap strings alike.
static const ko_obj_type_t *str_type_of(ko_obj_t o) {
    return KO_OBJ_IS_QSTR(o) ? &ko_type_str : ko_obj_get_type(o);
}

// The empty str and empty bytes are immutable and can be shared, but an empty bytearray is made
// anew, since its holder may add to it. Types not named here get the empty bytes object.
static ko_obj_t empty_of_type(const ko_obj_type_t *type) {
    if (type == &ko_type_str) {
        return KO_OBJ_NEW_QSTR(KO_QSTR_);
    }
    if (type == &ko_type_bytearray) {
        return ko_obj_new_bytearray(0, nullptr);
    }
    return ko_const_empty_bytes;
}

ko_obj_t ko_obj_str_binary_op(ko_binary_op_t op, ko_obj_t lhs_in, ko_obj_t rhs_in) {
    // Formatting is settled before the operands are compared, because its right side may be a
    // value of any type.
    if (op == KO_BINARY_OP_MODULO) {
        // Pointing at the parameter makes a single value look like an array of one argument. A
        // tuple replaces this array with its items below, and a dict stays the one argument while
        // also being passed as the mapping.
        ko_obj_t *args = &rhs_in;
        size_t n_args = 1;
        ko_obj_t dict = KO_OBJ_NULL;
        // Named tuples share tuple iteration and count as tuples; only a plain dict is a mapping.
        if (!KO_OBJ_IS_SMALL_INT(rhs_in) &&
            KO_OBJ_TYPE_GET_SLOT_OR_NULL(ko_obj_get_type(rhs_in), iter) == (const void *)ko_obj_tuple_getiter) {
            ko_obj_get_array(rhs_in, &n_args, &args);
        } else if (ko_obj_is_exact_type(rhs_in, &ko_type_dict)) {
            dict = rhs_in;
        }
        return ko_str_modulo_format(lhs_in, n_args, args, dict);
    }
    const ko_obj_type_t *lhs_type = str_type_of(lhs_in);
    size_t lhs_len;
    const uint8_t *lhs_data = (const uint8_t *)ko_obj_str_get_data_no_check(lhs_in, &lhs_len);

    if (op == KO_BINARY_OP_MULTIPLY || op == KO_BINARY_OP_INPLACE_MULTIPLY) {
        ko_int_t n;
        // KO_OBJ_NULL tells the caller that this operator has no result for these operands. It is
        // not an exception.
        if (!ko_obj_get_int_maybe(rhs_in, &n)) {
            return KO_OBJ_NULL;
        }
        if (n <= 0) {
            return empty_of_type(lhs_type);
        }
        // The product is checked for overflow before the buffer is made, so a wrapped small length
        // can never be paired with a full-size fill. For a 3-byte text and n of 3 the new length
        // is 9.
        size_t new_len = ko_seq_multiply_len(lhs_len, (size_t)n);
        vstr_t vstr;
        vstr_init_len(&vstr, new_len);
        ko_seq_multiply(lhs_data, 1, lhs_len, (size_t)n, vstr.buf);
        return ko_obj_new_str_type_from_vstr(lhs_type, &vstr);
    }

    const uint8_t *rhs_data;
    size_t rhs_len;
    // Operands of the same type are read directly. Otherwise only a bytes left side is lenient, so
    // str and bytes never mix when the str is on the left.
    if (str_type_of(rhs_in) == lhs_type) {
        rhs_data = (const uint8_t *)ko_obj_str_get_data_no_check(rhs_in, &rhs_len);
    } else if (lhs_type == &ko_type_bytes) {
        // Bytes take the bytes of any readable buffer, a str's UTF-8 text included.
        ko_buffer_info_t bufinfo;
        if (!ko_get_buffer(rhs_in, &bufinfo, KO_BUFFER_READ)) {
            return KO_OBJ_NULL;
        }
        rhs_data = (const uint8_t *)bufinfo.buf;
        rhs_len = bufinfo.len;
    } else {
        // A membership test with a foreign type raises TypeError, while the other operators report
        // that they have no result and leave the outcome to the caller.
        if (op == KO_BINARY_OP_CONTAINS) {
            bad_implicit_conversion(rhs_in);
        }
        return KO_OBJ_NULL;
    }

    switch (op) {
        case KO_BINARY_OP_ADD:
        case KO_BINARY_OP_INPLACE_ADD: {
            // The right operand can stand for the sum only if it has the result's type. Empty
            // bytes plus a bytearray must still give bytes, so that case goes on to the copy. The
            // second shortcut needs no such test, because the result has the left operand's type.
            if (lhs_len == 0 && str_type_of(rhs_in) == lhs_type) {
                return rhs_in;
            }
            if (rhs_len == 0) {
                return lhs_in;
            }
            // The buffer is filled in two steps and then handed over without another copy. For 2
            // bytes plus 3 bytes, the left part goes to offset 0, the right part to offset 2, and
            // the sixth byte is kept for the NUL.
            const size_t len = m_var_bytes(lhs_len, rhs_len, 1);
            uint8_t *buf = new_str_buffer(len);
            std::memcpy(buf, lhs_data, lhs_len);
            std::memcpy(buf + lhs_len, rhs_data, rhs_len);
            return new_str_from_buffer(lhs_type, buf, len);
        }
        case KO_BINARY_OP_CONTAINS:
            // An empty right side is found in every string, since find_subbytes matches it at the
            // first position.
            return ko_obj_new_bool(find_subbytes(lhs_data, lhs_len, rhs_data, rhs_len, 1) != nullptr);
        case KO_BINARY_OP_EQUAL:
        case KO_BINARY_OP_LESS:
        case KO_BINARY_OP_LESS_EQUAL:
        case KO_BINARY_OP_MORE:
        case KO_BINARY_OP_MORE_EQUAL:
            // Strings are ordered by their bytes. For UTF-8 this gives the same order as comparing
            // code points, so str needs no decoding here.
            return ko_obj_new_bool(ko_seq_cmp_bytes(op, lhs_data, lhs_len, rhs_data, rhs_len));
        default:
            return KO_OBJ_NULL;
    }
}

// ---- Indexing, slicing and iteration ---------------------------------------------------------

const uint8_t *str_index_to_ptr(const ko_obj_type_t *type, const uint8_t *self_data, size_t self_len,
                                ko_obj_t index, bool is_slice) {
    // Turns an index into a pointer to the element it names. For bytes an element is a byte and
    // the work is plain arithmetic; for str it is a character, found by walking the text, so the
    // cost grows with the distance. With is_slice set, an index outside the text is moved to the
    // nearer end instead of raising.
    if (type != &ko_type_str) {
        return self_data + ko_get_index(type, self_len, index, is_slice);
    }
    ko_int_t i;
    if (KO_OBJ_IS_SMALL_INT(index)) {
        i = KO_OBJ_SMALL_INT_VALUE(index);
    } else if (ko_obj_is_exact_type(index, &ko_type_int)) {
        // Beyond the machine word: past one end of any string.
        long long v = ko_slice_bound_value(index);
        // ko_slice_bound_value keeps the sign of a huge integer while limiting its size, so the
        // range test and the choice of end below still come out right. Values that fit go on as
        // ordinary indexes.
        if (v > INT32_MAX || v < INT32_MIN) {
            if (!is_slice) {
                ko_raise_IndexError(KO_ERROR_TEXT("string index out of range"));
            }
            return v < 0 ? self_data : self_data + self_len;
        }
        i = (ko_int_t)v;
    } else if (!ko_obj_get_int_maybe(index, &i)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("string indices must be integers, not %s"),
                                ko_obj_get_type_str(index));
    }
    const uint8_t *s, *top = self_data + self_len;
    // Only bytes that start a character are counted. For the bytes 61 C3 A9 and index -1, the walk
    // passes A9, counts C3, and the loop's own step then moves on to 61, one byte too far. The
    // increment after the loop brings it back to C3.
    if (i < 0) {
        // Walk backwards from the end to the start of the requested character.
        for (s = top - 1; i; --s) {
            // The count is not used up and the text has ended, so the index lies before the first
            // character. An empty text arrives here at once, as the walk starts one before its
            // beginning.
            if (s < self_data) {
                if (is_slice) {
                    return self_data;
                }
                ko_raise_IndexError(KO_ERROR_TEXT("string index out of range"));
            }
            if (!UTF8_IS_CONT(*s)) {
                ++i;
            }
        }
        ++s;
    } else {
        for (s = self_data; i; --i) {
            // Tested before each step, so an index greater than the number of characters stops
            // here and no step starts from the end.
            if (s >= top) {
                if (is_slice) {
                    return top;
                }
                ko_raise_IndexError(KO_ERROR_TEXT("string index out of range"));
            }
            // The next character's start, as utf8_next_char finds it.
            ++s;
            // After the last character this reads the byte behind the content. The NUL kept there
            // is not a continuation byte, so the scan stops at the end of the text.
            while (UTF8_IS_CONT(*s)) {
                ++s;
            }
            if (s > top) {
                s = top;
            }
        }
        // An index equal to the number of characters leaves the loop normally with the pointer at
        // the end. That is a valid slice bound, but there is no character there to return.
        if (!is_slice && s >= top) {
            ko_raise_IndexError(KO_ERROR_TEXT("string index out of range"));
        }
    }
    return s;
}

static bool slice_step_is_one(ko_obj_t step) {
    return step == ko_const_none || (KO_OBJ_IS_SMALL_INT(step) && KO_OBJ_SMALL_INT_VALUE(step) == 1);
}

static ko_obj_t str_subscr(ko_obj_t self_in, ko_obj_t index, ko_obj_t value) {
    // The sentinel marks a read. Anything else is a store or a delete, which an immutable string
    // turns down with KO_OBJ_NULL.
    if (value != KO_OBJ_SENTINEL) {
        return KO_OBJ_NULL;
    }
    const ko_obj_type_t *type = str_type_of(self_in);
    size_t self_len;
    const uint8_t *self_data = (const uint8_t *)ko_obj_str_get_data_no_check(self_in, &self_len);
    if (ko_obj_is_type(index, &ko_type_slice)) {
        ko_obj_t ostart, ostop, ostep;
        ko_obj_slice_get(index, &ostart, &ostop, &ostep);
        if (!slice_step_is_one(ostep)) {
            ko_raise_NotImplementedError(KO_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        // A missing bound keeps the full extent. Both bounds become byte pointers at character
        // starts: for the text aéb, the slice 1:2 runs from byte 1 to byte 3, which is the one
        // character é.
        const uint8_t *pstart = self_data, *pstop = self_data + self_len;
        if (ostart != ko_const_none) {
            pstart = str_index_to_ptr(type, self_data, self_len, ostart, true);
        }
        if (ostop != ko_const_none) {
            pstop = str_index_to_ptr(type, self_data, self_len, ostop, true);
        }
        // Bounds may cross, as in a slice 3:1. Without this test the difference below would be
        // negative and turn into a huge unsigned length.
        if (pstop < pstart) {
            return KO_OBJ_NEW_QSTR(KO_QSTR_);
        }
        return new_str_piece(type, pstart, (size_t)(pstop - pstart));
    }
    const uint8_t *s = str_index_to_ptr(type, self_data, self_len, index, false);
    // The character's byte count is limited by the end of the text, and the result is interned, so
    // indexing one character leaves no heap string behind.
    return ko_obj_new_str_via_qstr((const char *)s, utf8_char_bytes(s, self_data + self_len));
}

static ko_obj_t bytes_subscr(ko_obj_t self_in, ko_obj_t index, ko_obj_t value) {
    if (value != KO_OBJ_SENTINEL) {
        return KO_OBJ_NULL;
    }
    const ko_obj_type_t *type = ko_obj_get_type(self_in);
    size_t self_len;
    const uint8_t *self_data = (const uint8_t *)ko_obj_str_get_data_no_check(self_in, &self_len);
    if (ko_obj_is_type(index, &ko_type_slice)) {
        ko_bound_slice_t slice;
        // The slice is resolved against the byte length, and false means that its step is not 1.
        // Empty ranges have been made canonical by then, so the subtraction below does not go
        // negative.
        if (!ko_seq_get_fast_slice_indexes(self_len, index, &slice)) {
            ko_raise_NotImplementedError(KO_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        return ko_obj_new_str_of_type(type, self_data + slice.start, (size_t)(slice.stop - slice.start));
    }
    size_t i = ko_get_index(type, self_len, index, false);
    // One index into bytes gives an integer from 0 to 255, where a slice gives an object of the
    // receiver's type.
    return KO_OBJ_NEW_SMALL_INT(self_data[i]);
}

static ko_obj_t uni_unary_op(ko_unary_op_t op, ko_obj_t self_in) {
    size_t len;
    const uint8_t *data = (const uint8_t *)ko_obj_str_get_data_no_check(self_in, &len);
    switch (op) {
        case KO_UNARY_OP_BOOL:
            return ko_obj_new_bool(len != 0);
        case KO_UNARY_OP_LEN:
            // The length of a str is its number of characters, so é alone has length 1 although it
            // takes two bytes. The truth test needs just the byte length.
            return KO_OBJ_NEW_SMALL_INT((ko_int_t)utf8_charlen(data, len));
        default:
            return KO_OBJ_NULL;
    }
}

static ko_obj_t str_it_iternext(ko_obj_t self_in) {
    ko_obj_polymorph_index_iter_t *self = (ko_obj_polymorph_index_iter_t *)KO_OBJ_TO_PTR(self_in);
    size_t len;
    const uint8_t *data = (const uint8_t *)ko_obj_str_get_data_no_check(self->obj, &len);
    // The cursor is a byte offset that always rests on the start of a character, because it begins
    // at 0 and advances by the size of the character just returned. This spares the walk from the
    // beginning that indexing would need.
    if (self->cur < len) {
        const uint8_t *s = data + self->cur;
        size_t n = utf8_char_bytes(s, data + len);
        self->cur += n;
        return ko_obj_new_str_via_qstr((const char *)s, n);
    }
    return KO_OBJ_STOP_ITERATION;
}

static ko_obj_t bytes_it_iternext(ko_obj_t self_in) {
    ko_obj_polymorph_index_iter_t *self = (ko_obj_polymorph_index_iter_t *)KO_OBJ_TO_PTR(self_in);
    size_t len;
    const uint8_t *data = (const uint8_t *)ko_obj_str_get_data_no_check(self->obj, &len);
    if (self->cur < len) {
        // Iterating bytes gives integers, in line with indexing them, and the cursor moves by one
        // byte.
        return KO_OBJ_NEW_SMALL_INT(data[self->cur++]);
    }
    return KO_OBJ_STOP_ITERATION;
}

static ko_obj_t ko_obj_new_str_iterator(ko_obj_t str, ko_obj_iter_buf_t *iter_buf) {
    return ko_obj_new_polymorph_index_iter(str_it_iternext, str, 0, iter_buf);
}

static ko_obj_t ko_obj_new_bytes_iterator(ko_obj_t str, ko_obj_iter_buf_t *iter_buf) {
    return ko_obj_new_polymorph_index_iter(bytes_it_iternext, str, 0, iter_buf);
}

// ---- Constructors ----------------------------------------------------------------------------

ko_obj_t ko_obj_str_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw,
                             const ko_obj_t *args) {
    if (n_kw != 0) {
        ko_arg_error_unimpl_kw();
    }
    // One argument means the printed form of a value, and two or three mean decoding from a
    // buffer. The branches below rely on this split, and bytes_decode adds an argument to reach
    // the second.
    ko_arg_check_num(n_args, n_kw, 0, 3, false);
    if (n_args == 0) {
        return KO_OBJ_NEW_QSTR(KO_QSTR_);
    }
    if (n_args == 1 && type == &ko_type_str && KO_OBJ_IS_SMALL_INT(args[0])) {
        // The decimal text of a small int, made on the stack.
        ko_int_t v = KO_OBJ_SMALL_INT_VALUE(args[0]);
        // The magnitude is formed in unsigned arithmetic, since negating the most negative 32-bit
        // value as a signed number would overflow.
        uint32_t mag = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
        // Room for a sign and ten digits, the most that a 32-bit value takes. Digits are written
        // from the back: -305 stores 5, 0, 3 and then the minus sign, and the text starts at the
        // last byte written. The loop runs at least once, so zero gives one digit.
        uint8_t buf[12];
        uint8_t *p = buf + sizeof(buf);
        do {
            *--p = (uint8_t)('0' + mag % 10);
            mag /= 10;
        } while (mag != 0);
        if (v < 0) {
            *--p = '-';
        }
        return new_valid_str(p, (size_t)(buf + sizeof(buf) - p));
    }
    // Other values print themselves into a growable string, whose buffer then becomes the result.
    // The 16 is just a starting capacity.
    if (n_args == 1) {
        vstr_t vstr;
        ko_print_t print;
        vstr_init_print(&vstr, 16, &print);
        ko_obj_print_helper(&print, args[0], PRINT_STR);
        return ko_obj_new_str_type_from_vstr(type, &vstr);
    }
    // Decoding expects UTF-8 content; the encoding argument selects this path but its value is not
    // read. Exact bytes objects get their own branch because their storage can be shared.
    if (ko_obj_is_exact_type(args[0], &ko_type_bytes)) {
        ko_obj_str_t *b = (ko_obj_str_t *)KO_OBJ_TO_PTR(args[0]);
        if (!utf8_check(b->data, b->len)) {
            ko_raise_msg(&ko_type_UnicodeError, nullptr);
        }
        qstr q = qstr_find_strn((const char *)b->data, b->len);
        if (q != KO_QSTRnull) {
            return KO_OBJ_NEW_QSTR(q);
        }
        // The new str is a second object over the same bytes, which works because neither object
        // can change them. The hash depends on the content alone, so it carries over, and asking
        // for it also caches it in a heap bytes object.
        ko_obj_str_t *o = (ko_obj_str_t *)KO_OBJ_TO_PTR(ko_obj_new_str_copy(type, nullptr, b->len));
        o->data = b->data;
        o->hash = ko_obj_str_get_hash(args[0]);
        return KO_OBJ_FROM_PTR(o);
    }
    ko_buffer_info_t bufinfo;
    // Other buffers may change later, so their content is checked and copied rather than shared.
    // An argument without a readable buffer raises.
    ko_get_buffer_raise(args[0], &bufinfo, KO_BUFFER_READ);
    return ko_obj_new_str((const char *)bufinfo.buf, bufinfo.len);
}

static ko_obj_t bytes_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw,
                               const ko_obj_t *args) {
    (void)type;
    if (n_kw != 0) {
        ko_arg_error_unimpl_kw();
    }
    if (n_args == 0) {
        return ko_const_empty_bytes;
    }
    // Bytes are immutable, so the argument itself serves as the result and no copy is made.
    if (ko_obj_is_exact_type(args[0], &ko_type_bytes)) {
        return args[0];
    }
    if (is_str_type(args[0])) {
        // A str must come with an encoding argument, which is how encode() reaches this code. Its
        // value is not read: the result holds the text's UTF-8 bytes.
        if (n_args < 2 || n_args > 3) {
            ko_raise_TypeError(KO_ERROR_TEXT("string argument without an encoding"));
        }
        size_t len;
        const char *data = ko_obj_str_get_data_no_check(args[0], &len);
        // The bytes object is laid over the str's storage without copying. Both sides are
        // immutable, and the hash is the same because it covers the same bytes.
        ko_obj_str_t *o = (ko_obj_str_t *)KO_OBJ_TO_PTR(ko_obj_new_str_copy(&ko_type_bytes, nullptr, len));
        o->data = (const uint8_t *)data;
        o->hash = ko_obj_str_get_hash(args[0]);
        return KO_OBJ_FROM_PTR(o);
    }
    if (n_args > 1) {
        ko_raise_TypeError(KO_ERROR_TEXT("wrong number of arguments"));
    }
    // An integer is a length and not a value: bytes(3) is three zero bytes. A negative one raises
    // ValueError before it could be converted into a huge unsigned size.
    if (KO_OBJ_IS_SMALL_INT(args[0])) {
        ko_int_t len = KO_OBJ_SMALL_INT_VALUE(args[0]);
        if (len < 0) {
            ko_raise_ValueError(nullptr);
        }
        return ko_obj_new_bytes_of_zeros((size_t)len);
    }
    ko_obj_t dest[2];
    // An object's own __bytes__ method takes precedence over its buffer and over iteration. The
    // lookup leaves dest[0] null when there is no such method.
    ko_load_method_maybe(args[0], KO_QSTR___bytes__, dest);
    if (dest[0] != KO_OBJ_NULL) {
        return ko_call_method_n_kw(0, 0, dest);
    }
    ko_buffer_info_t bufinfo;
    if (ko_get_buffer(args[0], &bufinfo, KO_BUFFER_READ)) {
        return ko_obj_new_bytes((const uint8_t *)bufinfo.buf, bufinfo.len);
    }
    vstr_t vstr;
    // The length is just a hint for the first allocation. Objects without one start at 16 bytes,
    // and the loop below goes by the iterator, so a wrong hint costs no correctness.
    ko_obj_t len_in = ko_obj_len_maybe(args[0]);
    vstr_init(&vstr, len_in == KO_OBJ_NULL || !KO_OBJ_IS_SMALL_INT(len_in)
                         ? 16
                         : (size_t)KO_OBJ_SMALL_INT_VALUE(len_in));
    ko_obj_iter_buf_t iter_buf;
    ko_obj_t iterable = ko_getiter(args[0], &iter_buf);
    ko_obj_t item;
    while ((item = ko_iternext(iterable)) != KO_OBJ_STOP_ITERATION) {
        ko_int_t val = ko_obj_get_int(item);
        // The unsigned comparison rejects both sides with one test, as a negative value such as -1
        // becomes a very large number.
        if ((ko_uint_t)val > 255) {
            ko_raise_ValueError(KO_ERROR_TEXT("bytes value out of range"));
        }
        vstr_add_byte(&vstr, (uint8_t)val);
    }
    return ko_obj_new_bytes_from_vstr(&vstr);
}

// ---- Methods --------------------------------------------------------------------------------

// An argument must have the receiver's type; a bytearray counts as bytes on either side, except
// that a bytearray argument matches a bytearray receiver.
static void str_check_arg_type(const ko_obj_type_t *self_type, ko_obj_t arg) {
    const ko_obj_type_t *arg_type = str_type_of(arg);
    if (arg_type == &ko_type_bytearray && self_type != &ko_type_bytearray) {
        arg_type = &ko_type_bytes;
    }
    // Bytes and bytearray are brought to one common type before the comparison, so they may be
    // mixed in either role. A str mixes with neither: a str receiver with a bytearray argument
    // compares str with bytes and raises TypeError.
    if (self_type == &ko_type_bytearray) {
        self_type = &ko_type_bytes;
        if (arg_type == &ko_type_bytearray) {
            arg_type = &ko_type_bytes;
        }
    }
    if (arg_type != self_type) {
        bad_implicit_conversion(arg);
    }
}

// Receiver data for str, bytes and bytearray (whose len and items sit where a string's do).
#define GET_STR_DATA_LEN(obj, data, len) \
    size_t len;                          \
    const uint8_t *data = (const uint8_t *)ko_obj_str_get_data_no_check(obj, &len)

// The optional (start, end) range of a method, None meaning the ends.
static void get_range(const ko_obj_type_t *type, const uint8_t *data, size_t len, size_t n_args,
                      const ko_obj_t *args, size_t first, const uint8_t **start, const uint8_t **end) {
    *start = data;
    *end = data + len;
    // Here first is the position of the start argument in args, and the end follows it. Bounds
    // outside the text are moved to its ends, but the two may still cross, so callers must compare
    // them before subtracting.
    if (n_args > first && args[first] != ko_const_none) {
        *start = str_index_to_ptr(type, data, len, args[first], true);
    }
    if (n_args > first + 1 && args[first + 1] != ko_const_none) {
        *end = str_index_to_ptr(type, data, len, args[first + 1], true);
    }
}

// Serves four methods: direction chooses the first or last match, and is_index chooses between
// raising ValueError and returning -1 when there is none.
static ko_obj_t str_finder(size_t n_args, const ko_obj_t *args, int direction, bool is_index) {
    const ko_obj_type_t *self_type = str_type_of(args[0]);
    str_check_arg_type(self_type, args[1]);
    GET_STR_DATA_LEN(args[0], haystack, haystack_len);
    GET_STR_DATA_LEN(args[1], needle, needle_len);
    const uint8_t *start, *end;
    get_range(self_type, haystack, haystack_len, n_args, args, 2, &start, &end);
    const uint8_t *p = nullptr;
    // A crossed range counts as not found, even for an empty needle, and the test keeps the
    // subtraction from going negative.
    if (end >= start) {
        p = find_subbytes(start, (size_t)(end - start), needle, needle_len, direction);
    }
    if (p == nullptr) {
        if (is_index) {
            ko_raise_ValueError(KO_ERROR_TEXT("substring not found"));
        }
        return KO_OBJ_NEW_SMALL_INT(-1);
    }
    // The position counts from the start of the whole text, not from the range. For str it is
    // converted from bytes to characters: in éa the letter a is at byte 2 but has index 1.
    if (self_type == &ko_type_str) {
        return KO_OBJ_NEW_SMALL_INT((ko_int_t)utf8_ptr_to_index(haystack, p));
    }
    return KO_OBJ_NEW_SMALL_INT((ko_int_t)(p - haystack));
}

static ko_obj_t str_find(size_t n_args, const ko_obj_t *args) { return str_finder(n_args, args, 1, false); }
// The limits 2 and 4 include the receiver, so the method takes the needle and an optional start
// and end.
static KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_find_obj, 2, 4, str_find);
static ko_obj_t str_rfind(size_t n_args, const ko_obj_t *args) { return str_finder(n_args, args, -1, false); }
static KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rfind_obj, 2, 4, str_rfind);
static ko_obj_t str_index(size_t n_args, const ko_obj_t *args) { return str_finder(n_args, args, 1, true); }
static KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_index_obj, 2, 4, str_index);
static ko_obj_t str_rindex(size_t n_args, const ko_obj_t *args) { return str_finder(n_args, args, -1, true); }
static KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rindex_obj, 2, 4, str_rindex);

static ko_obj_t str_count(size_t n_args, const ko_obj_t *args) {
    const ko_obj_type_t *self_type = str_type_of(args[0]);
    str_check_arg_type(self_type, args[1]);
    GET_STR_DATA_LEN(args[0], haystack, haystack_len);
    GET_STR_DATA_LEN(args[1], needle, needle_len);
    const uint8_t *start, *end;
    get_range(self_type, haystack, haystack_len, n_args, args, 2, &start, &end);
    if (end < start) {
        return KO_OBJ_NEW_SMALL_INT(0);
    }
    size_t span = (size_t)(end - start);
    bool is_str = self_type == &ko_type_str;
    // An empty needle would never move the loop below forward, so its count is worked out
    // directly: abc has four such positions.
    if (needle_len == 0) {
        // Positions between characters (str) or bytes (bytes, bytearray), ends included.
        return KO_OBJ_NEW_SMALL_INT((ko_int_t)((is_str ? utf8_charlen(start, span) : span) + 1));
    }
    size_t count = 0;
    // Matches do not overlap, because the search goes on behind the one just counted: aa occurs
    // twice in aaaa. After a mismatch a str advances by a whole character.
    for (const uint8_t *p = start; p + needle_len <= end;) {
        if (std::memcmp(p, needle, needle_len) == 0) {
            count++;
            p += needle_len;
        } else {
            p = is_str ? utf8_next_char(p) : p + 1;
        }
    }
    return KO_OBJ_NEW_SMALL_INT((ko_int_t)count);
}
static KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_count_obj, 2, 4, str_count);

static ko_obj_t str_join(ko_obj_t self_in, ko_obj_t arg) {
    const ko_obj_type_t *self_type = str_type_of(self_in);
    GET_STR_DATA_LEN(self_in, sep_str, sep_len);
    size_t seq_len;
    ko_obj_t *seq_items;
    // The items are gone through twice, first to measure and then to copy, which an iterator
    // cannot do. Anything that is not exactly a list or tuple is therefore collected into a list
    // first.
    if (!ko_obj_is_exact_type(arg, &ko_type_list) && !ko_obj_is_exact_type(arg, &ko_type_tuple)) {
        ko_obj_t list = ko_obj_new_list(0, nullptr);
        ko_obj_iter_buf_t iter_buf;
        ko_obj_t iter = ko_getiter(arg, &iter_buf);
        ko_obj_t item;
        while ((item = ko_iternext(iter)) != KO_OBJ_STOP_ITERATION) {
            ko_obj_list_append(list, item);
        }
        arg = list;
    }
    ko_obj_get_array(arg, &seq_len, &seq_items);
    const ko_obj_type_t *want = self_type == &ko_type_bytearray ? &ko_type_bytes : self_type;
    size_t required_len = 0;
    for (size_t i = 0; i < seq_len; i++) {
        const ko_obj_type_t *t = str_type_of(seq_items[i]);
        if (t == &ko_type_bytearray) {
            t = &ko_type_bytes;
        }
        // The type must be settled before the item's length is read, since the accessor below
        // casts without checking.
        if (t != want) {
            ko_raise_TypeError(
                KO_ERROR_TEXT("join expects a list of str/bytes objects consistent with self object"));
        }
        size_t l;
        ko_obj_str_get_data_no_check(seq_items[i], &l);
        // Separators go between items and so are one fewer than the items. Joining a and bc with a
        // 2-byte separator needs 1 + 2 + 2 = 5 bytes; an empty sequence needs none.
        if (i > 0) {
            required_len = ko_obj_var_size(required_len, 1, sep_len);
        }
        required_len = ko_obj_var_size(required_len, 1, l);
    }
    vstr_t vstr;
    vstr_init_len(&vstr, required_len);
    uint8_t *data = (uint8_t *)vstr.buf;
    for (size_t i = 0; i < seq_len; i++) {
        if (i > 0) {
            std::memcpy(data, sep_str, sep_len);
            data += sep_len;
        }
        size_t l;
        const char *s = ko_obj_str_get_data_no_check(seq_items[i], &l);
        std::memcpy(data, s, l);
        data += l;
    }
    // The result has the receiver's type, whatever mix of bytes and bytearray items went in. Whole
    // valid texts joined by a valid separator stay valid, so str needs no new check.
    return ko_obj_new_str_type_from_vstr(self_type, &vstr);
}
static KO_DEFINE_CONST_FUN_OBJ_2(str_join_obj, str_join);

// White space of split(): tab, line feed, vertical tab, form feed, carriage return and space.
static inline bool split_space(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The pieces of split() at runs of white space, handed to piece(start, len) in order.
template <typename F>
static void split_at_space(const uint8_t *s, const uint8_t *top, ko_int_t splits, F &&piece) {
    // Leading white space makes no empty piece, and a text of nothing but white space yields no
    // pieces at all.
    while (s < top && split_space(*s)) {
        s++;
    }
    // A negative limit never reaches zero and so means no limit, which is why the countdown below
    // leaves it alone.
    while (s < top && splits != 0) {
        const uint8_t *start = s;
        while (s < top && !split_space(*s)) {
            s++;
        }
        piece(start, (size_t)(s - start));
        while (s < top && split_space(*s)) {
            s++;
        }
        if (splits > 0) {
            splits--;
        }
    }
    // Reached with text left when the limit ran out. The rest becomes one piece with its trailing
    // white space kept: splitting "a b  c " once gives "a" and "b  c ".
    if (s < top) {
        piece(s, (size_t)(top - s));
    }
}

// The first occurrence of sep (sep_len >= 1) at or after s that ends by top, or top.
static inline const uint8_t *find_sep(const uint8_t *s, const uint8_t *top, const uint8_t *sep,
                                      size_t sep_len) {
    while ((size_t)(top - s) >= sep_len) {
        // The first byte is searched only where a whole separator still fits. With 5 bytes left
        // and a separator of 2, the first 4 are searched, so the comparison that follows stays
        // within the text.
        const uint8_t *p = (const uint8_t *)std::memchr(s, sep[0], (size_t)(top - s) - sep_len + 1);
        if (p == nullptr) {
            break;
        }
        if (std::memcmp(p + 1, sep + 1, sep_len - 1) == 0) {
            return p;
        }
        s = p + 1;
    }
    return top;
}

// The pieces of split() at each occurrence of a separator, handed to piece(start, len) in order.
template <typename F>
static void split_at_sep(const uint8_t *s, const uint8_t *top, const uint8_t *sep, size_t sep_len,
                         ko_int_t splits, F &&piece) {
    // At least one piece is always handed out, and neighbouring separators give empty ones: a,,b
    // gives a, an empty piece and b, and an empty text gives one empty piece.
    for (;;) {
        const uint8_t *start = s;
        // Once the limit is used up, the rest is treated as if it held no separator and becomes
        // the last piece.
        s = splits == 0 ? top : find_sep(s, top, sep, sep_len);
        piece(start, (size_t)(s - start));
        // A separator that was found starts before the end, so being at the end means that none
        // was left. A text ending in a separator goes round once more and yields a final empty
        // piece.
        if (s >= top) {
            break;
        }
        s += sep_len;
        if (splits > 0) {
            splits--;
        }
    }
}

ko_obj_t ko_obj_str_split(size_t n_args, const ko_obj_t *args) {
    const ko_obj_type_t *self_type = str_type_of(args[0]);
    ko_int_t splits = -1;
    ko_obj_t sep = ko_const_none;
    if (n_args > 1) {
        sep = args[1];
        if (n_args > 2) {
            splits = ko_obj_get_int(args[2]);
        }
    }
    GET_STR_DATA_LEN(args[0], s, len);
    const uint8_t *top = s + len;
    const uint8_t *sep_str = nullptr;
    size_t sep_len = 0;
    if (sep != ko_const_none) {
        str_check_arg_type(self_type, sep);
        sep_str = (const uint8_t *)ko_obj_str_get_data_no_check(sep, &sep_len);
        // An empty separator must be refused here, because find_sep reads its first byte and the
        // split loop would not advance past it.
        if (sep_len == 0) {
            ko_raise_ValueError(KO_ERROR_TEXT("empty separator"));
        }
    }
    // Count the pieces first, so the list is made once at its final size. The first few pieces
    // are remembered on the way, so a short text is not scanned a second time.
    constexpr size_t KEPT = 32;
    struct {
        const uint8_t *start;
        size_t len;
    } kept[KEPT];
    size_t n = 0;
    // Pieces beyond the first 32 are still counted, but not remembered.
    auto count = [&n, &kept](const uint8_t *p, size_t l) {
        if (n < KEPT) {
            kept[n].start = p;
            kept[n].len = l;
        }
        ++n;
    };
    if (sep_str == nullptr) {
        split_at_space(s, top, splits, count);
    } else {
        split_at_sep(s, top, sep_str, sep_len, splits, count);
    }
    ko_obj_t res = ko_obj_new_list(n, nullptr);
    ko_obj_list_t *list = (ko_obj_list_t *)KO_OBJ_TO_PTR(res);
    // The remembered positions are complete only if the count did not exceed the array. Each piece
    // lies between separators that match on whole characters, so new_str_piece can go without the
    // UTF-8 check.
    if (n <= KEPT) {
        for (size_t i = 0; i < n; i++) {
            list->items[i] = new_str_piece(self_type, kept[i].start, kept[i].len);
        }
        return res;
    }
    // The second scan must run with the same limit and separator as the first. The list was made
    // with exactly the number of pieces counted, and store writes to its slots without testing the
    // index.
    size_t i = 0;
    auto store = [&](const uint8_t *p, size_t l) { list->items[i++] = new_str_piece(self_type, p, l); };
    if (sep_str == nullptr) {
        split_at_space(s, top, splits, store);
    } else {
        split_at_sep(s, top, sep_str, sep_len, splits, store);
    }
    return res;
}
static KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_split_obj, 1, 3, ko_obj_str_split);

static ko_obj_t str_rsplit(size_t n_args, const ko_obj_t *args) {
    // Without a limit this hands over to the split from the left. A negative limit, tested below,
    // means the same.
    if (n_args < 3) {
        return ko_obj_str_split(n_args, args);
    }
    ko_int_t splits = ko_obj_get_int(args[2]);
    if (splits < 0) {
        return ko_obj_str_split(n_args, args);
    }
    const ko_obj_type_t *self_type = str_type_of(args[0]);
    ko_obj_t sep = args[1];
    if (sep == ko_const_none) {
        ko_raise_NotImplementedError(KO_ERROR_TEXT("rsplit(None,n)"));
    }
    // Any str or bytes separator is taken as it is. In a str only a separator that is itself
    // valid UTF-8 can match: its matches then start and end on whole characters, so the pieces
    // stay valid text; any other separator cuts nothing.
    size_t sep_len;
    const uint8_t *sep_str = (const uint8_t *)ko_obj_str_get_data(sep, &sep_len);
    if (sep_len == 0) {
        ko_raise_ValueError(KO_ERROR_TEXT("empty separator"));
    }
    GET_STR_DATA_LEN(args[0], s, len);
    if (self_type == &ko_type_str && !utf8_check(sep_str, sep_len)) {
        splits = 0;
    }
    // No more pieces than the text has bytes can be cut: that bounds the slot count whatever
    // maximum is asked for.
    size_t max_pieces = (size_t)splits < len ? (size_t)splits + 1 : len + 1;
    ko_obj_t res = ko_obj_new_list(max_pieces, nullptr);
    ko_obj_list_t *list = (ko_obj_list_t *)KO_OBJ_TO_PTR(res);
    // Pieces are found from the right, so the slots are filled from the last one down, which gives
    // the list in text order without reversing it.
    size_t idx = max_pieces - 1;
    const uint8_t *last = s + len;
    const uint8_t *beg = s;
    size_t filled = 0;
    for (;;) {
        const uint8_t *p = nullptr;
        // A slot is held back for the text in front of the last cut, so cutting stops when the
        // index reaches zero.
        if (splits > 0 && idx > 0 && last - beg >= (ptrdiff_t)sep_len) {
            p = find_subbytes(beg, (size_t)(last - beg), sep_str, sep_len, -1);
        }
        if (p == nullptr) {
            // What lies left of the last cut is one piece, uncut separators included: a,b,c with a
            // limit of 1 gives a,b and c.
            list->items[idx] = ko_obj_new_str_of_type(self_type, beg, (size_t)(last - beg));
            filled++;
            break;
        }
        list->items[idx--] = ko_obj_new_str_of_type(self_type, p + sep_len, (size_t)(last - p - sep_len));
        filled++;
        last = p;
        splits--;
    }
    // Fewer cuts than slots leave the pieces at the back. For a,b with a limit of 5 there are four
    // slots and the pieces sit in slots 2 and 3, so they move to 0 and 1. The ranges may overlap,
    // hence memmove, and the vacated slots are cleared before the length is reduced.
    if (filled < max_pieces) {
        std::memmove(list->items, list->items + (max_pieces - filled), filled * sizeof(ko_obj_t));
        std::memset(list->items + filled, 0, (max_pieces - filled) * sizeof(ko_obj_t));
        list->len = filled;
    }
    return res;
}
static KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rsplit_obj, 1, 3, str_rsplit);

static ko_obj_t str_splitlines(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_keepends };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_keepends, KO_ARG_BOOL, {.u_bool = false}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    // The receiver is left out of the parsing, so keepends can be given by position or by name.
    ko_arg_parse_all(n_args - 1, pos_args + 1, kw_args, allowed_args, args);
    const ko_obj_type_t *self_type = str_type_of(pos_args[0]);
    ko_obj_t res = ko_obj_new_list(0, nullptr);
    GET_STR_DATA_LEN(pos_args[0], s, len);
    const uint8_t *top = s + len;
    // The loop ends with the text, so a final line break does not add an empty line: "a\n" gives
    // one line, where split at "\n" gives two pieces.
    while (s < top) {
        const uint8_t *start = s;
        size_t match = 0;
        while (s < top) {
            if (*s == '\n') {
                match = 1;
                break;
            }
            if (*s == '\r') {
                // A carriage return directly followed by a line feed is one break of two bytes.
                // The bound is tested before the next byte is read.
                match = (s + 1 < top && s[1] == '\n') ? 2 : 1;
                break;
            }
            s++;
        }
        size_t sub_len = (size_t)(s - start) + (args[ARG_keepends].u_bool ? match : 0);
        ko_obj_list_append(res, ko_obj_new_str_of_type(self_type, start, sub_len));
        // The break is stepped over whether or not it was kept. At the end of the text match is 0
        // and nothing is skipped.
        s += match;
    }
    return res;
}
static KO_DEFINE_CONST_FUN_OBJ_KW(str_splitlines_obj, 1, str_splitlines);

static ko_obj_t str_startendswith(size_t n_args, const ko_obj_t *args, bool ends) {
    const ko_obj_type_t *self_type = str_type_of(args[0]);
    GET_STR_DATA_LEN(args[0], str, str_len);
    const uint8_t *start = str;
    size_t tested = str_len;
    if (n_args > 2) {
        const uint8_t *s = str, *e = str + str_len;
        if (args[2] != ko_const_none) {
            s = str_index_to_ptr(self_type, str, str_len, args[2], true);
        }
        if (n_args > 3 && args[3] != ko_const_none) {
            e = str_index_to_ptr(self_type, str, str_len, args[3], true);
        }
        start = s;
        // Crossed bounds leave nothing to test, so just an empty prefix or suffix can match.
        tested = e > s ? (size_t)(e - s) : 0;
    }
    size_t n_prefixes = 1;
    // A single argument is treated as an array of one. A tuple supplies several candidates, and
    // the first that matches decides; an empty tuple gives false.
    ko_obj_t *prefixes = (ko_obj_t *)&args[1];
    if (ko_obj_is_exact_type(args[1], &ko_type_tuple)) {
        ko_obj_get_array(args[1], &n_prefixes, &prefixes);
    }
    for (size_t i = 0; i < n_prefixes; i++) {
        size_t plen;
        const char *prefix = ko_obj_str_get_data(prefixes[i], &plen);
        // A candidate longer than the tested range cannot match. The test also keeps the suffix
        // position from wrapping: for lo at the end of hello it is 5 - 2 = 3.
        if (plen <= tested) {
            const uint8_t *at = ends ? start + tested - plen : start;
            if (std::memcmp(at, prefix, plen) == 0) {
                return ko_const_true;
            }
        }
    }
    return ko_const_false;
}
static ko_obj_t str_startswith(size_t n_args, const ko_obj_t *args) { return str_startendswith(n_args, args, false); }
static KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_startswith_obj, 2, 4, str_startswith);
static ko_obj_t str_endswith(size_t n_args, const ko_obj_t *args) { return str_startendswith(n_args, args, true); }
static KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_endswith_obj, 2, 4, str_endswith);

enum strip_kind_t { LSTRIP = 0, RSTRIP = 1, STRIP = 2 };

// For str the set is a set of characters and whole characters are removed, so multi-byte
// characters are never split; bytes and bytearray strip byte by byte.
static bool in_strip_set(bool by_char, const uint8_t *set, size_t set_len, const uint8_t *p,
                         size_t n) {
    // An ASCII byte of valid text is a character of its own, in the set as in the receiver.
    if (!by_char || *p < 0x80) {
        return std::memchr(set, *p, set_len) != nullptr;
    }
    for (const uint8_t *c = set, *top = set + set_len; c < top;) {
        // The set is stepped through by whole characters, so a match cannot begin inside one.
        // Comparing the sizes first keeps memcmp from reading past either character.
        size_t cn = utf8_char_bytes(c, top);
        if (cn == n && std::memcmp(c, p, n) == 0) {
            return true;
        }
        c += cn;
    }
    return false;
}

static ko_obj_t str_uni_strip(strip_kind_t kind, size_t n_args, const ko_obj_t *args) {
    const ko_obj_type_t *self_type = str_type_of(args[0]);
    static const uint8_t whitespace[] = " \t\n\r\v\f";
    const uint8_t *chars = whitespace;
    // The terminating NUL of the literal is not part of the set, so NUL bytes are not stripped by
    // default.
    size_t chars_len = sizeof(whitespace) - 1;
    if (n_args > 1 && args[1] != ko_const_none) {
        str_check_arg_type(self_type, args[1]);
        chars = (const uint8_t *)ko_obj_str_get_data_no_check(args[1], &chars_len);
    }
    GET_STR_DATA_LEN(args[0], orig, orig_len);
    bool by_char = self_type == &ko_type_str;
    const uint8_t *first = orig, *last = orig + orig_len;
    if (kind != RSTRIP) {
        while (first < last) {
            size_t n = by_char && *first >= 0x80 ? utf8_char_bytes(first, last) : 1;
            if (!in_strip_set(by_char, chars, chars_len, first, n)) {
                break;
            }
            first += n;
        }
    }
    if (kind != LSTRIP) {
        while (last > first) {
            const uint8_t *p = last - 1;
            if (by_char) {
                // Steps back from the last byte to the start of its character. The lower bound
                // keeps the walk inside the part that the left side has not removed.
                while (p > first && UTF8_IS_CONT(*p)) {
                    p--;
                }
            }
            if (!in_strip_set(by_char, chars, chars_len, p, (size_t)(last - p))) {
                break;
            }
            last = p;
        }
    }
    if (first == last) {
        return empty_of_type(self_type);
    }
    // Nothing was removed, so the receiver itself is returned and no copy is made.
    if (first == orig && last == orig + orig_len) {
        return args[0];
    }
    return new_str_piece(self_type, first, (size_t)(last - first));
}
static ko_obj_t str_strip(size_t n_args, const ko_obj_t *args) { return str_uni_strip(STRIP, n_args, args); }
static KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_strip_obj, 1, 2, str_strip);
static ko_obj_t str_lstrip(size_t n_args, const ko_obj_t *args) { return str_uni_strip(LSTRIP, n_args, args); }
static KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_lstrip_obj, 1, 2, str_lstrip);
static ko_obj_t str_rstrip(size_t n_args, const ko_obj_t *args) { return str_uni_strip(RSTRIP, n_args, args); }
static KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rstrip_obj, 1, 2, str_rstrip);

static ko_obj_t str_center(ko_obj_t str_in, ko_obj_t width_in) {
    GET_STR_DATA_LEN(str_in, str, str_len);
    ko_int_t width = ko_obj_get_int(width_in);
    // A negative or small width leaves the text as it is.
    if (width < 0 || str_len >= (size_t)width) {
        return str_in;
    }
    vstr_t vstr;
    vstr_init_len(&vstr, (size_t)width);
    std::memset(vstr.buf, ' ', (size_t)width);
    // The division rounds down, so an odd space goes to the right: a 3-letter ASCII text in width
    // 6 gets one space in front and two behind.
    size_t left = ((size_t)width - str_len) / 2;
    std::memcpy(vstr.buf + left, str, str_len);
    return ko_obj_new_str_type_from_vstr(str_type_of(str_in), &vstr);
}
static KO_DEFINE_CONST_FUN_OBJ_2(str_center_obj, str_center);

static ko_obj_t str_replace(size_t n_args, const ko_obj_t *args) {
    const ko_obj_type_t *self_type = str_type_of(args[0]);
    // A negative count means no limit, which is also the default. A count of zero returns the
    // receiver before the other arguments are looked at.
    ko_int_t max_rep = -1;
    if (n_args == 4) {
        max_rep = ko_obj_get_int(args[3]);
        if (max_rep == 0) {
            return args[0];
        }
    }
    str_check_arg_type(self_type, args[1]);
    str_check_arg_type(self_type, args[2]);
    GET_STR_DATA_LEN(args[0], str, str_len);
    GET_STR_DATA_LEN(args[1], old, old_len);
    GET_STR_DATA_LEN(args[2], new_s, new_len);
    // A pattern longer than the text cannot occur in it, so the receiver is returned as it is.
    if (old_len > str_len) {
        return args[0];
    }
    // Two passes of the same loop: the first measures, the second fills.
    vstr_t vstr;
    uint8_t *data = nullptr;
    size_t replaced_total = 0;
    // In the first pass data is null, so the loop just adds up sizes. The second pass must make
    // the same decisions in the same order, since the buffer was sized by the first and the copies
    // do not test its end.
    for (int pass = 0; pass < 2; pass++) {
        size_t out = 0;
        size_t replaced = 0;
        const uint8_t *p = str, *top = str + str_len;
        if (old_len == 0) {
            // The new text goes in front of the first character and behind every character
            // (every byte of bytes; a str is never cut inside a character).
            bool is_text = self_type == &ko_type_str;
            for (;;) {
                if (max_rep >= 0 && replaced >= (size_t)max_rep) {
                    break;
                }
                if (data) {
                    std::memcpy(data + out, new_s, new_len);
                }
                out = ko_obj_var_size(out, 1, new_len);
                replaced++;
                // The end is tested after the insertion, which is what puts the new text behind
                // the last character too. Replacing the empty text in ab by a dash gives -a-b-,
                // three insertions and five bytes.
                if (p >= top) {
                    break;
                }
                size_t n = is_text ? utf8_char_bytes(p, top) : 1;
                if (data) {
                    std::memcpy(data + out, p, n);
                }
                out += n;
                p += n;
            }
        } else {
            for (;;) {
                const uint8_t *m = nullptr;
                if (max_rep < 0 || replaced < (size_t)max_rep) {
                    m = find_subbytes(p, (size_t)(top - p), old, old_len, 1);
                }
                if (m == nullptr) {
                    break;
                }
                if (data) {
                    std::memcpy(data + out, p, (size_t)(m - p));
                }
                out += (size_t)(m - p);
                if (data) {
                    std::memcpy(data + out, new_s, new_len);
                }
                out = ko_obj_var_size(out, 1, new_len);
                replaced++;
                // The search resumes behind the match in the original text, so inserted text is
                // never searched again.
                p = m + old_len;
            }
        }
        // The part behind the last replacement is copied unchanged. This also covers what remains
        // when the count limit stopped the loop early.
        if (data) {
            std::memcpy(data + out, p, (size_t)(top - p));
        }
        out = ko_obj_var_size(out, 1, (size_t)(top - p));
        if (pass == 0) {
            // With nothing to replace, the receiver is returned before any buffer has been made.
            if (replaced == 0) {
                return args[0];
            }
            replaced_total = replaced;
            vstr_init_len(&vstr, out);
            data = (uint8_t *)vstr.buf;
        }
    }
    (void)replaced_total;
    return ko_obj_new_str_type_from_vstr(self_type, &vstr);
}
static KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_replace_obj, 3, 4, str_replace);

static ko_obj_t str_partitioner(ko_obj_t self_in, ko_obj_t arg, int direction) {
    const ko_obj_type_t *self_type = str_type_of(self_in);
    str_check_arg_type(self_type, arg);
    GET_STR_DATA_LEN(self_in, str, str_len);
    GET_STR_DATA_LEN(arg, sep, sep_len);
    if (sep_len == 0) {
        ko_raise_ValueError(KO_ERROR_TEXT("empty separator"));
    }
    ko_obj_t empty = empty_of_type(self_type);
    ko_obj_t result[3];
    // This is the answer when the separator is missing: partition keeps the text in the first
    // place and rpartition in the last, with empty objects in the other two.
    if (direction > 0) {
        result[0] = self_in;
        result[1] = empty;
        result[2] = empty;
    } else {
        result[0] = empty;
        result[1] = empty;
        result[2] = self_in;
    }
    const uint8_t *p = find_subbytes(str, str_len, sep, sep_len, direction);
    if (p != nullptr) {
        result[0] = ko_obj_new_str_of_type(self_type, str, (size_t)(p - str));
        // The separator object is reused if it has the receiver's type. Otherwise, as with a
        // bytearray separator on bytes, it is rebuilt so that all three parts have one type.
        // Partitioning a=b=c gives a, = and b=c; from the right it gives a=b, = and c.
        result[1] = str_type_of(arg) == self_type ? arg : ko_obj_new_str_of_type(self_type, sep, sep_len);
        result[2] = ko_obj_new_str_of_type(self_type, p + sep_len, (size_t)(str + str_len - p - sep_len));
    }
    return ko_obj_new_tuple(3, result);
}
static ko_obj_t str_partition(ko_obj_t self_in, ko_obj_t arg) { return str_partitioner(self_in, arg, 1); }
static KO_DEFINE_CONST_FUN_OBJ_2(str_partition_obj, str_partition);
static ko_obj_t str_rpartition(ko_obj_t self_in, ko_obj_t arg) { return str_partitioner(self_in, arg, -1); }
static KO_DEFINE_CONST_FUN_OBJ_2(str_rpartition_obj, str_rpartition);

// Case conversion maps the ASCII letters only (unichar_tolower / unichar_toupper byte by byte):
// every other byte, multi-byte characters included, is copied as it is.
static ko_obj_t str_caseconv(bool to_lower, ko_obj_t self_in) {
    GET_STR_DATA_LEN(self_in, self_data, self_len);
    uint8_t *buf = new_str_buffer(self_len);
    const uint8_t from = to_lower ? 'A' : 'a';
    for (size_t i = 0; i < self_len; i++) {
        const uint8_t c = self_data[i];
        // One unsigned comparison covers both ends of the letter range, since smaller bytes wrap
        // to large values. Lowering B gives 0x42 - 0x41 = 1, below 26, and flipping bit 0x20 makes
        // 0x62; the digit 1 gives 240 and stays.
        buf[i] = (uint8_t)((uint8_t)(c - from) < 26 ? c ^ 0x20 : c);
    }
    return new_str_from_buffer(str_type_of(self_in), buf, self_len);
}
static ko_obj_t str_lower(ko_obj_t self_in) { return str_caseconv(true, self_in); }
static KO_DEFINE_CONST_FUN_OBJ_1(str_lower_obj, str_lower);
static ko_obj_t str_upper(ko_obj_t self_in) { return str_caseconv(false, self_in); }
static KO_DEFINE_CONST_FUN_OBJ_1(str_upper_obj, str_upper);

static ko_obj_t str_uni_istype(bool (*f)(unichar), ko_obj_t self_in) {
    GET_STR_DATA_LEN(self_in, self_data, self_len);
    if (self_len == 0) {
        return ko_const_false;
    }
    // Two rules share this function. The space, letter and digit tests need every byte to pass.
    // The case tests ignore bytes that are not letters but need at least one letter, so A1 counts
    // as upper case and 1 alone does not. An empty text fails both.
    if (f != unichar_isupper && f != unichar_islower) {
        for (size_t i = 0; i < self_len; i++) {
            if (!f(self_data[i])) {
                return ko_const_false;
            }
        }
        return ko_const_true;
    }
    bool contains_alpha = false;
    for (size_t i = 0; i < self_len; i++) {
        if (unichar_isalpha(self_data[i])) {
            contains_alpha = true;
            if (!f(self_data[i])) {
                return ko_const_false;
            }
        }
    }
    return ko_obj_new_bool(contains_alpha);
}
static ko_obj_t str_isspace(ko_obj_t self_in) { return str_uni_istype(unichar_isspace, self_in); }
static KO_DEFINE_CONST_FUN_OBJ_1(str_isspace_obj, str_isspace);
static ko_obj_t str_isalpha(ko_obj_t self_in) { return str_uni_istype(unichar_isalpha, self_in); }
static KO_DEFINE_CONST_FUN_OBJ_1(str_isalpha_obj, str_isalpha);
static ko_obj_t str_isdigit(ko_obj_t self_in) { return str_uni_istype(unichar_isdigit, self_in); }
static KO_DEFINE_CONST_FUN_OBJ_1(str_isdigit_obj, str_isdigit);
static ko_obj_t str_isupper(ko_obj_t self_in) { return str_uni_istype(unichar_isupper, self_in); }
static KO_DEFINE_CONST_FUN_OBJ_1(str_isupper_obj, str_isupper);
static ko_obj_t str_islower(ko_obj_t self_in) { return str_uni_istype(unichar_islower, self_in); }
static KO_DEFINE_CONST_FUN_OBJ_1(str_islower_obj, str_islower);

static ko_obj_t str_encode(size_t n_args, const ko_obj_t *args) {
    if (n_args == 1) {
        // bytes_make_new refuses a str without an encoding argument, so a bare encode() supplies
        // one.
        ko_obj_t new_args[2] = {args[0], KO_OBJ_NEW_QSTR(KO_QSTR_utf_hyphen_8)};
        return bytes_make_new(&ko_type_bytes, 2, 0, new_args);
    }
    return bytes_make_new(&ko_type_bytes, n_args, 0, args);
}
static KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_encode_obj, 1, 3, str_encode);

static ko_obj_t bytes_decode(size_t n_args, const ko_obj_t *args) {
    if (n_args == 1) {
        // The second argument is what makes this a decoding. With one argument ko_obj_str_make_new
        // would return the printed form, b prefix and quotes included.
        ko_obj_t new_args[2] = {args[0], KO_OBJ_NEW_QSTR(KO_QSTR_utf_hyphen_8)};
        return ko_obj_str_make_new(&ko_type_str, 2, 0, new_args);
    }
    return ko_obj_str_make_new(&ko_type_str, n_args, 0, args);
}
static KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(bytes_decode_obj, 1, 3, bytes_decode);

ko_obj_t ko_obj_bytes_hex(size_t n_args, const ko_obj_t *args, const ko_obj_type_t *type) {
    ko_buffer_info_t bufinfo;
    ko_get_buffer_raise(args[0], &bufinfo, KO_BUFFER_READ);
    // Answered early also because bufinfo.len - 1 below would wrap around for an empty buffer.
    if (bufinfo.len == 0) {
        return empty_of_type(type);
    }
    uint8_t sep = 0;
    if (n_args > 1) {
        // Just the first byte of the separator is used.
        sep = (uint8_t)ko_obj_str_get_str(args[1])[0];
        // One byte goes between the digits: a character of several bytes cannot.
        if (UTF8_IS_NONASCII(sep)) {
            ko_raise_ValueError(KO_ERROR_TEXT("sep must be ASCII."));
        }
    }
    // Two digits for each byte, and with a separator one more between neighbours: three bytes need
    // 6 + 2 = 8 characters. The loop fills exactly this length.
    size_t out_len = ko_obj_var_size(0, 2, bufinfo.len);
    if (n_args > 1) {
        out_len = ko_obj_var_size(out_len, 1, bufinfo.len - 1);
    }
    vstr_t vstr;
    vstr_init_len(&vstr, out_len);
    char *out = vstr.buf;
    static const char hexdig[] = "0123456789abcdef";
    const uint8_t *in = (const uint8_t *)bufinfo.buf;
    for (size_t i = 0; i < bufinfo.len; i++) {
        if (i > 0 && n_args > 1) {
            *out++ = (char)sep;
        }
        *out++ = hexdig[in[i] >> 4];
        *out++ = hexdig[in[i] & 15];
    }
    return ko_obj_new_str_type_from_vstr(type, &vstr);
}

static ko_obj_t bytes_hex_as_str(size_t n_args, const ko_obj_t *args) {
    return ko_obj_bytes_hex(n_args, args, &ko_type_str);
}
static KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(bytes_hex_as_str_obj, 1, 2, bytes_hex_as_str);

ko_obj_t ko_obj_bytes_fromhex(ko_obj_t type_in, ko_obj_t data) {
    ko_buffer_info_t bufinfo;
    ko_get_buffer_raise(data, &bufinfo, KO_BUFFER_READ);
    const uint8_t *in = (const uint8_t *)bufinfo.buf, *top = in + bufinfo.len;
    vstr_t vstr;
    // Two digits make one byte, so half the input length is the most that can result; white space
    // makes it less.
    vstr_init(&vstr, bufinfo.len / 2);
    while (in < top) {
        if (unichar_isspace(*in)) {
            in++;
            continue;
        }
        // Both digits of a pair must be adjacent, as white space is skipped only between pairs. An
        // odd digit at the end raises ValueError, and testing the end first keeps in[1] inside the
        // buffer.
        if (in + 1 >= top || !unichar_isxdigit(in[0]) || !unichar_isxdigit(in[1])) {
            ko_raise_ValueError(KO_ERROR_TEXT("non-hex digit"));
        }
        vstr_add_byte(&vstr, (uint8_t)((unichar_xdigit_value(in[0]) << 4) | unichar_xdigit_value(in[1])));
        in += 2;
    }
    const ko_obj_type_t *type = (const ko_obj_type_t *)KO_OBJ_TO_PTR(type_in);
    // The result has the type of the class the method was called on, which arrives as the first
    // argument through the class method wrapper below.
    return ko_obj_new_str_type_from_vstr(type, &vstr);
}
static KO_DEFINE_CONST_FUN_OBJ_2(bytes_fromhex_fun_obj, ko_obj_bytes_fromhex);
static const ko_obj_static_class_method_t bytes_fromhex_obj = {{&ko_type_classmethod},
                                                               KO_ROM_PTR(&bytes_fromhex_fun_obj)};

static KO_DEFINE_CONST_FUN_OBJ_KW(str_format_obj, 1, ko_obj_str_format);

// One table; the class dictionaries of array, bytearray, bytes and str are windows onto it.
static const ko_rom_map_elem_t array_bytearray_str_bytes_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_append), KO_ROM_PTR(&ko_obj_array_append_obj)},
    {KO_ROM_QSTR(KO_QSTR_extend), KO_ROM_PTR(&ko_obj_array_extend_obj)},
    {KO_ROM_QSTR(KO_QSTR_hex), KO_ROM_PTR(&bytes_hex_as_str_obj)},
    {KO_ROM_QSTR(KO_QSTR_fromhex), KO_ROM_PTR(&bytes_fromhex_obj)},
    {KO_ROM_QSTR(KO_QSTR_decode), KO_ROM_PTR(&bytes_decode_obj)},
    {KO_ROM_QSTR(KO_QSTR_find), KO_ROM_PTR(&str_find_obj)},
    {KO_ROM_QSTR(KO_QSTR_rfind), KO_ROM_PTR(&str_rfind_obj)},
    {KO_ROM_QSTR(KO_QSTR_index), KO_ROM_PTR(&str_index_obj)},
    {KO_ROM_QSTR(KO_QSTR_rindex), KO_ROM_PTR(&str_rindex_obj)},
    {KO_ROM_QSTR(KO_QSTR_join), KO_ROM_PTR(&str_join_obj)},
    {KO_ROM_QSTR(KO_QSTR_split), KO_ROM_PTR(&str_split_obj)},
    {KO_ROM_QSTR(KO_QSTR_splitlines), KO_ROM_PTR(&str_splitlines_obj)},
    {KO_ROM_QSTR(KO_QSTR_rsplit), KO_ROM_PTR(&str_rsplit_obj)},
    {KO_ROM_QSTR(KO_QSTR_startswith), KO_ROM_PTR(&str_startswith_obj)},
    {KO_ROM_QSTR(KO_QSTR_endswith), KO_ROM_PTR(&str_endswith_obj)},
    {KO_ROM_QSTR(KO_QSTR_strip), KO_ROM_PTR(&str_strip_obj)},
    {KO_ROM_QSTR(KO_QSTR_lstrip), KO_ROM_PTR(&str_lstrip_obj)},
    {KO_ROM_QSTR(KO_QSTR_rstrip), KO_ROM_PTR(&str_rstrip_obj)},
    {KO_ROM_QSTR(KO_QSTR_format), KO_ROM_PTR(&str_format_obj)},
    {KO_ROM_QSTR(KO_QSTR_replace), KO_ROM_PTR(&str_replace_obj)},
    {KO_ROM_QSTR(KO_QSTR_count), KO_ROM_PTR(&str_count_obj)},
    {KO_ROM_QSTR(KO_QSTR_partition), KO_ROM_PTR(&str_partition_obj)},
    {KO_ROM_QSTR(KO_QSTR_rpartition), KO_ROM_PTR(&str_rpartition_obj)},
    {KO_ROM_QSTR(KO_QSTR_center), KO_ROM_PTR(&str_center_obj)},
    {KO_ROM_QSTR(KO_QSTR_lower), KO_ROM_PTR(&str_lower_obj)},
    {KO_ROM_QSTR(KO_QSTR_upper), KO_ROM_PTR(&str_upper_obj)},
    {KO_ROM_QSTR(KO_QSTR_isspace), KO_ROM_PTR(&str_isspace_obj)},
    {KO_ROM_QSTR(KO_QSTR_isalpha), KO_ROM_PTR(&str_isalpha_obj)},
    {KO_ROM_QSTR(KO_QSTR_isdigit), KO_ROM_PTR(&str_isdigit_obj)},
    {KO_ROM_QSTR(KO_QSTR_isupper), KO_ROM_PTR(&str_isupper_obj)},
    {KO_ROM_QSTR(KO_QSTR_islower), KO_ROM_PTR(&str_islower_obj)},
    {KO_ROM_QSTR(KO_QSTR_encode), KO_ROM_PTR(&str_encode_obj)},
};
// The windows below select entries by position, so adding, removing or moving an entry means
// adjusting their bounds. This catches a changed count, but not a changed order.
static_assert(KO_ARRAY_SIZE(array_bytearray_str_bytes_locals_table) == 32);

// Both bounds are inclusive, so the window from 2 to 30 has 29 entries. The cast drops const to
// fit the map's field; the table itself is constant, and these dictionaries must not be written
// to.
#define KO_STR_TABLE_WINDOW(name, first, last)                                                   \
    const ko_obj_dict_t name = {                                                                 \
        {&ko_type_dict},                                                                         \
        {1, 1, 1, (last) - (first) + 1, (last) - (first) + 1,                                    \
         (ko_map_elem_t *)(array_bytearray_str_bytes_locals_table + (first))}}

// The table order makes the windows possible: append and extend come first, then the entries for
// binary data, then the shared text methods, and encode last. An array sees just the first two.
KO_STR_TABLE_WINDOW(ko_obj_array_locals_dict, 0, 1);
// Everything except encode, which stands last because it belongs to str alone.
KO_STR_TABLE_WINDOW(ko_obj_bytearray_locals_dict, 0, 30);
// Starts behind append and extend, as bytes cannot be changed in place.
KO_STR_TABLE_WINDOW(ko_obj_bytes_locals_dict, 2, 30);
// Starts at find, which leaves out hex, fromhex and decode, and is the one window that reaches
// encode.
KO_STR_TABLE_WINDOW(ko_obj_str_locals_dict, 5, 31);

// The unary operator slot is what makes the length of a str count characters. The type also shares
// its binary operator function with bytes, and ko_obj_is_str_or_bytes recognises string-like
// objects by that function.
KO_DEFINE_CONST_OBJ_TYPE(ko_type_str, KO_QSTR_str, KO_TYPE_FLAG_PRINT_JSON,
    make_new, ko_obj_str_make_new,
    print, uni_print,
    unary_op, uni_unary_op,
    binary_op, ko_obj_str_binary_op,
    subscr, str_subscr,
    iter, (const void *)ko_obj_new_str_iterator,
    buffer, ko_obj_str_get_buffer,
    locals_dict, &ko_obj_str_locals_dict);

// Construction, printing, indexing and iteration differ from str because they work on bytes and
// integers instead of characters. The operators and the buffer access are the same functions,
// which tell the types apart at run time where needed.
KO_DEFINE_CONST_OBJ_TYPE(ko_type_bytes, KO_QSTR_bytes, KO_TYPE_FLAG_NONE,
    make_new, bytes_make_new,
    print, str_print,
    binary_op, ko_obj_str_binary_op,
    subscr, bytes_subscr,
    iter, (const void *)ko_obj_new_bytes_iterator,
    buffer, ko_obj_str_get_buffer,
    locals_dict, &ko_obj_bytes_locals_dict);

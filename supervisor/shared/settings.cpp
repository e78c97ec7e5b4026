// The settings file reader: a one-pass scanner over /settings.toml that finds the first top-level
// `key = value` line, decodes its value and hands it to the typed readers. Owns the default source.
#include "supervisor/shared/settings.h"

#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/gc.h"
#include "py/message.h"
#include "py/nlr.h"
#include "py/objfloat.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/state.h"
#include "py/stream.h"
#include "py/unicode.h"
#include "py/vstr.h"

namespace {

constexpr const char SETTINGS_PATH[] = "/settings.toml";

// ---- The default source: the volume mounted at "/" ---------------------------------------------

// One read at a time, on the main thread only: the FAT file state is too large for the stack.
FIL root_fil;

struct root_state_t {
    fs_user_mount_t *fat;  // the FAT volume read directly, or null
    ko_obj_t file;         // else the file object of the volume's open() (on the machine stack)
};
static_assert(sizeof(root_state_t) <= sizeof(void *) * 4);

ko_vfs_mount_t *root_mount() {
    for (ko_vfs_mount_t *m = KO_STATE_VM(vfs_mount_table); m != nullptr; m = m->next) {
        if (m->len == 1) {
            return m;
        }
    }
    return nullptr;
}

bool root_open(void *state_in) {
    root_state_t *state = (root_state_t *)state_in;
    state->fat = nullptr;
    state->file = KO_OBJ_NULL;
    ko_vfs_mount_t *m = root_mount();
    if (m == nullptr) {
        return false;
    }
    bool interpreter = gc_alloc_possible();
    if (ko_obj_is_exact_type(m->obj, &ko_fat_vfs_type)) {
        fs_user_mount_t *vfs = (fs_user_mount_t *)KO_OBJ_TO_PTR(m->obj);
        // A Python block device can only be read while an interpreter instance runs.
        if ((vfs->blockdev.flags & BDEV_FLAG_NATIVE) == 0 && !interpreter) {
            return false;
        }
        root_fil = FIL();
        if (f_open(&vfs->fatfs, &root_fil, SETTINGS_PATH, FA_READ) != FR_OK) {
            return false;
        }
        state->fat = vfs;
        return true;
    }
    if (!interpreter) {
        return false;
    }
    // Any other volume answers through its Python methods; a failure is just "cannot open".
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ko_obj_t file = ko_vfs_open_path(SETTINGS_PATH, "rb");
        ko_get_stream_raise(file, KO_STREAM_OP_READ);
        state->file = file;
        nlr_pop();
        return true;
    }
    return false;
}

size_t root_read(void *state_in, uint8_t *buf, size_t len) {
    root_state_t *state = (root_state_t *)state_in;
    if (state->fat != nullptr) {
        UINT n = 0;
        if (f_read(&root_fil, buf, (UINT)len, &n) != FR_OK) {
            return 0;
        }
        return n;
    }
    volatile size_t n = 0;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        int err = 0;
        n = ko_stream_rw(state->file, buf, len, &err, KO_STREAM_RW_READ | KO_STREAM_RW_ONCE);
        if (err != 0) {
            n = 0;
        }
        nlr_pop();
    }
    return n;
}

void root_close(void *state_in) {
    root_state_t *state = (root_state_t *)state_in;
    if (state->fat != nullptr) {
        (void)f_close(&root_fil);
        state->fat = nullptr;
        return;
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ko_stream_close(state->file);
        nlr_pop();
    }
    state->file = KO_OBJ_NULL;
}

const settings_source_t root_source = {root_open, root_read, root_close};
const settings_source_t *current_source = &root_source;

// ---- Reading ---------------------------------------------------------------------------------

// The open file, read through a small buffer; past the end (or after an error) every byte is 0.
struct reader_t {
    const settings_source_t *source;
    void *state[4];
    uint8_t buf[64];
    size_t pos;
    size_t len;
    bool at_end;
};

uint8_t next_byte(reader_t *r) {
    if (r->pos == r->len) {
        if (r->at_end) {
            return 0;
        }
        r->len = r->source->read(r->state, r->buf, sizeof r->buf);
        r->pos = 0;
        if (r->len == 0) {
            r->at_end = true;
            return 0;
        }
    }
    return r->buf[r->pos++];
}

// White space other than the line feed.
bool is_blank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

uint8_t skip_blanks(reader_t *r, uint8_t c) {
    while (is_blank(c)) {
        c = next_byte(r);
    }
    return c;
}

// Where the value goes: a growable string, or a fixed buffer that counts what it cannot hold.
struct dest_t {
    vstr_t *vstr;
    char *buf;
    size_t cap;
    size_t count;
};

void dest_add(dest_t *d, uint8_t c) {
    if (d->vstr != nullptr) {
        vstr_add_byte(d->vstr, c);
    } else if (d->count < d->cap) {
        d->buf[d->count] = (char)c;
    }
    d->count++;
}

void dest_truncate(dest_t *d, size_t count) {
    if (d->vstr != nullptr) {
        vstr_cut_tail_bytes(d->vstr, d->count - count);
    }
    d->count = count;
}

void dest_add_utf8(dest_t *d, uint32_t cp) {
    if (cp < 0x80) {
        dest_add(d, (uint8_t)cp);
    } else if (cp < 0x800) {
        dest_add(d, (uint8_t)(0xC0 | (cp >> 6)));
        dest_add(d, (uint8_t)(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        dest_add(d, (uint8_t)(0xE0 | (cp >> 12)));
        dest_add(d, (uint8_t)(0x80 | ((cp >> 6) & 0x3F)));
        dest_add(d, (uint8_t)(0x80 | (cp & 0x3F)));
    } else {
        dest_add(d, (uint8_t)(0xF0 | (cp >> 18)));
        dest_add(d, (uint8_t)(0x80 | ((cp >> 12) & 0x3F)));
        dest_add(d, (uint8_t)(0x80 | ((cp >> 6) & 0x3F)));
        dest_add(d, (uint8_t)(0x80 | (cp & 0x3F)));
    }
}

int hex_value(uint8_t c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Positions the reader just after the "=" of the first line that assigns key.
settings_err_t find_key(reader_t *r, const char *key) {
    if (*key == '\0') {
        return SETTINGS_ERR_NOT_FOUND;
    }
    for (;;) {
        uint8_t c = skip_blanks(r, next_byte(r));
        // Nothing after the first table header belongs to the top level.
        if (c == '[' || c == 0) {
            return SETTINGS_ERR_NOT_FOUND;
        }
        const char *k = key;
        while (*k != '\0' && c == (uint8_t)*k) {
            c = next_byte(r);
            k++;
        }
        if (*k == '\0') {
            // KEY=value and KEY = value both assign.
            c = skip_blanks(r, c);
            if (c == '=') {
                return SETTINGS_OK;
            }
        }
        while (c != '\n' && c != 0) {
            c = next_byte(r);
        }
        if (c == 0) {
            return SETTINGS_ERR_NOT_FOUND;
        }
    }
}

settings_err_t read_escape(reader_t *r, dest_t *d) {
    uint8_t c = next_byte(r);
    int digits = 0;
    switch (c) {
        case 'b': dest_add(d, 0x08); return SETTINGS_OK;
        case 'f': dest_add(d, 0x0C); return SETTINGS_OK;
        case 'n': dest_add(d, 0x0A); return SETTINGS_OK;
        case 'r': dest_add(d, 0x0D); return SETTINGS_OK;
        case 't': dest_add(d, 0x09); return SETTINGS_OK;
        case 'v': dest_add(d, 0x0B); return SETTINGS_OK;
        case 'u': digits = 4; break;
        case 'U': digits = 8; break;
        case '\n':
        case 0:
            return SETTINGS_ERR_BAD_VALUE;
        default:
            dest_add(d, c);
            return SETTINGS_OK;
    }
    uint32_t cp = 0;
    for (int i = 0; i < digits; i++) {
        int v = hex_value(next_byte(r));
        if (v < 0) {
            return SETTINGS_ERR_BAD_VALUE;
        }
        cp = (cp << 4) | (uint32_t)v;
    }
    // Surrogates are not characters: their UTF-8 form would not be valid text.
    if (cp >= 0x110000 || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return SETTINGS_ERR_UNICODE;
    }
    dest_add_utf8(d, cp);
    return SETTINGS_OK;
}

settings_err_t read_value(reader_t *r, dest_t *d, bool *quoted) {
    uint8_t c = skip_blanks(r, next_byte(r));
    *quoted = c == '"';
    if (*quoted) {
        for (;;) {
            c = next_byte(r);
            if (c == '"') {
                break;
            }
            if (c == '\n' || c == 0) {
                return SETTINGS_ERR_BAD_VALUE;
            }
            if (c == '\\') {
                settings_err_t res = read_escape(r, d);
                if (res != SETTINGS_OK) {
                    return res;
                }
            } else {
                dest_add(d, c);
            }
        }
        c = skip_blanks(r, next_byte(r));
        if (c != '\n' && c != 0 && c != '#') {
            return SETTINGS_ERR_BAD_VALUE;
        }
        return SETTINGS_OK;
    }
    // A bare value runs to the end of the line or a comment, without its trailing blanks.
    size_t kept = 0;
    while (c != '\n' && c != 0 && c != '#') {
        dest_add(d, c);
        if (!is_blank(c)) {
            kept = d->count;
        }
        c = next_byte(r);
    }
    dest_truncate(d, kept);
    // "KEY =" alone, or with only a comment after it, assigns nothing.
    if (kept == 0) {
        return SETTINGS_ERR_BAD_VALUE;
    }
    return SETTINGS_OK;
}

settings_err_t scan(reader_t *r, const char *key, dest_t *d, bool *quoted) {
    settings_err_t res = find_key(r, key);
    if (res == SETTINGS_OK) {
        res = read_value(r, d, quoted);
    }
    return res;
}

settings_err_t get_value(const char *key, dest_t *d, bool *quoted) {
    *quoted = false;
    reader_t r;
    r.source = current_source;
    std::memset(r.state, 0, sizeof r.state);
    r.pos = 0;
    r.len = 0;
    r.at_end = false;
    if (!r.source->open(r.state)) {
        return SETTINGS_ERR_OPEN;
    }
    settings_err_t res;
    if (d->vstr == nullptr) {
        res = scan(&r, key, d, quoted);
    } else {
        // A growing string may run out of heap: the file is closed before the error moves on.
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            res = scan(&r, key, d, quoted);
            nlr_pop();
        } else {
            r.source->close(r.state);
            nlr_jump(nlr.ret_val);
        }
    }
    r.source->close(r.state);
    return res;
}

// A bare value in a buffer of the given size; a longer value is not of the expected form.
settings_err_t get_bare(const char *key, char *buf, size_t size) {
    bool quoted;
    settings_err_t res = settings_get_buf_terminated(key, buf, size, &quoted);
    if (res == SETTINGS_ERR_LENGTH || (res == SETTINGS_OK && quoted)) {
        return SETTINGS_ERR_BAD_VALUE;
    }
    return res;
}

// The automatic-base conversion: sign, then 0x and hexadecimal, 0 and octal, or decimal digits.
bool parse_int(const char *s, ko_int_t *out) {
    bool neg = false;
    if (*s == '+' || *s == '-') {
        neg = *s == '-';
        s++;
    }
    unsigned base = 10;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s += 2;
    } else if (s[0] == '0') {
        base = 8;
    }
    uint32_t limit = neg ? 0x80000000u : 0x7FFFFFFFu;
    uint32_t v = 0;
    bool any = false;
    for (; *s != '\0'; s++) {
        int d = hex_value((uint8_t)*s);
        if (d < 0 || (unsigned)d >= base) {
            break;
        }
        if (v > (limit - (uint32_t)d) / base) {
            return false;  // out of range
        }
        v = v * base + (uint32_t)d;
        any = true;
    }
    while (is_blank((uint8_t)*s)) {
        s++;
    }
    if (!any || *s != '\0') {
        return false;
    }
    *out = neg ? (ko_int_t)(0u - v) : (ko_int_t)v;
    return true;
}

settings_err_t get_float(const char *key, ko_obj_t *value) {
    char buf[48];
    settings_err_t res = get_bare(key, buf, sizeof buf);
    if (res != SETTINGS_OK) {
        return res;
    }
    const char *p = buf;
    if (*p == '+' || *p == '-') {
        p++;
    }
    // Infinity and not-a-number only in lower case and in their short form.
    if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')) {
        if (std::strcmp(p, "inf") != 0 && std::strcmp(p, "nan") != 0) {
            return SETTINGS_ERR_BAD_VALUE;
        }
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        *value = ko_parse_num_decimal(buf, std::strlen(buf), false, false, nullptr);
        nlr_pop();
        return SETTINGS_OK;
    }
    return SETTINGS_ERR_BAD_VALUE;
}

}  // namespace

void settings_set_source(const settings_source_t *source) {
    current_source = source != nullptr ? source : &root_source;
}

settings_err_t settings_get_vstr(const char *key, vstr_t *vstr, bool *quoted) {
    dest_t d = {vstr, nullptr, 0, 0};
    return get_value(key, &d, quoted);
}

settings_err_t settings_get_raw_vstr(const char *key, vstr_t *vstr) {
    bool quoted;
    return settings_get_vstr(key, vstr, &quoted);
}

settings_err_t settings_get_buf_terminated(const char *key, char *buffer, size_t size, bool *quoted) {
    *quoted = false;
    if (size == 0) {
        return SETTINGS_ERR_LENGTH;
    }
    dest_t d = {nullptr, buffer, size - 1, 0};
    settings_err_t res = get_value(key, &d, quoted);
    buffer[d.count < d.cap ? d.count : d.cap] = '\0';
    if (res == SETTINGS_OK && d.count + 1 > size) {
        return SETTINGS_ERR_LENGTH;
    }
    return res;
}

settings_err_t settings_get_str(const char *key, char *buffer, size_t size) {
    bool quoted;
    settings_err_t res = settings_get_buf_terminated(key, buffer, size, &quoted);
    if (res == SETTINGS_OK && !quoted) {
        res = SETTINGS_ERR_BAD_VALUE;
    }
    print_error(key, res);
    return res;
}

settings_err_t settings_get_bool(const char *key, bool *value) {
    char buf[16];
    settings_err_t res = get_bare(key, buf, sizeof buf);
    if (res != SETTINGS_OK) {
        return res;
    }
    if (std::strcmp(buf, "true") == 0) {
        *value = true;
    } else if (std::strcmp(buf, "false") == 0) {
        *value = false;
    } else {
        return SETTINGS_ERR_BAD_VALUE;
    }
    return SETTINGS_OK;
}

static settings_err_t get_int_quiet(const char *key, ko_int_t *value) {
    char buf[16];
    settings_err_t res = get_bare(key, buf, sizeof buf);
    if (res == SETTINGS_OK && !parse_int(buf, value)) {
        res = SETTINGS_ERR_BAD_VALUE;
    }
    return res;
}

settings_err_t settings_get_int(const char *key, ko_int_t *value) {
    settings_err_t res = get_int_quiet(key, value);
    print_error(key, res);
    return res;
}

settings_err_t settings_get_obj(const char *key, ko_obj_t *value) {
    vstr_t vstr;
    vstr_init(&vstr, 32);
    bool quoted;
    settings_err_t res = settings_get_vstr(key, &vstr, &quoted);
    if (res != SETTINGS_OK) {
        vstr_clear(&vstr);
        return res;
    }
    if (quoted) {
        // The file may hold any bytes; only valid UTF-8 becomes a str.
        if (!utf8_check((const uint8_t *)vstr.buf, vstr.len)) {
            vstr_clear(&vstr);
            return SETTINGS_ERR_BAD_VALUE;
        }
        *value = ko_obj_new_str_from_utf8_vstr(&vstr);
        return SETTINGS_OK;
    }
    vstr_clear(&vstr);
    bool b;
    if (settings_get_bool(key, &b) == SETTINGS_OK) {
        *value = ko_obj_new_bool(b);
        return SETTINGS_OK;
    }
    ko_int_t i;
    if (get_int_quiet(key, &i) == SETTINGS_OK) {
        *value = ko_obj_new_int(i);
        return SETTINGS_OK;
    }
    if (get_float(key, value) == SETTINGS_OK) {
        return SETTINGS_OK;
    }
    return SETTINGS_ERR_BAD_VALUE;
}

void print_error(const char *key, settings_err_t result) {
    if (result == SETTINGS_OK || result == SETTINGS_ERR_OPEN || result == SETTINGS_ERR_NOT_FOUND) {
        return;
    }
    ko_cprintf(&ko_plat_print, KO_ERROR_TEXT("An error occurred while retrieving '%s':\n"), key);
    ko_rom_error_text_t what;
    if (result == SETTINGS_ERR_UNICODE) {
        what = KO_ERROR_TEXT("Invalid unicode escape");
    } else if (result == SETTINGS_ERR_BAD_VALUE) {
        what = KO_ERROR_TEXT("Invalid format");
    } else {
        what = KO_ERROR_TEXT("Internal error");
    }
    ko_cprintf(&ko_plat_print, what);
    ko_print_str(&ko_plat_print, "\n");
}

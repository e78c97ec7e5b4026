// The settings file reader: finds `key = value` lines of the root volume's /settings.toml and
// turns their values into text, integers, booleans or Python objects. Owns the scanner and its texts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

struct vstr_t;

enum settings_err_t : int {
    SETTINGS_OK = 0,
    SETTINGS_ERR_OPEN = 1,       // no root volume, or the file cannot be opened
    SETTINGS_ERR_UNICODE = 2,    // a \u or \U escape outside the Unicode scalar values
    SETTINGS_ERR_LENGTH = 3,     // the value does not fit the caller's buffer
    SETTINGS_ERR_NOT_FOUND = 4,  // the key is not in the file (before its first table header)
    SETTINGS_ERR_BAD_VALUE = 5,  // the value is malformed or of the wrong type
};

// Where the file's bytes come from. The default source reads "/settings.toml" of the volume
// mounted at "/": a FAT volume directly through the FAT library (no interpreter needed), any
// other volume through its Python methods while an interpreter instance runs.
struct settings_source_t {
    // Prepares a read of the whole file into the state area; false when it cannot be opened.
    bool (*open)(void *state);
    // Up to len bytes; 0 at the end of the file or on a read error.
    size_t (*read)(void *state, uint8_t *buf, size_t len);
    void (*close)(void *state);
};
// Replaces the source (null: the root volume again). For tests and tools.
void settings_set_source(const settings_source_t *source);

// The value's text, quoted or not, appended to a growable string (GC heap: Python context only).
settings_err_t settings_get_vstr(const char *key, vstr_t *vstr, bool *quoted);
settings_err_t settings_get_raw_vstr(const char *key, vstr_t *vstr);
// The value's text NUL-terminated into buffer; SETTINGS_ERR_LENGTH when text and NUL exceed size
// (the buffer then holds the truncated text). Needs no interpreter.
settings_err_t settings_get_buf_terminated(const char *key, char *buffer, size_t size, bool *quoted);

// Typed readers; they need no interpreter. settings_get_str and settings_get_int report any
// error on the console (print_error); settings_get_bool does not.
settings_err_t settings_get_str(const char *key, char *buffer, size_t size);
settings_err_t settings_get_int(const char *key, ko_int_t *value);
settings_err_t settings_get_bool(const char *key, bool *value);
// A quoted value as str, else the first of bool, int and float that fits (Python context only).
settings_err_t settings_get_obj(const char *key, ko_obj_t *value);

// Reports a result on the console: nothing for found, unopened and missing keys.
void print_error(const char *key, settings_err_t result);

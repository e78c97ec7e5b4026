// Print sinks and the formatter: ko_print_t, padding, integer and float printing, ko_printf.
// Owns the platform sink ko_plat_print; sys.stdout's sink is provided by the stream layer.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "py/obj.h"

typedef void (*ko_print_strn_t)(void *data, const char *str, size_t len);

struct ko_print_t {
    void *data;
    ko_print_strn_t print_strn;
};

// A sink with the separators used when printing lists and dictionaries as JSON.
struct ko_print_ext_t {
    ko_print_t base;
    const char *item_separator;
    const char *key_separator;
};

// Format flags; bits 9..16 carry a thousands separator (',' or '_') or 0.
enum : unsigned {
    PF_FLAG_NONE = 0x000,
    PF_LEFT_ADJUST = 0x001,
    PF_SHOW_SIGN = 0x002,
    PF_SPACE_SIGN = 0x004,
    PF_SHOW_PREFIX = 0x008,
    PF_PAD_AFTER_SIGN = 0x010,
    PF_CENTER_ADJUST = 0x020,
    PF_ADD_PERCENT = 0x040,
    PF_SHOW_OCTAL_LETTER = 0x080,
    PF_ALWAYS_DECIMAL = 0x100,
};
constexpr unsigned PF_SEP_SHIFT = 9;
constexpr unsigned PF_SEP_MASK = 0xFFu << PF_SEP_SHIFT;
// Set by the integer printer for decimal digits, whose separators come every 3 digits.
constexpr unsigned PF_SEP_DECIMAL = 1u << 17;

// The console, through the platform's cooked output.
extern const ko_print_t ko_plat_print;
// sys.stdout through the stream write adaptor (defined with the stream layer).
extern const ko_print_t ko_sys_stdout_print;

// Console output with line-ending translation; provided by the port.
void ko_hal_stdout_tx_strn_cooked(const char *str, size_t len);

int ko_print_str(const ko_print_t *print, const char *str);
int ko_print_strn(const ko_print_t *print, const char *str, size_t len, unsigned flags, char fill,
                  int width);
int ko_print_ko_int(const ko_print_t *print, ko_obj_t x, unsigned base, int base_char,
                    unsigned flags, char fill, int width, int prec);
int ko_print_float(const ko_print_t *print, ko_float_t f, char fmt, unsigned flags, char fill,
                   int width, int prec);

int ko_printf(const ko_print_t *print, const char *fmt, ...);
int ko_vprintf(const ko_print_t *print, const char *fmt, va_list args);

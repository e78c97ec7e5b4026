// The time module: the board's one clock as monotonic (float seconds), monotonic_ns (exact
// integer nanoseconds), time (wall-clock seconds), the calendar (localtime, mktime, struct_time),
// and sleep, which idles in the port's wait and ends early for Ctrl-C.
//
// monotonic() is a single-precision float, whose 24-bit mantissa holds milliseconds only for the
// first few hours of uptime and whole seconds after a few months; monotonic_ns() is an integer of
// any size, exact to the clock's 1/32768-s step for as long as the board runs.
#include "shared-module/time/__init__.h"

#include <cmath>

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objnamedtuple.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"

extern const ko_obj_type_t time_struct_time_type;

namespace {

// ---- struct_time ----

constexpr qstr k_fields[9] = {KO_QSTR_tm_year, KO_QSTR_tm_mon,  KO_QSTR_tm_mday, KO_QSTR_tm_hour, KO_QSTR_tm_min,
                              KO_QSTR_tm_sec,  KO_QSTR_tm_wday, KO_QSTR_tm_yday, KO_QSTR_tm_isdst};

ko_obj_t new_struct_time(const ko_obj_t items[9]) {
    ko_obj_tuple_t *t = ko_obj_malloc_var(ko_obj_tuple_t, items, ko_obj_t, 9, &time_struct_time_type);
    t->len = 9;
    for (size_t i = 0; i < 9; i++) {
        t->items[i] = items[i];
    }
    return KO_OBJ_FROM_PTR(t);
}

// The nine items of a struct_time or of any 9-item sequence.
ko_obj_t *nine_items(ko_obj_t seq) {
    size_t len;
    ko_obj_t *items;
    ko_obj_get_array(seq, &len, &items);
    if (len != 9) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("function takes exactly 9 arguments (%d given)"), int(len));
    }
    return items;
}

// struct_time(sequence)
ko_obj_t struct_time_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    (void)type;
    ko_arg_check_num(n_args, n_kw, 1, 1, false);
    return new_struct_time(nine_items(args[0]));
}

void struct_time_print(const ko_print_t *print, ko_obj_t self, ko_print_kind_t kind) {
    (void)kind;
    const ko_obj_tuple_t *t = static_cast<const ko_obj_tuple_t *>(KO_OBJ_TO_PTR(self));
    ko_printf(print, "%q.%q(", KO_QSTR_time, KO_QSTR_struct_time);
    for (size_t i = 0; i < 9; i++) {
        ko_printf(print, i == 0 ? "%q=" : ", %q=", k_fields[i]);
        ko_obj_print_helper(print, t->items[i], PRINT_REPR);
    }
    ko_print_str(print, ")");
}

void struct_time_attr(ko_obj_t self, qstr attr, ko_obj_t *dest) {
    if (dest[0] != KO_OBJ_NULL) {
        ko_raise_AttributeError(KO_ERROR_TEXT("can't set attribute"));
    }
    for (size_t i = 0; i < 9; i++) {
        if (k_fields[i] == attr) {
            dest[0] = static_cast<const ko_obj_tuple_t *>(KO_OBJ_TO_PTR(self))->items[i];
            return;
        }
    }
    ko_obj_tuple_methods_lookup(self, attr, dest);
}

// ---- Functions ----

ko_obj_t time_monotonic() {
    return ko_obj_new_float(ko_float_t(double(common_hal_time_monotonic_ns()) / 1e9));
}
KO_DEFINE_CONST_FUN_OBJ_0(time_monotonic_obj, time_monotonic);

ko_obj_t time_monotonic_ns() { return ko_obj_new_int_from_ull(common_hal_time_monotonic_ns()); }
KO_DEFINE_CONST_FUN_OBJ_0(time_monotonic_ns_obj, time_monotonic_ns);

ko_obj_t time_time() { return ko_obj_new_int_from_ll(common_hal_time_time()); }
KO_DEFINE_CONST_FUN_OBJ_0(time_time_obj, time_time);

// sleep(seconds): a negative or NaN length is refused; inf and lengths too long for any count of
// milliseconds sleep until interrupted, never converted out of range.
ko_obj_t time_sleep(ko_obj_t seconds_in) {
    ko_float_t seconds = ko_obj_get_float(seconds_in);
    if (std::isnan(seconds)) {
        ko_raise_ValueError(KO_ERROR_TEXT("Invalid value NaN (not a number)"));
    }
    if (seconds < 0) {
        ko_raise_ValueError(KO_ERROR_TEXT("sleep length must be non-negative"));
    }
    double ms = double(seconds) * 1000.0 + 0.5;
    uint64_t count = ms >= 18446744073709549568.0 ? UINT64_MAX : uint64_t(ms);
    common_hal_time_delay_ms(count);
    ko_handle_pending(true);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(time_sleep_obj, time_sleep);

// localtime([secs]): the board keeps no time zone, so local time is the clock's own.
ko_obj_t time_localtime(size_t n_args, const ko_obj_t *args) {
    ko_obj_t secs;
    if (n_args == 0 || args[0] == ko_const_none) {
        secs = ko_obj_new_int_from_ll(common_hal_time_time());
    } else if (ko_obj_is_type(args[0], &ko_type_float)) {
        ko_float_t f = ko_obj_get_float(args[0]);
        if (std::isnan(f)) {
            ko_raise_ValueError(KO_ERROR_TEXT("Invalid value NaN (not a number)"));
        }
        if (!std::isfinite(f)) {
            ko_raise_msg(&ko_type_OverflowError, KO_ERROR_TEXT("timestamp out of range for platform time_t"));
        }
        secs = ko_obj_new_int_from_float(std::floor(f));
    } else {
        secs = args[0];
        ko_obj_get_int_truncated(secs);  // TypeError for anything but an integer
    }
    ko_obj_t per_day = KO_OBJ_NEW_SMALL_INT(86400);
    ko_obj_t days_obj = ko_binary_op(KO_BINARY_OP_FLOOR_DIVIDE, secs, per_day);
    ko_obj_t rest_obj = ko_binary_op(KO_BINARY_OP_MODULO, secs, per_day);
    if (!KO_OBJ_IS_SMALL_INT(days_obj)) {
        ko_raise_msg(&ko_type_OverflowError, KO_ERROR_TEXT("timestamp out of range for platform time_t"));
    }
    timeutils_struct_time_t tm;
    timeutils_civil_from_days(KO_OBJ_SMALL_INT_VALUE(days_obj), int32_t(KO_OBJ_SMALL_INT_VALUE(rest_obj)), &tm);
    ko_obj_t items[9] = {
        ko_obj_new_int(tm.tm_year),        KO_OBJ_NEW_SMALL_INT(tm.tm_mon), KO_OBJ_NEW_SMALL_INT(tm.tm_mday),
        KO_OBJ_NEW_SMALL_INT(tm.tm_hour),  KO_OBJ_NEW_SMALL_INT(tm.tm_min), KO_OBJ_NEW_SMALL_INT(tm.tm_sec),
        KO_OBJ_NEW_SMALL_INT(tm.tm_wday),  KO_OBJ_NEW_SMALL_INT(tm.tm_yday), KO_OBJ_NEW_SMALL_INT(-1),
    };
    return new_struct_time(items);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(time_localtime_obj, 0, 1, time_localtime);

// mktime(t): the inverse of localtime; fields out of their ranges carry over, weekday and
// day of the year are ignored.
ko_obj_t time_mktime(ko_obj_t t) {
    ko_obj_t *items = nine_items(t);
    int64_t f[6];
    for (size_t i = 0; i < 6; i++) {
        f[i] = ko_obj_get_int(items[i]);
    }
    int64_t days = timeutils_days_from_civil(f[0], f[1], f[2]);
    return ko_obj_new_int_from_ll(days * 86400 + f[3] * 3600 + f[4] * 60 + f[5]);
}
KO_DEFINE_CONST_FUN_OBJ_1(time_mktime_obj, time_mktime);

const ko_rom_map_elem_t time_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_time)},
    {KO_ROM_QSTR(KO_QSTR_monotonic), KO_ROM_PTR(&time_monotonic_obj)},
    {KO_ROM_QSTR(KO_QSTR_monotonic_ns), KO_ROM_PTR(&time_monotonic_ns_obj)},
    {KO_ROM_QSTR(KO_QSTR_sleep), KO_ROM_PTR(&time_sleep_obj)},
    {KO_ROM_QSTR(KO_QSTR_time), KO_ROM_PTR(&time_time_obj)},
    {KO_ROM_QSTR(KO_QSTR_localtime), KO_ROM_PTR(&time_localtime_obj)},
    {KO_ROM_QSTR(KO_QSTR_mktime), KO_ROM_PTR(&time_mktime_obj)},
    {KO_ROM_QSTR(KO_QSTR_struct_time), KO_ROM_PTR(&time_struct_time_type)},
};
KO_DEFINE_CONST_DICT(time_module_globals, time_module_globals_table);

}  // namespace

KO_DEFINE_CONST_OBJ_TYPE(time_struct_time_type, KO_QSTR_struct_time, KO_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE,
                         make_new, struct_time_make_new, print, struct_time_print, unary_op, ko_obj_tuple_unary_op,
                         binary_op, ko_obj_tuple_binary_op, attr, struct_time_attr, subscr, ko_obj_tuple_subscr,
                         iter, (const void *)ko_obj_tuple_getiter, parent, &ko_type_tuple);

extern const ko_obj_module_t ko_module_time;
const ko_obj_module_t ko_module_time = {{&ko_type_module}, (ko_obj_dict_t *)&time_module_globals};

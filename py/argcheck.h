// Argument checking for native functions: the arity check of built-in functions, the keyword
// table parser ko_arg_parse_all and the validators whose messages every binding shares.
#pragma once

#include "py/obj.h"

struct ko_map_t;

// ---- Arity --------------------------------------------------------------------------------

// Signature word of a variable-arity built-in: (min << 17) | (max << 1) | takes_kw.
#define KO_OBJ_FUN_ARGS_MAX (0xffff)
#define KO_OBJ_FUN_MAKE_SIG(n_args_min, n_args_max, takes_kw) \
    ((uint32_t)(((uint32_t)(n_args_min) << 17) | ((uint32_t)(n_args_max) << 1) | ((takes_kw) ? 1u : 0u)))

void ko_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig);
inline void ko_arg_check_num(size_t n_args, size_t n_kw, size_t n_args_min, size_t n_args_max,
                             bool takes_kw) {
    ko_arg_check_num_sig(n_args, n_kw, KO_OBJ_FUN_MAKE_SIG(n_args_min, n_args_max, takes_kw));
}

// ---- Keyword table parser -------------------------------------------------------------------
//
//   enum { ARG_baudrate, ARG_timeout };
//   static const ko_arg_t allowed_args[] = {
//       {KO_QSTR_baudrate, KO_ARG_INT | KO_ARG_REQUIRED, {.u_int = 0}},
//       {KO_QSTR_timeout, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
//   };
//   ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
//   ko_arg_parse_all(n_args, pos_args, kw_args, allowed_args, args);   // size deduced
//   ko_int_t baud = args[ARG_baudrate].u_int;

#ifndef KO_ARRAY_SIZE
#define KO_ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))
#endif

enum : uint16_t {
    KO_ARG_BOOL = 0x001,
    KO_ARG_INT = 0x002,
    KO_ARG_OBJ = 0x003,
    KO_ARG_KIND_MASK = 0x0ff,
    KO_ARG_REQUIRED = 0x100,
    KO_ARG_KW_ONLY = 0x200,
};

typedef const void *ko_rom_obj_t;

union ko_arg_val_t {
    bool u_bool;
    ko_int_t u_int;
    ko_obj_t u_obj;
    ko_rom_obj_t u_rom_obj;
};
static_assert(sizeof(ko_arg_val_t) == 4);

struct ko_arg_t {
    uint16_t qst;
    uint16_t flags;
    ko_arg_val_t defval;
};
static_assert(sizeof(ko_arg_t) == 8, "an argument table entry is 8 bytes");

// kws may be null (no keywords). Out values are parallel to the table.
void ko_arg_parse_all(size_t n_pos, const ko_obj_t *pos, ko_map_t *kws, size_t n_allowed,
                      const ko_arg_t *allowed, ko_arg_val_t *out_vals);
// The same with n_kw (name, value) pairs following the n_pos positional words in args.
void ko_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const ko_obj_t *args, size_t n_allowed,
                               const ko_arg_t *allowed, ko_arg_val_t *out_vals);

// Table-size-checked forms: the output array must match the table exactly.
template <size_t N, size_t M>
inline void ko_arg_parse_all(size_t n_pos, const ko_obj_t *pos, ko_map_t *kws,
                             const ko_arg_t (&allowed)[N], ko_arg_val_t (&out_vals)[M]) {
    static_assert(N == M, "the value array must match the argument table");
    ko_arg_parse_all(n_pos, pos, kws, N, allowed, out_vals);
}
template <size_t N, size_t M>
inline void ko_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const ko_obj_t *args,
                                      const ko_arg_t (&allowed)[N], ko_arg_val_t (&out_vals)[M]) {
    static_assert(N == M, "the value array must match the argument table");
    ko_arg_parse_all_kw_array(n_pos, n_kw, args, N, allowed, out_vals);
}

// ---- Validators: return the (converted) value when acceptable, raise otherwise ------------------

ko_int_t ko_arg_validate_int_min(ko_int_t i, ko_int_t min, qstr arg_name);
ko_int_t ko_arg_validate_int_range(ko_int_t i, ko_int_t min, ko_int_t max, qstr arg_name);
ko_float_t ko_arg_validate_float_range(ko_float_t f, ko_int_t min, ko_int_t max, qstr arg_name);
ko_float_t ko_arg_validate_obj_float_range(ko_obj_t obj, ko_int_t min, ko_int_t max,
                                           qstr arg_name);
ko_float_t ko_arg_validate_obj_float_non_negative(ko_obj_t obj, ko_float_t default_for_null,
                                                  qstr arg_name);
ko_float_t ko_arg_validate_type_float(ko_obj_t obj, qstr arg_name);
ko_int_t ko_arg_validate_type_int(ko_obj_t obj, qstr arg_name);
ko_obj_t ko_arg_validate_type(ko_obj_t obj, const ko_obj_type_t *type, qstr arg_name);
ko_obj_t ko_arg_validate_type_or_none(ko_obj_t obj, const ko_obj_type_t *type, qstr arg_name);
size_t ko_arg_validate_length(size_t len, size_t required_len, qstr arg_name);
size_t ko_arg_validate_length_min(size_t len, size_t min, qstr arg_name);
size_t ko_arg_validate_length_range(size_t len, size_t min, size_t max, qstr arg_name);
ko_int_t ko_arg_validate_index_range(ko_int_t i, ko_int_t min, ko_int_t max, qstr arg_name);

[[noreturn]] void ko_arg_error_invalid(qstr arg_name);
[[noreturn]] void ko_arg_error_unimpl_kw();

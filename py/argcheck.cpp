// Argument checking for native functions: arity checks, the keyword table parser and the shared
// validators. Owns every argument-error message a binding can raise.
#include "py/argcheck.h"

#include "py/map.h"
#include "py/message.h"
#include "py/objexcept.h"
#include "py/qstr.h"

// Checks what a script passes to a native function and turns a mismatch into an exception naming
// the problem. A fixed set of positional arguments needs just the arity check. Functions with
// optional or keyword arguments go through the table parser, which fills one output value per
// table entry, and the array form wraps its name/value pairs in a map and calls that same parser.
// The validators then test single values and hand them back, so calls can be nested. A failed
// check leaves by a raise, so code after it may rely on the condition.
void ko_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig) {
    // The minimum sits above bit 17, the maximum in the 16 bits below it and the keyword flag in
    // bit 0. For 1 to 3 arguments without keywords the word is 0x20006: shifted by 17 it gives 1,
    // and shifted by 1 and masked it gives 3.
    size_t n_args_min = sig >> 17;
    size_t n_args_max = (sig >> 1) & 0xffff;
    bool takes_kw = (sig & 1) != 0;

    if (n_kw != 0 && !takes_kw) {
        ko_raise_TypeError(KO_ERROR_TEXT("function doesn't take keyword arguments"));
    }
    if (n_args_min == n_args_max) {
        if (n_args != n_args_min) {
            ko_raise_TypeError_varg(
                KO_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                (int)n_args_min, (int)n_args);
        }
    } else {
        if (n_args < n_args_min) {
            ko_raise_TypeError_varg(KO_ERROR_TEXT("function missing %d required positional arguments"),
                                    (int)(n_args_min - n_args));
        } else if (n_args > n_args_max) {
            ko_raise_TypeError_varg(KO_ERROR_TEXT("function expected at most %d arguments, got %d"),
                                    (int)n_args_max, (int)n_args);
        }
    }
}

// Walks the table once, taking entry i from pos[i] while positionals last and from kws after that.
// The two counters record what was consumed, so leftovers show up as a count mismatch at the end.
// Output values may be partly written when an error is raised.
void ko_arg_parse_all(size_t n_pos, const ko_obj_t *pos, ko_map_t *kws, size_t n_allowed,
                      const ko_arg_t *allowed, ko_arg_val_t *out_vals) {
    size_t pos_found = 0;
    size_t kws_found = 0;
    for (size_t i = 0; i < n_allowed; i++) {
        ko_obj_t given_arg;
        if (i < n_pos) {
            // Positionals fill the table in order, so one that reaches a keyword-only entry is
            // surplus. With the table (baudrate, keyword-only timeout), a second positional stops
            // here.
            if (allowed[i].flags & KO_ARG_KW_ONLY) {
                goto extra_positional;
            }
            pos_found++;
            given_arg = pos[i];
        } else {
            ko_map_elem_t *kw = nullptr;
            if (kws != nullptr) {
                kw = ko_map_lookup(kws, KO_OBJ_NEW_QSTR(allowed[i].qst), KO_MAP_LOOKUP);
            }
            if (kw == nullptr) {
                // Only an entry found neither by position nor by keyword gets here, so this is the
                // one place the required flag matters.
                if (allowed[i].flags & KO_ARG_REQUIRED) {
                    ko_raise_TypeError_varg(KO_ERROR_TEXT("'%q' argument required"),
                                            (qstr)allowed[i].qst);
                }
                // The default is copied without conversion, so the table must store it in the
                // union member that matches the entry's kind.
                out_vals[i] = allowed[i].defval;
                continue;
            }
            kws_found++;
            given_arg = kw->value;
        }
        // The mask strips the required and keyword-only bits, leaving the kind; objects take the
        // default branch unconverted.
        switch (allowed[i].flags & KO_ARG_KIND_MASK) {
            case KO_ARG_BOOL:
                out_vals[i].u_bool = ko_obj_is_true(given_arg);
                break;
            case KO_ARG_INT:
                out_vals[i].u_int = ko_obj_get_int(given_arg);
                break;
            default:
                out_vals[i].u_obj = given_arg;
                break;
        }
    }
    if (pos_found < n_pos) {
    extra_positional:
        ko_raise_TypeError(KO_ERROR_TEXT("extra positional arguments given"));
    }
    // Each lookup that hits counts once, so a smaller count than the map holds means some keyword
    // was not consumed. Passing baudrate both ways gives 0 found against 1 used.
    if (kws != nullptr && kws_found < kws->used) {
        // Name the first keyword that matches no entry; a keyword naming an argument that was
        // already given positionally is unexpected too, because only the tail is searched.
        for (size_t j = 0; j < kws->alloc; j++) {
            ko_obj_t key = kws->table[j].key;
            // Unused and deleted slots of the table hold these markers instead of a key.
            if (key == KO_OBJ_NULL || key == KO_OBJ_SENTINEL) {
                continue;
            }
            bool found = false;
            for (size_t i = n_pos; i < n_allowed; i++) {
                if (KO_OBJ_IS_QSTR(key) && KO_OBJ_QSTR_VALUE(key) == allowed[i].qst) {
                    found = true;
                    break;
                }
            }
            if (!found) {
                ko_raise_TypeError_varg(KO_ERROR_TEXT("unexpected keyword argument '%q'"),
                                        KO_OBJ_IS_QSTR(key) ? KO_OBJ_QSTR_VALUE(key) : (qstr)KO_QSTR_);
            }
        }
        // Reached when every key matches a tail entry yet the count is still short, as when the
        // table holds one name twice.
        ko_raise_TypeError(KO_ERROR_TEXT("extra keyword arguments given"));
    }
}

void ko_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const ko_obj_t *args, size_t n_allowed,
                               const ko_arg_t *allowed, ko_arg_val_t *out_vals) {
    ko_map_t kw_args;
    // The words after the positionals are read in place as key/value elements, so they must
    // alternate name, value for n_kw pairs. The map lives on this stack frame and serves only the
    // call below.
    ko_map_init_fixed_table(&kw_args, n_kw, (const ko_rom_map_elem_t *)(args + n_pos));
    ko_arg_parse_all(n_pos, args, &kw_args, n_allowed, allowed, out_vals);
}

// ---- Validators ----------------------------------------------------------------------------------

ko_int_t ko_arg_validate_int_min(ko_int_t i, ko_int_t min, qstr arg_name) {
    if (i < min) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("%q must be >= %d"), arg_name, (int)min);
    }
    return i;
}

ko_int_t ko_arg_validate_int_range(ko_int_t i, ko_int_t min, ko_int_t max, qstr arg_name) {
    if (i < min || i > max) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("%q must be %d-%d"), arg_name, (int)min, (int)max);
    }
    return i;
}

// The bounds are integers, both inclusive, which lets the message print them with %d.
ko_float_t ko_arg_validate_float_range(ko_float_t f, ko_int_t min, ko_int_t max, qstr arg_name) {
    // Written so that NaN fails the test.
    if (!(f >= (ko_float_t)min && f <= (ko_float_t)max)) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("%q must be %d-%d"), arg_name, (int)min, (int)max);
    }
    return f;
}

ko_float_t ko_arg_validate_type_float(ko_obj_t obj, qstr arg_name) {
    ko_float_t f;
    // The maybe form reports failure by its result, so the error can name the argument and the
    // type received.
    if (!ko_obj_get_float_maybe(obj, &f)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q, not %q"), arg_name,
                                (qstr)KO_QSTR_float, (qstr)ko_obj_get_type_qstr(obj));
    }
    return f;
}

ko_float_t ko_arg_validate_obj_float_range(ko_obj_t obj, ko_int_t min, ko_int_t max,
                                           qstr arg_name) {
    // The type check runs first, so a wrong type gives a TypeError and only a real number reaches
    // the range test.
    return ko_arg_validate_float_range(ko_arg_validate_type_float(obj, arg_name), min, max,
                                       arg_name);
}

ko_float_t ko_arg_validate_obj_float_non_negative(ko_obj_t obj, ko_float_t default_for_null,
                                                  qstr arg_name) {
    // A null object stands for an argument not given. The default goes through the same test
    // below, so a negative default raises too.
    ko_float_t f = obj == KO_OBJ_NULL ? default_for_null : ko_arg_validate_type_float(obj, arg_name);
    // Negated so that NaN is refused as well.
    if (!(f >= 0.0f)) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("%q must be >= %d"), arg_name, 0);
    }
    return f;
}

ko_int_t ko_arg_validate_type_int(ko_obj_t obj, qstr arg_name) {
    ko_int_t i;
    if (!ko_obj_get_int_maybe(obj, &i)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q, not %q"), arg_name,
                                (qstr)KO_QSTR_int, (qstr)ko_obj_get_type_qstr(obj));
    }
    return i;
}

ko_obj_t ko_arg_validate_type(ko_obj_t obj, const ko_obj_type_t *type, qstr arg_name) {
    if (!ko_obj_is_exact_type(obj, type)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q, not %q"), arg_name,
                                (qstr)type->name, (qstr)ko_obj_get_type_qstr(obj));
    }
    return obj;
}

ko_obj_t ko_arg_validate_type_or_none(ko_obj_t obj, const ko_obj_type_t *type, qstr arg_name) {
    if (obj != ko_const_none && !ko_obj_is_exact_type(obj, type)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q or %q, not %q"), arg_name,
                                (qstr)type->name, (qstr)KO_QSTR_None,
                                (qstr)ko_obj_get_type_qstr(obj));
    }
    return obj;
}

size_t ko_arg_validate_length(size_t len, size_t required_len, qstr arg_name) {
    if (len != required_len) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("%q length must be %d"), arg_name,
                                 (int)required_len);
    }
    return len;
}

size_t ko_arg_validate_length_min(size_t len, size_t min, qstr arg_name) {
    if (len < min) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("%q length must be >= %d"), arg_name, (int)min);
    }
    return len;
}

size_t ko_arg_validate_length_range(size_t len, size_t min, size_t max, qstr arg_name) {
    if (len < min || len > max) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("%q length must be %d-%d"), arg_name, (int)min,
                                 (int)max);
    }
    return len;
}

// Raises IndexError rather than ValueError. max is inclusive, so a sequence of length n needs n -
// 1; for an empty one, 0 to -1 rejects every index.
ko_int_t ko_arg_validate_index_range(ko_int_t i, ko_int_t min, ko_int_t max, qstr arg_name) {
    if (i < min || i > max) {
        ko_raise_msg_varg(&ko_type_IndexError, KO_ERROR_TEXT("%q out of range"), arg_name);
    }
    return i;
}

void ko_arg_error_invalid(qstr arg_name) {
    ko_raise_ValueError_varg(KO_ERROR_TEXT("Invalid %q"), arg_name);
}

void ko_arg_error_unimpl_kw() {
    ko_raise_NotImplementedError(
        KO_ERROR_TEXT("keyword argument(s) not implemented - use normal args instead"));
}

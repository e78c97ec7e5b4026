// The builtins module: the built-in functions (print, len, min, max, round, getattr, dir, ...) and
// the fixed dict of every built-in name, which ends each global name lookup.
#include <cmath>
#include <cstring>

#include "py/builtin.h"
#include "py/malloc.h"
#include "py/message.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/vstr.h"

// The line editor and the file system's open belong to other layers; absent until linked in.
int readline(vstr_t *line, const char *prompt) __attribute__((weak));
ko_obj_t ko_vfs_open(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) __attribute__((weak));

// Gives the qstr that attribute loads and stores take as a name; getattr, setattr, hasattr and
// delattr pass their name argument through here. A value that is already a qstr is just unwrapped,
// another str is converted by ko_obj_str_get_qstr, and anything else raises TypeError naming its
// type.
static qstr attr_name(ko_obj_t name) {
    if (KO_OBJ_IS_QSTR(name)) {
        return KO_OBJ_QSTR_VALUE(name);
    }
    if (!ko_obj_is_type(name, &ko_type_str)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("attribute name must be string, not '%s'"),
                                ko_obj_get_type_str(name));
    }
    return ko_obj_str_get_qstr(name);
}

// ---- Small functions ------------------------------------------------------------------------------

static ko_obj_t builtin___repl_print__(ko_obj_t o) {
    // None is neither printed nor remembered, so a statement without a result leaves the earlier
    // value of _ in place.
    if (o != ko_const_none) {
        ko_obj_print_helper(&ko_sys_stdout_print, o, PRINT_REPR);
        ko_print_str(&ko_sys_stdout_print, "\n");
        // The sentinel in dest[0] asks the attr slot for a store of dest[1] instead of a load. It
        // comes after printing, so a repr that raises leaves _ unchanged.
        ko_obj_t dest[2] = {KO_OBJ_SENTINEL, o};
        KO_OBJ_TYPE_GET_SLOT(&ko_type_module, attr)(KO_OBJ_FROM_PTR(&ko_module_builtins), KO_QSTR__, dest);
    }
    return ko_const_none;
}
static KO_DEFINE_CONST_FUN_OBJ_1(builtin___repl_print___obj, builtin___repl_print__);

static ko_obj_t builtin_abs(ko_obj_t o) { return ko_unary_op(KO_UNARY_OP_ABS, o); }
static KO_DEFINE_CONST_FUN_OBJ_1(builtin_abs_obj, builtin_abs);

// Shared scan of all() and any(): want is the truth value that settles the answer, false for all
// and true for any. The scan stops at the first such item and leaves the rest of the iterator
// unconsumed. With no deciding item the answer is !want, so all([]) is True and any([]) is False.
static ko_obj_t all_any(ko_obj_t o, bool want) {
    // Stack storage offered to the iterator, so the iterator must not be kept after this function
    // returns.
    ko_obj_iter_buf_t iter_buf;
    ko_obj_t iterable = ko_getiter(o, &iter_buf);
    ko_obj_t item;
    while ((item = ko_iternext(iterable)) != KO_OBJ_STOP_ITERATION) {
        if (ko_obj_is_true(item) == want) {
            return ko_obj_new_bool(want);
        }
    }
    return ko_obj_new_bool(!want);
}
static ko_obj_t builtin_all(ko_obj_t o) { return all_any(o, false); }
static ko_obj_t builtin_any(ko_obj_t o) { return all_any(o, true); }
static KO_DEFINE_CONST_FUN_OBJ_1(builtin_all_obj, builtin_all);
static KO_DEFINE_CONST_FUN_OBJ_1(builtin_any_obj, builtin_any);

// Goes through str.format because % formatting has no binary conversion, which is why hex and oct
// below can use the shorter route. The # adds the prefix: bin(5) gives '0b101'.
static ko_obj_t builtin_bin(ko_obj_t o) {
    ko_obj_t fmt = KO_OBJ_NEW_QSTR(qstr_from_str("{:#b}"));
    return ko_call_function_1(ko_load_attr(fmt, KO_QSTR_format), o);
}
static KO_DEFINE_CONST_FUN_OBJ_1(builtin_bin_obj, builtin_bin);

static ko_obj_t builtin_hex(ko_obj_t o) {
    return ko_binary_op(KO_BINARY_OP_MODULO, KO_OBJ_NEW_QSTR(qstr_from_str("%#x")), o);
}
static KO_DEFINE_CONST_FUN_OBJ_1(builtin_hex_obj, builtin_hex);

static ko_obj_t builtin_oct(ko_obj_t o) {
    return ko_binary_op(KO_BINARY_OP_MODULO, KO_OBJ_NEW_QSTR(qstr_from_str("%#o")), o);
}
static KO_DEFINE_CONST_FUN_OBJ_1(builtin_oct_obj, builtin_oct);

static ko_obj_t builtin_callable(ko_obj_t o) { return ko_obj_new_bool(ko_obj_is_callable(o)); }
static KO_DEFINE_CONST_FUN_OBJ_1(builtin_callable_obj, builtin_callable);

// Encodes one code point as UTF-8 by hand, the lead byte carrying the top bits and each later byte
// six more. For 0x20AC the three-byte case applies: 0xE0|2, 0x80|0x02, 0x80|0x2C, which is E2 82
// AC.
static ko_obj_t builtin_chr(ko_obj_t o) {
    ko_int_t c = ko_obj_get_int(o);
    // ko_int_t is signed, so both ends need a test. The upper bound also guarantees that the last
    // branch below fits in four bytes.
    if (c < 0 || c > 0x10FFFF) {
        ko_raise_ValueError(KO_ERROR_TEXT("chr() arg not in range(0x110000)"));
    }
    uint8_t buf[4];
    size_t len;
    if (c < 0x80) {
        buf[0] = (uint8_t)c;
        len = 1;
    } else if (c < 0x800) {
        buf[0] = (uint8_t)(0xC0 | (c >> 6));
        buf[1] = (uint8_t)(0x80 | (c & 0x3F));
        len = 2;
    } else if (c < 0x10000) {
        buf[0] = (uint8_t)(0xE0 | (c >> 12));
        buf[1] = (uint8_t)(0x80 | ((c >> 6) & 0x3F));
        buf[2] = (uint8_t)(0x80 | (c & 0x3F));
        len = 3;
    } else {
        buf[0] = (uint8_t)(0xF0 | (c >> 18));
        buf[1] = (uint8_t)(0x80 | ((c >> 12) & 0x3F));
        buf[2] = (uint8_t)(0x80 | ((c >> 6) & 0x3F));
        buf[3] = (uint8_t)(0x80 | (c & 0x3F));
        len = 4;
    }
    // The character is interned, so the result is a qstr and repeated calls for one code point
    // share its text.
    return KO_OBJ_NEW_QSTR(qstr_from_strn((const char *)buf, len));
}
static KO_DEFINE_CONST_FUN_OBJ_1(builtin_chr_obj, builtin_chr);

static ko_obj_t builtin_delattr(ko_obj_t o, ko_obj_t name) {
    // A NULL value turns the store into a deletion; setattr below uses the same call with a real
    // value.
    ko_store_attr(o, attr_name(name), KO_OBJ_NULL);
    return ko_const_none;
}
static KO_DEFINE_CONST_FUN_OBJ_2(builtin_delattr_obj, builtin_delattr);

static ko_obj_t builtin_setattr(ko_obj_t o, ko_obj_t name, ko_obj_t value) {
    ko_store_attr(o, attr_name(name), value);
    return ko_const_none;
}
static KO_DEFINE_CONST_FUN_OBJ_3(builtin_setattr_obj, builtin_setattr);

// With two arguments a missing attribute raises from ko_load_method. With three, the protected
// load leaves dest[0] NULL instead and the default is returned. Both loads fill the same pair: the
// value in dest[0] and, for a method, its self in dest[1].
static ko_obj_t builtin_getattr(size_t n_args, const ko_obj_t *args) {
    qstr attr = attr_name(args[1]);
    ko_obj_t dest[2] = {KO_OBJ_NULL, KO_OBJ_NULL};
    if (n_args > 2) {
        ko_load_method_protected(args[0], attr, dest, false);
        if (dest[0] == KO_OBJ_NULL) {
            return args[2];
        }
    } else {
        ko_load_method(args[0], attr, dest);
    }
    // A method comes back split into function and self, which suits an immediate call. Here the
    // value is handed to the program, so the two are joined into one bound method object;
    // returning dest[0] alone would lose self.
    if (dest[1] != KO_OBJ_NULL) {
        return ko_obj_new_bound_meth(dest[0], dest[1]);
    }
    return dest[0];
}
static KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(builtin_getattr_obj, 2, 3, builtin_getattr);

// The attribute is actually loaded and then dropped, so whatever code a load runs, such as a
// property getter, runs here too.
static ko_obj_t builtin_hasattr(ko_obj_t o, ko_obj_t name) {
    ko_obj_t dest[2] = {KO_OBJ_NULL, KO_OBJ_NULL};
    ko_load_method_protected(o, attr_name(name), dest, false);
    return ko_obj_new_bool(dest[0] != KO_OBJ_NULL);
}
static KO_DEFINE_CONST_FUN_OBJ_2(builtin_hasattr_obj, builtin_hasattr);

// Number of interned strings so far. The newest pool records how many strings all earlier pools
// hold, so adding its own length gives the total without walking the chain.
static size_t qstr_count() {
    const qstr_pool_t *pool = KO_STATE_VM(last_pool);
    return pool->total_prev_len + pool->len;
}

// Without an argument, lists the keys of the current locals. With one, there is no general way to
// enumerate attributes, so each interned name is tried on the object and those that load are kept.
// The names therefore come in interning order, not sorted, and the cost grows with the number of
// strings interned in the whole program.
static ko_obj_t builtin_dir(size_t n_args, const ko_obj_t *args) {
    ko_obj_t list = ko_obj_new_list(0, nullptr);
    if (n_args == 0) {
        ko_map_t *map = &ko_locals_get()->map;
        // Runs to alloc, not used: empty and deleted slots can lie between filled ones, so
        // stopping at used could miss keys.
        for (size_t i = 0; i < map->alloc; i++) {
            if (ko_map_slot_is_filled(map, i)) {
                ko_obj_list_append(list, map->table[i].key);
            }
        }
        return list;
    }
    // Taken once before the loop: a load may run Python code that interns new names, and a moving
    // limit would make the loop chase them.
    size_t n = qstr_count();
    for (size_t q = 1; q < n; q++) {
        ko_obj_t dest[2] = {KO_OBJ_NULL, KO_OBJ_NULL};
        ko_load_method_protected(args[0], q, dest, true);
        if (dest[0] == KO_OBJ_NULL) {
            continue;
        }
        // Once the scan reaches __dir__ and finds it as a method, its result replaces the whole
        // answer and the names gathered so far are dropped. The test on dest[1] requires a self,
        // so a __dir__ found without one is listed like any other name.
        if (q == KO_QSTR___dir__ && dest[1] != KO_OBJ_NULL) {
            return ko_call_method_n_kw(0, 0, dest);
        }
        ko_obj_list_append(list, KO_OBJ_NEW_QSTR(q));
    }
    return list;
}
static KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(builtin_dir_obj, 0, 1, builtin_dir);

static ko_obj_t builtin_divmod(ko_obj_t a, ko_obj_t b) { return ko_binary_op(KO_BINARY_OP_DIVMOD, a, b); }
static KO_DEFINE_CONST_FUN_OBJ_2(builtin_divmod_obj, builtin_divmod);

// Returns the live dictionary, not a copy, so changes made through it change the globals
// themselves; locals() below works the same way.
static ko_obj_t builtin_globals() { return KO_OBJ_FROM_PTR(ko_globals_get()); }
static KO_DEFINE_CONST_FUN_OBJ_0(builtin_globals_obj, builtin_globals);

static ko_obj_t builtin_locals() { return KO_OBJ_FROM_PTR(ko_locals_get()); }
static KO_DEFINE_CONST_FUN_OBJ_0(builtin_locals_obj, builtin_locals);

static ko_obj_t builtin_hash(ko_obj_t o) { return ko_unary_op(KO_UNARY_OP_HASH, o); }
static KO_DEFINE_CONST_FUN_OBJ_1(builtin_hash_obj, builtin_hash);

static KO_DEFINE_CONST_FUN_OBJ_1(builtin_id_obj, ko_obj_id);
static KO_DEFINE_CONST_FUN_OBJ_1(builtin_len_obj, ko_obj_len);

// Reads one line through the line editor and returns it as a str.
static ko_obj_t builtin_input(size_t n_args, const ko_obj_t *args) {
    if (n_args == 1) {
        // The prompt may be any object, so it is printed here in its str form and the line editor
        // gets an empty prompt.
        ko_obj_print_helper(&ko_sys_stdout_print, args[0], PRINT_STR);
    }
    vstr_t line;
    vstr_init(&line, 16);
    // The weak readline is null when no line editor is linked. The substitute code 4 with a still
    // empty line then leads to EOFError below, the same path as end of input.
    int ret = readline != nullptr ? readline(&line, "") : 4;
    if (ret == 3) {
        nlr_raise(ko_obj_new_exception(&ko_type_KeyboardInterrupt));
    }
    // Code 4 counts as end of input only when nothing was typed; with text in the line, that text
    // is returned as a normal result.
    if (ret == 4 && line.len == 0) {
        nlr_raise(ko_obj_new_exception(&ko_type_EOFError));
    }
    return ko_obj_new_str_from_vstr(&line);
}
static KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(builtin_input_obj, 0, 1, builtin_input);

// No stack buffer is offered here, unlike in all_any or min_max, because the iterator is the
// return value and has to outlive this call.
static ko_obj_t builtin_iter(ko_obj_t o) { return ko_getiter(o, nullptr); }
static KO_DEFINE_CONST_FUN_OBJ_1(builtin_iter_obj, builtin_iter);

// Common body of min() and max(), which differ only in op: LESS or MORE. The comparison is strict,
// so the first of several equal items wins: max(2, 2.0) keeps 2 because 2.0 > 2 is false.
static ko_obj_t min_max(size_t n_args, const ko_obj_t *args, ko_map_t *kwargs, ko_binary_op_t op) {
    const ko_map_elem_t *key_elem = ko_map_lookup(kwargs, KO_OBJ_NEW_QSTR(KO_QSTR_key), KO_MAP_LOOKUP);
    const ko_map_elem_t *default_elem =
        ko_map_lookup(kwargs, KO_OBJ_NEW_QSTR(KO_QSTR_default), KO_MAP_LOOKUP);
    ko_obj_t key_fn = key_elem != nullptr ? key_elem->value : ko_const_none;
    // A plain one-parameter bytecode key has its frame shape read once (see ko_fun_bc_call1).
    ko_fun_bc_call1_t key_bc;
    // Prepared once before the loops, so the per-item call skips that work. key_bc may be used
    // only when this is true; otherwise key_of falls back to the general call.
    const bool key_is_bc = key_fn != ko_const_none && ko_fun_bc_call1_prepare(&key_bc, key_fn);
    auto key_of = [&](ko_obj_t item) {
        return key_is_bc ? ko_fun_bc_call1(&key_bc, item) : ko_call_function_1(key_fn, item);
    };
    // NULL means that no item has been seen yet. None could not serve as the marker, since it can
    // be an item itself.
    ko_obj_t best = KO_OBJ_NULL;
    ko_obj_t best_key = KO_OBJ_NULL;
    // A single positional argument is the iterable to search; two or more are the candidates
    // themselves.
    if (n_args == 1) {
        ko_obj_iter_buf_t iter_buf;
        ko_obj_t iterable = ko_getiter(args[0], &iter_buf);
        ko_obj_t item;
        while ((item = ko_iternext(iterable)) != KO_OBJ_STOP_ITERATION) {
            // The key function runs once per item, and the winner's key is kept in best_key, so it
            // is not computed again for later comparisons.
            ko_obj_t k = key_fn == ko_const_none ? item : key_of(item);
            // The first item is taken without a comparison, so an iterable of one item needs no
            // ordering support from it.
            if (best == KO_OBJ_NULL || ko_binary_op(op, k, best_key) == ko_const_true) {
                best = item;
                best_key = k;
            }
        }
        // The default matters only when the iterable gave nothing: min([], default=7) returns 7,
        // while min([3], default=7) returns 3.
        if (best == KO_OBJ_NULL) {
            if (default_elem != nullptr) {
                return default_elem->value;
            }
            ko_raise_ValueError(KO_ERROR_TEXT("arg is an empty sequence"));
        }
        return best;
    }
    // Two or more arguments reach this loop, so best is set by the end and neither the empty case
    // nor default comes into play.
    for (size_t i = 0; i < n_args; i++) {
        ko_obj_t k = key_fn == ko_const_none ? args[i] : key_of(args[i]);
        if (best == KO_OBJ_NULL || ko_binary_op(op, k, best_key) == ko_const_true) {
            best = args[i];
            best_key = k;
        }
    }
    return best;
}
static ko_obj_t builtin_max(size_t n_args, const ko_obj_t *args, ko_map_t *kwargs) {
    return min_max(n_args, args, kwargs, KO_BINARY_OP_MORE);
}
static ko_obj_t builtin_min(size_t n_args, const ko_obj_t *args, ko_map_t *kwargs) {
    return min_max(n_args, args, kwargs, KO_BINARY_OP_LESS);
}
static KO_DEFINE_CONST_FUN_OBJ_KW(builtin_max_obj, 1, builtin_max);
static KO_DEFINE_CONST_FUN_OBJ_KW(builtin_min_obj, 1, builtin_min);

static ko_obj_t builtin_open(size_t n_args, const ko_obj_t *args, ko_map_t *kwargs) {
    // ko_vfs_open is a weak symbol and is null when no file system is linked; calling it untested
    // would jump to address zero.
    if (ko_vfs_open == nullptr) {
        ko_raise_OSError(KO_ENODEV);
    }
    return ko_vfs_open(n_args, args, kwargs);
}
static KO_DEFINE_CONST_FUN_OBJ_KW(builtin_open_obj, 1, builtin_open);

// Accepts a str of one character, decoded from UTF-8, or a buffer object of one byte. Other
// lengths share the error at the end, which reports characters for a str and bytes for a buffer.
static ko_obj_t builtin_ord(ko_obj_t o) {
    size_t len;
    const uint8_t *data;
    bool is_str = KO_OBJ_IS_QSTR(o) || ko_obj_is_type(o, &ko_type_str);
    if (is_str) {
        data = (const uint8_t *)ko_obj_str_get_data(o, &len);
        size_t n_chars = 0;
        for (size_t i = 0; i < len; i++) {
            // UTF-8 continuation bytes have the form 10xxxxxx; counting the other bytes counts
            // characters, whatever their encoded length.
            n_chars += (data[i] & 0xC0) != 0x80;
        }
        if (n_chars == 1) {
            uint32_t c = data[0];
            size_t extra = 0;
            // Tests run from the highest lead byte down, since 0xF0 would also satisfy the lower
            // bounds. Each branch strips the length marker and notes how many bytes follow. For C3
            // A9: C3 & 1F is 3, then (3 << 6) | 29 gives E9.
            if (c >= 0xF0) {
                c &= 0x07;
                extra = 3;
            } else if (c >= 0xE0) {
                c &= 0x0F;
                extra = 2;
            } else if (c >= 0xC0) {
                c &= 0x1F;
                extra = 1;
            }
            // The bound on len keeps a sequence cut short from being read past the end of the
            // data.
            for (size_t i = 1; i <= extra && i < len; i++) {
                c = (c << 6) | (data[i] & 0x3F);
            }
            return KO_OBJ_NEW_SMALL_INT((ko_int_t)c);
        }
        // Replaces the byte length by the character count for the error message.
        len = n_chars;
    } else {
        ko_buffer_info_t bufinfo;
        // Raises by itself for an object without a readable buffer, so the code after it can rely
        // on bufinfo.
        ko_get_buffer_raise(o, &bufinfo, KO_BUFFER_READ);
        len = bufinfo.len;
        if (len == 1) {
            return KO_OBJ_NEW_SMALL_INT(((const uint8_t *)bufinfo.buf)[0]);
        }
    }
    ko_raise_TypeError_varg(KO_ERROR_TEXT("ord() expected a character, but string of length %d found"),
                            (int)len);
}
static KO_DEFINE_CONST_FUN_OBJ_1(builtin_ord_obj, builtin_ord);

static ko_obj_t builtin_pow(size_t n_args, const ko_obj_t *args) {
    // The registration admits a third argument so that this case gets its own error instead of a
    // complaint about the argument count.
    if (n_args == 3) {
        ko_raise_NotImplementedError(KO_ERROR_TEXT("3-arg pow() not supported"));
    }
    return ko_binary_op(KO_BINARY_OP_POWER, args[0], args[1]);
}
static KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(builtin_pow_obj, 2, 3, builtin_pow);

// ---- print --------------------------------------------------------------------------------------

namespace {
// A print sink that writes through a stream object's write method.
struct stream_sink_t {
    // The pair filled by ko_load_method: the write function and its self.
    ko_obj_t write[2];
};
// Print callback for a file argument: each piece of output becomes a new str and one call of
// write. A single print() therefore calls write several times, at least once for each separator
// and for the end text when they are not empty.
void stream_sink_strn(void *data, const char *str, size_t len) {
    stream_sink_t *s = (stream_sink_t *)data;
    // ko_call_method_n_kw wants function, self and arguments in one array, and its count covers
    // only the arguments. Building the array afresh leaves the loaded pair in the sink usable for
    // the next piece.
    ko_obj_t args[3] = {s->write[0], s->write[1], ko_obj_new_str(str, len)};
    ko_call_method_n_kw(1, 0, args);
}
}  // namespace

// Writes the positional arguments in str form, with sep between them and end after them, to stdout
// or to the write method of file.
static ko_obj_t builtin_print(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    // These names index vals, so their order must match the rows of allowed_args.
    enum { ARG_sep, ARG_end, ARG_flush, ARG_file };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_sep, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
        {KO_QSTR_end, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
        {KO_QSTR_flush, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = false}},
        {KO_QSTR_file, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
    };
    ko_arg_val_t vals[KO_ARRAY_SIZE(allowed_args)];
    // Zero positional arguments are passed to the parser: the objects to print are not options,
    // and each option here is keyword-only.
    ko_arg_parse_all(0, nullptr, kw_args, allowed_args, vals);

    const char *sep = " ";
    size_t sep_len = 1;
    const char *end = "\n";
    size_t end_len = 1;
    // None, whether given or defaulted, keeps the built-in separator; end follows the same rule.
    // Lengths travel with the pointers, so a text with a zero byte inside is not cut at it.
    if (vals[ARG_sep].u_obj != ko_const_none) {
        sep = ko_obj_str_get_data(vals[ARG_sep].u_obj, &sep_len);
    }
    if (vals[ARG_end].u_obj != ko_const_none) {
        end = ko_obj_str_get_data(vals[ARG_end].u_obj, &end_len);
    }

    stream_sink_t sink;
    ko_print_t stream_print = {&sink, stream_sink_strn};
    const ko_print_t *print = &ko_sys_stdout_print;
    ko_obj_t file = vals[ARG_file].u_obj;
    if (file != ko_const_none) {
        // Loaded before any output, so an object without write raises while nothing has been
        // printed yet. Until this line sink.write is unset, which is fine because print still
        // points to stdout.
        ko_load_method(file, KO_QSTR_write, sink.write);
        print = &stream_print;
    }
    for (size_t i = 0; i < n_args; i++) {
        if (i > 0) {
            ko_print_strn(print, sep, sep_len, 0, 0, 0);
        }
        ko_obj_print_helper(print, pos_args[i], PRINT_STR);
    }
    ko_print_strn(print, end, end_len, 0, 0, 0);
    // Flushing concerns only a file passed in. The lookup is the forgiving kind, so a file object
    // without a flush method is accepted and simply not flushed.
    if (vals[ARG_flush].u_bool && file != ko_const_none) {
        ko_obj_t dest[2];
        ko_load_method_maybe(file, KO_QSTR_flush, dest);
        if (dest[0] != KO_OBJ_NULL) {
            ko_call_method_n_kw(0, 0, dest);
        }
    }
    return ko_const_none;
}
static KO_DEFINE_CONST_FUN_OBJ_KW(builtin_print_obj, 0, builtin_print);

// Runs the ordinary print path with a sink that appends to a growing string, so repr() and printed
// output come from the same printing code; 16 is only the starting size.
static ko_obj_t builtin_repr(ko_obj_t o) {
    vstr_t vstr;
    ko_print_t print;
    vstr_init_print(&vstr, 16, &print);
    ko_obj_print_helper(&print, o, PRINT_REPR);
    return ko_obj_new_str_from_vstr(&vstr);
}
static KO_DEFINE_CONST_FUN_OBJ_1(builtin_repr_obj, builtin_repr);

// ---- round, sorted, sum -----------------------------------------------------------------------------

static bool is_int(ko_obj_t o) {
    // True and False are separate constant objects, neither small ints nor of type int, so they
    // need tests of their own.
    return KO_OBJ_IS_SMALL_INT(o) || ko_obj_is_type(o, &ko_type_int) || o == ko_const_true ||
           o == ko_const_false;
}

// Integers are rounded with object arithmetic, which stays exact for big values; everything else
// goes through ko_float_t. Exact halves go to the even neighbour in both paths. Without digits the
// result is an int, with digits a float stays a float.
static ko_obj_t builtin_round(size_t n_args, const ko_obj_t *args) {
    ko_obj_t x = args[0];
    bool have_digits = n_args > 1 && args[1] != ko_const_none;
    if (is_int(x)) {
        // Turned into 0 or 1 first so that round(True) returns the integer 1, not True.
        if (x == ko_const_true || x == ko_const_false) {
            x = KO_OBJ_NEW_SMALL_INT(x == ko_const_true);
        }
        if (!have_digits) {
            return x;
        }
        ko_int_t digits = ko_obj_get_int(args[1]);
        // An integer has no decimals, so only negative digits, which round to tens, hundreds and
        // so on, can change it.
        if (digits >= 0) {
            return x;
        }
        // Splits x into base, the multiple of m at or below it, and remainder r. For round(1260,
        // -2), m is 100, h 50, r 60 and base 1200; r exceeds h, so 1300 results. Python's modulo
        // is never negative for positive m, so negative values work alike: -1260 gives r 40, base
        // -1300, and -1300 is returned.
        ko_obj_t m = ko_binary_op(KO_BINARY_OP_POWER, KO_OBJ_NEW_SMALL_INT(10), KO_OBJ_NEW_SMALL_INT(-digits));
        ko_obj_t h = ko_binary_op(KO_BINARY_OP_FLOOR_DIVIDE, m, KO_OBJ_NEW_SMALL_INT(2));
        ko_obj_t r = ko_binary_op(KO_BINARY_OP_MODULO, x, m);
        ko_obj_t base = ko_binary_op(KO_BINARY_OP_SUBTRACT, x, r);
        if (ko_binary_op(KO_BINARY_OP_LESS, r, h) == ko_const_true) {
            return base;
        }
        if (ko_binary_op(KO_BINARY_OP_MORE, r, h) == ko_const_true) {
            return ko_binary_op(KO_BINARY_OP_ADD, base, m);
        }
        // Exact tie: the parity of the quotient decides. 1250 has q 12, even, and stays at 1200;
        // 1350 has q 13, odd, and goes up to 1400.
        ko_obj_t q = ko_binary_op(KO_BINARY_OP_FLOOR_DIVIDE, x, m);
        if (ko_binary_op(KO_BINARY_OP_AND, q, KO_OBJ_NEW_SMALL_INT(1)) == KO_OBJ_NEW_SMALL_INT(0)) {
            return base;
        }
        return ko_binary_op(KO_BINARY_OP_ADD, base, m);
    }
    ko_float_t f = ko_obj_get_float(x);
    if (!have_digits) {
        // nearbyintf follows the current rounding mode, by default ties to even, so round(2.5) is
        // 2 and round(3.5) is 4.
        return ko_obj_new_int_from_float(nearbyintf(f));
    }
    ko_int_t n = ko_obj_get_int(args[1]);
    // Infinities and NaN have no digits to round and are returned as they are; the checks below
    // can then assume a finite f.
    if (!std::isfinite(f)) {
        return ko_obj_new_float(f);
    }
    // A scale that leaves single precision: below it every finite value rounds to a signed
    // zero, above it the value has no digits left to round.
    ko_float_t mult = powf(10.0f, (ko_float_t)n);
    // With n = -50 the scale underflows to zero, and the final division would be 0/0, a NaN.
    // copysignf keeps the sign, so a negative value becomes -0.0.
    if (mult == 0.0f) {
        return ko_obj_new_float(copysignf(0.0f, f));
    }
    // The product is tested as well as the scale: 1e30 with n = 10 has a finite scale, but 1e40
    // does not fit single precision.
    if (!std::isfinite(mult) || !std::isfinite(f * mult)) {
        return ko_obj_new_float(f);
    }
    // Scales, rounds and scales back: round(0.125, 2) becomes 12.5, then 12 as the even neighbour,
    // then 0.12.
    return ko_obj_new_float(nearbyintf(f * mult) / mult);
}
static KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(builtin_round_obj, 1, 2, builtin_round);

// Builds a new list from any iterable and sorts that in place, so the argument itself is not
// reordered. The keyword arguments go on unchanged, which leaves their checking to the list sort.
static ko_obj_t builtin_sorted(size_t n_args, const ko_obj_t *args, ko_map_t *kwargs) {
    if (n_args > 1) {
        ko_raise_TypeError(KO_ERROR_TEXT("must use keyword argument for key function"));
    }
    ko_obj_t list = ko_call_function_1(KO_OBJ_FROM_PTR(&ko_type_list), args[0]);
    // The sort has the signature of a list method, so the list is passed as its only positional
    // argument, the self.
    ko_obj_list_sort(1, &list, kwargs);
    return list;
}
static KO_DEFINE_CONST_FUN_OBJ_KW(builtin_sorted_obj, 1, builtin_sorted);

// Adds from left to right, beginning with the start value or 0; an empty iterable returns the
// start value itself.
static ko_obj_t builtin_sum(size_t n_args, const ko_obj_t *args) {
    ko_obj_t value = n_args > 1 ? args[1] : KO_OBJ_NEW_SMALL_INT(0);
    ko_obj_iter_buf_t iter_buf;
    ko_obj_t iterable = ko_getiter(args[0], &iter_buf);
    ko_obj_t item;
    while ((item = ko_iternext(iterable)) != KO_OBJ_STOP_ITERATION) {
        // The plain add, not the in-place one, is used so that a mutable start value is not
        // changed: sum([[1], [2]], []) builds new lists and leaves the given [] empty.
        value = ko_binary_op(KO_BINARY_OP_ADD, value, item);
    }
    return value;
}
static KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(builtin_sum_obj, 1, 2, builtin_sum);

// ---- The builtins module --------------------------------------------------------------------------

static const ko_rom_map_elem_t ko_module_builtins_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_builtins)},
    {KO_ROM_QSTR(KO_QSTR___build_class__), KO_ROM_PTR(&ko_builtin___build_class___obj)},
    {KO_ROM_QSTR(KO_QSTR___import__), KO_ROM_PTR(&ko_builtin___import___obj)},
    {KO_ROM_QSTR(KO_QSTR___repl_print__), KO_ROM_PTR(&builtin___repl_print___obj)},

    // Types.
    {KO_ROM_QSTR(KO_QSTR_bool), KO_ROM_PTR(&ko_type_bool)},
    {KO_ROM_QSTR(KO_QSTR_bytes), KO_ROM_PTR(&ko_type_bytes)},
    {KO_ROM_QSTR(KO_QSTR_bytearray), KO_ROM_PTR(&ko_type_bytearray)},
    {KO_ROM_QSTR(KO_QSTR_complex), KO_ROM_PTR(&ko_type_complex)},
    {KO_ROM_QSTR(KO_QSTR_dict), KO_ROM_PTR(&ko_type_dict)},
    {KO_ROM_QSTR(KO_QSTR_enumerate), KO_ROM_PTR(&ko_type_enumerate)},
    {KO_ROM_QSTR(KO_QSTR_filter), KO_ROM_PTR(&ko_type_filter)},
    {KO_ROM_QSTR(KO_QSTR_float), KO_ROM_PTR(&ko_type_float)},
    {KO_ROM_QSTR(KO_QSTR_frozenset), KO_ROM_PTR(&ko_type_frozenset)},
    {KO_ROM_QSTR(KO_QSTR_int), KO_ROM_PTR(&ko_type_int)},
    {KO_ROM_QSTR(KO_QSTR_list), KO_ROM_PTR(&ko_type_list)},
    {KO_ROM_QSTR(KO_QSTR_map), KO_ROM_PTR(&ko_type_map)},
    {KO_ROM_QSTR(KO_QSTR_memoryview), KO_ROM_PTR(&ko_type_memoryview)},
    {KO_ROM_QSTR(KO_QSTR_object), KO_ROM_PTR(&ko_type_object)},
    {KO_ROM_QSTR(KO_QSTR_property), KO_ROM_PTR(&ko_type_property)},
    {KO_ROM_QSTR(KO_QSTR_range), KO_ROM_PTR(&ko_type_range)},
    {KO_ROM_QSTR(KO_QSTR_reversed), KO_ROM_PTR(&ko_type_reversed)},
    {KO_ROM_QSTR(KO_QSTR_set), KO_ROM_PTR(&ko_type_set)},
    {KO_ROM_QSTR(KO_QSTR_slice), KO_ROM_PTR(&ko_type_slice)},
    {KO_ROM_QSTR(KO_QSTR_str), KO_ROM_PTR(&ko_type_str)},
    {KO_ROM_QSTR(KO_QSTR_super), KO_ROM_PTR(&ko_type_super)},
    {KO_ROM_QSTR(KO_QSTR_tuple), KO_ROM_PTR(&ko_type_tuple)},
    {KO_ROM_QSTR(KO_QSTR_type), KO_ROM_PTR(&ko_type_type)},
    {KO_ROM_QSTR(KO_QSTR_zip), KO_ROM_PTR(&ko_type_zip)},
    {KO_ROM_QSTR(KO_QSTR_classmethod), KO_ROM_PTR(&ko_type_classmethod)},
    {KO_ROM_QSTR(KO_QSTR_staticmethod), KO_ROM_PTR(&ko_type_staticmethod)},

    // Constants.
    {KO_ROM_QSTR(KO_QSTR_Ellipsis), KO_ROM_PTR(&ko_const_ellipsis_obj)},
    {KO_ROM_QSTR(KO_QSTR_NotImplemented), KO_ROM_PTR(&ko_const_notimplemented_obj)},

    // Functions.
    {KO_ROM_QSTR(KO_QSTR_abs), KO_ROM_PTR(&builtin_abs_obj)},
    {KO_ROM_QSTR(KO_QSTR_all), KO_ROM_PTR(&builtin_all_obj)},
    {KO_ROM_QSTR(KO_QSTR_any), KO_ROM_PTR(&builtin_any_obj)},
    {KO_ROM_QSTR(KO_QSTR_bin), KO_ROM_PTR(&builtin_bin_obj)},
    {KO_ROM_QSTR(KO_QSTR_callable), KO_ROM_PTR(&builtin_callable_obj)},
    {KO_ROM_QSTR(KO_QSTR_chr), KO_ROM_PTR(&builtin_chr_obj)},
    {KO_ROM_QSTR(KO_QSTR_compile), KO_ROM_PTR(&ko_builtin_compile_obj)},
    {KO_ROM_QSTR(KO_QSTR_delattr), KO_ROM_PTR(&builtin_delattr_obj)},
    {KO_ROM_QSTR(KO_QSTR_dir), KO_ROM_PTR(&builtin_dir_obj)},
    {KO_ROM_QSTR(KO_QSTR_divmod), KO_ROM_PTR(&builtin_divmod_obj)},
    {KO_ROM_QSTR(KO_QSTR_eval), KO_ROM_PTR(&ko_builtin_eval_obj)},
    {KO_ROM_QSTR(KO_QSTR_exec), KO_ROM_PTR(&ko_builtin_exec_obj)},
    {KO_ROM_QSTR(KO_QSTR_getattr), KO_ROM_PTR(&builtin_getattr_obj)},
    {KO_ROM_QSTR(KO_QSTR_setattr), KO_ROM_PTR(&builtin_setattr_obj)},
    {KO_ROM_QSTR(KO_QSTR_globals), KO_ROM_PTR(&builtin_globals_obj)},
    {KO_ROM_QSTR(KO_QSTR_hasattr), KO_ROM_PTR(&builtin_hasattr_obj)},
    {KO_ROM_QSTR(KO_QSTR_hash), KO_ROM_PTR(&builtin_hash_obj)},
    {KO_ROM_QSTR(KO_QSTR_help), KO_ROM_PTR(&ko_builtin_help_obj)},
    {KO_ROM_QSTR(KO_QSTR_hex), KO_ROM_PTR(&builtin_hex_obj)},
    {KO_ROM_QSTR(KO_QSTR_id), KO_ROM_PTR(&builtin_id_obj)},
    {KO_ROM_QSTR(KO_QSTR_input), KO_ROM_PTR(&builtin_input_obj)},
    {KO_ROM_QSTR(KO_QSTR_isinstance), KO_ROM_PTR(&ko_builtin_isinstance_obj)},
    {KO_ROM_QSTR(KO_QSTR_issubclass), KO_ROM_PTR(&ko_builtin_issubclass_obj)},
    {KO_ROM_QSTR(KO_QSTR_iter), KO_ROM_PTR(&builtin_iter_obj)},
    {KO_ROM_QSTR(KO_QSTR_len), KO_ROM_PTR(&builtin_len_obj)},
    {KO_ROM_QSTR(KO_QSTR_locals), KO_ROM_PTR(&builtin_locals_obj)},
    {KO_ROM_QSTR(KO_QSTR_max), KO_ROM_PTR(&builtin_max_obj)},
    {KO_ROM_QSTR(KO_QSTR_min), KO_ROM_PTR(&builtin_min_obj)},
    {KO_ROM_QSTR(KO_QSTR_next), KO_ROM_PTR(&ko_builtin_next_obj)},
    {KO_ROM_QSTR(KO_QSTR_oct), KO_ROM_PTR(&builtin_oct_obj)},
    {KO_ROM_QSTR(KO_QSTR_open), KO_ROM_PTR(&builtin_open_obj)},
    {KO_ROM_QSTR(KO_QSTR_ord), KO_ROM_PTR(&builtin_ord_obj)},
    {KO_ROM_QSTR(KO_QSTR_pow), KO_ROM_PTR(&builtin_pow_obj)},
    {KO_ROM_QSTR(KO_QSTR_print), KO_ROM_PTR(&builtin_print_obj)},
    {KO_ROM_QSTR(KO_QSTR_repr), KO_ROM_PTR(&builtin_repr_obj)},
    {KO_ROM_QSTR(KO_QSTR_round), KO_ROM_PTR(&builtin_round_obj)},
    {KO_ROM_QSTR(KO_QSTR_sorted), KO_ROM_PTR(&builtin_sorted_obj)},
    {KO_ROM_QSTR(KO_QSTR_sum), KO_ROM_PTR(&builtin_sum_obj)},

    // Exceptions.
#define KO_BUILTIN_EXC_ENTRY_(name, base, q) {KO_ROM_QSTR(q), KO_ROM_PTR(&ko_type_##name)},
    KO_EXCEPTION_CLASSES(KO_BUILTIN_EXC_ENTRY_)
#undef KO_BUILTIN_EXC_ENTRY_
};
// Counts the exception rows produced by the macro too, so adding or removing a builtin or an
// exception class means updating this number.
static_assert(KO_ARRAY_SIZE(ko_module_builtins_globals_table) == 103);

// The map is marked fixed and ordered with its keys taken as qstrs, so each key in the table must
// be a KO_ROM_QSTR and appear once; used and alloc both come from the table's size.
static KO_DEFINE_CONST_DICT(ko_module_builtins_globals, ko_module_builtins_globals_table);

// The cast drops const only to fit the field type. The dictionary remains read-only data, and its
// is_fixed bit is what makes the map code refuse to add or remove names.
const ko_obj_module_t ko_module_builtins = {{&ko_type_module},
                                            (ko_obj_dict_t *)&ko_module_builtins_globals};

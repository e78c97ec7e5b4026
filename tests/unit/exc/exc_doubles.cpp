// Stand-ins for the object layer, heap, qstr lookup and formatter, so that the non-local return,
// exception and message code is tested on its own, with a heap that can be told to fail.
#include "tests/unit/exc/exc_doubles.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "py/argcheck.h"
#include "py/gc.h"
#include "py/malloc.h"
#include "py/map.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"

// Supplies the global state and the runtime functions that the code under test calls, each cut
// down to what the tests need. Allocation requests go through heap_alloc and m_realloc_maybe,
// which obey the switches in test_heap. Printing runs from ko_obj_print_helper to a type's print
// function and on through ko_print_str or ko_vprintf to the caller's sink, with names resolved by
// qstr_str. Memory handed out here is not freed again.
ko_state_ctx_t ko_state_ctx;

// ---- Heap --------------------------------------------------------------------------------------

test_heap_t test_heap;

// The two switches are tested before the counter, so refused calls do not advance allocs while the
// heap is off or failing as a whole. A size of 0 still asks for one byte, so that null means
// failure and not an empty block.
static void *heap_alloc(size_t n) {
    if (!test_heap.possible || test_heap.fail_all) {
        return nullptr;
    }
    // Just one call fails, and it is counted too: with fail_nth 2, call 1 succeeds, call 2 returns
    // null and call 3 succeeds. As the counter is raised before the comparison, it is at least 1
    // here and a fail_nth of 0 does not match.
    if (++test_heap.allocs == test_heap.fail_nth) {
        return nullptr;
    }
    return std::calloc(1, n == 0 ? 1 : n);
}

void *m_malloc_maybe(size_t n) { return heap_alloc(n); }
void *m_malloc_maybe_without_collect(size_t n) { return heap_alloc(n); }
void *m_realloc_maybe(void *ptr, size_t n, bool allow_move) {
    (void)allow_move;
    // Growing a block leaves allocs alone, so fail_nth cannot hit it and fail_realloc is the way
    // to make only this step fail. On a null return the old block is untouched and still belongs
    // to the caller.
    if (!test_heap.possible || test_heap.fail_all || test_heap.fail_realloc) {
        return nullptr;
    }
    return std::realloc(ptr, n);
}
// Stays true under fail_all, which lets a test tell a heap that exists but is exhausted from one
// that cannot be used at all.
bool gc_alloc_possible() { return test_heap.possible; }
void m_malloc_fail(size_t) { std::abort(); }

// ---- qstr ----------------------------------------------------------------------------------------

const char *qstr_str(qstr q) {
    for (const qstr_pool_t *p = &ko_qstr_const_pool; p != nullptr; p = p->prev) {
        // Each pool holds the ids from total_prev_len upwards, so the first pool that starts at or
        // below q is the one that owns it. The upper end is not checked: q must be an existing id.
        if (q >= p->total_prev_len) {
            return p->qstrs[q - p->total_prev_len];
        }
    }
    return "";
}

qstr_hash_t qstr_compute_hash(const char *data, size_t len) {
    size_t h = 5381;
    for (size_t i = 0; i < len; ++i) {
        // Multiplication binds before the exclusive or. For "a", 5381 * 33 = 177573, whose low
        // byte is 165, and 165 ^ 97 gives 196. A low byte of 0 is turned into 1 below, so 0 is
        // never returned.
        h = h * 33 ^ (uint8_t)data[i];
    }
    h &= 0xFF;
    return (qstr_hash_t)(h == 0 ? 1 : h);
}

// ---- Objects -----------------------------------------------------------------------------------

static void str_print(const ko_print_t *print, ko_obj_t self, ko_print_kind_t kind) {
    size_t len;
    const char *data = ko_obj_str_get_data(self, &len);
    if (kind == PRINT_REPR) {
        ko_print_str(print, "'");
    }
    print->print_strn(print->data, data, len);
    if (kind == PRINT_REPR) {
        ko_print_str(print, "'");
    }
}

static void tuple_print(const ko_print_t *print, ko_obj_t self, ko_print_kind_t kind) {
    (void)kind;
    ko_obj_tuple_t *t = (ko_obj_tuple_t *)self;
    ko_print_str(print, "(");
    // Items use the repr form whatever kind was asked for, so strings inside are quoted. Three
    // small ints give "(1, 2, 3)", while a single item gets the trailing comma, as in "(1,)".
    for (size_t i = 0; i < t->len; ++i) {
        if (i > 0) {
            ko_print_str(print, ", ");
        }
        ko_obj_print_helper(print, t->items[i], PRINT_REPR);
    }
    ko_print_str(print, t->len == 1 ? ",)" : ")");
}

KO_DEFINE_CONST_OBJ_TYPE_EMPTY(ko_type_type, KO_QSTR_type, 0);
KO_DEFINE_CONST_OBJ_TYPE_EMPTY(ko_type_int, KO_QSTR_int, 0);
KO_DEFINE_CONST_OBJ_TYPE_EMPTY(ko_type_dict, KO_QSTR_dict, 0);
KO_DEFINE_CONST_OBJ_TYPE_EMPTY(ko_type_module, KO_QSTR_builtins, 0);
KO_DEFINE_CONST_OBJ_TYPE_EMPTY(ko_type_NoneType, KO_QSTR_NoneType, 0);
KO_DEFINE_CONST_OBJ_TYPE_EMPTY(ko_type_object, KO_QSTR_object, 0);
KO_DEFINE_CONST_OBJ_TYPE(ko_type_str, KO_QSTR_str, 0, print, str_print);
KO_DEFINE_CONST_OBJ_TYPE(ko_type_tuple, KO_QSTR_tuple, 0, print, tuple_print);
const ko_obj_tuple_t ko_const_empty_tuple_obj = {{&ko_type_tuple}, 0, {}};

const ko_obj_type_t *ko_obj_get_type_of_immediate(ko_const_obj_t o) {
    // Small ints and qstrs are encoded in the value itself, so they must be sorted out before the
    // last line reads a type through the pointer.
    if (KO_OBJ_IS_SMALL_INT(o)) {
        return &ko_type_int;
    }
    if (KO_OBJ_IS_QSTR(o)) {
        return &ko_type_str;
    }
    if (o == ko_const_none) {
        return &ko_type_NoneType;
    }
    return ((const ko_obj_base_t *)o)->type;
}

const char *ko_obj_get_type_str(ko_const_obj_t o) { return qstr_str(ko_obj_get_type(o)->name); }

const char *ko_obj_str_get_data(ko_obj_t self, size_t *len) {
    if (KO_OBJ_IS_QSTR(self)) {
        const char *s = qstr_str(KO_OBJ_QSTR_VALUE(self));
        *len = std::strlen(s);
        return s;
    }
    ko_obj_str_t *s = (ko_obj_str_t *)self;
    *len = s->len;
    return (const char *)s->data;
}

ko_obj_t ko_obj_new_str(const char *data, size_t len) {
    // Allocates past test_heap on purpose of the count: making a string neither advances allocs
    // nor fails when the heap is switched off. The extra zeroed byte leaves a NUL after the copied
    // text.
    ko_obj_str_t *s = (ko_obj_str_t *)std::calloc(1, sizeof(ko_obj_str_t));
    char *copy = (char *)std::calloc(1, len + 1);
    std::memcpy(copy, data, len);
    *s = {{&ko_type_str}, qstr_compute_hash(copy, len), len, (const uint8_t *)copy};
    return s;
}

void ko_obj_print_helper(const ko_print_t *print, ko_obj_t o, ko_print_kind_t kind) {
    if (KO_OBJ_IS_SMALL_INT(o)) {
        ko_printf(print, "%d", (int)KO_OBJ_SMALL_INT_VALUE(o));
        return;
    }
    if (o == ko_const_none) {
        ko_print_str(print, "None");
        return;
    }
    const ko_obj_type_t *t = ko_obj_get_type(o);
    // The sink, object and kind are passed on unchanged, so string_print_t receives nested output
    // in order. A type without a print function appears as its name in angle brackets.
    if (KO_OBJ_TYPE_HAS_SLOT(t, print)) {
        KO_OBJ_TYPE_GET_SLOT(t, print)(print, o, kind);
    } else {
        ko_printf(print, "<%s>", qstr_str(t->name));
    }
}

bool ko_obj_is_true(ko_obj_t o) {
    if (KO_OBJ_IS_SMALL_INT(o)) {
        return KO_OBJ_SMALL_INT_VALUE(o) != 0;
    }
    return o != ko_const_false && o != ko_const_none;
}

// Climbs the single parent chain, comparing before it climbs, so a class counts as a subclass of
// itself. A parent that is not a plain type object ends the walk with false, because its slots
// must not be read.
bool ko_obj_is_subclass_fast(ko_const_obj_t object, ko_const_obj_t classinfo) {
    const ko_obj_type_t *t = (const ko_obj_type_t *)object;
    while (t != nullptr) {
        if (t == classinfo) {
            return true;
        }
        if (!ko_obj_is_exact_type(t, &ko_type_type) || !KO_OBJ_TYPE_HAS_SLOT(t, parent)) {
            return false;
        }
        t = (const ko_obj_type_t *)KO_OBJ_TYPE_GET_SLOT(t, parent);
    }
    return false;
}

void ko_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig) {
    (void)n_args;
    // Bit 0 of sig says whether keyword arguments are accepted. Positional counts are not checked
    // here.
    if (n_kw > 0 && (sig & 1) == 0) {
        ko_raise_TypeError(KO_ERROR_TEXT("function doesn't take keyword arguments"));
    }
}

void ko_load_method_maybe(ko_obj_t obj, qstr attr, ko_obj_t *dest) {
    (void)obj;
    (void)attr;
    // A null dest[0] reports that the method was not found, whatever the object; dest[1] is left
    // as it was.
    dest[0] = KO_OBJ_NULL;
}

bool stack_ok() { return true; }

// ---- Formatter: the conversions these sources use ---------------------------------------------

int ko_print_str(const ko_print_t *print, const char *str) {
    size_t n = std::strlen(str);
    print->print_strn(print->data, str, n);
    return (int)n;
}

int ko_vprintf(const ko_print_t *print, const char *fmt, va_list args) {
    int total = 0;
    for (const char *f = fmt; *f != '\0'; ++f) {
        if (*f != '%') {
            print->print_strn(print->data, f, 1);
            ++total;
            continue;
        }
        char buf[32];
        const char *s = buf;
        // Each case must read the argument type its caller passed, or the following arguments are
        // misread. Flags and widths are not parsed. The default case prints the character itself
        // and takes no argument, so "%%" gives "%".
        switch (*++f) {
            case 'd':
                std::snprintf(buf, sizeof buf, "%d", va_arg(args, int));
                break;
            case 'u':
                std::snprintf(buf, sizeof buf, "%u", va_arg(args, unsigned));
                break;
            case 'p':
                std::snprintf(buf, sizeof buf, "%p", va_arg(args, void *));
                break;
            case 's':
                s = va_arg(args, const char *);
                break;
            case 'q':
                s = qstr_str(va_arg(args, qstr));
                break;
            default:
                buf[0] = *f;
                buf[1] = '\0';
                break;
        }
        total += ko_print_str(print, s);
    }
    return total;
}

int ko_printf(const ko_print_t *print, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = ko_vprintf(print, fmt, args);
    va_end(args);
    return n;
}

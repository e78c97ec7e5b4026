// Test stand-ins for the front-end tests: a counting malloc heap, exception objects that record
// type, message and line, the number parsers and operators on small ints, floats and long stand-ins.
#include "tests/unit/parse/frontend_doubles.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "py/malloc.h"
#include "py/map.h"
#include "py/message.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/qstr.h"
#include "py/state.h"

// Supplies the heap, exceptions, objects and operators that the lexer and parser call, in a form
// small enough for a host test. Objects are plain structs on a counting heap, told apart by their
// type pointer. A raise builds a fake exception there and jumps through nlr_raise to
// frontend_catch, which turns it into a raised_t. Parsed literals and folded operators yield small
// ints, fake longs, floats or fake complex values, and obj_repr gives their text for comparison.
// frontend_reset has to run first, since it clears the shared state and sets up the interned
// strings.
ko_state_ctx_t ko_state_ctx;

// ---- Heap: malloc with a size header; blocks never grow in place ---------------------------

namespace {
// Goes up with a successful allocation and down when a non-null block is freed; a moving realloc
// leaves it unchanged overall. frontend_reset does not touch it, so a leak check compares readings
// taken before and after.
long live_blocks = 0;
struct block_hdr_t {
    size_t size;
    size_t pad[3];  // keeps the payload 16-byte aligned, like the real heap
};
// Valid just for pointers handed out by m_malloc_helper, which returns the address right after the
// header. Callers rule out null first.
block_hdr_t *hdr_of(void *p) { return (block_hdr_t *)p - 1; }
}  // namespace

long frontend_live_blocks() { return live_blocks; }

// A request for zero bytes gives null without raising, even with the raise flag, and is not
// counted.
void *m_malloc_helper(size_t num_bytes, unsigned flags) {
    if (num_bytes == 0) {
        return nullptr;
    }
    // The zero fill matters: m_malloc0 relies on it, and so do the file and line of a new fake
    // exception.
    block_hdr_t *h = (block_hdr_t *)std::calloc(1, sizeof(block_hdr_t) + num_bytes);
    if (h == nullptr) {
        // m_malloc_fail jumps to the active handler and does not come back, so the null return
        // below serves the "maybe" callers.
        if (flags & KO_MALLOC_RAISE_ERROR) {
            m_malloc_fail(num_bytes);
        }
        return nullptr;
    }
    h->size = num_bytes;
    live_blocks += 1;
    return h + 1;
}
void *m_malloc(size_t n) { return m_malloc_helper(n, KO_MALLOC_RAISE_ERROR); }
void *m_malloc0(size_t n) { return m_malloc(n); }
void *m_malloc_maybe(size_t n) { return m_malloc_helper(n, 0); }
// With no collector in this heap, the variants that avoid a collection or register a finaliser
// come down to a plain allocation.
void *m_malloc_without_collect(size_t n) { return m_malloc(n); }
void *m_malloc_maybe_without_collect(size_t n) { return m_malloc_maybe(n); }
void *m_malloc_with_finaliser(size_t n) { return m_malloc(n); }
void m_free(void *p) {
    if (p != nullptr) {
        live_blocks -= 1;
        std::free(hdr_of(p));
    }
}
// A size of 0 for a live block keeps the block and records size 0; freeing in that case is done by
// m_realloc. On failure the old block stays valid and counted.
void *m_realloc_maybe(void *p, size_t n, bool allow_move) {
    if (p == nullptr) {
        return m_malloc_maybe(n);
    }
    if (n <= hdr_of(p)->size) {
        // The smaller size becomes the limit for later calls: a 64-byte block cut to 16 has to
        // move when 32 are asked for, though the memory is there.
        hdr_of(p)->size = n;  // shrinking stays in place
        return p;
    }
    if (!allow_move) {
        return nullptr;
    }
    void *q = m_malloc_maybe(n);
    if (q != nullptr) {
        // Copies the old size, which is smaller than n here. The bytes after it are zero from
        // calloc.
        std::memcpy(q, p, hdr_of(p)->size);
        m_free(p);
    }
    return q;
}
void *m_realloc(void *p, size_t n) {
    if (n == 0) {
        m_free(p);
        return nullptr;
    }
    void *q = m_realloc_maybe(p, n, true);
    if (q == nullptr) {
        m_malloc_fail(n);
    }
    return q;
}

// ---- Types ---------------------------------------------------------------------------------

const ko_obj_type_t ko_type_type = {};
// Type checks compare the address of these objects, and the third field is the name that
// frontend_catch reports. The other slots stay zero because the operators are handled by functions
// further down.
const ko_obj_type_t ko_type_int = {{&ko_type_type}, 0, KO_QSTR_int, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {}};
const ko_obj_type_t ko_type_str = {{&ko_type_type}, 0, KO_QSTR_str, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {}};
const ko_obj_type_t ko_type_bytes = {{&ko_type_type}, 0, KO_QSTR_bytes, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {}};
const ko_obj_type_t ko_type_tuple = {{&ko_type_type}, 0, KO_QSTR_tuple, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {}};
const ko_obj_type_t ko_type_NoneType = {{&ko_type_type}, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {}};
const ko_obj_type_t ko_type_bool = {{&ko_type_type}, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {}};
const ko_obj_type_t ko_type_complex = {{&ko_type_type}, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {}};
const ko_obj_type_t ko_type_module = {{&ko_type_type}, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {}};
const ko_obj_type_t ko_type_dict = {{&ko_type_type}, 0, KO_QSTR_dict, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {}};

// The name is pasted into both the type object and its KO_QSTR_ constant, so a new exception type
// needs an interned string of the same spelling.
#define FAKE_EXC_TYPE(name) \
    const ko_obj_type_t ko_type_##name = {{&ko_type_type}, 0, KO_QSTR_##name, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {}};
FAKE_EXC_TYPE(SyntaxError)
FAKE_EXC_TYPE(IndentationError)
FAKE_EXC_TYPE(MemoryError)
FAKE_EXC_TYPE(NotImplementedError)
FAKE_EXC_TYPE(ValueError)
FAKE_EXC_TYPE(ZeroDivisionError)
FAKE_EXC_TYPE(TypeError)
FAKE_EXC_TYPE(RuntimeError)
FAKE_EXC_TYPE(OverflowError)

const ko_obj_singleton_t ko_const_ellipsis_obj = {{&ko_type_type}, KO_QSTR_Ellipsis};
const ko_obj_tuple_t ko_const_empty_tuple_obj = {{&ko_type_tuple}, 0, {}};

// ---- Exceptions ----------------------------------------------------------------------------

namespace {
// base has to stay the first member, because the object is passed around as a plain object pointer
// and its type is read through that.
struct fake_exc_t {
    ko_obj_base_t base;
    ko_rom_error_text_t msg;
    qstr file;
    size_t line;
};
}  // namespace

ko_obj_t ko_obj_new_exception_msg(const ko_obj_type_t *type, ko_rom_error_text_t msg) {
    fake_exc_t *e = m_new_obj(fake_exc_t);
    e->base.type = type;
    e->msg = msg;
    return e;
}
// The arguments are dropped and the format is stored as it stands, so a test sees placeholders
// such as %d in the message.
ko_obj_t ko_obj_new_exception_msg_varg(const ko_obj_type_t *type, ko_rom_error_text_t fmt, ...) {
    return ko_obj_new_exception_msg(type, fmt);
}
// Keeps one location: a later call overwrites the earlier one. The unnamed last parameter is
// ignored.
void ko_obj_exception_add_traceback(ko_obj_t exc, qstr file, size_t line, qstr) {
    fake_exc_t *e = (fake_exc_t *)exc;
    e->file = file;
    e->line = line;
}
void ko_raise_msg(const ko_obj_type_t *type, ko_rom_error_text_t msg) {
    nlr_raise(ko_obj_new_exception_msg(type, msg));
}
void ko_raise_msg_varg(const ko_obj_type_t *type, ko_rom_error_text_t fmt, ...) { ko_raise_msg(type, fmt); }
void ko_raise_NotImplementedError(ko_rom_error_text_t msg) { ko_raise_msg(&ko_type_NotImplementedError, msg); }
void ko_raise_ValueError(ko_rom_error_text_t msg) { ko_raise_msg(&ko_type_ValueError, msg); }
void ko_raise_RuntimeError(ko_rom_error_text_t msg) { ko_raise_msg(&ko_type_RuntimeError, msg); }
void ko_raise_TypeError(ko_rom_error_text_t msg) { ko_raise_msg(&ko_type_TypeError, msg); }
void m_malloc_fail(size_t) { ko_raise_msg(&ko_type_MemoryError, KO_ERROR_TEXT("memory allocation failed")); }

raised_t frontend_catch(void (*fn)(void *), void *ctx) {
    raised_t r;
    nlr_buf_t nlr;
    // nlr_push returns 0 when the handler is set, and control arrives here a second time with a
    // non-zero value when fn raises. The normal path must pop the handler, or it would stay linked
    // to a stack frame that is gone.
    if (nlr_push(&nlr) == 0) {
        fn(ctx);
        nlr_pop();
        return r;
    }
    // What was raised is taken to be a fake_exc_t, so code under test must raise through the
    // helpers above.
    fake_exc_t *e = (fake_exc_t *)nlr.ret_val;
    r.raised = true;
    r.type = qstr_str(e->base.type->name);
    char buf[256];
    // A missing text, or one that would not fit the buffer, leaves the message empty while the
    // type and location are still reported.
    if (e->msg != nullptr && decompress_length(e->msg) < sizeof buf) {
        r.message = decompress(e->msg, buf);
    }
    r.file = e->file;
    r.line = e->line;
    return r;
}

// ---- Objects -------------------------------------------------------------------------------

namespace {
// Serves both str and bytes, which differ just in base.type. The length is kept with the text, so
// embedded zero bytes survive.
struct fake_str_t {
    ko_obj_base_t base;
    std::string *text;  // leaked on purpose: tests are short
};

// A value in the small-int range always becomes a small int, so equal small results are the same
// object word, which ko_obj_equal depends on.
ko_obj_t new_long(long long v) {
    if (v >= KO_SMALL_INT_MIN && v <= KO_SMALL_INT_MAX) {
        return KO_OBJ_NEW_SMALL_INT((ko_int_t)v);
    }
    fake_long_t *o = m_new_obj(fake_long_t);
    o->base.type = &ko_type_int;
    o->value = v;
    return o;
}

// Leaves *v untouched when it returns false. Bools are not accepted as integers here.
bool get_long(ko_obj_t o, long long *v) {
    if (KO_OBJ_IS_SMALL_INT(o)) {
        *v = KO_OBJ_SMALL_INT_VALUE(o);
        return true;
    }
    if (ko_obj_is_exact_type(o, &ko_type_int)) {
        *v = ((fake_long_t *)o)->value;
        return true;
    }
    return false;
}
}  // namespace

ko_obj_t ko_obj_new_str(const char *data, size_t len) {
    fake_str_t *s = m_new_obj(fake_str_t);
    s->base.type = &ko_type_str;
    s->text = new std::string(data, len);
    return s;
}
ko_obj_t ko_obj_new_bytes(const uint8_t *data, size_t len) {
    fake_str_t *s = m_new_obj(fake_str_t);
    s->base.type = &ko_type_bytes;
    s->text = new std::string((const char *)data, len);
    return s;
}
// A null items pointer gives a tuple of n null slots for the caller to fill in.
ko_obj_t ko_obj_new_tuple(size_t n, const ko_obj_t *items) {
    ko_obj_tuple_t *t = (ko_obj_tuple_t *)m_malloc(sizeof(ko_obj_tuple_t) + n * sizeof(ko_obj_t));
    t->base.type = &ko_type_tuple;
    t->len = n;
    for (size_t i = 0; i < n; ++i) {
        t->items[i] = items ? items[i] : KO_OBJ_NULL;
    }
    return t;
}
void ko_obj_tuple_get(ko_obj_t self, size_t *len, ko_obj_t **items) {
    ko_obj_tuple_t *t = (ko_obj_tuple_t *)self;
    *len = t->len;
    *items = t->items;
}

// The tagged forms must be ruled out before the last line, since they are not pointers and reading
// a type through them would touch invalid memory.
const ko_obj_type_t *ko_obj_get_type_of_immediate(ko_const_obj_t o) {
    if (KO_OBJ_IS_SMALL_INT(o)) {
        return &ko_type_int;
    }
    if (KO_OBJ_IS_QSTR(o)) {
        return &ko_type_str;
    }
    if (KO_OBJ_IS_IMMEDIATE_OBJ(o)) {
        return o == ko_const_none ? &ko_type_NoneType : &ko_type_bool;
    }
    return ((const ko_obj_base_t *)o)->type;
}

bool ko_obj_is_true(ko_obj_t o) {
    long long v;
    if (get_long(o, &v)) {
        return v != 0;
    }
    if (KO_OBJ_IS_FLOAT(o)) {
        return ko_obj_float_get(o) != 0;
    }
    if (ko_obj_is_exact_type(o, &ko_type_str) || ko_obj_is_exact_type(o, &ko_type_bytes)) {
        return !((fake_str_t *)o)->text->empty();
    }
    if (ko_obj_is_exact_type(o, &ko_type_tuple)) {
        return ((ko_obj_tuple_t *)o)->len != 0;
    }
    return true;
}

void ko_obj_print_helper(const ko_print_t *print, ko_obj_t o, ko_print_kind_t) {
    std::string s = obj_repr(o);
    print->print_strn(print->data, s.data(), s.size());
}

std::string obj_repr(ko_obj_t o) {
    long long v;
    if (get_long(o, &v)) {
        return std::to_string(v);
    }
    if (o == ko_const_none) {
        return "None";
    }
    if (o == ko_const_true) {
        return "True";
    }
    if (o == ko_const_false) {
        return "False";
    }
    if (o == ko_const_ellipsis) {
        return "Ellipsis";
    }
    if (KO_OBJ_IS_FLOAT(o)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", (double)ko_obj_float_get(o));
        std::string s = buf;
        // %g prints 3.0 as "3", which would look like an int, so ".0" is added. Text with a point
        // or exponent is left alone, and the n in the search set keeps "inf" and "nan" unchanged.
        if (s.find_first_of(".en") == std::string::npos) {
            s += ".0";
        }
        return s;
    }
    // Has to come before the str check: an interned string also has type str, but there is no
    // fake_str_t behind it.
    if (KO_OBJ_IS_QSTR(o)) {
        return "'" + std::string(qstr_str(KO_OBJ_QSTR_VALUE(o))) + "'";
    }
    if (ko_obj_is_exact_type(o, &ko_type_str)) {
        return "'" + *((fake_str_t *)o)->text + "'";
    }
    if (ko_obj_is_exact_type(o, &ko_type_bytes)) {
        return "b'" + *((fake_str_t *)o)->text + "'";
    }
    if (ko_obj_is_exact_type(o, &ko_type_complex)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%gj", (double)((fake_complex_t *)o)->imag);
        return buf;
    }
    if (ko_obj_is_exact_type(o, &ko_type_tuple)) {
        ko_obj_tuple_t *t = (ko_obj_tuple_t *)o;
        std::string s = "(";
        for (size_t i = 0; i < t->len; ++i) {
            if (i) {
                s += ", ";
            }
            s += obj_repr(t->items[i]);
        }
        // One element gives "(1,)" as in Python, and none gives "()".
        return s + (t->len == 1 ? ",)" : ")");
    }
    return "<?>";
}

// ---- Numbers -------------------------------------------------------------------------------

ko_obj_t ko_parse_num_integer(const char *str, size_t len, int base, ko_lexer_t *lex) {
    // The copy adds the terminating zero that strtoll needs, as the input is a pointer with a
    // length.
    std::string s(str, len);
    int b = base;
    size_t skip = 0;
    if (s.size() >= 2 && s[0] == '0') {
        // Setting bit 0x20 lower-cases the letter, so 0X1F and 0x1F both select base 16. A prefix
        // overrides the base passed in.
        char c = (char)(s[1] | 0x20);
        if (c == 'x') { b = 16; skip = 2; }
        else if (c == 'o') { b = 8; skip = 2; }
        else if (c == 'b') { b = 2; skip = 2; }
    }
    // Base 0 must not reach strtoll, which would then read a leading zero as octal.
    if (b == 0) {
        b = 10;
    }
    const char *start = s.c_str() + skip;
    char *end;
    long long v = std::strtoll(start, &end, b);
    // Rejects a prefix with no digits ("0x"), trailing characters ("12a") and a decimal with a
    // leading zero ("012"). "00" passes because its value is 0.
    if (*start == 0 || *end != 0 || (b == 10 && s.size() > 1 && s[0] == '0' && v != 0)) {
        ko_obj_t exc = ko_obj_new_exception_msg(&ko_type_SyntaxError, KO_ERROR_TEXT("invalid syntax for integer"));
        // Without a lexer there is no position to give, and the file and line stay 0.
        if (lex != nullptr) {
            ko_obj_exception_add_traceback(exc, lex->source_name, lex->tok_line, 0);
        }
        nlr_raise(exc);
    }
    return new_long(v);
}

ko_obj_t ko_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool, ko_lexer_t *lex) {
    std::string s(str, len);
    bool imag = false;
    if (allow_imag && !s.empty() && (s.back() == 'j' || s.back() == 'J')) {
        imag = true;
        s.pop_back();
    }
    char *end;
    float f = std::strtof(s.c_str(), &end);
    // The empty check is needed for a lone "j": once the suffix is removed, strtof stops at the
    // terminator and *end alone would look like success.
    if (s.empty() || *end != 0) {
        ko_obj_t exc = ko_obj_new_exception_msg(&ko_type_SyntaxError, KO_ERROR_TEXT("invalid syntax for number"));
        if (lex != nullptr) {
            ko_obj_exception_add_traceback(exc, lex->source_name, lex->tok_line, 0);
        }
        nlr_raise(exc);
    }
    if (imag) {
        fake_complex_t *c = m_new_obj(fake_complex_t);
        c->base.type = &ko_type_complex;
        c->real = 0;
        c->imag = f;
        return c;
    }
    return ko_obj_new_float(f);
}

ko_obj_t ko_unary_op(ko_unary_op_t op, ko_obj_t arg) {
    long long v;
    if (get_long(arg, &v)) {
        switch (op) {
            case KO_UNARY_OP_POSITIVE: return arg;
            case KO_UNARY_OP_NEGATIVE: return new_long(-v);
            case KO_UNARY_OP_INVERT: return new_long(~v);
            default: break;
        }
    } else if (KO_OBJ_IS_FLOAT(arg)) {
        float f = ko_obj_float_get(arg);
        switch (op) {
            case KO_UNARY_OP_POSITIVE: return arg;
            case KO_UNARY_OP_NEGATIVE: return ko_obj_new_float(-f);
            default: break;
        }
    }
    // Reached for operand types not handled above and for known types with an unsupported
    // operator, such as inverting a float.
    ko_raise_TypeError(KO_ERROR_TEXT("unsupported type for operator"));
}

// The stand-in integers are 64 bits: a result that does not fit raises OverflowError, which the
// parser's folding treats like any failed operation (the expression is left for run time).
[[noreturn]] static void long_overflow() {
    ko_raise_msg(&ko_type_OverflowError, KO_ERROR_TEXT("stand-in integer overflow"));
}

// v is a reference so that it is read after the overflow builtin has stored its result. The order
// in which arguments are evaluated is unspecified, so a by-value parameter could copy the old r.
static long long checked(bool overflowed, const long long &v) {
    if (overflowed) {
        long_overflow();
    }
    return v;
}

ko_obj_t ko_binary_op(ko_binary_op_t op, ko_obj_t lhs, ko_obj_t rhs) {
    long long a = 0, b = 0, r = 0;
    if (get_long(lhs, &a) && get_long(rhs, &b)) {
        switch (op) {
            case KO_BINARY_OP_OR: return new_long(a | b);
            case KO_BINARY_OP_XOR: return new_long(a ^ b);
            case KO_BINARY_OP_AND: return new_long(a & b);
            case KO_BINARY_OP_LSHIFT:
                // The range of b is tested first, because the shifts in the later tests are
                // undefined for large or negative counts. With b = 62 the limits are 1 and -2: 1
                // << 62 fits, 2 << 62 raises.
                if (b < 0 || b > 62 || a > (LLONG_MAX >> b) || a < (LLONG_MIN >> b)) {
                    long_overflow();
                }
                // Shifting as unsigned avoids the undefined left shift of a negative value in
                // older C++ standards.
                return new_long((long long)((unsigned long long)a << b));
            case KO_BINARY_OP_RSHIFT:
                if (b < 0) {
                    long_overflow();
                }
                // Shifting a 64-bit value by 64 or more is undefined, so larger counts give the
                // limit directly: -1 for negative values, otherwise 0.
                return new_long(b > 63 ? (a < 0 ? -1 : 0) : a >> b);
            case KO_BINARY_OP_ADD: return new_long(checked(__builtin_add_overflow(a, b, &r), r));
            case KO_BINARY_OP_SUBTRACT: return new_long(checked(__builtin_sub_overflow(a, b, &r), r));
            case KO_BINARY_OP_MULTIPLY: return new_long(checked(__builtin_mul_overflow(a, b, &r), r));
            case KO_BINARY_OP_FLOOR_DIVIDE:
            case KO_BINARY_OP_MODULO:
            case KO_BINARY_OP_TRUE_DIVIDE:
                if (b == 0) {
                    ko_raise_msg(&ko_type_ZeroDivisionError, KO_ERROR_TEXT("divide by zero"));
                }
                if (op == KO_BINARY_OP_TRUE_DIVIDE) {
                    return ko_obj_new_float((float)a / (float)b);
                }
                // The quotient would be 2^63, one more than a long long holds, and the remainder
                // is undefined for the same operands.
                if (b == -1 && a == LLONG_MIN) {
                    long_overflow();
                }
                return new_long(op == KO_BINARY_OP_MODULO ? a % b : a / b);
            case KO_BINARY_OP_POWER: {
                if (b < 0) {
                    return ko_obj_new_float(std::pow((float)a, (float)b));
                }
                // These bases do not overflow, so the loop below would run b times for a huge
                // exponent. Any exponent of 0 gives 1, and -1 gives 1 for even exponents and -1
                // for odd ones. For other bases overflow ends the loop within 64 steps.
                if (a == 0 || a == 1 || a == -1) {
                    return new_long(b == 0 ? 1 : (a == -1 && (b & 1) == 0) ? 1 : a);
                }
                r = 1;
                for (long long i = 0; i < b; ++i) {
                    r = checked(__builtin_mul_overflow(r, a, &r), r);
                }
                return new_long(r);
            }
            default: break;
        }
    }
    float x, y;
    // The integer test at the top may have stopped before reading rhs, so both sides are read
    // again. For 1.5 + 2, b is still 0 until the next line sets it to 2.
    bool fx = KO_OBJ_IS_FLOAT(lhs) || get_long(lhs, &a);
    bool fy = KO_OBJ_IS_FLOAT(rhs) || get_long(rhs, &b);
    if (fx && fy) {
        x = KO_OBJ_IS_FLOAT(lhs) ? ko_obj_float_get(lhs) : (float)a;
        y = KO_OBJ_IS_FLOAT(rhs) ? ko_obj_float_get(rhs) : (float)b;
        switch (op) {
            case KO_BINARY_OP_ADD: return ko_obj_new_float(x + y);
            case KO_BINARY_OP_SUBTRACT: return ko_obj_new_float(x - y);
            case KO_BINARY_OP_MULTIPLY: return ko_obj_new_float(x * y);
            case KO_BINARY_OP_TRUE_DIVIDE:
                if (y == 0) {
                    ko_raise_msg(&ko_type_ZeroDivisionError, KO_ERROR_TEXT("divide by zero"));
                }
                return ko_obj_new_float(x / y);
            default: break;
        }
    }
    // Integer operands with an unlisted operator end up here too, after passing through the float
    // branch, as do floor division, modulo and power on floats.
    ko_raise_TypeError(KO_ERROR_TEXT("unsupported types for operator"));
}

// ---- The errno module: ENOENT only ---------------------------------------------------------

namespace {
const ko_rom_map_elem_t errno_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_ENOENT), KO_ROM_INT(2)},
};
const ko_obj_dict_t errno_globals = {{&ko_type_dict}, KO_CONST_MAP_INIT(errno_globals_table)};
}  // namespace
// The cast drops const to fit the member's type. The dictionary and its table are constant data
// and must not be written through it.
const ko_obj_module_t ko_module_errno = {{&ko_type_module}, (ko_obj_dict_t *)&errno_globals};

// ---- Set-up --------------------------------------------------------------------------------

void frontend_reset() {
    // Clearing comes first, since it would wipe the stack settings and string pools set below.
    std::memset(&ko_state_ctx, 0, sizeof ko_state_ctx);
    // The compiler checks the machine stack: measure from here, with room for any test program.
    char here;
    KO_STATE_THREAD(stack_top) = &here;
    // 4u << 20 is 4194304 bytes, or 4 MiB.
    KO_STATE_THREAD(stack_limit) = 4u << 20;
    qstr_init();
}

ko_lexer_t *lexer_for(const std::string &src) {
    // The extra byte means an empty source still gets a real block, as a request for 0 bytes
    // returns null. The last argument below passes on this allocated size, not the text length.
    char *copy = (char *)m_malloc(src.size() + 1);
    std::memcpy(copy, src.data(), src.size());
    return ko_lexer_new_from_str_len(qstr_from_str("<test>"), copy, src.size(), src.size() + 1);
}

// ---- What the real map, vstr and print sources reach for ------------------------------------

ko_obj_t ko_obj_new_exception(const ko_obj_type_t *type) { return ko_obj_new_exception_msg(type, nullptr); }
void ko_hal_stdout_tx_strn_cooked(const char *, size_t) {}
ko_int_t ko_obj_get_int(ko_const_obj_t o) { return KO_OBJ_SMALL_INT_VALUE(o); }
char *ko_obj_int_formatted(char **, size_t *, size_t *, ko_const_obj_t, int, const char *, char, char) {
    return nullptr;
}
// Compares object words, which suits small ints and interned strings. Two fake longs with the same
// value count as different.
bool ko_obj_equal(ko_obj_t a, ko_obj_t b) { return a == b; }

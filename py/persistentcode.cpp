// Compiled modules (.kxb): reading a file back into the qstr table, the constant table and the
// tree of raw codes, a check of every function's code against the tables and its own frame size
// before anything of it can run, and the writer that is the loader's exact inverse.
#include "py/persistentcode.h"

#include <cstring>

#include "py/compile.h"
#include "py/formatfloat.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/malloc.h"
#include "py/message.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objfloat.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parse.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/unicode.h"

namespace {

// Bounds on what a file may ask for: each is far above what the compiler produces for a module that
// fits the board, and keeps sizes read from the file from overflowing the arithmetic below.
constexpr size_t k_max_count = 0x10000;       // qstrs, constants, children, tuple items
constexpr size_t k_max_text = 0x100000;       // bytes of one string, bytes or number constant
constexpr size_t k_max_code = 0x100000;       // bytes of one function's code
constexpr unsigned k_max_nesting = 64;        // nested functions and nested tuple constants
constexpr size_t k_max_state = 0xFFFF;        // the frame's slot count is 16 bits
constexpr size_t k_max_exc_stack = 255;

[[noreturn]] void raise_incompatible() {
    ko_raise_ValueError(KO_ERROR_TEXT("incompatible .kxb file"));
}

// ---- Reading --------------------------------------------------------------------------------

struct load_t {
    nlr_jump_callback_node_t node;  // first: the callback receives the node's address
    ko_reader_t *reader;
    size_t n_qstr;
    size_t n_obj;
    uint16_t *qstr_table;
    ko_obj_t *obj_table;
};

void close_reader(void *ctx) {
    load_t *ld = (load_t *)ctx;
    ld->reader->close(ld->reader->data);
}

// The end of the input is a format error: a truncated file never yields all-ones bytes that could be
// taken for lengths and counts.
uint8_t read_byte(load_t *ld) {
    ko_uint_t b = ld->reader->readbyte(ld->reader->data);
    if (b == KO_READER_EOF) {
        raise_incompatible();
    }
    return (uint8_t)b;
}

void read_bytes(load_t *ld, uint8_t *buf, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        buf[i] = read_byte(ld);
    }
}

// An unsigned number in 7-bit groups, most significant first; at most 32 bits.
size_t read_uint(load_t *ld) {
    size_t v = 0;
    for (int groups = 0;; ++groups) {
        uint8_t b = read_byte(ld);
        if (groups == 4 && (v >> 25) != 0) {
            raise_incompatible();
        }
        if (groups == 5) {
            raise_incompatible();
        }
        v = (v << 7) | (b & 0x7F);
        if ((b & 0x80) == 0) {
            return v;
        }
    }
}

size_t read_count(load_t *ld, size_t limit) {
    size_t n = read_uint(ld);
    if (n > limit) {
        raise_incompatible();
    }
    return n;
}

// n bytes of text and the terminator byte after them, into a fresh heap block.
uint8_t *read_text(load_t *ld, size_t n) {
    uint8_t *buf = m_new(uint8_t, n + 1);
    read_bytes(ld, buf, n);
    buf[n] = '\0';
    read_byte(ld);
    return buf;
}

qstr load_qstr(load_t *ld) {
    size_t v = read_uint(ld);
    if (v & 1) {
        size_t q = v >> 1;
        if (q >= KO_QSTRnumber_of_static) {
            raise_incompatible();
        }
        return (qstr)q;
    }
    size_t n = v >> 1;
    if (n > QSTR_MAX_LEN) {
        raise_incompatible();
    }
    uint8_t *text = read_text(ld, n);
    if (!utf8_check(text, n)) {
        raise_incompatible();
    }
    qstr q = qstr_from_strn((const char *)text, n);
    m_free(text);
    return q;
}

// The text of a number constant: only the characters the number parsers accept here, so that a
// damaged file ends in this loader's error rather than in a parser's.
void check_number_text(const uint8_t *text, size_t n, uint8_t type) {
    if (n == 0) {
        raise_incompatible();
    }
    for (size_t i = 0; i < n; ++i) {
        uint8_t c = text[i];
        bool ok = (c >= '0' && c <= '9') || c == '-' || c == '+';
        if (type != KO_PERSISTENT_OBJ_INT) {
            ok = ok || c == '.' || c == 'e' || c == 'E' || c == 'i' || c == 'n' || c == 'f' ||
                 c == 'a' || c == 'N' || c == 'I' || c == 'F' || c == 'A';
        }
        if (type == KO_PERSISTENT_OBJ_COMPLEX) {
            ok = ok || c == 'j' || c == 'J';
        }
        if (!ok) {
            raise_incompatible();
        }
    }
}

ko_obj_t load_obj(load_t *ld, unsigned depth) {
    uint8_t type = read_byte(ld);
    switch (type) {
        case KO_PERSISTENT_OBJ_NONE:
            return ko_const_none;
        case KO_PERSISTENT_OBJ_FALSE:
            return ko_const_false;
        case KO_PERSISTENT_OBJ_TRUE:
            return ko_const_true;
        case KO_PERSISTENT_OBJ_ELLIPSIS:
            return ko_const_ellipsis;
        case KO_PERSISTENT_OBJ_TUPLE: {
            size_t n = read_count(ld, k_max_count);
            if (depth >= k_max_nesting) {
                raise_incompatible();
            }
            ko_obj_t tuple = ko_obj_new_tuple(n, nullptr);
            ko_obj_t *items;
            size_t len;
            ko_obj_tuple_get(tuple, &len, &items);
            for (size_t i = 0; i < n; ++i) {
                items[i] = load_obj(ld, depth + 1);
            }
            return tuple;
        }
        case KO_PERSISTENT_OBJ_STR:
        case KO_PERSISTENT_OBJ_BYTES:
        case KO_PERSISTENT_OBJ_INT:
        case KO_PERSISTENT_OBJ_FLOAT:
        case KO_PERSISTENT_OBJ_COMPLEX:
            break;
        default:
            // Function tables and unknown types have no meaning in a bytecode-only file.
            raise_incompatible();
    }
    size_t n = read_count(ld, k_max_text);
    uint8_t *text = read_text(ld, n);
    ko_obj_t o;
    if (type == KO_PERSISTENT_OBJ_STR) {
        if (!utf8_check(text, n)) {
            raise_incompatible();
        }
        o = ko_obj_new_str((const char *)text, n);
    } else if (type == KO_PERSISTENT_OBJ_BYTES) {
        o = n == 0 ? ko_const_empty_bytes : ko_obj_new_bytes(text, n);
    } else {
        check_number_text(text, n, type);
        if (type == KO_PERSISTENT_OBJ_INT) {
            o = ko_parse_num_integer((const char *)text, n, 10, nullptr);
        } else {
            o = ko_parse_num_decimal((const char *)text, n, type == KO_PERSISTENT_OBJ_COMPLEX,
                                     type == KO_PERSISTENT_OBJ_COMPLEX, nullptr);
        }
    }
    m_free(text);
    return o;
}

// ---- Checking one function's code ------------------------------------------------------------
// Everything the interpreter will trust: the prelude's numbers, every operand's index into the
// module's tables and the function's children, the local numbers, jump targets on instruction
// starts, and the deepest value stack and exception stack any path reaches, against the frame the
// prelude asks for. Compiler output always passes; anything else that would let the interpreter
// read or write outside the frame, the tables or the code is refused.

// A bounded unsigned number inside [p, end).
bool decode_uint_in(const uint8_t **p, const uint8_t *end, size_t *out) {
    size_t v = 0;
    for (int groups = 0; groups < 5; ++groups) {
        if (*p >= end) {
            return false;
        }
        uint8_t b = *(*p)++;
        v = (v << 7) | (b & 0x7F);
        if ((b & 0x80) == 0) {
            *out = v;
            return true;
        }
    }
    return false;
}

// The abstract state at an instruction: the value-stack depth and the open exception blocks. A
// block records its kind, the depth it saved and its handler, whose code is running wherever the
// instruction lies at or after it (as the interpreter decides too).
enum : uint8_t { BLOCK_EXCEPT, BLOCK_FINALLY, BLOCK_WITH };
struct flow_block_t {
    uint8_t kind;
    uint8_t unused;
    int16_t base;      // depth the block saved; its handler starts at base + 1 on the normal path
    uint16_t handler;  // offset of the handler in the opcodes
};
// What is known of the values in the stack slots, one bit per slot for each kind of mark. A slot may
// hold null only where an opcode takes that marker (MAYBE_NULL is known when any path says so); the
// other marks say where a value came from and hold only when every path agrees: the opcodes that
// trust their operands' shape (a for loop's iterator slots, a finally's entry value with the
// unwinding marks under it, a comprehension's collection, a with's exit pair, call bitmaps and
// function defaults) take only slots so marked.
enum : uint8_t {
    // What some path may have put there (merged by union): restrictions.
    M_MAYBE_NULL,  // may be null
    M_MAYBE_TOKEN, // may be what the interpreter put on entry to a finally or with handler
    M_MAYBE_ITER,  // may be one of the four slots of a for loop's iterator
    M_MAYBE_WITH,  // may be exit or mgr of a with block's exit pair
    M_FIRST_SURE,
    // What every path has put there (merged by intersection): permissions.
    M_NULL = M_FIRST_SURE,  // is null (LOAD_NULL)
    M_ENTRY,       // a handler's entry value (exception, None or unwinding mark) or None
    M_SMALL_INT,   // a small-int constant
    M_ITER,        // one of the four slots of a for loop's iterator
    M_WITH,        // exit or mgr of a with block's exit pair
    M_LIST,
    M_DICT,
    M_SET,
    M_TUPLE,
    M_COUNT
};
struct slot_marks_t {
    uint64_t m[M_COUNT];
};
struct flow_state_t {
    int16_t depth;  // -1: not reached
    uint8_t n_blocks;
    slot_marks_t marks;
    flow_block_t *blocks;  // n_exc_stack entries
};
// Marks are tracked in the lowest slots; code that needs one deeper is refused.
constexpr int k_null_slots = 64;
inline uint64_t slot_bit(int i) { return i >= 0 && i < k_null_slots ? (uint64_t)1 << i : 0; }
inline uint64_t bit_at(uint64_t mask, int i) { return (mask & slot_bit(i)) != 0 ? 1 : 0; }
inline uint64_t slots_below(int n) {
    return n >= k_null_slots ? ~(uint64_t)0 : n <= 0 ? 0 : ((uint64_t)1 << n) - 1;
}
inline bool has_mark(const slot_marks_t &k, int kind, int slot) { return (k.m[kind] & slot_bit(slot)) != 0; }
inline void keep_below(slot_marks_t *k, int n) {
    for (int i = 0; i < M_COUNT; ++i) {
        k->m[i] &= slots_below(n);
    }
}
// Copies every mark of slot `from` in `src` onto slot `to` of `dst`.
inline bool move_marks(slot_marks_t *dst, int to, const slot_marks_t &src, int from) {
    for (int i = 0; i < M_COUNT; ++i) {
        if (has_mark(src, i, from)) {
            if (to < 0 || to >= k_null_slots) {
                return false;
            }
            dst->m[i] |= slot_bit(to);
        }
    }
    return true;
}

// What is known of one handler (indexed by its label number): the deepest stack its code reaches
// on the normal path, the depth after its END_FINALLY, and how far above its normal start an
// unwinding return or jump enters it.
struct handler_info_t {
    int16_t peak;
    int16_t end_depth;  // -1 until seen
    int16_t extra;
};

struct checker_t {
    const uint8_t *ops;
    size_t n_ops;
    size_t n_qstr, n_obj, n_children;
    const ko_obj_t *obj_table;
    size_t n_state, n_exc_stack;
    size_t locals_used;    // highest local number used, plus one
    int max_depth;
    uint8_t *is_start;     // per byte of ops: an instruction starts here
    uint16_t *label;       // per byte of ops: 1 + label number, or 0
    size_t n_labels;
    flow_state_t *states;  // per label: the state recorded there
    flow_block_t *block_pool;
    handler_info_t *handlers;  // per label
    flow_state_t cur;      // the state the pass carries
    size_t at;             // the instruction the pass is at
    bool changed;
};

bool note_local(checker_t *c, size_t n) {
    if (n >= c->n_state) {
        return false;
    }
    if (n + 1 > c->locals_used) {
        c->locals_used = n + 1;
    }
    return true;
}

bool note_peak(checker_t *c, int depth) {
    if (depth < 0 || depth > (int)c->n_state) {
        return false;
    }
    if (depth > c->max_depth) {
        c->max_depth = depth;
    }
    return true;
}

// The depth of the state changes: within the frame, and counted in every running handler's peak.
bool set_depth(checker_t *c, flow_state_t *s, int depth) {
    if (!note_peak(c, depth)) {
        return false;
    }
    s->depth = (int16_t)depth;
    for (unsigned i = 0; i < s->n_blocks; ++i) {
        if (c->at >= s->blocks[i].handler) {
            handler_info_t &h = c->handlers[c->label[s->blocks[i].handler] - 1];
            if (depth > h.peak) {
                h.peak = (int16_t)depth;
            }
        }
    }
    return true;
}

bool same_blocks(const flow_state_t &a, const flow_state_t &b) {
    if (a.n_blocks != b.n_blocks) {
        return false;
    }
    for (unsigned i = 0; i < a.n_blocks; ++i) {
        const flow_block_t &x = a.blocks[i], &y = b.blocks[i];
        if (x.kind != y.kind || x.base != y.base || x.handler != y.handler) {
            return false;
        }
    }
    return true;
}

// Merges a state into the one recorded at a label: every path must arrive with the same depth and
// blocks (as compiler output does), so that each slot below the depth holds a value on every path.
bool flow_to(checker_t *c, size_t target, const flow_state_t &s) {
    if (target >= c->n_ops || !c->is_start[target] || c->label[target] == 0 || s.depth < 0) {
        return false;
    }
    flow_state_t &t = c->states[c->label[target] - 1];
    if (t.depth < 0) {
        t.depth = s.depth;
        t.marks = s.marks;
        t.n_blocks = s.n_blocks;
        std::memcpy(t.blocks, s.blocks, s.n_blocks * sizeof(flow_block_t));
        c->changed = true;
        return true;
    }
    if (!same_blocks(t, s)) {
        return false;
    }
    if (s.depth != t.depth) {
        return false;
    }
    for (int i = 0; i < M_COUNT; ++i) {
        uint64_t merged = i < M_FIRST_SURE ? (t.marks.m[i] | s.marks.m[i]) : (t.marks.m[i] & s.marks.m[i]);
        if (merged != t.marks.m[i]) {
            t.marks.m[i] = merged;
            c->changed = true;
        }
    }
    return true;
}

// A copy of s whose blocks live in scratch (n_exc_stack entries).
flow_state_t copy_state(const checker_t *c, const flow_state_t &s, flow_block_t *scratch) {
    flow_state_t t = s;
    t.blocks = scratch;
    std::memcpy(scratch, s.blocks, s.n_blocks * sizeof(flow_block_t));
    (void)c;
    return t;
}

// The jump operand of the instruction at offset at; its target as an offset.
bool jump_target(const checker_t *c, size_t at, bool is_signed, size_t *target) {
    const uint8_t *p = c->ops + at + 1;
    const uint8_t *end = c->ops + c->n_ops;
    if (p >= end) {
        return false;
    }
    long off;
    size_t width;
    if (*p & 0x80) {
        if (p + 1 >= end) {
            return false;
        }
        off = (long)((p[0] & 0x7F) | ((size_t)p[1] << 7));
        width = 2;
        if (is_signed) {
            off -= 0x4000;
        }
    } else {
        off = p[0];
        width = 1;
        if (is_signed) {
            off -= 0x40;
        }
    }
    // Relative to the end of the offset (an unwind count byte after it does not count).
    long t = (long)(at + 1 + width) + off;
    if (t < 0 || (size_t)t >= c->n_ops) {
        return false;
    }
    *target = (size_t)t;
    return true;
}

// The first pass: every instruction decodes inside the code, operands index what they name.
bool check_operands(checker_t *c) {
    const uint8_t *end = c->ops + c->n_ops;
    size_t at = 0;
    while (at < c->n_ops) {
        c->is_start[at] = 1;
        const uint8_t *ip = c->ops + at;
        uint8_t op = *ip;
        const ko_bc_opcode_info_t &info = ko_bc_opcode_info(op);
        if (info.name == nullptr) {
            return false;
        }
        const uint8_t *p = ip + 1;
        size_t v = 0;
        switch (info.operand) {
            case KO_BC_OPERAND_QSTR:
                if (!decode_uint_in(&p, end, &v) || v >= c->n_qstr) {
                    return false;
                }
                break;
            case KO_BC_OPERAND_CONST:
                if (!decode_uint_in(&p, end, &v) || v >= c->n_obj) {
                    return false;
                }
                break;
            case KO_BC_OPERAND_CHILD:
                if (!decode_uint_in(&p, end, &v) || v >= c->n_children) {
                    return false;
                }
                break;
            case KO_BC_OPERAND_CHILD_N:
                if (!decode_uint_in(&p, end, &v) || v >= c->n_children || p >= end) {
                    return false;
                }
                ++p;
                break;
            case KO_BC_OPERAND_UINT:
            case KO_BC_OPERAND_SINT:
                if (!decode_uint_in(&p, end, &v)) {
                    return false;
                }
                if (op == KO_BC_LOAD_FAST_N || op == KO_BC_STORE_FAST_N || op == KO_BC_LOAD_DEREF ||
                    op == KO_BC_STORE_DEREF || op == KO_BC_DELETE_FAST || op == KO_BC_DELETE_DEREF) {
                    if (!note_local(c, v)) {
                        return false;
                    }
                }
                break;
            case KO_BC_OPERAND_JUMP_S:
            case KO_BC_OPERAND_JUMP_U:
                p += (p < end && (*p & 0x80)) ? 2 : 1;
                break;
            case KO_BC_OPERAND_JUMP_S_N:
                p += ((p < end && (*p & 0x80)) ? 2 : 1) + 1;
                break;
            default:
                break;
        }
        if (p > end) {
            return false;
        }
        if (info.first == KO_BC_LOAD_FAST_MULTI || info.first == KO_BC_STORE_FAST_MULTI) {
            if (!note_local(c, (size_t)(op - info.first))) {
                return false;
            }
        }
        at = (size_t)(p - c->ops);
    }
    return true;
}

// The net stack change of an instruction whose table entry depends on its operand.
bool variable_effect(const uint8_t *ip, const uint8_t *end, int *effect) {
    const uint8_t *p = ip + 1;
    size_t n = 0;
    if (!decode_uint_in(&p, end, &n)) {
        return false;
    }
    int lo = (int)(n & 0xFF), hi = (int)((n >> 8) & 0xFF);
    switch (*ip) {
        case KO_BC_MAKE_CLOSURE:
        case KO_BC_MAKE_CLOSURE_DEFARGS: {
            if (p >= end) {
                return false;
            }
            int cells = *p;
            *effect = (*ip == KO_BC_MAKE_CLOSURE ? 1 : -1) - cells;
            return true;
        }
        case KO_BC_BUILD_TUPLE:
        case KO_BC_BUILD_LIST:
        case KO_BC_BUILD_SET:
        case KO_BC_BUILD_SLICE:
            if (n > k_max_state) {
                return false;
            }
            *effect = 1 - (int)n;
            return true;
        case KO_BC_STORE_COMP:
            *effect = (n & 3) == 1 ? -2 : -1;
            return true;
        case KO_BC_UNPACK_SEQUENCE:
            if (n > k_max_state) {
                return false;
            }
            *effect = (int)n - 1;
            return true;
        case KO_BC_UNPACK_EX:
            if (n > 0xFFFF) {
                return false;
            }
            *effect = lo + hi;
            return true;
        case KO_BC_CALL_FUNCTION:
        case KO_BC_CALL_FUNCTION_VAR_KW:
        case KO_BC_CALL_METHOD:
        case KO_BC_CALL_METHOD_VAR_KW: {
            if (n > 0xFFFF) {
                return false;
            }
            int extra = *ip == KO_BC_CALL_FUNCTION ? 0 : *ip == KO_BC_CALL_METHOD_VAR_KW ? 2 : 1;
            *effect = -lo - 2 * hi - extra;
            return true;
        }
        default:
            return false;
    }
}


// How many slots an opcode reads from the stack, and which of them (counted from the lowest it
// reads, [from, to)) may hold a null marker.
bool inputs_of(const uint8_t *ip, const uint8_t *end, int *pops, int *null_from, int *null_to) {
    const ko_bc_opcode_info_t &info = ko_bc_opcode_info(*ip);
    *null_from = *null_to = 0;
    size_t n = 0;
    const uint8_t *p = ip + 1;
    bool has_uint = info.operand == KO_BC_OPERAND_UINT || info.operand == KO_BC_OPERAND_CHILD_N;
    if (has_uint && !decode_uint_in(&p, end, &n)) {
        return false;
    }
    int lo = (int)(n & 0xFF), hi = (int)((n >> 8) & 0xFF);
    switch (info.first) {
        case KO_BC_LOAD_ATTR:
        case KO_BC_LOAD_METHOD:
        case KO_BC_STORE_NAME:
        case KO_BC_STORE_GLOBAL:
        case KO_BC_IMPORT_FROM:
        case KO_BC_UNPACK_SEQUENCE:
        case KO_BC_UNPACK_EX:
        case KO_BC_POP_JUMP_IF_TRUE:
        case KO_BC_POP_JUMP_IF_FALSE:
        case KO_BC_JUMP_IF_TRUE_OR_POP:
        case KO_BC_JUMP_IF_FALSE_OR_POP:
        case KO_BC_SETUP_WITH:
        case KO_BC_GET_ITER:
        case KO_BC_GET_ITER_STACK:
        case KO_BC_RETURN_VALUE:
        case KO_BC_RAISE_OBJ:
        case KO_BC_YIELD_VALUE:
        case KO_BC_IMPORT_STAR:
        case KO_BC_UNARY_OP_MULTI:
        case KO_BC_END_FINALLY:
            *pops = 1;
            return true;
        case KO_BC_STORE_FAST_N:
        case KO_BC_STORE_DEREF:
        case KO_BC_STORE_FAST_MULTI:
        case KO_BC_POP_TOP:
        case KO_BC_DUP_TOP:
            *pops = 1;
            *null_to = 1;
            return true;
        case KO_BC_STORE_ATTR:  // the value (below the object) may be null: delete
            *pops = 2;
            *null_to = 1;
            return true;
        case KO_BC_STORE_SUBSCR:  // likewise the value below the container and index
            *pops = 3;
            *null_to = 1;
            return true;
        case KO_BC_ROT_TWO:
        case KO_BC_DUP_TOP_TWO:
            *pops = 2;
            *null_to = 2;
            return true;
        case KO_BC_ROT_THREE:
            *pops = 3;
            *null_to = 3;
            return true;
        case KO_BC_IMPORT_NAME:
        case KO_BC_LOAD_SUBSCR:
        case KO_BC_RAISE_FROM:
        case KO_BC_YIELD_FROM:
        case KO_BC_BINARY_OP_MULTI:
            *pops = 2;
            return true;
        case KO_BC_LOAD_SUPER_METHOD:
        case KO_BC_STORE_MAP:
            *pops = 3;
            return true;
        case KO_BC_WITH_CLEANUP:  // exit, mgr (maybe null), X
            *pops = 3;
            *null_to = 2;
            return true;
        case KO_BC_FOR_ITER:  // the iterator's four slots
            *pops = 4;
            *null_to = 4;
            return true;
        case KO_BC_MAKE_FUNCTION_DEFARGS:  // the defaults tuple and dict, either null
            *pops = 2;
            *null_to = 2;
            return true;
        case KO_BC_MAKE_CLOSURE:
        case KO_BC_MAKE_CLOSURE_DEFARGS: {
            if (p >= end) {
                return false;
            }
            int cells = *p;
            bool defargs = info.first == KO_BC_MAKE_CLOSURE_DEFARGS;
            *pops = cells + (defargs ? 2 : 0);
            *null_to = defargs ? 2 : 0;
            return true;
        }
        case KO_BC_BUILD_TUPLE:
        case KO_BC_BUILD_LIST:
        case KO_BC_BUILD_SET:
            if (n > k_max_state) {
                return false;
            }
            *pops = (int)n;
            return true;
        case KO_BC_BUILD_SLICE:
            if (n != 2 && n != 3) {
                return false;
            }
            *pops = (int)n;
            return true;
        case KO_BC_STORE_COMP:
            // Takes the item (or key and value) on top; the collection lies further down and is
            // checked by the caller.
            *pops = (n & 3) == 1 ? 2 : 1;
            return true;
        case KO_BC_CALL_FUNCTION:
        case KO_BC_CALL_FUNCTION_VAR_KW:
        case KO_BC_CALL_METHOD:
        case KO_BC_CALL_METHOD_VAR_KW: {
            if (n > 0xFFFF) {
                return false;
            }
            int args = lo + 2 * hi;
            switch (info.first) {
                case KO_BC_CALL_FUNCTION:
                    *pops = args + 1;
                    break;
                case KO_BC_CALL_FUNCTION_VAR_KW:  // markers among the arguments may be null
                    *pops = args + 2;
                    *null_from = 1;
                    *null_to = args + 2;
                    break;
                case KO_BC_CALL_METHOD:  // the self slot may be null
                    *pops = args + 2;
                    *null_from = 1;
                    *null_to = 2;
                    break;
                default:
                    *pops = args + 3;
                    *null_from = 1;
                    *null_to = args + 3;
                    break;
            }
            return true;
        }
        default:
            *pops = info.stack < 0 && info.stack != KO_BC_STACK_VAR ? -info.stack : 0;
            return true;
    }
}

// The marks after an opcode that falls through: what it pushes is a plain value, but for the
// opcodes that push or move marked slots.
bool result_marks(const checker_t *c, const uint8_t *ip, int depth_in, const slot_marks_t &in,
                  flow_state_t *s) {
    uint8_t f = ko_bc_opcode_info(*ip).first;
    int top = depth_in - 1;
    int out_top = s->depth - 1;
    slot_marks_t &k = s->marks;
    auto set = [&](int kind, int slot) {
        if (slot < 0 || slot >= k_null_slots) {
            return false;
        }
        k.m[kind] |= slot_bit(slot);
        return true;
    };
    switch (f) {
        case KO_BC_LOAD_NULL:
            return set(M_MAYBE_NULL, out_top) && set(M_NULL, out_top);
        case KO_BC_LOAD_CONST_NONE:
            return set(M_ENTRY, out_top);
        case KO_BC_LOAD_CONST_SMALL_INT:
        case KO_BC_LOAD_CONST_SMALL_INT_MULTI:
            return set(M_SMALL_INT, out_top);
        case KO_BC_LOAD_CONST_OBJ: {
            const uint8_t *p = ip + 1;
            size_t idx = 0;
            if (decode_uint_in(&p, c->ops + c->n_ops, &idx) && idx < c->n_obj &&
                ko_obj_is_type(c->obj_table[idx], &ko_type_tuple)) {
                return set(M_TUPLE, out_top);
            }
            return true;
        }
        case KO_BC_BUILD_TUPLE:
            return set(M_TUPLE, out_top);
        case KO_BC_BUILD_LIST:
            return set(M_LIST, out_top);
        case KO_BC_BUILD_MAP:
            return set(M_DICT, out_top);
        case KO_BC_BUILD_SET:
            return set(M_SET, out_top);
        case KO_BC_LOAD_METHOD:
        case KO_BC_LOAD_SUPER_METHOD:
            return set(M_MAYBE_NULL, out_top);  // self, or null for a plain function
        case KO_BC_SETUP_WITH:
            return set(M_WITH, depth_in - 1) && set(M_WITH, depth_in) && set(M_MAYBE_WITH, depth_in - 1) &&
                   set(M_MAYBE_WITH, depth_in) && set(M_MAYBE_NULL, depth_in);
        case KO_BC_GET_ITER_STACK:
            // Slot 0 is null when the iterator lives in slot 1.
            for (int i = 0; i < 4; ++i) {
                if (!set(M_ITER, top + i) || !set(M_MAYBE_ITER, top + i)) {
                    return false;
                }
            }
            return set(M_MAYBE_NULL, top);
        case KO_BC_DUP_TOP:
            return move_marks(&k, top, in, top) && move_marks(&k, top + 1, in, top);
        case KO_BC_DUP_TOP_TWO:
            return move_marks(&k, top - 1, in, top - 1) && move_marks(&k, top, in, top) &&
                   move_marks(&k, top + 1, in, top - 1) && move_marks(&k, top + 2, in, top);
        case KO_BC_ROT_TWO:
            return move_marks(&k, top - 1, in, top) && move_marks(&k, top, in, top - 1);
        case KO_BC_ROT_THREE:
            return move_marks(&k, top - 2, in, top) && move_marks(&k, top - 1, in, top - 2) &&
                   move_marks(&k, top, in, top - 1);
        case KO_BC_FOR_ITER:
            // The iterator stays, with its marks; the value goes above it.
            for (int i = 0; i < 4; ++i) {
                if (!move_marks(&k, top - 3 + i, in, top - 3 + i)) {
                    return false;
                }
            }
            return true;
        case KO_BC_WITH_CLEANUP:
            // (exit, mgr, X) becomes (X): the entry value keeps what it is.
            return move_marks(&k, top - 2, in, top);
        case KO_BC_STORE_MAP:
            // (dict, value, key) leaves the dict.
            return move_marks(&k, top - 2, in, top - 2);
        default:
            return true;
    }
}

// The opcodes that trust the shape of what they take, against the marks of those slots.
bool check_shapes(const checker_t *c, const uint8_t *ip, const uint8_t *end, const flow_state_t &s,
                  int low) {
    const slot_marks_t &k = s.marks;
    uint8_t f = ko_bc_opcode_info(*ip).first;
    int top = s.depth - 1;
    uint64_t taken = slots_below(s.depth) & ~slots_below(low);
    // The loop iterator's slots, the handlers' entry values and the exit pair are left alone by
    // everything but the opcodes made for them.
    if ((k.m[M_MAYBE_ITER] & taken) != 0 && f != KO_BC_FOR_ITER && f != KO_BC_POP_TOP) {
        return false;
    }
    if ((k.m[M_MAYBE_TOKEN] & taken) != 0 && f != KO_BC_END_FINALLY && f != KO_BC_WITH_CLEANUP) {
        return false;
    }
    if ((k.m[M_MAYBE_WITH] & taken) != 0 && f != KO_BC_WITH_CLEANUP) {
        return false;
    }
    auto entry_value = [&](int slot) { return has_mark(k, M_ENTRY, slot); };
    const uint8_t *p = ip + 1;
    size_t n = 0;
    switch (f) {
        case KO_BC_END_FINALLY:
            return entry_value(top);
        case KO_BC_WITH_CLEANUP:
            return entry_value(top) && has_mark(k, M_WITH, top - 1) && has_mark(k, M_WITH, top - 2) &&
                   !has_mark(k, M_MAYBE_NULL, top - 2);
        case KO_BC_FOR_ITER: {
            bool in_place = true;
            for (int i = 0; i < 4; ++i) {
                in_place = in_place && has_mark(k, M_ITER, top - 3 + i);
            }
            bool object = has_mark(k, M_NULL, top - 3) && !has_mark(k, M_MAYBE_NULL, top - 2);
            return in_place || object;
        }
        case KO_BC_STORE_COMP: {
            if (!decode_uint_in(&p, end, &n) || (n >> 2) >= (size_t)s.depth) {
                return false;
            }
            int slot = top - (int)(n >> 2);
            int kind = (n & 3) == 0 ? M_LIST : (n & 3) == 1 ? M_DICT : M_SET;
            return (n & 3) != 3 && has_mark(k, kind, slot);
        }
        case KO_BC_MAKE_FUNCTION_DEFARGS:
        case KO_BC_MAKE_CLOSURE_DEFARGS: {
            int cells = f == KO_BC_MAKE_CLOSURE_DEFARGS ? ip[1 + (ko_decode_uint_skip(ip + 1) - (ip + 1))] : 0;
            int defaults = top - cells - 1;  // positional defaults, then the keyword defaults
            return (has_mark(k, M_TUPLE, defaults) || has_mark(k, M_NULL, defaults)) &&
                   (has_mark(k, M_DICT, defaults + 1) || has_mark(k, M_NULL, defaults + 1));
        }
        case KO_BC_CALL_FUNCTION_VAR_KW:
        case KO_BC_CALL_METHOD_VAR_KW: {
            if (!decode_uint_in(&p, end, &n)) {
                return false;
            }
            int n_pos = (int)(n & 0xFF), n_kw = (int)((n >> 8) & 0xFF);
            int first_arg = low + (f == KO_BC_CALL_METHOD_VAR_KW ? 2 : 1);
            // Only a keyword pair's key may be null (the value is then a ** mapping).
            uint64_t keys = 0;
            for (int i = 0; i < n_kw; ++i) {
                keys |= slot_bit(first_arg + n_pos + 2 * i);
            }
            uint64_t args = slots_below(top) & ~slots_below(first_arg);
            return has_mark(k, M_SMALL_INT, top) && (k.m[M_MAYBE_NULL] & args & ~keys) == 0;
        }
        case KO_BC_UNWIND_JUMP: {
            // Leaving finally code that is running cancels it: its entry value must be on top.
            size_t width = (ip[1] & 0x80) ? 2 : 1;
            unsigned leave = ip[1 + width] & 0x7F;
            for (unsigned i = 0; i < leave && i < s.n_blocks; ++i) {
                const flow_block_t &b = s.blocks[s.n_blocks - 1 - i];
                if (b.kind != BLOCK_EXCEPT && c->at >= b.handler) {
                    return entry_value(top);
                }
            }
            return true;
        }
        default:
            return true;
    }
}

// Marks every label: jump and handler targets, and each instruction that follows one that does not
// fall through (where the pass must pick its state up again).
bool find_labels(checker_t *c) {
    size_t n = 0;
    bool after_stop = false;
    for (size_t at = 0; at < c->n_ops; at += ko_bc_opcode_size(c->ops + at)) {
        if (after_stop && c->label[at] == 0) {
            c->label[at] = 1;
        }
        const ko_bc_opcode_info_t &info = ko_bc_opcode_info(c->ops[at]);
        if (info.operand == KO_BC_OPERAND_JUMP_S || info.operand == KO_BC_OPERAND_JUMP_U ||
            info.operand == KO_BC_OPERAND_JUMP_S_N) {
            size_t target;
            if (!jump_target(c, at, info.operand != KO_BC_OPERAND_JUMP_U, &target) ||
                !c->is_start[target]) {
                return false;
            }
            c->label[target] = 1;
        }
        uint8_t f = info.first;
        after_stop = f == KO_BC_JUMP || f == KO_BC_UNWIND_JUMP || f == KO_BC_POP_EXCEPT_JUMP ||
                     f == KO_BC_RETURN_VALUE || f == KO_BC_RAISE_LAST || f == KO_BC_RAISE_OBJ ||
                     f == KO_BC_RAISE_FROM;
    }
    for (size_t at = 0; at < c->n_ops; ++at) {
        if (c->label[at] != 0) {
            if (n >= 0xFFFF) {
                return false;
            }
            c->label[at] = (uint16_t)++n;
        }
    }
    c->n_labels = n;
    return true;
}

bool push_block(checker_t *c, flow_state_t *s, uint8_t kind, int base, size_t handler) {
    if (s->n_blocks >= c->n_exc_stack || handler >= c->n_ops || c->label[handler] == 0) {
        return false;
    }
    // A handler lies after its set-up: the code before it is the protected body.
    if (handler <= c->at) {
        return false;
    }
    s->blocks[s->n_blocks++] = {kind, 0, (int16_t)base, (uint16_t)handler};
    return true;
}

// One pass over the code in order, carrying the state from instruction to instruction and into the
// labels it reaches.
bool flow_pass(checker_t *c, flow_block_t *scratch) {
    const uint8_t *end = c->ops + c->n_ops;
    flow_state_t &s = c->cur;
    s.depth = -1;
    for (size_t at = 0; at < c->n_ops; at += ko_bc_opcode_size(c->ops + at)) {
        if (at == 0) {
            s.depth = 0;
            s.marks = {};
            s.n_blocks = 0;
        }
        if (c->label[at] != 0) {
            if (s.depth >= 0 && !flow_to(c, at, s)) {
                return false;
            }
            const flow_state_t &rec = c->states[c->label[at] - 1];
            s.depth = rec.depth;
            s.marks = rec.marks;
            s.n_blocks = rec.n_blocks;
            std::memcpy(s.blocks, rec.blocks, rec.n_blocks * sizeof(flow_block_t));
        }
        if (s.depth < 0) {
            continue;  // not reached (yet)
        }
        c->at = at;
        if (!set_depth(c, &s, s.depth)) {
            return false;
        }
        const uint8_t *ip = c->ops + at;
        const ko_bc_opcode_info_t &info = ko_bc_opcode_info(*ip);
        size_t target = 0;
        bool falls_through = true;
        int pops, nullable_from, nullable_to;
        if (!inputs_of(ip, end, &pops, &nullable_from, &nullable_to) || s.depth < pops) {
            return false;
        }
        // A null marker may only reach the slots an opcode takes one in.
        int low = s.depth - pops;
        uint64_t taken = slots_below(s.depth) & ~slots_below(low);
        uint64_t allowed = slots_below(low + nullable_to) & ~slots_below(low + nullable_from);
        if ((s.marks.m[M_MAYBE_NULL] & taken & ~allowed) != 0 || !check_shapes(c, ip, end, s, low)) {
            return false;
        }
        slot_marks_t marks_in = s.marks;
        int depth_in = s.depth;
        keep_below(&s.marks, low);
        switch (info.first) {
            case KO_BC_JUMP:
                if (!jump_target(c, at, true, &target) || !flow_to(c, target, s)) {
                    return false;
                }
                falls_through = false;
                break;
            case KO_BC_POP_JUMP_IF_TRUE:
            case KO_BC_POP_JUMP_IF_FALSE:
                if (!set_depth(c, &s, s.depth - 1) || !jump_target(c, at, true, &target) ||
                    !flow_to(c, target, s)) {
                    return false;
                }
                break;
            case KO_BC_JUMP_IF_TRUE_OR_POP:
            case KO_BC_JUMP_IF_FALSE_OR_POP:
                if (s.depth < 1 || !jump_target(c, at, false, &target) || !flow_to(c, target, s) ||
                    !set_depth(c, &s, s.depth - 1)) {
                    return false;
                }
                break;
            case KO_BC_SETUP_EXCEPT:
            case KO_BC_SETUP_FINALLY:
            case KO_BC_SETUP_WITH: {
                // A with turns mgr into exit, mgr, r and saves the depth up to mgr. Every handler
                // starts one above the saved depth: the exception, or None on the normal path.
                bool with = info.first == KO_BC_SETUP_WITH;
                int base = with ? s.depth + 1 : s.depth;
                uint8_t kind = with ? BLOCK_WITH
                                    : info.first == KO_BC_SETUP_EXCEPT ? BLOCK_EXCEPT : BLOCK_FINALLY;
                if ((with && s.depth < 1) || !jump_target(c, at, false, &target) ||
                    !push_block(c, &s, kind, base, target)) {
                    return false;
                }
                flow_state_t h = copy_state(c, s, scratch);
                if (with) {
                    // exit and mgr replace mgr; the handler finds them below its entry value.
                    uint64_t pair = slot_bit(depth_in - 1) | slot_bit(depth_in);
                    h.marks.m[M_WITH] |= pair;
                    h.marks.m[M_MAYBE_WITH] |= pair;
                    h.marks.m[M_MAYBE_NULL] |= slot_bit(depth_in);
                }
                keep_below(&h.marks, base);
                if (base >= k_null_slots) {
                    return false;
                }
                h.marks.m[M_ENTRY] |= slot_bit(base);
                if (kind != BLOCK_EXCEPT) {
                    h.marks.m[M_MAYBE_TOKEN] |= slot_bit(base);
                }
                if (!set_depth(c, &h, base + 1) || !flow_to(c, target, h)) {
                    return false;
                }
                if (with && !set_depth(c, &s, s.depth + 2)) {
                    return false;
                }
                break;
            }
            case KO_BC_POP_EXCEPT_JUMP:
                if (s.n_blocks == 0 || s.blocks[s.n_blocks - 1].kind != BLOCK_EXCEPT) {
                    return false;
                }
                s.n_blocks--;
                if (!jump_target(c, at, false, &target) || !flow_to(c, target, s)) {
                    return false;
                }
                falls_through = false;
                break;
            case KO_BC_END_FINALLY: {
                // Closes the innermost block and pops what is on top (None, an unwinding mark, or
                // an exception it re-raises).
                if (s.n_blocks == 0 || s.depth < 1) {
                    return false;
                }
                const flow_block_t &b = s.blocks[--s.n_blocks];
                handler_info_t &h = c->handlers[c->label[b.handler] - 1];
                if (!set_depth(c, &s, s.depth - 1)) {
                    return false;
                }
                if (s.depth > h.end_depth) {
                    h.end_depth = s.depth;
                    c->changed = true;
                }
                break;
            }
            case KO_BC_WITH_CLEANUP:
                // (exit, mgr, X), with room for the call's arguments above X, becomes (X).
                if (s.n_blocks == 0 || s.blocks[s.n_blocks - 1].kind != BLOCK_WITH || s.depth < 3 ||
                    !note_peak(c, s.depth + 2) || !set_depth(c, &s, s.depth - 2)) {
                    return false;
                }
                break;
            case KO_BC_UNWIND_JUMP: {
                // Pushes the target and the count, then leaves the innermost blocks: an except block
                // is dropped; a finally or with block's code runs first, entered with the two marks
                // above the current depth, and consumes what it consumes on its normal path.
                if (!jump_target(c, at, true, &target)) {
                    return false;
                }
                size_t width = (ip[1] & 0x80) ? 2 : 1;
                uint8_t count = ip[1 + width];
                unsigned leave = count & 0x7F;
                if (leave > s.n_blocks || !note_peak(c, s.depth + 2)) {
                    return false;
                }
                int d = s.depth;
                bool lands = true;
                for (unsigned i = 0; i < leave; ++i) {
                    const flow_block_t &b = s.blocks[s.n_blocks - 1 - i];
                    if (b.kind == BLOCK_EXCEPT) {
                        continue;
                    }
                    handler_info_t &h = c->handlers[c->label[b.handler] - 1];
                    if (at >= b.handler) {
                        // Leaving finally code that is running cancels it: what it was handling
                        // goes, leaving the depth it started from (higher when an unwinding
                        // entered it).
                        d = b.base + (h.extra > 1 ? h.extra - 1 : 0);
                        continue;
                    }
                    int extra = d + 2 - (b.base + 1);
                    if (extra > h.extra) {
                        h.extra = (int16_t)extra;
                        c->changed = true;
                    }
                    if (h.end_depth < 0) {
                        lands = false;  // not known yet (or the finally never ends normally)
                        break;
                    }
                    d = h.end_depth + d - b.base;
                }
                if (count & 0x80) {
                    d -= 4;
                }
                if (lands) {
                    flow_state_t t = copy_state(c, s, scratch);
                    t.n_blocks = (uint8_t)(s.n_blocks - leave);
                    if (!set_depth(c, &t, d) || !flow_to(c, target, t)) {
                        return false;
                    }
                }
                falls_through = false;
                break;
            }
            case KO_BC_FOR_ITER: {
                if (s.depth < 4 || !jump_target(c, at, false, &target)) {
                    return false;
                }
                flow_state_t done = copy_state(c, s, scratch);
                if (!set_depth(c, &done, s.depth - 4) || !flow_to(c, target, done) ||
                    !set_depth(c, &s, s.depth + 1)) {
                    return false;
                }
                break;
            }
            case KO_BC_RETURN_VALUE:
                // A return through finally code enters it with the value and a mark: one above
                // its normal start.
                for (unsigned i = 0; i < s.n_blocks; ++i) {
                    const flow_block_t &b = s.blocks[i];
                    if (b.kind != BLOCK_EXCEPT && at < b.handler) {
                        handler_info_t &h = c->handlers[c->label[b.handler] - 1];
                        if (h.extra < 1) {
                            h.extra = 1;
                            c->changed = true;
                        }
                    }
                }
                if (s.depth < 1) {
                    return false;
                }
                falls_through = false;
                break;
            case KO_BC_RAISE_LAST:
            case KO_BC_RAISE_OBJ:
            case KO_BC_RAISE_FROM: {
                int need = info.first == KO_BC_RAISE_FROM ? 2 : info.first == KO_BC_RAISE_OBJ ? 1 : 0;
                if (s.depth < need) {
                    return false;
                }
                falls_through = false;
                break;
            }
            default: {
                int effect = info.stack;
                if (effect == KO_BC_STACK_VAR && !variable_effect(ip, end, &effect)) {
                    return false;
                }
                if (!set_depth(c, &s, s.depth + effect)) {
                    return false;
                }
                break;
            }
        }
        if (falls_through && !result_marks(c, ip, depth_in, marks_in, &s)) {
            return false;
        }
        size_t next = at + ko_bc_opcode_size(ip);
        if (!falls_through) {
            s.depth = -1;
        } else if (next >= c->n_ops) {
            return false;  // running off the end of the code
        }
    }
    return true;
}

void check_function(const ko_raw_code_t *rc, size_t n_qstr, size_t n_obj, const ko_obj_t *obj_table) {
    const uint8_t *code = rc->fun_data;
    const uint8_t *end = code + rc->fun_data_len;
    const uint8_t *p = code;
    // Signature: at most KO_BC_PRELUDE_SIG_MAX bytes.
    size_t sig_len = 0;
    while (true) {
        if (p + sig_len >= end || sig_len >= KO_BC_PRELUDE_SIG_MAX) {
            raise_incompatible();
        }
        if ((p[sig_len++] & 0x80) == 0) {
            break;
        }
    }
    ko_bc_prelude_sig_t sig;
    ko_bc_decode_prelude_sig(&p, &sig);
    // Sizes: at most five bytes (30 bits of info size).
    size_t size_len = 0;
    while (true) {
        if (p + size_len >= end || size_len >= 5) {
            raise_incompatible();
        }
        if ((p[size_len++] & 0x80) == 0) {
            break;
        }
    }
    size_t n_info, n_cell;
    ko_bc_decode_prelude_size(&p, &n_info, &n_cell);
    size_t n_args = sig.n_pos_args + sig.n_kwonly_args +
                    ((sig.scope_flags & KO_SCOPE_FLAG_VARARGS) ? 1 : 0) +
                    ((sig.scope_flags & KO_SCOPE_FLAG_VARKEYWORDS) ? 1 : 0);
    if (sig.n_state > k_max_state || sig.n_exc_stack > k_max_exc_stack || n_args > sig.n_state ||
        sig.n_def_pos_args > sig.n_pos_args || n_info > (size_t)(end - p) ||
        n_cell > (size_t)(end - p) - n_info) {
        raise_incompatible();
    }
    // Info block: the name, the argument names, the line table.
    const uint8_t *info_end = p + n_info;
    size_t idx;
    if (!decode_uint_in(&p, info_end, &idx) || idx >= n_qstr) {
        raise_incompatible();
    }
    for (size_t i = 0; i < sig.n_pos_args + sig.n_kwonly_args; ++i) {
        if (!decode_uint_in(&p, info_end, &idx) || idx >= n_qstr) {
            raise_incompatible();
        }
    }
    while (p < info_end) {
        p += (*p & 0x80) ? 2 : 1;
    }
    if (p != info_end) {
        raise_incompatible();
    }

    checker_t c = {};
    c.n_state = sig.n_state;
    c.n_exc_stack = sig.n_exc_stack;
    c.n_qstr = n_qstr;
    c.n_obj = n_obj;
    c.obj_table = obj_table;
    c.n_children = rc->n_children;
    c.locals_used = n_args;
    for (size_t i = 0; i < n_cell; ++i) {
        if (!note_local(&c, info_end[i])) {
            raise_incompatible();
        }
    }
    c.ops = info_end + n_cell;
    c.n_ops = (size_t)(end - c.ops);
    if (c.n_ops == 0) {
        raise_incompatible();
    }
    c.is_start = m_new0(uint8_t, c.n_ops);
    c.label = m_new0(uint16_t, c.n_ops);
    bool ok = check_operands(&c) && find_labels(&c);
    if (ok) {
        size_t nb = c.n_exc_stack > 0 ? c.n_exc_stack : 1;
        c.states = m_new(flow_state_t, c.n_labels + 1);
        c.handlers = m_new(handler_info_t, c.n_labels + 1);
        c.block_pool = (flow_block_t *)m_malloc(m_array_bytes(c.n_labels + 3, nb * sizeof(flow_block_t)));
        for (size_t i = 0; i < c.n_labels; ++i) {
            c.states[i].depth = -1;
            c.states[i].n_blocks = 0;
            c.states[i].blocks = c.block_pool + i * nb;
            c.handlers[i] = {-1, -1, 0};
        }
        c.cur.blocks = c.block_pool + c.n_labels * nb;
        flow_block_t *scratch = c.block_pool + (c.n_labels + 1) * nb;
        // Depths only grow and are bounded by the frame, so the passes end; compiler output needs
        // two or three.
        for (size_t pass = 0; ok; ++pass) {
            c.changed = false;
            ok = flow_pass(&c, scratch);
            if (!c.changed) {
                break;
            }
            if (pass > k_max_state + c.n_labels) {
                ok = false;
            }
        }
        // Unwinding enters finally code above its normal start: its deepest point moves with it.
        for (size_t i = 0; ok && i < c.n_labels; ++i) {
            if (c.handlers[i].peak >= 0) {
                ok = note_peak(&c, c.handlers[i].peak + c.handlers[i].extra);
            }
        }
        m_free(c.block_pool);
        m_free(c.handlers);
        m_free(c.states);
    }
    m_free(c.label);
    m_free(c.is_start);
    if (!ok || (size_t)c.max_depth + c.locals_used > c.n_state) {
        raise_incompatible();
    }
}

ko_raw_code_t *load_raw_code(load_t *ld, unsigned depth) {
    if (depth >= k_max_nesting) {
        raise_incompatible();
    }
    size_t kind_len = read_uint(ld);
    if ((kind_len & 3) != 0) {
        raise_incompatible();  // machine code or a kind this interpreter does not know
    }
    bool has_children = (kind_len & 4) != 0;
    size_t len = kind_len >> 3;
    if (len == 0 || len > k_max_code) {
        raise_incompatible();
    }
    uint8_t *code = (uint8_t *)m_malloc_without_collect(len);
    read_bytes(ld, code, len);
    ko_raw_code_t **children = nullptr;
    size_t n_children = 0;
    if (has_children) {
        n_children = read_count(ld, k_max_count);
        children = m_new0(ko_raw_code_t *, n_children + 1);
        for (size_t i = 0; i < n_children; ++i) {
            children[i] = load_raw_code(ld, depth + 1);
        }
    }
    ko_raw_code_t *rc = ko_emit_glue_new_raw_code();
    // Scope flags from bit 6 of each continuation byte of the signature.
    uint16_t flags = 0;
    for (size_t i = 1, bit = 0; i < len && (code[i - 1] & 0x80) && bit < 16; ++i, ++bit) {
        flags |= (uint16_t)(((code[i] >> 6) & 1) << bit);
    }
    ko_emit_glue_assign_bytecode(rc, code, len, children, n_children, flags);
    check_function(rc, ld->n_qstr, ld->n_obj, ld->obj_table);
    return rc;
}

// ---- Writing ----------------------------------------------------------------------------------

void write_uint(vstr_t *out, size_t v) {
    uint8_t buf[5];
    size_t n = 0;
    do {
        buf[n++] = (uint8_t)(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    while (n > 1) {
        vstr_add_byte(out, buf[--n] | 0x80);
    }
    vstr_add_byte(out, buf[0]);
}

void write_text(vstr_t *out, const char *data, size_t len) {
    vstr_add_strn(out, data, len);
    vstr_add_byte(out, 0);
}

void write_qstr(vstr_t *out, qstr q) {
    if (q < KO_QSTRnumber_of_static) {
        write_uint(out, ((size_t)q << 1) | 1);
        return;
    }
    size_t len;
    const char *text = (const char *)qstr_data(q, &len);
    write_uint(out, len << 1);
    write_text(out, text, len);
}

[[noreturn]] void raise_cannot_save(ko_obj_t o) {
    ko_raise_msg_varg(&ko_type_ValueError, KO_ERROR_TEXT("can't save constant of type '%s'"),
                      ko_obj_get_type_str(o));
}

// The shortest text that the loader's number parser reads back as the same single-precision value.
void write_float_text(vstr_t *out, ko_float_t f, ko_obj_t o) {
    char buf[40];
    int n = ko_format_float(f, buf, sizeof buf, 'g', KO_FLOAT_PREC_SHORTEST, '\0');
    ko_obj_t back = ko_parse_num_decimal(buf, (size_t)n, false, false, nullptr);
    if (!KO_OBJ_IS_FLOAT(back) || ko_float_bits(ko_obj_float_get(back)) != ko_float_bits(f)) {
        raise_cannot_save(o);
    }
    vstr_add_strn(out, buf, (size_t)n);
}

void save_obj(vstr_t *out, ko_obj_t o) {
    if (o == ko_const_none) {
        vstr_add_byte(out, KO_PERSISTENT_OBJ_NONE);
    } else if (o == ko_const_false) {
        vstr_add_byte(out, KO_PERSISTENT_OBJ_FALSE);
    } else if (o == ko_const_true) {
        vstr_add_byte(out, KO_PERSISTENT_OBJ_TRUE);
    } else if (o == ko_const_ellipsis) {
        vstr_add_byte(out, KO_PERSISTENT_OBJ_ELLIPSIS);
    } else if (ko_obj_is_type(o, &ko_type_str) || ko_obj_is_type(o, &ko_type_bytes)) {
        size_t len;
        const char *data = ko_obj_str_get_data(o, &len);
        vstr_add_byte(out, ko_obj_is_type(o, &ko_type_str) ? KO_PERSISTENT_OBJ_STR
                                                                : KO_PERSISTENT_OBJ_BYTES);
        write_uint(out, len);
        write_text(out, data, len);
    } else if (ko_obj_is_type(o, &ko_type_int)) {
        vstr_t text;
        vstr_init(&text, 16);
        ko_print_t print;
        vstr_init_print(&text, 16, &print);
        ko_obj_print_helper(&print, o, PRINT_REPR);
        vstr_add_byte(out, KO_PERSISTENT_OBJ_INT);
        write_uint(out, text.len);
        write_text(out, text.buf, text.len);
        vstr_clear(&text);
    } else if (KO_OBJ_IS_FLOAT(o) || ko_obj_is_type(o, &ko_type_complex)) {
        vstr_t text;
        vstr_init(&text, 24);
        if (KO_OBJ_IS_FLOAT(o)) {
            vstr_add_byte(out, KO_PERSISTENT_OBJ_FLOAT);
            write_float_text(&text, ko_obj_float_get(o), o);
        } else {
            ko_float_t re, im;
            ko_obj_complex_get(o, &re, &im);
            if (ko_float_bits(re) != 0) {
                raise_cannot_save(o);  // constants of source text are pure imaginary
            }
            vstr_add_byte(out, KO_PERSISTENT_OBJ_COMPLEX);
            write_float_text(&text, im, o);
            vstr_add_byte(&text, 'j');
        }
        write_uint(out, text.len);
        write_text(out, text.buf, text.len);
        vstr_clear(&text);
    } else if (ko_obj_is_type(o, &ko_type_tuple)) {
        size_t len;
        ko_obj_t *items;
        ko_obj_tuple_get(o, &len, &items);
        vstr_add_byte(out, KO_PERSISTENT_OBJ_TUPLE);
        write_uint(out, len);
        for (size_t i = 0; i < len; ++i) {
            save_obj(out, items[i]);
        }
    } else {
        raise_cannot_save(o);
    }
}

void save_raw_code(vstr_t *out, const ko_raw_code_t *rc) {
    if (rc->kind != KO_CODE_BYTECODE) {
        ko_raise_ValueError(KO_ERROR_TEXT("can only save bytecode"));
    }
    write_uint(out, (rc->fun_data_len << 3) | (rc->n_children > 0 ? 4 : 0));
    vstr_add_strn(out, (const char *)rc->fun_data, rc->fun_data_len);
    if (rc->n_children > 0) {
        write_uint(out, rc->n_children);
        for (size_t i = 0; i < rc->n_children; ++i) {
            save_raw_code(out, rc->children[i]);
        }
    }
}

}  // namespace

void ko_raw_code_load(ko_reader_t *reader, ko_compiled_module_t *cm) {
    load_t ld;
    ld.reader = reader;
    nlr_push_jump_callback(&ld.node, close_reader);

    uint8_t header[4];
    read_bytes(&ld, header, 4);
    if (header[0] == KO_KXB_MAGIC_FOREIGN) {
        ko_raise_ValueError(KO_ERROR_TEXT("Kestrix .kxb file; use Velmora kxb-cross"));
    }
    unsigned arch = (header[2] & ~0x40u) >> 2;
    if (header[0] != KO_KXB_MAGIC || header[1] != KO_KXB_VERSION ||
        (arch != 0 && (header[2] & 3) != 3) || header[3] > KO_KXB_SMALL_INT_BITS) {
        raise_incompatible();
    }
    if (arch != 0) {
        ko_raise_ValueError(KO_ERROR_TEXT("native code in .kxb unsupported"));
    }
    if (header[2] & 0x40) {
        raise_incompatible();
    }

    ld.n_qstr = read_count(&ld, k_max_count);
    ld.n_obj = read_count(&ld, k_max_count);
    if (ld.n_qstr == 0) {
        raise_incompatible();  // entry 0 is the source file name
    }
    // One block: the 16-bit qstrs rounded up to whole words, then the object words.
    size_t qbytes = (ld.n_qstr * sizeof(uint16_t) + sizeof(ko_obj_t) - 1) & ~(sizeof(ko_obj_t) - 1);
    uint8_t *block = (uint8_t *)m_malloc0(qbytes + m_array_bytes(ld.n_obj, sizeof(ko_obj_t)) + 1);
    ld.qstr_table = (uint16_t *)block;
    ko_obj_t *obj_table = (ko_obj_t *)(block + qbytes);
    ld.obj_table = obj_table;
    cm->context->constants.qstr_table = ld.qstr_table;
    cm->context->constants.obj_table = obj_table;
    for (size_t i = 0; i < ld.n_qstr; ++i) {
        ld.qstr_table[i] = (uint16_t)load_qstr(&ld);
    }
    for (size_t i = 0; i < ld.n_obj; ++i) {
        obj_table[i] = load_obj(&ld, 0);
    }
    cm->n_qstr = ld.n_qstr;
    cm->n_obj = ld.n_obj;
    cm->rc = load_raw_code(&ld, 0);
    nlr_pop_jump_callback(true);
}

void ko_raw_code_load_file(qstr filename, ko_compiled_module_t *cm) {
    ko_reader_t reader;
    ko_reader_new_file(&reader, filename);
    ko_raw_code_load(&reader, cm);
}

void ko_raw_code_load_mem(const uint8_t *buf, size_t len, ko_compiled_module_t *cm) {
    ko_reader_t reader;
    ko_reader_new_mem(&reader, buf, len, 0);
    ko_raw_code_load(&reader, cm);
}

void ko_raw_code_save(const ko_compiled_module_t *cm, vstr_t *out) {
    vstr_add_byte(out, KO_KXB_MAGIC);
    vstr_add_byte(out, KO_KXB_VERSION);
    vstr_add_byte(out, 0);
    vstr_add_byte(out, KO_KXB_SMALL_INT_BITS);
    write_uint(out, cm->n_qstr);
    write_uint(out, cm->n_obj);
    for (size_t i = 0; i < cm->n_qstr; ++i) {
        write_qstr(out, cm->context->constants.qstr_table[i]);
    }
    for (size_t i = 0; i < cm->n_obj; ++i) {
        save_obj(out, cm->context->constants.obj_table[i]);
    }
    save_raw_code(out, cm->rc);
}

void ko_compile_module(const char *source, size_t len, qstr source_name, ko_compiled_module_t *cm) {
    ko_lexer_t *lex = ko_lexer_new_from_str_len(source_name, source, len, 0);
    ko_parse_tree_t tree = ko_parse(lex, KO_PARSE_FILE_INPUT);
    cm->context = m_new_obj(ko_module_context_t);
    cm->context->base.type = &ko_type_module;
    cm->context->globals = ko_globals_get();
    cm->rc = ko_compile_to_raw_code(&tree, source_name, false, cm->context, &cm->n_qstr, &cm->n_obj);
}

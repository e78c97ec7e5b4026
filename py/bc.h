// The bytecode format: opcode numbers and operand kinds (from py/bc0.h), the number, jump,
// prelude and line-table encodings with their decoders, raw-code records and module contexts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

// ---- Opcodes ---------------------------------------------------------------------------------

#define KO_BC_STACK_VAR (-128)

enum ko_bc_operand_kind_t : uint8_t {
    KO_BC_OPERAND_NONE,
    KO_BC_OPERAND_QSTR,
    KO_BC_OPERAND_UINT,
    KO_BC_OPERAND_SINT,
    KO_BC_OPERAND_CONST,
    KO_BC_OPERAND_CHILD,
    KO_BC_OPERAND_CHILD_N,
    KO_BC_OPERAND_JUMP_S,
    KO_BC_OPERAND_JUMP_U,
    KO_BC_OPERAND_JUMP_S_N,
};

#include "py/bc0.h"

enum : uint8_t {
#define KO_BC_X_ENUM(name, value, count, kind, stack) KO_BC_##name = (value),
    KO_BC_OPCODE_TABLE(KO_BC_X_ENUM)
#undef KO_BC_X_ENUM
};

// Values folded into the ranged opcodes.
#define KO_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS (16)  // byte 0x70 is -16
#define KO_BC_MULTI_SMALL_INT_MIN (-16)
#define KO_BC_MULTI_SMALL_INT_MAX (47)
#define KO_BC_MULTI_FAST_NUM (16)

// Bit of the unwind count byte telling that a for-loop iterator (4 slots) is dropped as well.
#define KO_BC_UNWIND_FOR_ITER (0x80)

// Static description of one opcode byte.
struct ko_bc_opcode_info_t {
    const char *name;       // without the KO_BC_ prefix; null for bytes that are not opcodes
    uint8_t first;          // first byte of the opcode's range
    uint8_t operand;        // ko_bc_operand_kind_t
    int8_t stack;           // net stack effect or KO_BC_STACK_VAR
};

namespace ko_bc_detail {
struct opcode_table_t {
    ko_bc_opcode_info_t e[256];
};
constexpr opcode_table_t make_opcode_table() {
    opcode_table_t t{};
    for (int i = 0; i < 256; ++i) {
        t.e[i] = {nullptr, 0, KO_BC_OPERAND_NONE, 0};
    }
#define KO_BC_X_INFO(name_, value, count, kind, stack_)                               \
    for (int i = (value); i < (value) + (count); ++i) {                                  \
        t.e[i] = {#name_, (uint8_t)(value), KO_BC_OPERAND_##kind, (int8_t)(stack_)};     \
    }
    KO_BC_OPCODE_TABLE(KO_BC_X_INFO)
#undef KO_BC_X_INFO
    return t;
}
inline constexpr opcode_table_t opcode_table = make_opcode_table();
}  // namespace ko_bc_detail

constexpr const ko_bc_opcode_info_t &ko_bc_opcode_info(uint8_t op) {
    return ko_bc_detail::opcode_table.e[op];
}
constexpr bool ko_bc_is_opcode(uint8_t op) { return ko_bc_opcode_info(op).name != nullptr; }

static_assert(ko_bc_opcode_info(0xAF).first == KO_BC_LOAD_CONST_SMALL_INT_MULTI);
static_assert(ko_bc_opcode_info(0xF9).first == KO_BC_BINARY_OP_MULTI);
static_assert(!ko_bc_is_opcode(0xD4) && !ko_bc_is_opcode(0xFA) && !ko_bc_is_opcode(0x41));

// ---- Unsigned and signed numbers: 7-bit groups, most significant first ----------------------

// Writes v into buf (at least 5 bytes) and returns the byte count.
inline size_t ko_encode_uint(uint8_t *buf, ko_uint_t v) {
    uint8_t tmp[5];
    size_t n = 0;
    do {
        tmp[n++] = v & 0x7F;
        v >>= 7;
    } while (v != 0);
    for (size_t i = 0; i < n; ++i) {
        buf[i] = tmp[n - 1 - i] | (i + 1 < n ? 0x80 : 0);
    }
    return n;
}
inline size_t ko_encode_uint_size(ko_uint_t v) {
    size_t n = 1;
    while (v >>= 7) {
        ++n;
    }
    return n;
}
inline ko_uint_t ko_decode_uint(const uint8_t **ptr) {
    ko_uint_t v = 0;
    const uint8_t *p = *ptr;
    uint8_t b;
    do {
        b = *p++;
        v = (v << 7) | (b & 0x7F);
    } while (b & 0x80);
    *ptr = p;
    return v;
}
inline ko_uint_t ko_decode_uint_value(const uint8_t *ptr) { return ko_decode_uint(&ptr); }
inline const uint8_t *ko_decode_uint_skip(const uint8_t *ptr) {
    while (*ptr++ & 0x80) {
    }
    return ptr;
}

// Signed: minimal groups, plus a leading 0x00 (non-negative) or 0x7F (negative) group when the
// top group's bit 6 would otherwise give the wrong sign.
inline size_t ko_encode_sint(uint8_t *buf, ko_int_t v) {
    uint8_t tmp[6];
    size_t n = 0;
    ko_int_t x = v;
    do {
        tmp[n++] = x & 0x7F;
        x >>= 7;  // arithmetic shift
    } while (x != 0 && x != -1);
    if (v >= 0 && (tmp[n - 1] & 0x40)) {
        tmp[n++] = 0x00;
    } else if (v < 0 && !(tmp[n - 1] & 0x40)) {
        tmp[n++] = 0x7F;
    }
    for (size_t i = 0; i < n; ++i) {
        buf[i] = tmp[n - 1 - i] | (i + 1 < n ? 0x80 : 0);
    }
    return n;
}
inline ko_int_t ko_decode_sint(const uint8_t **ptr) {
    const uint8_t *p = *ptr;
    ko_uint_t v = (*p & 0x40) ? (ko_uint_t)-1 : 0;
    uint8_t b;
    do {
        b = *p++;
        v = (v << 7) | (b & 0x7F);
    } while (b & 0x80);
    *ptr = p;
    return (ko_int_t)v;
}

// ---- Jumps ------------------------------------------------------------------------------------
// Offsets are relative to the end of the instruction. Short form: one byte < 0x80 (signed: biased
// by 64). Long form: 0x80 | low 7 bits, then the high bits (signed: biased by 0x4000).

#define KO_BC_JUMP_SIGNED_BIAS_SHORT (0x40)
#define KO_BC_JUMP_SIGNED_BIAS_LONG (0x4000)

inline ko_int_t ko_bc_decode_jump_signed(const uint8_t **ptr) {
    const uint8_t *p = *ptr;
    ko_int_t off;
    if (p[0] < 0x80) {
        off = (ko_int_t)p[0] - KO_BC_JUMP_SIGNED_BIAS_SHORT;
        p += 1;
    } else {
        off = (ko_int_t)((p[0] & 0x7F) | ((ko_uint_t)p[1] << 7)) - KO_BC_JUMP_SIGNED_BIAS_LONG;
        p += 2;
    }
    *ptr = p;
    return off;
}
inline ko_uint_t ko_bc_decode_jump_unsigned(const uint8_t **ptr) {
    const uint8_t *p = *ptr;
    ko_uint_t off;
    if (p[0] < 0x80) {
        off = p[0];
        p += 1;
    } else {
        off = (p[0] & 0x7F) | ((ko_uint_t)p[1] << 7);
        p += 2;
    }
    *ptr = p;
    return off;
}

// Length in bytes of the instruction at ip (opcode and operands).
inline size_t ko_bc_opcode_size(const uint8_t *ip) {
    const uint8_t *p = ip + 1;
    switch (ko_bc_opcode_info(*ip).operand) {
        case KO_BC_OPERAND_QSTR:
        case KO_BC_OPERAND_UINT:
        case KO_BC_OPERAND_SINT:
        case KO_BC_OPERAND_CONST:
        case KO_BC_OPERAND_CHILD:
            p = ko_decode_uint_skip(p);
            break;
        case KO_BC_OPERAND_CHILD_N:
            p = ko_decode_uint_skip(p) + 1;
            break;
        case KO_BC_OPERAND_JUMP_S:
        case KO_BC_OPERAND_JUMP_U:
            p += (*p & 0x80) ? 2 : 1;
            break;
        case KO_BC_OPERAND_JUMP_S_N:
            p += ((*p & 0x80) ? 2 : 1) + 1;
            break;
        default:
            break;
    }
    return (size_t)(p - ip);
}

// ---- Function prelude --------------------------------------------------------------------------

// Scope flags; the low five travel in the prelude.
enum : uint16_t {
    KO_SCOPE_FLAG_GENERATOR = 0x01,
    KO_SCOPE_FLAG_VARKEYWORDS = 0x02,
    KO_SCOPE_FLAG_VARARGS = 0x04,
    KO_SCOPE_FLAG_DEFKWARGS = 0x08,
    KO_SCOPE_FLAG_ASYNC = 0x10,
};
#define KO_SCOPE_FLAG_PRELUDE_MASK (0x1F)

// Largest signature: 5 bytes always suffice for 16-bit S and 8-bit others; sizes need 4.
#define KO_BC_PRELUDE_SIG_MAX (8)
#define KO_BC_PRELUDE_SIZE_MAX (8)

struct ko_bc_prelude_sig_t {
    size_t n_state;
    size_t n_exc_stack;
    unsigned scope_flags;
    size_t n_pos_args;
    size_t n_kwonly_args;
    size_t n_def_pos_args;
};

// Encodes the signature (n_state >= 1) into buf; returns the byte count.
inline size_t ko_bc_encode_prelude_sig(uint8_t *buf, const ko_bc_prelude_sig_t &s) {
    size_t S = s.n_state - 1, E = s.n_exc_stack, F = s.scope_flags & KO_SCOPE_FLAG_PRELUDE_MASK;
    size_t A = s.n_pos_args, K = s.n_kwonly_args, D = s.n_def_pos_args;
    size_t n = 0;
    uint8_t z = (uint8_t)(((S & 0xF) << 3) | ((E & 1) << 2) | (A & 3));
    S >>= 4;
    E >>= 1;
    A >>= 2;
    while (S | E | F | A | K | D) {
        buf[n++] = z | 0x80;
        z = (uint8_t)(((F & 1) << 6) | ((S & 3) << 4) | ((K & 1) << 3) | ((A & 1) << 2) |
                      ((E & 1) << 1) | (D & 1));
        S >>= 2;
        E >>= 1;
        F >>= 1;
        A >>= 1;
        K >>= 1;
        D >>= 1;
    }
    buf[n++] = z;
    return n;
}

// Decodes the signature at *ip and advances *ip past it.
inline void ko_bc_decode_prelude_sig(const uint8_t **ip, ko_bc_prelude_sig_t *s) {
    const uint8_t *p = *ip;
    uint8_t z = *p++;
    size_t S = (z >> 3) & 0xF, E = (z >> 2) & 1, F = 0, A = z & 3, K = 0, D = 0;
    unsigned n = 0;
    while (z & 0x80) {
        z = *p++;
        S |= (size_t)((z >> 4) & 3) << (4 + 2 * n);
        E |= (size_t)((z >> 1) & 1) << (1 + n);
        F |= (size_t)((z >> 6) & 1) << n;
        A |= (size_t)((z >> 2) & 1) << (2 + n);
        K |= (size_t)((z >> 3) & 1) << n;
        D |= (size_t)(z & 1) << n;
        ++n;
    }
    s->n_state = S + 1;
    s->n_exc_stack = E;
    s->scope_flags = (unsigned)F;
    s->n_pos_args = A;
    s->n_kwonly_args = K;
    s->n_def_pos_args = D;
    *ip = p;
}

// Sizes: n_info and n_cell packed together, 6 + 1 bits per byte.
inline size_t ko_bc_encode_prelude_size(uint8_t *buf, size_t n_info, size_t n_cell) {
    size_t n = 0;
    size_t I = n_info, J = n_cell;
    do {
        uint8_t z = (uint8_t)(((I & 0x3F) << 1) | (J & 1));
        J >>= 1;
        I >>= 6;
        if (I | J) {
            z |= 0x80;
        }
        buf[n++] = z;
    } while (I | J);
    return n;
}
inline void ko_bc_decode_prelude_size(const uint8_t **ip, size_t *n_info, size_t *n_cell) {
    const uint8_t *p = *ip;
    size_t I = 0, J = 0;
    unsigned n = 0;
    uint8_t z;
    do {
        z = *p++;
        I |= (size_t)((z >> 1) & 0x3F) << (6 * n);
        J |= (size_t)(z & 1) << n;
        ++n;
    } while (z & 0x80);
    *n_info = I;
    *n_cell = J;
    *ip = p;
}

// Everything the prelude says, with pointers into the code.
struct ko_bytecode_prelude_t {
    ko_bc_prelude_sig_t sig;
    size_t n_info;
    size_t n_cell;
    size_t qstr_block_name_idx;  // index into the module's qstr table
    const uint8_t *arg_names;    // n_pos_args + n_kwonly_args qstr-table indexes (uint each)
    const uint8_t *line_info;    // line-number table
    const uint8_t *line_info_top;
    const uint8_t *cells;        // n_cell bytes, each a local number
    const uint8_t *opcodes;      // first opcode
};

inline void ko_bytecode_prelude_decode(const uint8_t *bytecode, ko_bytecode_prelude_t *pr) {
    const uint8_t *p = bytecode;
    ko_bc_decode_prelude_sig(&p, &pr->sig);
    ko_bc_decode_prelude_size(&p, &pr->n_info, &pr->n_cell);
    const uint8_t *info = p;
    pr->qstr_block_name_idx = ko_decode_uint(&p);
    pr->arg_names = p;
    for (size_t i = 0; i < pr->sig.n_pos_args + pr->sig.n_kwonly_args; ++i) {
        p = ko_decode_uint_skip(p);
    }
    pr->line_info = p;
    pr->line_info_top = info + pr->n_info;
    pr->cells = pr->line_info_top;
    pr->opcodes = pr->cells + pr->n_cell;
}

// ---- Line-number table ---------------------------------------------------------------------------

// Decodes one entry at *ip; returns false at the end of the table.
inline bool ko_bc_decode_line_entry(const uint8_t **ip, const uint8_t *top, size_t *bytes,
                                    size_t *lines) {
    const uint8_t *p = *ip;
    if (p >= top) {
        return false;
    }
    uint8_t c = *p++;
    if ((c & 0x80) == 0) {
        *bytes = c & 0x1F;
        *lines = c >> 5;
    } else {
        *bytes = c & 0x0F;
        *lines = ((size_t)(c & 0x70) << 4) | *p++;
    }
    *ip = p;
    return true;
}

inline size_t ko_bytecode_get_source_line(const uint8_t *line_info, const uint8_t *line_info_top,
                                          size_t bc_offset) {
    size_t line = 1, b, l;
    while (ko_bc_decode_line_entry(&line_info, line_info_top, &b, &l)) {
        if (bc_offset >= b) {
            bc_offset -= b;
            line += l;
        } else {
            break;
        }
    }
    return line;
}

// Writes one entry of the advance by (*bytes, *lines) into buf (at least 2 bytes), subtracts
// what it covers and returns its length. Repeat while either is nonzero.
inline size_t ko_bc_encode_line_entry(uint8_t *buf, size_t *bytes_to_skip, size_t *lines_to_skip) {
    size_t bs = *bytes_to_skip, ls = *lines_to_skip;
    if (ls <= 6 || bs > 0xF) {
        size_t b = bs < 31 ? bs : 31;
        size_t l = ls < 3 ? ls : 3;
        if (bs > 31) {
            l = 0;
        }
        buf[0] = (uint8_t)(b | (l << 5));
        *bytes_to_skip = bs - b;
        *lines_to_skip = ls - l;
        return 1;
    }
    size_t l = ls < 2047 ? ls : 2047;
    buf[0] = (uint8_t)(0x80 | ((l >> 4) & 0x70) | bs);
    buf[1] = (uint8_t)(l & 0xFF);
    *bytes_to_skip = 0;
    *lines_to_skip = ls - l;
    return 2;
}

// ---- Raw codes and module contexts ---------------------------------------------------------------

enum ko_raw_code_kind_t : uint8_t {
    KO_CODE_UNUSED = 0,
    KO_CODE_RESERVED = 1,
    KO_CODE_BYTECODE = 2,
};

struct ko_raw_code_t {
    uint8_t proto_fun_indicator[2];  // always zero: tells a raw code from a native proto-function
    uint8_t kind;                     // ko_raw_code_kind_t
    uint8_t is_generator : 1;
    uint8_t is_async : 1;
    const uint8_t *fun_data;          // prelude + opcodes, not-scanned heap block
    size_t fun_data_len;              // bytes in fun_data (for the compiled-file writer)
    ko_raw_code_t **children;         // nested functions, in the order of their MAKE opcodes
    size_t n_children;
};

// The module-wide tables every qstr and constant operand indexes.
struct ko_module_constants_t {
    uint16_t *qstr_table;  // entry 0 is the source file name
    ko_obj_t *obj_table;
};

// A module context starts like a module object (type, globals), so a context can stand for its
// module; the constant tables follow.
struct ko_module_context_t {
    ko_obj_base_t base;
    ko_obj_dict_t *globals;
    ko_module_constants_t constants;
};

// Glue between the emitter and function objects (implemented by the emitter glue).
ko_raw_code_t *ko_emit_glue_new_raw_code();
void ko_emit_glue_assign_bytecode(ko_raw_code_t *rc, const uint8_t *code, size_t len,
                                  ko_raw_code_t **children, size_t n_children,
                                  uint16_t scope_flags);

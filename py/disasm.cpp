// The disassembler: decodes a function's prelude, line table, cell list and opcodes with the
// opcode table and prints them, one instruction per line, then the nested functions.
#include "py/disasm.h"

#include "py/compile.h"
#include "py/lexer.h"
#include "py/parse.h"
#include "py/qstr.h"

// Each raw code is one byte block read front to back: the decoded prelude yields the header,
// parameter names and cells, then opcodes are stepped by the size the opcode table gives, and
// child raw codes follow by recursion. Name and constant operands are indexes into the module
// context's tables, so the context must be the one filled when that raw code was compiled. The
// file and string entry points parse and compile first, into a context on the stack that has to
// last until printing ends.
static qstr table_qstr(const ko_module_context_t *ctx, size_t idx) {
    return ctx->constants.qstr_table[idx];
}

static void disasm_one(const ko_print_t *print, const ko_raw_code_t *rc,
                       const ko_module_context_t *ctx) {
    const uint8_t *code = rc->fun_data;
    ko_bytecode_prelude_t pr;
    ko_bytecode_prelude_decode(code, &pr);
    ko_printf(print, "function %q: n_state=%u n_exc_stack=%u flags=0x%x pos=%u kwonly=%u defpos=%u\n",
              table_qstr(ctx, pr.qstr_block_name_idx), (unsigned)pr.sig.n_state,
              (unsigned)pr.sig.n_exc_stack, pr.sig.scope_flags, (unsigned)pr.sig.n_pos_args,
              (unsigned)pr.sig.n_kwonly_args, (unsigned)pr.sig.n_def_pos_args);
    // Names are variable-length integers stored back to back; each decode moves p on, so they can
    // be read only in order.
    const uint8_t *p = pr.arg_names;
    if (pr.sig.n_pos_args + pr.sig.n_kwonly_args > 0) {
        ko_printf(print, "  args:");
        for (size_t i = 0; i < pr.sig.n_pos_args + pr.sig.n_kwonly_args; ++i) {
            ko_printf(print, " %q", table_qstr(ctx, ko_decode_uint(&p)));
        }
        ko_printf(print, "\n");
    }
    if (pr.n_cell > 0) {
        ko_printf(print, "  cells:");
        for (size_t i = 0; i < pr.n_cell; ++i) {
            ko_printf(print, " %u", pr.cells[i]);
        }
        ko_printf(print, "\n");
    }
    const uint8_t *ip = pr.opcodes;
    // The opcodes have no length of their own and run to the end of the block.
    const uint8_t *end = code + rc->fun_data_len;
    while (ip < end) {
        size_t off = (size_t)(ip - pr.opcodes);
        size_t line = ko_bytecode_get_source_line(pr.line_info, pr.line_info_top, off);
        uint8_t op = *ip;
        const ko_bc_opcode_info_t &info = ko_bc_opcode_info(op);
        ko_printf(print, "  %02u %03u ", (unsigned)line, (unsigned)off);
        // An unknown byte has no known size, so decoding moves on by one and may be out of step
        // for a while.
        if (info.name == nullptr) {
            ko_printf(print, "?0x%02x\n", op);
            ++ip;
            continue;
        }
        ko_printf(print, "%s", info.name);
        // The second test catches the first member of a range, whose own first equals op but whose
        // successor points back to it. An opcode standing alone fails both tests and prints no
        // value.
        if (info.first != op || ko_bc_opcode_info((uint8_t)(op + 1)).first == op) {
            // Ranged opcodes print their folded value.
            int v = op - info.first;
            // Undoes the sum in ko_emit_bc_load_const_small_int, where the excess shifts negative
            // values up to zero or above.
            if (info.first == KO_BC_LOAD_CONST_SMALL_INT_MULTI) {
                v -= KO_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS;
            }
            ko_printf(print, " %d", v);
        }
        const uint8_t *q = ip + 1;
        // The next instruction comes from the size, not from q, so a case may leave operand bytes
        // undecoded.
        const uint8_t *after = ip + ko_bc_opcode_size(ip);
        switch (info.operand) {
            case KO_BC_OPERAND_QSTR:
                ko_printf(print, " %q", table_qstr(ctx, ko_decode_uint(&q)));
                break;
            case KO_BC_OPERAND_UINT:
                ko_printf(print, " %u", (unsigned)ko_decode_uint(&q));
                break;
            case KO_BC_OPERAND_SINT:
                ko_printf(print, " %d", (int)ko_decode_sint(&q));
                break;
            case KO_BC_OPERAND_CONST: {
                ko_uint_t k = ko_decode_uint(&q);
                ko_printf(print, " const%u ", (unsigned)k);
                ko_obj_print_helper(print, ctx->constants.obj_table[k], PRINT_REPR);
                break;
            }
            case KO_BC_OPERAND_CHILD:
                ko_printf(print, " child%u", (unsigned)ko_decode_uint(&q));
                break;
            case KO_BC_OPERAND_CHILD_N: {
                ko_uint_t c = ko_decode_uint(&q);
                // The closure count is a plain byte after the encoded index, as
                // ko_emit_bc_make_closure writes it.
                ko_printf(print, " child%u n=%u", (unsigned)c, (unsigned)*q);
                break;
            }
            case KO_BC_OPERAND_JUMP_S:
            case KO_BC_OPERAND_JUMP_S_N: {
                ko_int_t o = ko_bc_decode_jump_signed(&q);
                // Offsets count from the byte after the jump bytes, where q now stands, and before
                // a trailing count. A two-byte jump at 10 with offset 5 prints 12 + 5 = 17.
                ko_printf(print, " ->%u", (unsigned)(q + o - pr.opcodes));
                if (info.operand == KO_BC_OPERAND_JUMP_S_N) {
                    ko_printf(print, " 0x%02x", *q);
                }
                break;
            }
            case KO_BC_OPERAND_JUMP_U: {
                ko_uint_t o = ko_bc_decode_jump_unsigned(&q);
                ko_printf(print, " ->%u", (unsigned)(q + o - pr.opcodes));
                break;
            }
            default:
                break;
        }
        ko_printf(print, "\n");
        ip = after;
    }
    // Children index the same module-wide tables, hence the same ctx.
    for (size_t i = 0; i < rc->n_children; ++i) {
        disasm_one(print, rc->children[i], ctx);
    }
}

void ko_disasm_raw_code(const ko_print_t *print, const ko_raw_code_t *rc,
                        const ko_module_context_t *context) {
    disasm_one(print, rc, context);
}

static void disasm_lexer(const ko_print_t *print, ko_lexer_t *lex, qstr source_name) {
    ko_parse_tree_t tree = ko_parse(lex, KO_PARSE_FILE_INPUT);
    ko_module_context_t ctx = {};
    ko_raw_code_t *rc = ko_compile_to_raw_code(&tree, source_name, false, &ctx);
    ko_disasm_raw_code(print, rc, &ctx);
}

void ko_disasm_file(const ko_print_t *print, const char *file_name) {
    qstr name = qstr_from_str(file_name);
    disasm_lexer(print, ko_lexer_new_from_file(name), name);
}

void ko_disasm_str(const ko_print_t *print, qstr source_name, const char *text, size_t len) {
    disasm_lexer(print, ko_lexer_new_from_str_len(source_name, text, len, 0), source_name);
}

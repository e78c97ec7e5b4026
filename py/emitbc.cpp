// The bytecode emitter: measures and writes one scope's prelude, line table, cell list and
// opcodes, choosing the shortest jump encodings, and the module-wide qstr and constant tables.
#include "py/emit.h"

#include <cstring>

#include "py/lexer.h"
#include "py/malloc.h"
#include "py/objexcept.h"
#include "py/scope.h"
#include "py/state.h"

// ---- Module-wide tables -------------------------------------------------------------------------

static size_t qstr_slot_hash(qstr q, size_t mask) { return (q * 2654435761u) & mask; }

// Probes linearly from the hash to the first empty slot. The caller must have stored the name in
// qstr_list, checked that it is not yet present and left a free slot, or the loop would not end.
static void qstr_map_insert_slot(ko_emit_common_t *ec, size_t index) {
    size_t mask = ec->qstr_map_alloc - 1;
    size_t h = qstr_slot_hash(ec->qstr_list[index], mask);
    while (ec->qstr_slots[h] != 0) {
        h = (h + 1) & mask;
    }
    ec->qstr_slots[h] = (uint16_t)(index + 1);
}

void ko_emit_common_init(ko_emit_common_t *ec, qstr source_file) {
    memset(ec, 0, sizeof *ec);
    // The size must be a power of two because hashes are reduced with size - 1 as a mask.
    ec->qstr_map_alloc = 32;
    ec->qstr_list = m_new(qstr, ec->qstr_map_alloc);
    ec->qstr_slots = m_new0(uint16_t, ec->qstr_map_alloc);
    // Entering the source file first is what gives it index 0. The constant table stays null until
    // its first constant arrives.
    ko_emit_common_use_qstr(ec, source_file);
}

// Returns the index of q, adding it on first use. Entries are not removed or moved, so later
// passes get the same index and encode the operand in the same number of bytes.
size_t ko_emit_common_use_qstr(ko_emit_common_t *ec, qstr q) {
    size_t mask = ec->qstr_map_alloc - 1;
    for (size_t h = qstr_slot_hash(q, mask);; h = (h + 1) & mask) {
        uint16_t s = ec->qstr_slots[h];
        if (s == 0) {
            break;
        }
        if (ec->qstr_list[s - 1] == q) {
            return s - 1;
        }
    }
    // Keep the hash table at most half full; indexes stay below 0xFFFF.
    if (2 * (ec->qstr_map_len + 1) > ec->qstr_map_alloc) {
        // With 32 slots the 17th name triggers growth, as 2 * 17 is 34. A table of 0x8000 slots is
        // not doubled, which limits a module to 16384 names.
        size_t old = ec->qstr_map_alloc;
        if (old >= 0x8000) {
            m_malloc_fail(SIZE_MAX);
        }
        ec->qstr_list = m_renew(qstr, ec->qstr_list, old, 2 * old);
        m_del(uint16_t, ec->qstr_slots, old);
        ec->qstr_map_alloc = 2 * old;
        // Slot positions depend on the mask, so the hash part is rebuilt from the list. The list
        // keeps its order, and indexes already handed out stay valid.
        ec->qstr_slots = m_new0(uint16_t, ec->qstr_map_alloc);
        for (size_t i = 0; i < ec->qstr_map_len; ++i) {
            qstr_map_insert_slot(ec, i);
        }
    }
    size_t index = ec->qstr_map_len++;
    ec->qstr_list[index] = q;
    qstr_map_insert_slot(ec, index);
    return index;
}

// Decides whether two constants may share one table entry. It is stricter than language equality:
// 1 and 1.0 compare equal there but must load as different objects.
bool ko_emit_common_const_strict_equal(ko_obj_t a, ko_obj_t b) {
    if (a == b) {
        return true;
    }
    // Floats are immediate words: distinct words of equal value can only be +0.0 and -0.0,
    // which must stay apart.
    if (KO_OBJ_IS_FLOAT(a) || KO_OBJ_IS_FLOAT(b)) {
        if (!(KO_OBJ_IS_FLOAT(a) && KO_OBJ_IS_FLOAT(b))) {
            return false;
        }
        ko_float_t fa = ko_obj_float_get(a), fb = ko_obj_float_get(b);
        // Two NaNs with different words fail fa == fb and get separate entries, while identical
        // words were accepted at the top.
        return fa == fb && fa != 0;
    }
    const ko_obj_type_t *ta = ko_obj_get_type(a);
    if (ta != ko_obj_get_type(b)) {
        return false;
    }
    // Items are compared by this same strict rule; plain equality would merge (1,) with (1.0,), or
    // (0.0,) with (-0.0,).
    if (ta == &ko_type_tuple) {
        size_t la, lb;
        ko_obj_t *ia, *ib;
        ko_obj_get_array(a, &la, &ia);
        ko_obj_get_array(b, &lb, &ib);
        if (la != lb) {
            return false;
        }
        for (size_t i = 0; i < la; ++i) {
            if (!ko_emit_common_const_strict_equal(ia[i], ib[i])) {
                return false;
            }
        }
        return true;
    }
    return ko_obj_equal(a, b);
}

// Searches the whole list, so the cost grows with the number of constants. Each pass asks again
// for the same constants and finds the entries made by the first, which keeps the indexes stable.
size_t ko_emit_common_use_const_obj(ko_emit_common_t *ec, ko_obj_t o) {
    for (size_t i = 0; i < ec->const_obj_len; ++i) {
        if (ko_emit_common_const_strict_equal(ec->const_obj_list[i], o)) {
            return i;
        }
    }
    if (ec->const_obj_len == ec->const_obj_alloc) {
        // Capacity goes 0, 8, 16 and so on, doubling each time.
        size_t n = ec->const_obj_alloc ? 2 * ec->const_obj_alloc : 8;
        ec->const_obj_list = m_renew(ko_obj_t, ec->const_obj_list, ec->const_obj_alloc, n);
        ec->const_obj_alloc = n;
    }
    ec->const_obj_list[ec->const_obj_len] = o;
    return ec->const_obj_len++;
}

// ---- Emitter life cycle -------------------------------------------------------------------------

emit_t *ko_emit_bc_new(ko_emit_common_t *ec) {
    emit_t *emit = m_new_obj(emit_t);
    // The tables are borrowed: they are shared by all scopes of a module and ko_emit_bc_free does
    // not release them.
    emit->emit_common = ec;
    return emit;
}

void ko_emit_bc_set_max_num_labels(emit_t *emit, size_t max_num_labels) {
    // Labels are indexes below this count. The array must exist before the code-size pass, whose
    // start fills it with the unknown marker; a scope without labels still gets one entry.
    emit->max_num_labels = max_num_labels;
    emit->label_offsets = m_new(size_t, max_num_labels ? max_num_labels : 1);
}

// Releases the label array and the emitter alone. The code block is left, since a finished emit
// pass has handed it to the raw code.
void ko_emit_bc_free(emit_t *emit) {
    m_del(size_t, emit->label_offsets, emit->max_num_labels);
    m_del_obj(emit_t, emit);
}

// ---- Writing ------------------------------------------------------------------------------------

// Bytes are counted from the code-size pass on and written only in the emit pass, and only while
// they fit the block sized by the pass before (an emit pass whose code grew runs again).
static void code_info_write(emit_t *emit, const uint8_t *bytes, size_t n) {
    if (emit->pass < KO_PASS_CODE_SIZE) {
        return;
    }
    if (emit->pass == KO_PASS_EMIT && emit->code_info_offset + n <= emit->code_info_size) {
        memcpy(emit->code_base + emit->code_info_offset, bytes, n);
    }
    // The offset advances even when nothing was copied, so the end of the pass sees the true size.
    // With a block of 40 and an offset of 39, two bytes are dropped, the offset becomes 41, and
    // the mismatch causes another pass.
    emit->code_info_offset += n;
}

static void code_info_uint(emit_t *emit, ko_uint_t v) {
    uint8_t buf[5];
    code_info_write(emit, buf, ko_encode_uint(buf, v));
}

static void code_info_qstr(emit_t *emit, qstr q) {
    code_info_uint(emit, (ko_uint_t)ko_emit_common_use_qstr(emit->emit_common, q));
}

static void bytecode_write(emit_t *emit, const uint8_t *bytes, size_t n) {
    // Unlike the info block, opcodes are also dropped while suppress is set, that is, between an
    // unconditional exit and the next label. Such code takes no bytes in either counting or
    // writing.
    if (emit->pass < KO_PASS_CODE_SIZE || emit->suppress) {
        return;
    }
    if (emit->pass == KO_PASS_EMIT && emit->bytecode_offset + n <= emit->bytecode_size) {
        // Opcodes follow the info block, placed by its size from the previous pass. If the info
        // block changes size in this pass, the pass is repeated with the new position.
        memcpy(emit->code_base + emit->code_info_size + emit->bytecode_offset, bytes, n);
    }
    emit->bytecode_offset += n;
}

// Tracks the current depth and raises the scope's maximum. The stack-size pass must finish before
// the code-size pass starts, because the prelude reads that maximum.
static void emit_bc_pre(emit_t *emit, int stack_delta) {
    if (emit->pass == KO_PASS_SCOPE) {
        return;
    }
    emit->stack_size += stack_delta;
    // The sign is tested first, since a negative depth cast to size_t would become a huge maximum.
    if (emit->stack_size > 0 && (size_t)emit->stack_size > emit->scope->stack_size) {
        emit->scope->stack_size = (size_t)emit->stack_size;
    }
}

// The table's stack effect for opcodes whose effect does not depend on the operand.
static int fixed_stack(uint8_t op) { return ko_bc_opcode_info(op).stack; }

static void write_op(emit_t *emit, int stack_delta, uint8_t op) {
    // The depth is updated even when the byte is suppressed, so the count at the next label still
    // agrees with the paths that reach it.
    emit_bc_pre(emit, stack_delta);
    bytecode_write(emit, &op, 1);
}

static void write_op_fixed(emit_t *emit, uint8_t op) { write_op(emit, fixed_stack(op), op); }

static void write_op_uint(emit_t *emit, int stack_delta, uint8_t op, ko_uint_t arg) {
    uint8_t buf[6];
    buf[0] = op;
    size_t n = 1 + ko_encode_uint(buf + 1, arg);
    // Opcode and operand go out in one write, so an instruction is copied whole or not at all.
    emit_bc_pre(emit, stack_delta);
    bytecode_write(emit, buf, n);
}

static void write_op_qstr(emit_t *emit, int stack_delta, uint8_t op, qstr q) {
    // The name is entered in the table in every pass, suppressed code included, which keeps
    // indexes independent of what is reachable.
    write_op_uint(emit, stack_delta, op, (ko_uint_t)ko_emit_common_use_qstr(emit->emit_common, q));
}

// A jump to label, with an optional trailing byte (UNWIND_JUMP's count).
static void write_op_label(emit_t *emit, int stack_delta, uint8_t op, size_t label, bool is_signed,
                           int extra_byte) {
    emit_bc_pre(emit, stack_delta);
    if (emit->pass < KO_PASS_CODE_SIZE || emit->suppress) {
        return;
    }
    // A backward label already holds its offset from this pass; in the emit pass a forward one
    // holds that of the pass before, which ko_emit_bc_label_assign checks later.
    size_t dest = emit->label_offsets[label];
    bool is_long;
    ko_int_t off = 0;
    if (dest == KO_EMIT_LABEL_UNKNOWN) {
        is_long = true;  // forward jump in the code-size pass: assume the longest form
    } else {
        // The offset counts from the end of the short form, an opcode and one byte. From 10 to 40
        // it is 40 - 12 = 28, which fits.
        off = (ko_int_t)dest - (ko_int_t)(emit->bytecode_offset + 2);
        if (is_signed) {
            is_long = off < -64 || off > 63;
        } else {
            is_long = off < 0 || off > 127;
        }
        // The long form ends one byte later, so the distance shrinks by one: from 10 to 200 it is
        // 188, then 187. A trailing extra byte is not counted in either form.
        if (is_long) {
            off -= 1;
        }
    }
    uint8_t buf[4];
    size_t n = 0;
    buf[n++] = op;
    if (is_long) {
        ko_int_t v = is_signed ? off + KO_BC_JUMP_SIGNED_BIAS_LONG : off;
        // Fifteen bits are available. The flag takes effect only once sizes and labels have
        // settled, so a stale label offset cannot fail the compile; zero just keeps the bytes well
        // formed until then.
        if (v < 0 || v > 0x7FFF) {
            emit->overflow = true;
            v = 0;
        }
        // The low seven bits come first, with the top bit marking the long form. An unsigned 187
        // becomes 0xBB, 0x01.
        buf[n++] = (uint8_t)(0x80 | (v & 0x7F));
        buf[n++] = (uint8_t)(v >> 7);
    } else {
        // The bias makes a signed offset non-negative, which leaves the top bit clear to mark the
        // short form.
        buf[n++] = (uint8_t)(is_signed ? off + KO_BC_JUMP_SIGNED_BIAS_SHORT : off);
    }
    if (extra_byte >= 0) {
        buf[n++] = (uint8_t)extra_byte;
    }
    bytecode_write(emit, buf, n);
}

// ---- Passes -------------------------------------------------------------------------------------

void ko_emit_bc_start_pass(emit_t *emit, pass_kind_t pass, scope_t *scope) {
    // Passes must run in the order of pass_kind_t, the emit pass repeating while its end returns
    // KO_EMIT_END_AGAIN. Running state is reset here, but sizes and label offsets carry over, as
    // each pass relies on those measured before it.
    emit->pass = pass;
    emit->stack_size = 0;
    emit->suppress = false;
    emit->overflow = false;
    emit->labels_moved = false;
    emit->scope = scope;
    emit->last_source_line_offset = 0;
    emit->last_source_line = 1;
    emit->bytecode_offset = 0;
    emit->code_info_offset = 0;
    // Clears what the previous scope left. The code-size pass therefore encodes its size field
    // from zeros; if the real sizes need a longer field, the first emit pass notices the
    // difference and is repeated.
    if (pass == KO_PASS_STACK_SIZE) {
        emit->n_info = 0;
        emit->n_cell = 0;
    }
    if (pass == KO_PASS_CODE_SIZE) {
        // Only the code-size pass forgets labels. Emit passes keep them, which gives forward jumps
        // a distance to measure and a chance to shrink.
        for (size_t i = 0; i < emit->max_num_labels; ++i) {
            emit->label_offsets[i] = KO_EMIT_LABEL_UNKNOWN;
        }
    }
    if (pass < KO_PASS_CODE_SIZE) {
        return;
    }

    // Signature.
    ko_bc_prelude_sig_t sig;
    // One array holds the locals and the value stack: 3 locals and a maximum depth of 4 give 7. It
    // is kept at 1 or more.
    sig.n_state = scope->num_locals + scope->stack_size;
    if (sig.n_state == 0) {
        sig.n_state = 1;
    }
    sig.n_exc_stack = scope->exc_stack_size;
    // The flags are read before this pass emits any opcode, so the generator flag set by
    // ko_emit_bc_yield has to come from an earlier pass.
    sig.scope_flags = scope->scope_flags;
    sig.n_pos_args = scope->num_pos_args;
    sig.n_kwonly_args = scope->num_kwonly_args;
    sig.n_def_pos_args = scope->num_def_pos_args;
    uint8_t buf[16];
    code_info_write(emit, buf, ko_bc_encode_prelude_sig(buf, sig));

    // Sizes as measured by the previous pass.
    code_info_write(emit, buf, ko_bc_encode_prelude_size(buf, emit->n_info, emit->n_cell));

    // Info block: name, parameter names in local order, then the line table as it is emitted.
    emit->info_start = emit->code_info_offset;
    code_info_qstr(emit, scope->simple_name);
    for (size_t i = 0; i < scope->num_pos_args + scope->num_kwonly_args; ++i) {
        // A parameter position that no identifier claims still gets a name, because readers match
        // names to local numbers purely by their order.
        qstr q = KO_QSTR__star_;
        for (size_t j = 0; j < scope->id_info_len; ++j) {
            id_info_t *id = &scope->id_info[j];
            if ((id->flags & ID_FLAG_IS_PARAM) && id->local_num == i) {
                q = id->qst;
                break;
            }
        }
        code_info_qstr(emit, q);
    }
}

ko_emit_end_t ko_emit_bc_end_pass(emit_t *emit) {
    if (emit->pass < KO_PASS_CODE_SIZE) {
        return KO_EMIT_END_DONE;
    }
    scope_t *scope = emit->scope;
    // Measured before the cells are added, since the size field counts the two separately. Cells
    // follow the line table, which is complete only when the whole body has been emitted.
    size_t n_info = emit->code_info_offset - emit->info_start;
    size_t n_cell = 0;
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        id_info_t *id = &scope->id_info[i];
        if (id->kind == ID_INFO_KIND_CELL) {
            uint8_t b = (uint8_t)id->local_num;  // the compiler keeps cells below 256
            code_info_write(emit, &b, 1);
            ++n_cell;
        }
    }

    if (emit->pass == KO_PASS_CODE_SIZE) {
        // The first real measurement sets the sizes and allocates one block for info and opcodes
        // together. Nothing has been copied yet; that starts with the emit pass.
        emit->n_info = n_info;
        emit->n_cell = n_cell;
        emit->code_info_size = emit->code_info_offset;
        emit->bytecode_size = emit->bytecode_offset;
        emit->code_alloc = emit->code_info_size + emit->bytecode_size;
        emit->code_base = (uint8_t *)m_malloc_without_collect(emit->code_alloc ? emit->code_alloc : 1);
        return KO_EMIT_END_DONE;
    }

    // Equal totals are not enough. If one jump shrinks by a byte and another grows by one, the
    // size is unchanged but a label between them has moved, and jumps already written point to its
    // old place.
    bool same = n_info == emit->n_info && n_cell == emit->n_cell &&
                emit->code_info_offset == emit->code_info_size &&
                emit->bytecode_offset == emit->bytecode_size && !emit->labels_moved;
    if (!same) {
        emit->n_info = n_info;
        emit->n_cell = n_cell;
        emit->code_info_size = emit->code_info_offset;
        emit->bytecode_size = emit->bytecode_offset;
        size_t need = emit->code_info_size + emit->bytecode_size;
        // The block only grows; after a shrink it keeps its capacity.
        if (need > emit->code_alloc) {
            emit->code_base = (uint8_t *)m_realloc(emit->code_base, need);
            emit->code_alloc = need;
        }
        return KO_EMIT_END_AGAIN;
    }
    // Tested after the sizes have settled, when the distances are final.
    if (emit->overflow) {
        return KO_EMIT_END_OVERFLOW;
    }
    // Passes on the used length rather than code_alloc, which may be larger after a shrink.
    ko_emit_glue_assign_bytecode(scope->raw_code, emit->code_base,
                                 emit->code_info_size + emit->bytecode_size,
                                 emit->emit_common->children, emit->emit_common->ct_cur_child,
                                 scope->scope_flags);
    return KO_EMIT_END_DONE;
}

void ko_emit_bc_adjust_stack_size(emit_t *emit, int delta) { emit_bc_pre(emit, delta); }

void ko_emit_bc_set_source_line(emit_t *emit, size_t line) {
    if (KO_STATE_VM(ko_optimise_value) > 2 || emit->pass < KO_PASS_CODE_SIZE) {
        return;
    }
    // The table moves forward only. Code for an equal or earlier line adds no entry and is
    // reported under the highest line so far.
    if (line > emit->last_source_line) {
        size_t bytes_to_skip = emit->bytecode_offset - emit->last_source_line_offset;
        size_t lines_to_skip = line - emit->last_source_line;
        uint8_t buf[2];
        while (bytes_to_skip > 0 || lines_to_skip > 0) {
            code_info_write(emit, buf, ko_bc_encode_line_entry(buf, &bytes_to_skip, &lines_to_skip));
        }
        emit->last_source_line_offset = emit->bytecode_offset;
        emit->last_source_line = line;
    }
}

void ko_emit_bc_label_assign(emit_t *emit, size_t l) {
    // A jump can land here, so the code that follows is reachable again even after an
    // unconditional exit.
    emit->suppress = false;
    if (emit->pass < KO_PASS_CODE_SIZE) {
        return;
    }
    // Forward jumps in this pass were already written with the old offset, so a difference makes
    // them wrong and forces another pass.
    if (emit->pass == KO_PASS_EMIT && emit->label_offsets[l] != emit->bytecode_offset) {
        emit->labels_moved = true;
    }
    emit->label_offsets[l] = emit->bytecode_offset;
}

// ---- Loads and stores ---------------------------------------------------------------------------

void ko_emit_bc_load_const_tok(emit_t *emit, int tok) {
    switch (tok) {
        case KO_TOKEN_KW_FALSE:
            write_op_fixed(emit, KO_BC_LOAD_CONST_FALSE);
            break;
        case KO_TOKEN_KW_NONE:
            write_op_fixed(emit, KO_BC_LOAD_CONST_NONE);
            break;
        case KO_TOKEN_KW_TRUE:
            write_op_fixed(emit, KO_BC_LOAD_CONST_TRUE);
            break;
        default:  // ELLIPSIS
            // Ellipsis has no opcode of its own here and goes through the constant table.
            ko_emit_bc_load_const_obj(emit, ko_const_ellipsis);
            break;
    }
}

void ko_emit_bc_load_const_small_int(emit_t *emit, ko_int_t arg) {
    if (arg >= KO_BC_MULTI_SMALL_INT_MIN && arg <= KO_BC_MULTI_SMALL_INT_MAX) {
        // Small values are folded into the opcode and take one byte. The excess maps the lowest,
        // negative value to the start of the range.
        write_op(emit, 1, (uint8_t)(KO_BC_LOAD_CONST_SMALL_INT_MULTI + KO_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS + arg));
    } else {
        uint8_t buf[7];
        buf[0] = KO_BC_LOAD_CONST_SMALL_INT;
        size_t n = 1 + ko_encode_sint(buf + 1, arg);
        // Written by hand because write_op_uint would encode the value as unsigned.
        emit_bc_pre(emit, 1);
        bytecode_write(emit, buf, n);
    }
}

void ko_emit_bc_load_const_str(emit_t *emit, qstr qst) {
    write_op_qstr(emit, 1, KO_BC_LOAD_CONST_STRING, qst);
}

void ko_emit_bc_load_const_obj(emit_t *emit, ko_obj_t obj) {
    size_t idx = ko_emit_common_use_const_obj(emit->emit_common, obj);
    write_op_uint(emit, 1, KO_BC_LOAD_CONST_OBJ, (ko_uint_t)idx);
}

void ko_emit_bc_load_null(emit_t *emit) { write_op_fixed(emit, KO_BC_LOAD_NULL); }

void ko_emit_bc_load_local(emit_t *emit, qstr qst, size_t local_num, int kind) {
    (void)qst;
    if (kind == KO_EMIT_IDOP_LOCAL_FAST) {
        // Low-numbered locals have the number folded into a one-byte opcode; the others carry it
        // as an operand. ko_emit_bc_store_local makes the same choice.
        if (local_num < KO_BC_MULTI_FAST_NUM) {
            write_op(emit, 1, (uint8_t)(KO_BC_LOAD_FAST_MULTI + local_num));
        } else {
            write_op_uint(emit, 1, KO_BC_LOAD_FAST_N, (ko_uint_t)local_num);
        }
    } else {
        write_op_uint(emit, 1, KO_BC_LOAD_DEREF, (ko_uint_t)local_num);
    }
}

void ko_emit_bc_store_local(emit_t *emit, qstr qst, size_t local_num, int kind) {
    (void)qst;
    if (kind == KO_EMIT_IDOP_LOCAL_FAST) {
        if (local_num < KO_BC_MULTI_FAST_NUM) {
            write_op(emit, -1, (uint8_t)(KO_BC_STORE_FAST_MULTI + local_num));
        } else {
            write_op_uint(emit, -1, KO_BC_STORE_FAST_N, (ko_uint_t)local_num);
        }
    } else {
        write_op_uint(emit, -1, KO_BC_STORE_DEREF, (ko_uint_t)local_num);
    }
}

void ko_emit_bc_delete_local(emit_t *emit, qstr qst, size_t local_num, int kind) {
    (void)qst;
    // Deleting neither pushes nor pops, and has no one-byte forms.
    write_op_uint(emit, 0, kind == KO_EMIT_IDOP_LOCAL_FAST ? KO_BC_DELETE_FAST : KO_BC_DELETE_DEREF,
                  (ko_uint_t)local_num);
}

void ko_emit_bc_load_global(emit_t *emit, qstr qst, int kind) {
    write_op_qstr(emit, 1, kind == KO_EMIT_IDOP_GLOBAL_NAME ? KO_BC_LOAD_NAME : KO_BC_LOAD_GLOBAL, qst);
}

void ko_emit_bc_store_global(emit_t *emit, qstr qst, int kind) {
    write_op_qstr(emit, -1, kind == KO_EMIT_IDOP_GLOBAL_NAME ? KO_BC_STORE_NAME : KO_BC_STORE_GLOBAL,
                  qst);
}

void ko_emit_bc_delete_global(emit_t *emit, qstr qst, int kind) {
    write_op_qstr(emit, 0, kind == KO_EMIT_IDOP_GLOBAL_NAME ? KO_BC_DELETE_NAME : KO_BC_DELETE_GLOBAL,
                  qst);
}

void ko_emit_bc_load_method(emit_t *emit, qstr qst, bool is_super) {
    uint8_t op = is_super ? KO_BC_LOAD_SUPER_METHOD : KO_BC_LOAD_METHOD;
    write_op_qstr(emit, fixed_stack(op), op, qst);
}

void ko_emit_bc_load_build_class(emit_t *emit) { write_op_fixed(emit, KO_BC_LOAD_BUILD_CLASS); }

void ko_emit_bc_attr(emit_t *emit, qstr qst, int kind) {
    if (kind == KO_EMIT_ATTR_LOAD) {
        write_op_qstr(emit, 0, KO_BC_LOAD_ATTR, qst);
    } else {
        // Deletion is a store of null. The stack goes from obj to obj, null and, after the swap,
        // null, obj, the order in which a store expects value and object.
        if (kind == KO_EMIT_ATTR_DELETE) {
            ko_emit_bc_load_null(emit);
            ko_emit_bc_rot_two(emit);
        }
        write_op_qstr(emit, -2, KO_BC_STORE_ATTR, qst);
    }
}

void ko_emit_bc_subscr(emit_t *emit, int kind) {
    if (kind == KO_EMIT_SUBSCR_LOAD) {
        write_op_fixed(emit, KO_BC_LOAD_SUBSCR);
    } else {
        // The same scheme with two operands: base, index, null is rotated to null, base, index, so
        // null takes the place of the value.
        if (kind == KO_EMIT_SUBSCR_DELETE) {
            ko_emit_bc_load_null(emit);
            ko_emit_bc_rot_three(emit);
        }
        write_op_fixed(emit, KO_BC_STORE_SUBSCR);
    }
}

void ko_emit_bc_dup_top(emit_t *emit) { write_op_fixed(emit, KO_BC_DUP_TOP); }
void ko_emit_bc_dup_top_two(emit_t *emit) { write_op_fixed(emit, KO_BC_DUP_TOP_TWO); }
void ko_emit_bc_pop_top(emit_t *emit) { write_op_fixed(emit, KO_BC_POP_TOP); }
void ko_emit_bc_rot_two(emit_t *emit) { write_op_fixed(emit, KO_BC_ROT_TWO); }
void ko_emit_bc_rot_three(emit_t *emit) { write_op_fixed(emit, KO_BC_ROT_THREE); }

// ---- Control flow -------------------------------------------------------------------------------

void ko_emit_bc_jump(emit_t *emit, size_t label) {
    write_op_label(emit, 0, KO_BC_JUMP, label, true, -1);
    // Nothing falls through an unconditional jump, so output stops until the next label.
    emit->suppress = true;
}

void ko_emit_bc_pop_jump_if(emit_t *emit, bool cond, size_t label) {
    // The condition is popped whether or not the jump is taken.
    write_op_label(emit, -1, cond ? KO_BC_POP_JUMP_IF_TRUE : KO_BC_POP_JUMP_IF_FALSE, label, true, -1);
}

void ko_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, size_t label) {
    // The -1 describes the fall-through path; a taken jump keeps the value. In a or b the depth is
    // 1 after a, 0 past the jump and 1 again after b, so both paths agree at the label. The offset
    // is unsigned, so the label must lie ahead.
    write_op_label(emit, -1, cond ? KO_BC_JUMP_IF_TRUE_OR_POP : KO_BC_JUMP_IF_FALSE_OR_POP, label,
                   false, -1);
}

void ko_emit_bc_unwind_jump(emit_t *emit, size_t label, size_t except_depth) {
    // The flag shares the word with the label number, so labels must stay below 0x8000: 0x8005
    // means label 5, leaving a for loop.
    size_t target = label & ~(size_t)KO_EMIT_BREAK_FROM_FOR;
    bool from_for = (label & KO_EMIT_BREAK_FROM_FOR) != 0;
    // With no exception blocks to leave, a plain jump is enough. Otherwise the trailing byte
    // carries the depth, combined with a flag for dropping the iterator.
    if (except_depth == 0) {
        if (from_for) {
            // Drop the iterator; the tracked depth stays that of the loop body, which the code
            // after this (unreachable) jump continues with.
            for (int i = 0; i < 4; ++i) {
                write_op(emit, 0, KO_BC_POP_TOP);
            }
        }
        write_op_label(emit, 0, KO_BC_JUMP, target, true, -1);
    } else {
        write_op_label(emit, 0, KO_BC_UNWIND_JUMP, target, true,
                       (int)(except_depth | (from_for ? KO_BC_UNWIND_FOR_ITER : 0)));
    }
    emit->suppress = true;
}

void ko_emit_bc_setup_block(emit_t *emit, size_t label, int kind) {
    // Indexed by kind, so the order must match the KO_EMIT_SETUP_BLOCK values.
    static const uint8_t ops[] = {KO_BC_SETUP_WITH, KO_BC_SETUP_EXCEPT, KO_BC_SETUP_FINALLY};
    write_op_label(emit, fixed_stack(ops[kind]), ops[kind], label, false, -1);
}

// At a with block's end label: room for the two call arguments written above the top, plus one
// for the unwinding state below it; then cancel that and the with block's own 2 slots.
void ko_emit_bc_with_cleanup(emit_t *emit, size_t label) {
    (void)label;
    write_op(emit, 3, KO_BC_WITH_CLEANUP);
    // Together the two steps give 3 - 5 = -2. Keeping them apart lets the temporary peak count
    // towards the maximum depth.
    ko_emit_bc_adjust_stack_size(emit, -5);
}

void ko_emit_bc_end_finally(emit_t *emit) { write_op_fixed(emit, KO_BC_END_FINALLY); }

void ko_emit_bc_get_iter(emit_t *emit, bool use_stack) {
    write_op_fixed(emit, use_stack ? KO_BC_GET_ITER_STACK : KO_BC_GET_ITER);
}

void ko_emit_bc_for_iter(emit_t *emit, size_t label) {
    // The extra slot is the next item on the path into the body. The label is where the loop goes
    // when the iterator runs out, and must lie ahead.
    write_op_label(emit, 1, KO_BC_FOR_ITER, label, false, -1);
}

// No opcode is written; the tracked depth drops by the iterator's four slots, the same four that
// ko_emit_bc_unwind_jump pops on a break.
void ko_emit_bc_for_iter_end(emit_t *emit) { ko_emit_bc_adjust_stack_size(emit, -4); }

void ko_emit_bc_pop_except_jump(emit_t *emit, size_t label) {
    write_op_label(emit, 0, KO_BC_POP_EXCEPT_JUMP, label, false, -1);
    emit->suppress = true;
}

// ---- Operators and builders ---------------------------------------------------------------------

void ko_emit_bc_unary_op(emit_t *emit, ko_unary_op_t op) {
    // The operator's enum value is added to the base opcode, so enum order and opcode order must
    // agree.
    write_op(emit, 0, (uint8_t)(KO_BC_UNARY_OP_MULTI + (int)op));
}

void ko_emit_bc_binary_op(emit_t *emit, ko_binary_op_t op) {
    // The negated tests have no opcode of their own: a not in b becomes IN followed by NOT, with
    // the depth going from 2 to 1 and staying there.
    bool invert = false;
    if (op == KO_BINARY_OP_NOT_IN) {
        invert = true;
        op = KO_BINARY_OP_IN;
    } else if (op == KO_BINARY_OP_IS_NOT) {
        invert = true;
        op = KO_BINARY_OP_IS;
    }
    write_op(emit, -1, (uint8_t)(KO_BC_BINARY_OP_MULTI + (int)op));
    if (invert) {
        ko_emit_bc_unary_op(emit, KO_UNARY_OP_NOT);
    }
}

void ko_emit_bc_build(emit_t *emit, size_t n_args, int kind) {
    static const uint8_t ops[] = {KO_BC_BUILD_TUPLE, KO_BC_BUILD_LIST, KO_BC_BUILD_MAP,
                                  KO_BC_BUILD_SET, KO_BC_BUILD_SLICE};
    // The items are replaced by one object: three items give -2, an empty tuple +1. A map takes no
    // items from the stack, so it just adds itself.
    int delta = kind == KO_EMIT_BUILD_MAP ? 1 : 1 - (int)n_args;
    write_op_uint(emit, delta, ops[kind], (ko_uint_t)n_args);
}

void ko_emit_bc_store_map(emit_t *emit) { write_op_fixed(emit, KO_BC_STORE_MAP); }

void ko_emit_bc_store_comp(emit_t *emit, int kind, size_t collection_stack_index) {
    // A dict entry takes a key and a value, the other kinds one item. The second value also puts
    // the collection one slot deeper, hence the adjusted index.
    int delta = kind == KO_EMIT_STORE_COMP_DICT ? -2 : -1;
    size_t d = kind == KO_EMIT_STORE_COMP_DICT ? 1 : 0;
    // The kind occupies the low two bits and must stay below 4. For a dict with index 2 the
    // operand is (3 << 2) | 1 = 13.
    write_op_uint(emit, delta, KO_BC_STORE_COMP,
                  (ko_uint_t)(((collection_stack_index + d) << 2) | (size_t)kind));
}

void ko_emit_bc_unpack_sequence(emit_t *emit, size_t n_args) {
    // One sequence is replaced by n_args items: 3 targets add 2 slots, and 0 targets remove one.
    write_op_uint(emit, (int)n_args - 1, KO_BC_UNPACK_SEQUENCE, (ko_uint_t)n_args);
}

void ko_emit_bc_unpack_ex(emit_t *emit, size_t n_left, size_t n_right) {
    // The starred list takes the slot of the sequence, so the growth is just the other targets.
    // For a, *b, c, d that is 1 + 2 = 3, with operand 1 | (2 << 8) = 513; n_left must stay below
    // 256 or it would run into n_right.
    write_op_uint(emit, (int)(n_left + n_right), KO_BC_UNPACK_EX, (ko_uint_t)(n_left | (n_right << 8)));
}

// ---- Functions ----------------------------------------------------------------------------------

static size_t use_child(emit_t *emit, ko_raw_code_t *rc) {
    ko_emit_common_t *ec = emit->emit_common;
    // Counts in every pass, even in suppressed code, so a child keeps its index. Starting a pass
    // does not reset the counter; the caller has to do that first, or the indexes would run on.
    size_t idx = ec->ct_cur_child++;
    if (emit->pass == KO_PASS_EMIT && ec->children != nullptr) {
        ec->children[idx] = rc;
    }
    return idx;
}

void ko_emit_bc_make_function(emit_t *emit, ko_raw_code_t *rc, bool has_defaults) {
    size_t idx = use_child(emit, rc);
    if (has_defaults) {
        // The defaults take two slots and the function fills one, hence -1.
        write_op_uint(emit, -1, KO_BC_MAKE_FUNCTION_DEFARGS, (ko_uint_t)idx);
    } else {
        write_op_uint(emit, 1, KO_BC_MAKE_FUNCTION, (ko_uint_t)idx);
    }
}

void ko_emit_bc_make_closure(emit_t *emit, ko_raw_code_t *rc, size_t n_closed_over,
                             bool has_defaults) {
    size_t idx = use_child(emit, rc);
    uint8_t buf[8];
    buf[0] = has_defaults ? KO_BC_MAKE_CLOSURE_DEFARGS : KO_BC_MAKE_CLOSURE;
    // The count follows the index as a plain byte, which write_op_uint cannot add.
    size_t n = 1 + ko_encode_uint(buf + 1, (ko_uint_t)idx);
    buf[n++] = (uint8_t)n_closed_over;  // the compiler keeps this below 256
    // Each closed-over cell is taken from the stack. Two cells without defaults give 1 - 2 = -1,
    // and with defaults -3.
    emit_bc_pre(emit, (has_defaults ? -1 : 1) - (int)n_closed_over);
    bytecode_write(emit, buf, n);
}

static void emit_call(emit_t *emit, int base_delta, uint8_t op, size_t n_positional,
                      size_t n_keyword, size_t star_flags) {
    // Each keyword argument takes two slots, a name and a value. For f(a, b, k=c) the change is 0
    // - 2 - 2 = -4: five slots become one result. A method call starts from -1 because it has one
    // more slot below the arguments.
    int delta = base_delta - (int)n_positional - 2 * (int)n_keyword;
    if (star_flags) {
        delta -= 1;  // the bitmap of *-expanded positions
        op += 1;     // the VAR_KW twin
    }
    // The counts share one operand, so n_positional must stay below 256; 2 positional and 1
    // keyword give 258.
    write_op_uint(emit, delta, op, (ko_uint_t)(n_positional | (n_keyword << 8)));
}

void ko_emit_bc_call_function(emit_t *emit, size_t n_positional, size_t n_keyword,
                              size_t star_flags) {
    emit_call(emit, 0, KO_BC_CALL_FUNCTION, n_positional, n_keyword, star_flags);
}

void ko_emit_bc_call_method(emit_t *emit, size_t n_positional, size_t n_keyword,
                            size_t star_flags) {
    emit_call(emit, -1, KO_BC_CALL_METHOD, n_positional, n_keyword, star_flags);
}

void ko_emit_bc_return_value(emit_t *emit) {
    write_op_fixed(emit, KO_BC_RETURN_VALUE);
    emit->suppress = true;
}

void ko_emit_bc_raise_varargs(emit_t *emit, size_t n_args) {
    // Indexed by the number of operands, so n_args must be 0, 1 or 2.
    static const uint8_t ops[] = {KO_BC_RAISE_LAST, KO_BC_RAISE_OBJ, KO_BC_RAISE_FROM};
    write_op_fixed(emit, ops[n_args]);
    emit->suppress = true;
}

void ko_emit_bc_yield(emit_t *emit, int kind) {
    write_op_fixed(emit, kind == KO_EMIT_YIELD_VALUE ? KO_BC_YIELD_VALUE : KO_BC_YIELD_FROM);
    // Set even when the opcode itself is suppressed, so a yield in unreachable code still makes
    // the function a generator.
    emit->scope->scope_flags |= KO_SCOPE_FLAG_GENERATOR;
}

void ko_emit_bc_import(emit_t *emit, qstr qst, int kind) {
    if (kind == KO_EMIT_IMPORT_STAR) {
        // The star form carries no name operand, so qst is ignored.
        write_op_fixed(emit, KO_BC_IMPORT_STAR);
    } else {
        uint8_t op = kind == KO_EMIT_IMPORT_NAME ? KO_BC_IMPORT_NAME : KO_BC_IMPORT_FROM;
        write_op_qstr(emit, fixed_stack(op), op, qst);
    }
}

// The handler starts with the exception pushed; 3 more slots cover the unwinding state (a jump
// destination and count, or a return value and marker) that may sit above it.
void ko_emit_bc_start_except_handler(emit_t *emit) { ko_emit_bc_adjust_stack_size(emit, 4); }
// Of the four slots reserved at the start, one stays counted, 4 - 3 = 1: that of the exception
// itself.
void ko_emit_bc_end_except_handler(emit_t *emit) { ko_emit_bc_adjust_stack_size(emit, -3); }

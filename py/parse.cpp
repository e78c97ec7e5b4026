// The parser: walks the grammar tables with an explicit rule stack, builds parse nodes in chunks
// and simplifies them (dropped parentheses, constant folding, const() names) as they are built.
#include "py/parse.h"

#include <cstring>

#include "py/lexer.h"
#include "py/malloc.h"
#include "py/map.h"
#include "py/message.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objmodule.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/qstr.h"

// Operators of the runtime, used for folding.
ko_obj_t ko_unary_op(ko_unary_op_t op, ko_obj_t arg);
ko_obj_t ko_binary_op(ko_binary_op_t op, ko_obj_t lhs, ko_obj_t rhs);

// The number parsers belong to the int and float types; their errors carry the lexer so that
// they are reported as syntax errors at the token.
ko_obj_t ko_parse_num_integer(const char *str, size_t len, int base, ko_lexer_t *lex);
ko_obj_t ko_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex,
                              ko_lexer_t *lex);

// ---- Grammar tables --------------------------------------------------------------------------

namespace {

// rule_act_table: argument count (or LIST form) in bits 0..3, kind in bits 4..5, flags above.
constexpr uint8_t RULE_ACT_ARG_MASK = 0x0f;
constexpr uint8_t RULE_ACT_KIND_MASK = 0x30;
constexpr uint8_t RULE_ACT_OR = 0x10;
constexpr uint8_t RULE_ACT_AND = 0x20;
// The kind values overlap as bits (0x30 is 0x10 and 0x20 together), so a kind must be masked out
// and compared whole; testing single bits would take a LIST for an OR or an AND.
constexpr uint8_t RULE_ACT_LIST = 0x30;
constexpr uint8_t RULE_ACT_PASS_THROUGH = 0x40;  // one non-null result replaces the node
constexpr uint8_t RULE_ACT_EXTRA_BLANK = 0x80;   // a null child is appended for the compiler

// rule_arg_combined_table: kind in bits 12..15, token kind or rule id in bits 0..11.
constexpr uint16_t RULE_ARG_KIND_MASK = 0xf000;
constexpr uint16_t RULE_ARG_ARG_MASK = 0x0fff;
constexpr uint16_t RULE_ARG_TOK = 0x1000;
constexpr uint16_t RULE_ARG_RULE = 0x2000;
// This is also the union of the two values before it, so argument kinds are compared after masking
// with RULE_ARG_KIND_MASK and not tested bit by bit.
constexpr uint16_t RULE_ARG_OPT_RULE = 0x3000;

// LIST forms, stored in the argument-count bits.
constexpr uint8_t LIST_FORM_SEP = 1;        // item (sep item)*
constexpr uint8_t LIST_FORM_REPEAT = 2;     // item+
constexpr uint8_t LIST_FORM_SEP_TRAIL = 3;  // item (sep item)* [sep]

// Turns a rule's argument list into its length at compile time. The values are ignored; the pack
// size is all that matters.
template <class... T>
constexpr uint8_t count_args(T...) {
    return (uint8_t)sizeof...(T);
}

// These short names exist for the table expansions of grammar.h below and are undefined straight
// after them, because words like rule and tok would clash with ordinary identifiers.
#define tok(t) (uint16_t)(RULE_ARG_TOK | (unsigned)KO_TOKEN_##t)
#define rule(r) (uint16_t)(RULE_ARG_RULE | (unsigned)RULE_##r)
#define opt_rule(r) (uint16_t)(RULE_ARG_OPT_RULE | (unsigned)RULE_##r)
#define PT RULE_ACT_PASS_THROUGH
#define EB RULE_ACT_EXTRA_BLANK
#define RULE_KIND_OR(n) (RULE_ACT_OR | (n))
#define RULE_KIND_AND(n) (RULE_ACT_AND | (n))
// The list forms ignore n and put the form number in the low four bits. The true argument count of
// a list rule therefore has to come from rule_num_args.
#define RULE_KIND_LIST(n) (RULE_ACT_LIST | LIST_FORM_REPEAT)
#define RULE_KIND_LIST_SEP(n) (RULE_ACT_LIST | LIST_FORM_SEP)
#define RULE_KIND_LIST_SEP_TRAIL(n) (RULE_ACT_LIST | LIST_FORM_SEP_TRAIL)

// Indexed by rule id. An AND rule with three arguments and the pass-through flag, for instance,
// becomes 0x20 | 3 | 0x40 = 0x63. Rules declared with DEF_RULE_NC still take a zero entry, which
// keeps the later ids in step.
constexpr uint8_t rule_act_table[] = {
#define DEF_RULE(name, kind, flags, ...) (uint8_t)(RULE_KIND_##kind(count_args(__VA_ARGS__)) | (flags)),
#define DEF_RULE_NC(name) 0,
#include "py/grammar.h"
#undef DEF_RULE
#undef DEF_RULE_NC
};

// The real length of each rule's argument list, used at compile time to lay out and check the
// offsets, since the action byte of a list rule holds a form and not a count.
constexpr uint8_t rule_num_args[] = {
#define DEF_RULE(name, kind, flags, ...) count_args(__VA_ARGS__),
#define DEF_RULE_NC(name) 0,
#include "py/grammar.h"
#undef DEF_RULE
#undef DEF_RULE_NC
};

// The arguments of all rules end to end in rule order. DEF_RULE_NC adds nothing here, which
// matches its count of 0 in rule_num_args.
constexpr uint16_t rule_arg_combined_table[] = {
#define DEF_RULE(name, kind, flags, ...) __VA_ARGS__,
#define DEF_RULE_NC(name)
#include "py/grammar.h"
#undef DEF_RULE
#undef DEF_RULE_NC
};

#undef tok
#undef rule
#undef opt_rule
#undef PT
#undef EB
#undef RULE_KIND_OR
#undef RULE_KIND_AND
#undef RULE_KIND_LIST
#undef RULE_KIND_LIST_SEP
#undef RULE_KIND_LIST_SEP_TRAIL

static_assert(sizeof(rule_act_table) == RULE_NUMBER_OF);
// Pins the total size. A grammar change that adds or removes arguments must update the number, and
// the total has to stay in reach of the byte offsets, which end at 256 + 255 = 511.
static_assert(sizeof(rule_arg_combined_table) / sizeof(uint16_t) == 452);

// First argument of each rule in the combined table; rules from 100 on store it minus 256.
struct rule_offsets_t {
    uint8_t v[RULE_NUMBER_OF];
};
// Builds the offsets as a running sum of the argument counts. If rule 120 started at entry 300 it
// would store 44, and get_rule_arg would add the 256 back. An offset outside its range would wrap
// in the cast, which rule_tables_consistent turns into a compile error.
constexpr rule_offsets_t make_rule_arg_offsets() {
    rule_offsets_t t{};
    size_t off = 0;
    for (size_t r = 0; r < RULE_NUMBER_OF; ++r) {
        t.v[r] = (uint8_t)(r >= 100 ? off - 256 : off);
        off += rule_num_args[r];
    }
    return t;
}
constexpr rule_offsets_t rule_arg_offset_table = make_rule_arg_offsets();

// Checks at compile time what the parser later takes for granted without testing: offsets that fit
// a byte, argument counts that fit their bits, and token and rule numbers inside their tables.
constexpr bool rule_tables_consistent() {
    size_t off = 0;
    for (size_t r = 0; r < RULE_NUMBER_OF; ++r) {
        uint8_t act = rule_act_table[r];
        uint8_t n = rule_num_args[r];
        // The offsets fit a byte in two ranges split at rule 100.
        if ((r < 100 && off > 255) || (r >= 100 && (off < 256 || off - 256 > 255))) {
            return false;
        }
        switch (act & RULE_ACT_KIND_MASK) {
            case RULE_ACT_OR:
            case RULE_ACT_AND:
                // The count shares a byte with the kind, so 16 or more arguments would spill into
                // the kind bits. Zero is refused because the parser expects OR and AND rules to
                // have something to try.
                if (n == 0 || n > RULE_ACT_ARG_MASK) {
                    return false;
                }
                break;
            case RULE_ACT_LIST:
                // A repeat form has just its item; the two separated forms need the item and then
                // the separator, which the parser reads as args[0] and args[1].
                if (n != ((act & RULE_ACT_ARG_MASK) == LIST_FORM_REPEAT ? 1 : 2)) {
                    return false;
                }
                break;
            default:
                // Only const_object may have no kind. It is built directly by the node makers and
                // is not parsed as a rule; the parser's switch would treat its zero action as a
                // LIST.
                if (r != RULE_const_object) {
                    return false;
                }
        }
        for (size_t i = 0; i < n; ++i) {
            uint16_t a = rule_arg_combined_table[off + i];
            uint16_t k = a & RULE_ARG_KIND_MASK;
            uint16_t v = a & RULE_ARG_ARG_MASK;
            // The numbers are later used as array indexes, for example into rule_first_tokens and
            // rule_act_table, so each is checked against the bound that belongs to its kind.
            if (k == RULE_ARG_TOK ? v >= KO_TOKEN_NUMBER_OF : v >= RULE_NUMBER_OF) {
                return false;
            }
        }
        off += n;
    }
    return true;
}
static_assert(rule_tables_consistent(), "grammar tables out of shape");

// Tokens that can start each rule: for any other current token the rule fails at once without
// consuming anything, so the parser need not descend into it. A rule whose first argument is
// optional (or that has no arguments) may start with anything.
constexpr size_t TOKEN_SET_WORDS = (KO_TOKEN_NUMBER_OF + 31) / 32;
// One bit set per rule, with one bit per token kind: token kind 37 is bit 5 of word 1.
struct rule_first_tokens_t {
    uint32_t w[RULE_NUMBER_OF][TOKEN_SET_WORDS];
};
// Computes the sets by repeated passes. A rule may refer to one with a higher id whose set is
// still incomplete, so passes go on until one changes nothing.
constexpr rule_first_tokens_t make_rule_first_tokens() {
    rule_first_tokens_t t{};
    // Grows monotonically from empty sets; the grammar has no left recursion, so it settles.
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t r = 0; r < RULE_NUMBER_OF; ++r) {
            uint32_t acc[TOKEN_SET_WORDS] = {};
            uint8_t act = rule_act_table[r];
            size_t off = rule_arg_offset_table.v[r] + (r >= 100 ? 256 : 0);
            size_t considered = 0;
            // An OR rule can begin with the start of any alternative, so all its arguments count.
            // AND and LIST rules can begin only with their first argument.
            switch (act & RULE_ACT_KIND_MASK) {
                case RULE_ACT_OR:
                    considered = act & RULE_ACT_ARG_MASK;
                    break;
                case RULE_ACT_AND:
                case RULE_ACT_LIST:
                    considered = 1;
                    break;
                default:
                    break;
            }
            // A rule without arguments to look at gets the full set, so the quick check can never
            // reject it wrongly.
            bool any = considered == 0;
            for (size_t i = 0; i < considered; ++i) {
                uint16_t a = rule_arg_combined_table[off + i];
                uint16_t v = a & RULE_ARG_ARG_MASK;
                switch (a & RULE_ARG_KIND_MASK) {
                    case RULE_ARG_TOK:
                        acc[v / 32] |= 1u << (v % 32);
                        break;
                    case RULE_ARG_RULE:
                        // Merges what is known so far about the sub-rule. If that rule may start
                        // with anything, its words are all ones and this rule becomes the same.
                        for (size_t k = 0; k < TOKEN_SET_WORDS; ++k) {
                            acc[k] |= t.w[v][k];
                        }
                        break;
                    // An optional first argument may be absent, and then the token belongs to
                    // whatever follows it. The set is made full instead of working out the
                    // followers.
                    default:
                        any = true;
                        break;
                }
            }
            if (any) {
                for (size_t k = 0; k < TOKEN_SET_WORDS; ++k) {
                    acc[k] = ~0u;
                }
            }
            for (size_t k = 0; k < TOKEN_SET_WORDS; ++k) {
                // The set is rebuilt from scratch in each pass and compared with the stored one;
                // any difference asks for another pass, because rules that refer to this one may
                // grow too.
                if (acc[k] != t.w[r][k]) {
                    t.w[r][k] = acc[k];
                    changed = true;
                }
            }
        }
    }
    return t;
}
constexpr rule_first_tokens_t rule_first_tokens = make_rule_first_tokens();

// Takes a raw table argument and strips its kind bits itself. False means the rule is sure to fail
// on this token; true only means that it has to be tried.
inline bool rule_may_start_with(uint16_t arg, unsigned tok_kind) {
    return (rule_first_tokens.w[arg & RULE_ARG_ARG_MASK][tok_kind / 32] >> (tok_kind % 32)) & 1u;
}

constexpr const char *rule_name_table[] = {
#define DEF_RULE(name, ...) #name,
#define DEF_RULE_NC(name) #name,
#include "py/grammar.h"
#undef DEF_RULE
#undef DEF_RULE_NC
};
static_assert(sizeof(rule_name_table) / sizeof(rule_name_table[0]) == RULE_NUMBER_OF);

// Undoes the byte packing of make_rule_arg_offsets, so both must split at the same rule, 100.
inline const uint16_t *get_rule_arg(uint8_t r_id) {
    size_t off = rule_arg_offset_table.v[r_id];
    if (r_id >= 100) {
        off += 256;
    }
    return &rule_arg_combined_table[off];
}

// Modules whose integer attributes are folded at compile time (errno.ENOENT and friends).
const ko_rom_map_elem_t ko_constants_table[] = {
    {KO_ROM_QSTR(KO_QSTR_errno), KO_ROM_PTR(&ko_module_errno)},
};

}  // namespace

const ko_map_t ko_constants_map = KO_CONST_MAP_INIT(ko_constants_table);

// ---- Parser state ----------------------------------------------------------------------------

namespace {

// Must match the width of src_line in rule_stack_t. A rule entered without going through the stack
// gets its line masked with this, so both routes yield the same number.
constexpr size_t RULE_STACK_LINE_MASK = 0xFFFFFF;  // the line field of a rule stack entry

// A suspended rule: where it began and which argument to go on with. For an OR rule that is the
// next alternative to try if the current one fails; for AND and LIST it is the position after the
// sub-rule now running.
struct rule_stack_t {
    uint32_t src_line : 24;
    uint32_t rule_id : 8;
    size_t arg_i;
};

// Control lives in the rule stack and finished nodes wait on the result stack until the rule that
// owns them completes. A completed rule replaces its results on top of the stack with a single
// node.
struct parser_t {
    size_t rule_stack_alloc;
    size_t rule_stack_top;
    rule_stack_t *rule_stack;

    size_t result_stack_alloc;
    size_t result_stack_top;
    ko_parse_node_t *result_stack;

    ko_lexer_t *lexer;
    ko_parse_input_kind_t input_kind;

    ko_parse_tree_t tree;  // finished chunks
    // The chunk being filled, not yet part of tree. While it is here its union holds the used byte
    // count; once it is chained the same storage holds the next pointer.
    ko_parse_chunk_t *cur_chunk;

    ko_map_t consts;  // names defined with const() in this parse
};

// The two stack sizes are first requests: alloc_stack halves them when memory is short, and the
// push functions grow the stacks by STACK_GROW entries later.
constexpr size_t RULE_STACK_INIT = 64;
constexpr size_t RESULT_STACK_INIT = 32;
constexpr size_t STACK_GROW = 16;
constexpr size_t CHUNK_MIN = 16;

// Chooses the error from the current token, because the lexer reports bad indentation and
// malformed f-strings as token kinds. It does not free the lexer; the jump callback registered in
// ko_parse does that while the exception passes.
[[noreturn]] void raise_syntax_error(parser_t *p) {
    ko_lexer_t *lex = p->lexer;
    ko_obj_t exc;
    switch (lex->tok_kind) {
        case KO_TOKEN_INDENT:
            exc = ko_obj_new_exception_msg(&ko_type_IndentationError,
                                           KO_ERROR_TEXT("unexpected indent"));
            break;
        case KO_TOKEN_DEDENT_MISMATCH:
            exc = ko_obj_new_exception_msg(
                &ko_type_IndentationError,
                KO_ERROR_TEXT("unindent doesn't match any outer indent level"));
            break;
        case KO_TOKEN_MALFORMED_FSTRING:
            exc = ko_obj_new_exception_msg(&ko_type_SyntaxError, KO_ERROR_TEXT("malformed f-string"));
            break;
        default:
            exc = ko_obj_new_exception_msg(&ko_type_SyntaxError, KO_ERROR_TEXT("invalid syntax"));
            break;
    }
    ko_obj_exception_add_traceback(exc, lex->source_name, lex->tok_line, KO_QSTRnull);
    nlr_raise(exc);
}

// Hands out node memory by moving a fill mark through the current chunk. Nodes point at each other
// directly, so a chunk is never moved, and nodes are freed only together with their chunk.
void *parser_alloc(parser_t *p, size_t num_bytes) {
    ko_parse_chunk_t *chunk = p->cur_chunk;
    if (chunk != nullptr && chunk->union_.used + num_bytes > chunk->alloc) {
        // Grow in place so that nodes already handed out stay where they are.
        ko_parse_chunk_t *grown = (ko_parse_chunk_t *)m_realloc_maybe(
            chunk, sizeof(ko_parse_chunk_t) + chunk->alloc + num_bytes, false);
        if (grown == nullptr) {
            (void)m_realloc_maybe(chunk, sizeof(ko_parse_chunk_t) + chunk->union_.used, false);
            // The used count must be saved in alloc before next is written, since both share the
            // union. alloc then gives the true size of the shrunk block, which ko_parse_tree_clear
            // needs to free it.
            chunk->alloc = chunk->union_.used;
            chunk->union_.next = p->tree.chunk;
            p->tree.chunk = chunk;
            chunk = nullptr;
        } else {
            // The chunk grows by the whole request even if some room was left. With alloc 16, used
            // 8 and a request of 16, alloc becomes 32 and used 24, so 8 bytes stay free for the
            // next node.
            chunk->alloc += num_bytes;
        }
    }
    if (chunk == nullptr) {
        // A small first request is rounded up to CHUNK_MIN, so 8 bytes reserve 16, while 40 bytes
        // reserve exactly 40.
        size_t alloc = num_bytes > CHUNK_MIN ? num_bytes : CHUNK_MIN;
        chunk = (ko_parse_chunk_t *)m_malloc(sizeof(ko_parse_chunk_t) + alloc);
        chunk->alloc = alloc;
        chunk->union_.used = 0;
        p->cur_chunk = chunk;
    }
    uint8_t *ret = chunk->data + chunk->union_.used;
    chunk->union_.used += num_bytes;
    return ret;
}

// Suspends a rule so that it resumes at arg_i once the rule entered next has succeeded or failed.
// The line is cut to 24 bits by the field it is stored in.
void push_rule(parser_t *p, size_t src_line, uint8_t rule_id, size_t arg_i) {
    if (p->rule_stack_top >= p->rule_stack_alloc) {
        p->rule_stack = m_renew(rule_stack_t, p->rule_stack, p->rule_stack_alloc,
                                p->rule_stack_alloc + STACK_GROW);
        p->rule_stack_alloc += STACK_GROW;
    }
    // Taken after the possible growth, because reallocation may have moved the array.
    rule_stack_t *rs = &p->rule_stack[p->rule_stack_top++];
    rs->src_line = (uint32_t)src_line;
    rs->rule_id = rule_id;
    rs->arg_i = arg_i;
}


// The caller must know that the stack is not empty. The values are copied out because the next
// push_rule reuses the same slot.
void pop_rule(parser_t *p, uint8_t *rule_id, size_t *arg_i, size_t *src_line) {
    p->rule_stack_top -= 1;
    rule_stack_t *rs = &p->rule_stack[p->rule_stack_top];
    *rule_id = (uint8_t)rs->rule_id;
    *arg_i = rs->arg_i;
    *src_line = rs->src_line;
}

// The rule n entries below the top of the rule stack (0 is the top), or RULE_NUMBER_OF.
unsigned peek_rule(const parser_t *p, size_t n) {
    // RULE_NUMBER_OF equals no rule id, so callers can compare the answer with the parent they
    // hope for without checking the depth first.
    if (n >= p->rule_stack_top) {
        return RULE_NUMBER_OF;
    }
    return p->rule_stack[p->rule_stack_top - 1 - n].rule_id;
}

void push_result_node(parser_t *p, ko_parse_node_t pn) {
    if (p->result_stack_top >= p->result_stack_alloc) {
        p->result_stack = m_renew(ko_parse_node_t, p->result_stack, p->result_stack_alloc,
                                  p->result_stack_alloc + STACK_GROW);
        p->result_stack_alloc += STACK_GROW;
    }
    p->result_stack[p->result_stack_top++] = pn;
}

// There is no check for an empty stack here or in peek_result; callers rely on every matched rule
// argument having left exactly one result, null included.
ko_parse_node_t pop_result(parser_t *p) { return p->result_stack[--p->result_stack_top]; }

// Counts from the top: pos 0 is the newest result, so the last argument of a rule comes first.
ko_parse_node_t peek_result(const parser_t *p, size_t pos) {
    return p->result_stack[p->result_stack_top - 1 - pos];
}

ko_parse_node_t make_node_const_object(parser_t *p, size_t src_line, ko_obj_t obj) {
    ko_parse_node_struct_t *pn =
        (ko_parse_node_struct_t *)parser_alloc(p, sizeof(ko_parse_node_struct_t) + sizeof(ko_obj_t));
    pn->source_line = (uint32_t)src_line;
    // The low byte holds the rule id and the bits above it the child count, here 1.
    pn->kind_num_nodes = RULE_const_object | (1 << 8);
    // The single child slot holds an object and not a parse node. Code that walks children must
    // test for const_object first, as ko_parse_node_print does.
    pn->nodes[0] = (ko_parse_node_t)obj;
    return (ko_parse_node_t)pn;
}

// A small int becomes a leaf, anything else a const_object node.
ko_parse_node_t make_node_const_object_optimised(parser_t *p, size_t src_line, ko_obj_t obj) {
    // A small int has the same bits as an object and as a leaf node, so it needs no memory from
    // the chunk and a cast is enough in both directions.
    if (KO_OBJ_IS_SMALL_INT(obj)) {
        return (ko_parse_node_t)obj;
    }
    return make_node_const_object(p, src_line, obj);
}

ko_parse_node_t make_node_struct(parser_t *p, size_t src_line, uint8_t rule_id, size_t num_args) {
    ko_parse_node_struct_t *pn = (ko_parse_node_struct_t *)parser_alloc(
        p, sizeof(ko_parse_node_struct_t) + m_array_bytes(num_args, sizeof(ko_parse_node_t)));
    pn->source_line = (uint32_t)src_line;
    pn->kind_num_nodes = rule_id | (uint32_t)(num_args << 8);
    // The last argument is on top of the stack, so the children are filled from the back. With
    // three arguments the first pop goes to nodes[2] and the last to nodes[0], which restores
    // source order.
    for (size_t i = num_args; i > 0; --i) {
        pn->nodes[i - 1] = pop_result(p);
    }
    return (ko_parse_node_t)pn;
}

// Turns the current token into a node. It reads the text out of the lexer's buffer, so it has to
// run before ko_lexer_to_next.
void push_result_token(parser_t *p, uint8_t rule_id) {
    ko_lexer_t *lex = p->lexer;
    ko_parse_node_t pn;
    switch (lex->tok_kind) {
        case KO_TOKEN_NAME: {
            qstr id = qstr_from_strn(lex->vstr.buf, lex->vstr.len);
            const ko_map_elem_t *elem = nullptr;
            // Names are replaced by their const() value only where they stand as an atom. A name
            // matched by another rule, such as the attribute in a trailer, remains an identifier
            // even if a constant is called the same.
            if (rule_id == RULE_atom) {
                elem = ko_map_lookup(&p->consts, KO_OBJ_NEW_QSTR(id), KO_MAP_LOOKUP);
            }
            if (elem != nullptr) {
                pn = make_node_const_object_optimised(p, lex->tok_line, elem->value);
            } else {
                pn = ko_parse_node_new_leaf(KO_PARSE_NODE_ID, id);
            }
            break;
        }
        case KO_TOKEN_INTEGER: {
            ko_obj_t o = ko_parse_num_integer(lex->vstr.buf, lex->vstr.len, 0, lex);
            pn = make_node_const_object_optimised(p, lex->tok_line, o);
            break;
        }
        case KO_TOKEN_FLOAT_OR_IMAG: {
            ko_obj_t o = ko_parse_num_decimal(lex->vstr.buf, lex->vstr.len, true, false, lex);
            pn = make_node_const_object(p, lex->tok_line, o);
            break;
        }
        case KO_TOKEN_STRING: {
            // Short strings are interned; a long one only reuses an existing interned copy.
            qstr q = KO_QSTRnull;
            if (lex->vstr.len <= 10) {
                q = qstr_from_strn(lex->vstr.buf, lex->vstr.len);
            } else {
                q = qstr_find_strn(lex->vstr.buf, lex->vstr.len);
            }
            // A string can thus end up as a leaf or as a const_object, depending on its length and
            // on what is interned already, so code that examines string nodes has to accept both
            // forms.
            if (q != KO_QSTRnull) {
                pn = ko_parse_node_new_leaf(KO_PARSE_NODE_STRING, q);
            } else {
                ko_obj_t o = ko_obj_new_str(lex->vstr.buf, lex->vstr.len);
                pn = make_node_const_object(p, lex->tok_line, o);
            }
            break;
        }
        case KO_TOKEN_BYTES: {
            ko_obj_t o = ko_obj_new_bytes((const uint8_t *)lex->vstr.buf, lex->vstr.len);
            pn = make_node_const_object(p, lex->tok_line, o);
            break;
        }
        // Keywords and operators carry no text, so the token kind alone is the node. Folding later
        // recognises True, None or a minus sign by it.
        default:
            pn = ko_parse_node_new_leaf(KO_PARSE_NODE_TOKEN, lex->tok_kind);
            break;
    }
    push_result_node(p, pn);
}

// ---- Folding ---------------------------------------------------------------------------------

ko_obj_t const_object_value(ko_parse_node_t pn) {
    // The node must be a const_object; on other nodes the first child is a parse node and not an
    // object.
    return (ko_obj_t)KO_PARSE_NODE_STRUCT(pn)->nodes[0];
}

// Truth of a constant node, which must satisfy ko_parse_node_is_const.
bool const_truth(ko_parse_node_t pn) {
    if (KO_PARSE_NODE_IS_SMALL_INT(pn)) {
        return KO_PARSE_NODE_LEAF_SMALL_INT(pn) != 0;
    }
    if (KO_PARSE_NODE_IS_STRING(pn)) {
        return qstr_len(KO_PARSE_NODE_LEAF_ARG(pn)) != 0;
    }
    if (KO_PARSE_NODE_IS_TOKEN(pn)) {
        // Of the four constant tokens True and the ellipsis are true; None and False give false.
        return KO_PARSE_NODE_IS_TOKEN_KIND(pn, KO_TOKEN_KW_TRUE) ||
               KO_PARSE_NODE_IS_TOKEN_KIND(pn, KO_TOKEN_ELLIPSIS);
    }
    if (KO_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_const_object)) {
        return ko_obj_is_true(const_object_value(pn));
    }
    return false;  // the empty tuple
}

// and/or chains: constant operands that cannot decide the result are dropped, and a deciding
// constant ends the chain. The last operand always stays.
bool fold_logical_constants(parser_t *p, uint8_t rule_id, size_t *num_args) {
    size_t n = *num_args;
    // The operands are compacted in place on the result stack, with kept as the write position. It
    // never passes i, so no operand is overwritten before it has been read.
    ko_parse_node_t *args = &p->result_stack[p->result_stack_top - n];
    bool deciding = rule_id == RULE_or_test;  // the truth value that ends the chain
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        ko_parse_node_t pn = args[i];
        // In "0 or x or 5 or y" the 0 is dropped, x is kept because it is not constant, 5 is kept
        // and ends the chain, and y goes, which leaves "x or 5". The test on i exempts the last
        // operand, since it is the value of the chain when nothing earlier decides.
        if (i + 1 < n && ko_parse_node_is_const(pn)) {
            bool t = const_truth(pn);
            if (t != deciding) {
                continue;  // x or False ..., x and True ...: no effect
            }
            args[kept++] = pn;
            break;
        }
        args[kept++] = pn;
    }
    // Cuts off the dropped operands. The new count goes back through num_args, so that a node
    // built afterwards takes just the operands that remain.
    p->result_stack_top -= n - kept;
    *num_args = kept;
    // At least one operand is always kept, the last one or a deciding constant. "1 and x" comes
    // down to x, and no node for the chain is needed.
    if (kept == 1) {
        return true;  // the single operand stays on the result stack
    }
    return false;
}

// The exact type test admits big ints but not objects of other types, so a complex result fails
// here and is not folded.
bool is_number_obj(ko_obj_t o) {
    return KO_OBJ_IS_SMALL_INT(o) || KO_OBJ_IS_FLOAT(o) || ko_obj_is_exact_type(o, &ko_type_int);
}

// Numeric folding of expr, xor_expr, and_expr, power, shift_expr, arith_expr, term, factor_2.
// Every operation runs under a handler: an error leaves the expression for run time.
// The arithmetic of one foldable node; raises what the operation raises. Kept out of line so
// that none of its locals live across the handler of fold_apply_protected.
__attribute__((noinline)) ko_obj_t fold_apply(uint8_t rule_id, const ko_parse_node_t *args, size_t num_args, ko_obj_t arg0) {
    ko_obj_t acc = KO_OBJ_NULL;
    // For a unary expression args[0] is the operator token, and arg0 is the operand that
    // fold_constants has already fetched. Whatever is neither plus nor minus is taken as
    // inversion.
    if (rule_id == RULE_factor_2) {
        ko_unary_op_t op = KO_PARSE_NODE_IS_TOKEN_KIND(args[0], KO_TOKEN_OP_PLUS)    ? KO_UNARY_OP_POSITIVE
                           : KO_PARSE_NODE_IS_TOKEN_KIND(args[0], KO_TOKEN_OP_MINUS) ? KO_UNARY_OP_NEGATIVE
                                                                                     : KO_UNARY_OP_INVERT;
        acc = ko_unary_op(op, arg0);
    } else if (rule_id == RULE_shift_expr || rule_id == RULE_arith_expr || rule_id == RULE_term) {
        ko_parse_node_get_number_maybe(args[0], &acc);
        // In these rules the operators are results too, so operands sit at even positions and
        // operators at odd ones. Evaluation runs from the left: "10 - 3 - 2" goes from 10 to 7 to
        // 5.
        for (size_t i = 1; i + 1 < num_args; i += 2) {
            ko_obj_t rhs = KO_OBJ_NULL;
            ko_parse_node_get_number_maybe(args[i + 1], &rhs);
            // The token kinds map to binary operators by a fixed distance, so both enumerations
            // must list these operators in the same order. Inserting a value in one of them alone
            // would fold with the wrong operator.
            ko_binary_op_t op = (ko_binary_op_t)(KO_PARSE_NODE_LEAF_ARG(args[i]) - 36);
            acc = ko_binary_op(op, acc, rhs);
        }
    } else {
        // These rules imply their operator, so the results are operands only and sit side by side:
        // "a | b | c" has three of them.
        ko_binary_op_t op = rule_id == RULE_expr       ? KO_BINARY_OP_OR
                            : rule_id == RULE_xor_expr ? KO_BINARY_OP_XOR
                            : rule_id == RULE_and_expr ? KO_BINARY_OP_AND
                                                       : KO_BINARY_OP_POWER;
        ko_parse_node_get_number_maybe(args[0], &acc);
        for (size_t i = 1; i < num_args; ++i) {
            ko_obj_t rhs = KO_OBJ_NULL;
            ko_parse_node_get_number_maybe(args[i], &rhs);
            acc = ko_binary_op(op, acc, rhs);
        }
    }
    return acc;
}

// fold_apply under a handler: an operation that raises (1 / 0, huge shifts) is left unfolded.
ko_obj_t fold_apply_protected(uint8_t rule_id, const ko_parse_node_t *args, size_t num_args,
                              ko_obj_t arg0) {
    // A non-zero answer from nlr_push means that the operation raised. The exception is dropped
    // and null tells fold_constants to keep the expression, so that "1 / 0" raises when the
    // program runs and not while it is parsed.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) != 0) {
        return KO_OBJ_NULL;
    }
    volatile ko_obj_t acc = fold_apply(rule_id, args, num_args, arg0);
    // Reached only when nothing was raised. The handler has to be removed before this frame, which
    // holds nlr, goes away.
    nlr_pop();
    return acc;
}

// First makes sure that every operand is a number, then evaluates. It leaves the result stack as
// it is in either case; push_result_rule removes the operands when the answer is true.
bool fold_constants(parser_t *p, uint8_t rule_id, size_t num_args, ko_obj_t *result) {
    ko_parse_node_t *args = &p->result_stack[p->result_stack_top - num_args];
    ko_obj_t arg0 = KO_OBJ_NULL;

    if (rule_id == RULE_expr || rule_id == RULE_xor_expr || rule_id == RULE_and_expr ||
        rule_id == RULE_power) {
        for (size_t i = 0; i < num_args; ++i) {
            ko_obj_t o;
            if (!ko_parse_node_get_number_maybe(args[i], &o)) {
                return false;
            }
        }
    } else if (rule_id == RULE_shift_expr || rule_id == RULE_arith_expr || rule_id == RULE_term) {
        // Steps over the operator tokens at the odd positions, which are not numbers and would
        // otherwise prevent any folding.
        for (size_t i = 0; i < num_args; i += 2) {
            ko_obj_t o;
            if (!ko_parse_node_get_number_maybe(args[i], &o)) {
                return false;
            }
        }
    } else if (rule_id == RULE_factor_2) {
        if (num_args != 2 || !ko_parse_node_get_number_maybe(args[1], &arg0)) {
            return false;
        }
        // Inversion is folded for integers only; "~1.5" stays in the tree and is left to the
        // runtime.
        if (KO_PARSE_NODE_IS_TOKEN_KIND(args[0], KO_TOKEN_OP_TILDE) &&
            !(KO_OBJ_IS_SMALL_INT(arg0) || ko_obj_is_exact_type(arg0, &ko_type_int))) {
            return false;
        }
    } else {
        return false;
    }

    ko_obj_t acc = fold_apply_protected(rule_id, args, num_args, arg0);
    if (acc == KO_OBJ_NULL || !is_number_obj(acc)) {
        return false;  // raising operations and complex results stay unfolded
    }
    *result = acc;
    return true;
}

// errno.ENOENT and other integer attributes of the compile-time constant modules.
bool fold_constant_attribute(parser_t *p, size_t num_args, ko_obj_t *result) {
    // Two results mean a base and one part after it. The checks below then narrow this to a plain
    // name followed by a single attribute.
    if (num_args != 2) {
        return false;
    }
    ko_parse_node_t *args = &p->result_stack[p->result_stack_top - 2];
    if (!KO_PARSE_NODE_IS_ID(args[0]) || !KO_PARSE_NODE_IS_STRUCT_KIND(args[1], RULE_trailer_period)) {
        return false;
    }
    const ko_map_elem_t *mod = ko_map_lookup_const(
        &ko_constants_map, KO_OBJ_NEW_QSTR(KO_PARSE_NODE_LEAF_ARG(args[0])));
    if (mod == nullptr) {
        return false;
    }
    ko_parse_node_t attr = KO_PARSE_NODE_STRUCT(args[1])->nodes[0];
    ko_obj_dict_t *globals = ko_obj_module_get_globals(mod->value);
    const ko_map_elem_t *elem =
        ko_map_lookup_const(&globals->map, KO_OBJ_NEW_QSTR(KO_PARSE_NODE_LEAF_ARG(attr)));
    if (elem == nullptr) {
        return false;
    }
    ko_obj_t v = elem->value;
    // A module's table can also hold strings, dicts or functions. Those remain ordinary attribute
    // loads, since only numbers can take the place of the node.
    if (!(KO_OBJ_IS_SMALL_INT(v) || KO_OBJ_IS_FLOAT(v) || ko_obj_is_exact_type(v, &ko_type_int))) {
        return false;
    }
    *result = v;
    return true;
}

// X = const(value): remembers the value for later uses of X. Answers true when the statement
// vanishes (a private name) and was replaced on the result stack.
bool define_const(parser_t *p, size_t src_line) {
    // The value was pushed last, so it is on top with the target under it. Ordinary assignments
    // leave at one of the two shape tests that follow, with the stack untouched.
    ko_parse_node_t target = peek_result(p, 1);
    ko_parse_node_t value = peek_result(p, 0);
    if (!KO_PARSE_NODE_IS_ID(target) || !KO_PARSE_NODE_IS_STRUCT_KIND(value, RULE_atom_expr_normal)) {
        return false;
    }
    ko_parse_node_struct_t *call = KO_PARSE_NODE_STRUCT(value);
    // Accepts just the name const followed by one pair of parentheses; "const(1).x" or a call
    // through another name is an ordinary assignment.
    if (KO_PARSE_NODE_STRUCT_NUM_NODES(call) != 2 ||
        !KO_PARSE_NODE_IS_ID(call->nodes[0]) || KO_PARSE_NODE_LEAF_ARG(call->nodes[0]) != KO_QSTR_const ||
        !KO_PARSE_NODE_IS_STRUCT_KIND(call->nodes[1], RULE_trailer_paren)) {
        return false;
    }
    ko_parse_node_t arg = KO_PARSE_NODE_STRUCT(call->nodes[1])->nodes[0];
    // The argument has been folded by now, because inner rules finish first: "const(1 << 4)"
    // arrives here as 16, and so does an expression that uses constants defined earlier.
    if (!ko_parse_node_is_const(arg)) {
        ko_obj_t exc = ko_obj_new_exception_msg(&ko_type_SyntaxError, KO_ERROR_TEXT("not a constant"));
        ko_obj_exception_add_traceback(exc, p->lexer->source_name, call->source_line, KO_QSTRnull);
        nlr_raise(exc);
    }
    qstr id = KO_PARSE_NODE_LEAF_ARG(target);
    // The later tokens see the value through push_result_token, so a constant works only from its
    // definition onwards in the same parse.
    ko_map_elem_t *elem = ko_map_lookup(&p->consts, KO_OBJ_NEW_QSTR(id), KO_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    elem->value = ko_parse_node_convert_to_obj(arg);

    if (qstr_str(id)[0] == '_') {
        // A private constant needs no variable at all.
        pop_result(p);
        pop_result(p);
        // The target and the value are replaced by one pass statement without children: "_X =
        // const(5)" leaves no store behind, while "X = const(5)" goes on as "X = 5".
        push_result_node(p, make_node_struct(p, src_line, RULE_pass_stmt, 0));
        return true;
    }
    // Puts the bare argument in place of the call. False lets push_result_rule build the usual
    // assignment from the two results, so the name also exists at run time.
    p->result_stack[p->result_stack_top - 1] = arg;
    return false;
}

// Looks at the top num_args results without removing them. It answers true for zero results, which
// is why the general tuple case tests num_args first.
bool all_const(parser_t *p, size_t num_args) {
    for (size_t i = 0; i < num_args; ++i) {
        if (!ko_parse_node_is_const(peek_result(p, i))) {
            return false;
        }
    }
    return true;
}

// Replaces the top num_args results by a const_object holding their tuple.
void make_const_tuple(parser_t *p, size_t src_line, size_t num_args) {
    // The tuple is created with its size only and filled through the item pointer. The results are
    // popped from the back, as in make_node_struct, to keep the source order.
    ko_obj_t tuple = ko_obj_new_tuple(num_args, nullptr);
    ko_obj_t *items;
    size_t len;
    ko_obj_tuple_get(tuple, &len, &items);
    for (size_t i = num_args; i > 0; --i) {
        items[i - 1] = ko_parse_node_convert_to_obj(pop_result(p));
    }
    push_result_node(p, make_node_const_object(p, src_line, tuple));
}

// Finishes a matched rule: its num_args results on top of the stack become one result, either a
// simplified form or a plain node. A branch that returns has already left the stack right; the
// others fall through to the tuple check and the node at the end.
void push_result_rule(parser_t *p, size_t src_line, uint8_t rule_id, size_t num_args) {
    if (rule_id == RULE_atom_paren) {
        // (x) is x; () and tuples or generators keep their node.
        ko_parse_node_t pn = peek_result(p, 0);
        // A tuple of constants such as "(1, 2)" has become a const_object by this point, so it
        // takes the same way out as "(x)" and loses its parentheses.
        if (!KO_PARSE_NODE_IS_NULL(pn) && !KO_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_testlist_comp)) {
            return;
        }
    } else if (rule_id == RULE_testlist_comp) {
        ko_parse_node_t pn = peek_result(p, 0);
        // For "(x,)" the second result is only the marker of the comma. Without it the node has
        // one child, which still tells a one-element tuple from the bare "(x)".
        if (KO_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_testlist_comp_3b)) {
            // One item and a trailing comma.
            pop_result(p);
            num_args -= 1;
        } else if (KO_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_testlist_comp_3c)) {
            // Several items: the list node, pushed twice, already holds the first.
            pop_result(p);
            pop_result(p);
            // Only the low byte changes, so the node keeps its child count and its children while
            // it turns into a testlist_comp.
            KO_PARSE_NODE_STRUCT(pn)->kind_num_nodes =
                (KO_PARSE_NODE_STRUCT(pn)->kind_num_nodes & ~0xffu) | RULE_testlist_comp;
            push_result_node(p, pn);
            return;
        }
    } else if (rule_id == RULE_testlist_comp_3c) {
        num_args += 1;  // the first item, left by testlist_comp_2
        // The parents are checked on the rule stack because the items form a tuple only directly
        // inside parentheses. If they do and all of them are constant, the tuple can be made at
        // once.
        if (peek_rule(p, 0) == RULE_testlist_comp_3b && peek_rule(p, 1) == RULE_testlist_comp &&
            peek_rule(p, 2) == RULE_atom_paren && all_const(p, num_args)) {
            make_const_tuple(p, src_line, num_args);
            // The first item is already inside the tuple, so the two enclosing rules have nothing
            // left to combine. Dropping them makes atom_paren resume with the tuple as its single
            // inner result.
            p->rule_stack_top -= 2;
            return;
        }
    } else if (rule_id == RULE_or_test || rule_id == RULE_and_test) {
        // On true the surviving operand is already the result. Otherwise num_args has been reduced
        // where possible and a node is built from the shorter chain.
        if (fold_logical_constants(p, rule_id, &num_args)) {
            return;
        }
    } else if (rule_id == RULE_not_test_2) {
        ko_parse_node_t pn = peek_result(p, 0);
        if (ko_parse_node_is_const(pn)) {
            pop_result(p);
            push_result_node(p, ko_parse_node_new_leaf(KO_PARSE_NODE_TOKEN, const_truth(pn)
                                                                              ? KO_TOKEN_KW_FALSE
                                                                              : KO_TOKEN_KW_TRUE));
            return;
        }
    } else if (rule_id == RULE_expr_stmt) {
        ko_parse_node_t value = peek_result(p, 0);
        // What remains after these tests is a single plain assignment. A bare expression has a
        // null here, and augmented or chained assignments have nodes of their own.
        if (!KO_PARSE_NODE_IS_NULL(value) &&
            !KO_PARSE_NODE_IS_STRUCT_KIND(value, RULE_expr_stmt_augassign) &&
            !KO_PARSE_NODE_IS_STRUCT_KIND(value, RULE_expr_stmt_assign_list)) {
            if (define_const(p, src_line)) {
                return;
            }
        }
    } else {
        ko_obj_t folded;
        bool done;
        if (rule_id == RULE_atom_expr_normal) {
            done = fold_constant_attribute(p, num_args, &folded);
        } else {
            done = fold_constants(p, rule_id, num_args, &folded);
        }
        if (done) {
            // The operands are dropped only after folding has succeeded; a failed attempt goes on
            // to the plain node with all of them still in place.
            p->result_stack_top -= num_args;
            push_result_node(p, make_node_const_object_optimised(p, src_line, folded));
            return;
        }
    }

    // Constant tuples: (1, 2), 1, 2 and a[1, 2].
    if ((rule_id == RULE_testlist_comp && peek_rule(p, 0) == RULE_atom_paren) ||
        rule_id == RULE_testlist || rule_id == RULE_testlist_star_expr ||
        rule_id == RULE_subscriptlist) {
        // The size test keeps an empty match from becoming a tuple. One variable among the items
        // is enough to leave the whole node for run time.
        if (num_args > 0 && all_const(p, num_args)) {
            make_const_tuple(p, src_line, num_args);
            return;
        }
    }

    ko_parse_node_t pn = make_node_struct(p, src_line, rule_id, num_args);
    push_result_node(p, pn);
    // This list has swallowed the first item, which testlist_comp still counts as a separate
    // result. Pushing the node twice keeps the count right, and testlist_comp removes both copies.
    if (rule_id == RULE_testlist_comp_3c) {
        push_result_node(p, pn);
    }
}

// Lives in the frame of ko_parse and must stay registered no longer than that frame exists.
struct lexer_free_cb_t {
    nlr_jump_callback_node_t node;  // first: the callback receives the node's address
    ko_lexer_t *lexer;
};

void free_lexer_on_jump(void *ctx) { ko_lexer_free(((lexer_free_cb_t *)ctx)->lexer); }

// Tries ever smaller sizes, from 64 to 32 and so on down to 2, and gives null when even that
// fails. The size obtained is written back, since growing and freeing the stack both depend on it.
template <class T>
T *alloc_stack(size_t *alloc) {
    for (size_t n = *alloc; n >= 2; n /= 2) {
        T *s = m_new_maybe(T, n);
        if (s != nullptr) {
            *alloc = n;
            return s;
        }
    }
    return nullptr;
}

}  // namespace

// ---- Node helpers ------------------------------------------------------------------------------

bool ko_parse_node_is_const(ko_parse_node_t pn) {
    if (KO_PARSE_NODE_IS_SMALL_INT(pn) || KO_PARSE_NODE_IS_STRING(pn)) {
        return true;
    }
    if (KO_PARSE_NODE_IS_TOKEN(pn)) {
        return KO_PARSE_NODE_IS_TOKEN_KIND(pn, KO_TOKEN_ELLIPSIS) ||
               KO_PARSE_NODE_IS_TOKEN_KIND(pn, KO_TOKEN_KW_FALSE) ||
               KO_PARSE_NODE_IS_TOKEN_KIND(pn, KO_TOKEN_KW_NONE) ||
               KO_PARSE_NODE_IS_TOKEN_KIND(pn, KO_TOKEN_KW_TRUE);
    }
    if (KO_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_const_object)) {
        return true;
    }
    if (KO_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_atom_paren)) {
        ko_parse_node_struct_t *pns = KO_PARSE_NODE_STRUCT(pn);
        // Only the empty tuple "()" keeps an atom_paren node with a null child. Parentheses around
        // a list or a generator have a child and are not constant.
        return KO_PARSE_NODE_STRUCT_NUM_NODES(pns) == 1 && KO_PARSE_NODE_IS_NULL(pns->nodes[0]);
    }
    return false;
}

bool ko_parse_node_is_const_false(ko_parse_node_t pn) {
    // This and the next function are not opposites: for a node that is not constant both answer
    // false, so a caller must not take one as the negation of the other.
    return ko_parse_node_is_const(pn) && !const_truth(pn);
}

bool ko_parse_node_is_const_true(ko_parse_node_t pn) {
    return ko_parse_node_is_const(pn) && const_truth(pn);
}

// Expects a node for which ko_parse_node_is_const is true. The last two fallbacks depend on it:
// the remaining token is taken as the ellipsis and the remaining node as the empty tuple.
ko_obj_t ko_parse_node_convert_to_obj(ko_parse_node_t pn) {
    if (KO_PARSE_NODE_IS_SMALL_INT(pn)) {
        return (ko_obj_t)pn;
    }
    if (KO_PARSE_NODE_IS_STRING(pn)) {
        return KO_OBJ_NEW_QSTR(KO_PARSE_NODE_LEAF_ARG(pn));
    }
    if (KO_PARSE_NODE_IS_TOKEN(pn)) {
        switch (KO_PARSE_NODE_LEAF_ARG(pn)) {
            case KO_TOKEN_KW_NONE:
                return ko_const_none;
            case KO_TOKEN_KW_FALSE:
                return ko_const_false;
            case KO_TOKEN_KW_TRUE:
                return ko_const_true;
            default:
                return ko_const_ellipsis;
        }
    }
    if (KO_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_const_object)) {
        return const_object_value(pn);
    }
    return ko_const_empty_tuple;
}

// On false *o is not written, so a caller must test the answer or set the variable beforehand, as
// fold_apply does. Strings, bytes and complex constants do not count as numbers here.
bool ko_parse_node_get_number_maybe(ko_parse_node_t pn, ko_obj_t *o) {
    if (KO_PARSE_NODE_IS_SMALL_INT(pn)) {
        *o = (ko_obj_t)pn;
        return true;
    }
    if (KO_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_const_object)) {
        ko_obj_t v = const_object_value(pn);
        if (KO_OBJ_IS_FLOAT(v) || ko_obj_is_exact_type(v, &ko_type_int)) {
            *o = v;
            return true;
        }
    }
    return false;
}

// Evens out the shapes a list can have in the tree: null for none, the item itself for one, and a
// node of the given rule for several. The single form exists because the parser builds no list
// node around a lone element.
size_t ko_parse_node_extract_list(ko_parse_node_t *pn, size_t rule, ko_parse_node_t **nodes) {
    if (KO_PARSE_NODE_IS_NULL(*pn)) {
        *nodes = nullptr;
        return 0;
    }
    if (KO_PARSE_NODE_IS_STRUCT_KIND(*pn, (unsigned)rule)) {
        ko_parse_node_struct_t *pns = KO_PARSE_NODE_STRUCT(*pn);
        *nodes = pns->nodes;
        return KO_PARSE_NODE_STRUCT_NUM_NODES(pns);
    }
    *nodes = pn;
    // The one-element array is the caller's own variable, so *nodes is valid only as long as pn
    // points to live storage.
    return 1;
}

const char *ko_parse_rule_name(size_t rule) {
    return rule < RULE_NUMBER_OF ? rule_name_table[rule] : "?";
}

void ko_parse_node_print(const ko_print_t *print, ko_parse_node_t pn, size_t indent) {
    for (size_t i = 0; i < indent; ++i) {
        ko_print_str(print, " ");
    }
    if (KO_PARSE_NODE_IS_NULL(pn)) {
        ko_print_str(print, "NULL\n");
    } else if (KO_PARSE_NODE_IS_SMALL_INT(pn)) {
        ko_printf(print, "int(%d)\n", (int)KO_PARSE_NODE_LEAF_SMALL_INT(pn));
    } else if (KO_PARSE_NODE_IS_ID(pn)) {
        ko_printf(print, "id(%q)\n", (qstr)KO_PARSE_NODE_LEAF_ARG(pn));
    } else if (KO_PARSE_NODE_IS_STRING(pn)) {
        ko_printf(print, "str(%q)\n", (qstr)KO_PARSE_NODE_LEAF_ARG(pn));
    } else if (KO_PARSE_NODE_IS_TOKEN(pn)) {
        ko_printf(print, "tok(%s)\n", ko_lexer_token_name((ko_token_kind_t)KO_PARSE_NODE_LEAF_ARG(pn)));
    } else {
        ko_parse_node_struct_t *pns = KO_PARSE_NODE_STRUCT(pn);
        unsigned kind = KO_PARSE_NODE_STRUCT_KIND(pns);
        // Has to come before the child loop, because the slot of a const_object holds an object
        // that cannot be printed as a node.
        if (kind == RULE_const_object) {
            ko_printf(print, "literal line=%u ", (unsigned)pns->source_line);
            ko_obj_print_helper(print, const_object_value(pn), PRINT_REPR);
            ko_print_str(print, "\n");
            return;
        }
        size_t n = KO_PARSE_NODE_STRUCT_NUM_NODES(pns);
        ko_printf(print, "%s(%u) line=%u n=%u\n", ko_parse_rule_name(kind), kind,
                  (unsigned)pns->source_line, (unsigned)n);
        for (size_t i = 0; i < n; ++i) {
            ko_parse_node_print(print, pns->nodes[i], indent + 2);
        }
    }
}

// ---- The parse -------------------------------------------------------------------------------

ko_parse_tree_t ko_parse(ko_lexer_t *lex, ko_parse_input_kind_t input_kind) {
    // The lexer goes whatever happens: on the way out, or with an exception passing through.
    lexer_free_cb_t free_cb;
    // Registered before anything else is allocated, so that a failure in the setup below frees the
    // lexer as well.
    free_cb.lexer = lex;
    nlr_push_jump_callback(&free_cb.node, free_lexer_on_jump);

    parser_t parser;
    parser_t *p = &parser;
    // Zeroing gives empty stacks, no current chunk and an empty tree, which parser_alloc and the
    // push functions take as their starting state.
    std::memset(p, 0, sizeof *p);
    p->lexer = lex;
    p->input_kind = input_kind;

    p->rule_stack_alloc = RULE_STACK_INIT;
    p->rule_stack = alloc_stack<rule_stack_t>(&p->rule_stack_alloc);
    p->result_stack_alloc = RESULT_STACK_INIT;
    p->result_stack = alloc_stack<ko_parse_node_t>(&p->result_stack_alloc);
    if (p->rule_stack == nullptr || p->result_stack == nullptr) {
        ko_raise_msg(&ko_type_MemoryError, KO_ERROR_TEXT("Unable to init parser"));
    }
    ko_map_init(&p->consts, 0);

    uint8_t top_rule = input_kind == KO_PARSE_SINGLE_INPUT ? RULE_single_input
                       : input_kind == KO_PARSE_EVAL_INPUT ? RULE_eval_input
                                                           : RULE_file_input;
    push_rule(p, lex->tok_line, top_rule, 0);

    // True when the rule just tried has failed. The suspended rule resumed next reads it and
    // clears it, then tries something else, reports a syntax error or fails in turn.
    bool backtrack = false;
    // A rule that descends into a sub-rule hands it straight to the next round instead of pushing
    // it on the rule stack only to pop it again at once.
    bool descend = false;
    uint8_t descend_rule = 0;
    // Each round runs one rule until it finishes, fails or enters a sub-rule. Depth is kept on the
    // explicit stack, so nested source does not use up the C stack.
    while (descend || p->rule_stack_top > 0) {
        uint8_t rule_id;
        size_t i;
        size_t src_line;
        if (descend) {
            descend = false;
            rule_id = descend_rule;
            i = 0;
            src_line = lex->tok_line & RULE_STACK_LINE_MASK;
        } else {
            pop_rule(p, &rule_id, &i, &src_line);
        }
        uint8_t act = rule_act_table[rule_id];
        // For OR and AND this is the number of arguments; for LIST it is the form number, which
        // that case renames.
        size_t n = act & RULE_ACT_ARG_MASK;
        const uint16_t *args = get_rule_arg(rule_id);

        switch (act & RULE_ACT_KIND_MASK) {
            case RULE_ACT_OR: {
                // A sub-rule's result is already on the result stack and serves as the result of
                // the OR rule, which adds no node of its own.
                if (i > 0 && !backtrack) {
                    break;  // the alternative tried last succeeded
                }
                backtrack = false;
                bool pushed = false;
                for (; i < n; ++i) {
                    uint16_t kind = args[i] & RULE_ARG_KIND_MASK;
                    if (kind == RULE_ARG_TOK) {
                        if (lex->tok_kind == (args[i] & RULE_ARG_ARG_MASK)) {
                            push_result_token(p, rule_id);
                            ko_lexer_to_next(lex);
                            pushed = true;
                            break;
                        }
                    } else {
                        if (!rule_may_start_with(args[i], lex->tok_kind)) {
                            continue;  // this alternative would fail at once
                        }
                        // The last alternative needs no return entry, because its success or
                        // failure is that of the OR rule too. Such a rule is then missing from the
                        // stack, which matters to code that looks at parents with peek_rule.
                        if (i + 1 < n) {
                            push_rule(p, src_line, rule_id, i + 1);
                        }
                        descend_rule = (uint8_t)(args[i] & RULE_ARG_ARG_MASK);
                        descend = true;
                        pushed = true;
                        break;
                    }
                }
                if (!pushed) {
                    backtrack = true;
                }
                break;
            }

            case RULE_ACT_AND: {
                if (backtrack) {
                    // The rule argument i - 1 failed.
                    backtrack = false;
                    // An optional argument that failed still leaves a null, so the child positions
                    // of the finished node are fixed whichever parts were present.
                    if ((args[i - 1] & RULE_ARG_KIND_MASK) == RULE_ARG_OPT_RULE) {
                        push_result_node(p, KO_PARSE_NODE_NULL);
                    } else if (i == 1) {
                        backtrack = true;  // nothing consumed: let the caller try something else
                        break;
                    } else {
                        // Tokens are not put back, so once the first argument has been passed a
                        // missing part cannot be handled by trying another rule.
                        raise_syntax_error(p);
                    }
                }
                bool descended = false;
                bool failed = false;
                for (; i < n; ++i) {
                    uint16_t kind = args[i] & RULE_ARG_KIND_MASK;
                    if (kind == RULE_ARG_TOK) {
                        if (lex->tok_kind != (args[i] & RULE_ARG_ARG_MASK)) {
                            if (i == 0) {
                                failed = true;
                                break;
                            }
                            raise_syntax_error(p);
                        }
                        // Of the tokens written into a rule only names leave a result. Keywords
                        // and punctuation follow from the rule id, and the count of results below
                        // uses the same condition.
                        if (lex->tok_kind == KO_TOKEN_NAME) {
                            push_result_token(p, rule_id);
                        }
                        ko_lexer_to_next(lex);
                    } else {
                        if (!rule_may_start_with(args[i], lex->tok_kind)) {
                            // The sub-rule would fail at once: what its failure leads to.
                            if (kind == RULE_ARG_OPT_RULE) {
                                push_result_node(p, KO_PARSE_NODE_NULL);
                                continue;
                            }
                            if (i == 0) {
                                failed = true;
                                break;
                            }
                            raise_syntax_error(p);
                        }
                        // The rule is suspended at the argument after the sub-rule. When it
                        // resumes, the argument that failed, if any, is therefore i - 1.
                        push_rule(p, src_line, rule_id, i + 1);
                        descend_rule = (uint8_t)(args[i] & RULE_ARG_ARG_MASK);
                        descend = true;
                        descended = true;
                        break;
                    }
                }
                if (failed) {
                    backtrack = true;
                    break;
                }
                if (descended) {
                    break;
                }

                // All arguments matched: build the node.
                if (input_kind != KO_PARSE_SINGLE_INPUT && rule_id == RULE_expr_stmt &&
                    KO_PARSE_NODE_IS_NULL(peek_result(p, 0))) {
                    // The second result is null, so the statement is only an expression. An
                    // identifier is kept because reading an undefined name raises, and interactive
                    // input keeps constants too.
                    ko_parse_node_t pn = peek_result(p, 1);
                    if ((KO_PARSE_NODE_IS_LEAF(pn) && !KO_PARSE_NODE_IS_ID(pn)) ||
                        KO_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_const_object)) {
                        // A lonely constant (a docstring, a number) does nothing.
                        pop_result(p);
                        pop_result(p);
                        push_result_node(p, make_node_struct(p, src_line, RULE_pass_stmt, 0));
                        break;
                    }
                }
                // Counts how many entries this rule has put on the result stack: one for each rule
                // argument, null or not, and one for each name.
                size_t num_results = 0;
                for (size_t x = 0; x < n; ++x) {
                    uint16_t kind = args[x] & RULE_ARG_KIND_MASK;
                    if (kind != RULE_ARG_TOK || (args[x] & RULE_ARG_ARG_MASK) == KO_TOKEN_NAME) {
                        num_results += 1;
                    }
                }
                size_t num_not_null = 0;
                ko_parse_node_t not_null = KO_PARSE_NODE_NULL;
                for (size_t x = 0; x < num_results; ++x) {
                    ko_parse_node_t pn = peek_result(p, x);
                    if (!KO_PARSE_NODE_IS_NULL(pn)) {
                        num_not_null += 1;
                        not_null = pn;
                    }
                }
                // With results x and null the rule adds nothing and x moves up in its place. With
                // two non-null results, or none, a node is built.
                if (num_not_null == 1 && (act & RULE_ACT_PASS_THROUGH)) {
                    p->result_stack_top -= num_results;
                    push_result_node(p, not_null);
                } else {
                    if (act & RULE_ACT_EXTRA_BLANK) {
                        // Pushed last, so it becomes the final child of the node and is included
                        // in the count.
                        push_result_node(p, KO_PARSE_NODE_NULL);
                        num_results += 1;
                    }
                    push_result_rule(p, src_line, rule_id, num_results);
                }
                break;
            }

            default: {  // LIST
                size_t form = n;
                bool has_sep = form != LIST_FORM_REPEAT;
                // Separator tokens leave nothing on the result stack, but separator rules such as
                // operators do, and the count of elements has to allow for that.
                bool sep_is_token = has_sep && (args[1] & RULE_ARG_KIND_MASK) == RULE_ARG_TOK;
                bool finished = false;
                bool trailing = false;
                // i counts the positions consumed; even positions are items, odd separators.
                auto fail_at = [&](size_t pos) -> bool {
                    // Answers false when the failure fails the whole rule.
                    if (pos == 0) {
                        return false;
                    }
                    // At an even position past the first, a separator has just been consumed. "a,"
                    // is thus an error in the plain form and a trailing comma in the other;
                    // failing at an odd position simply means that the list has ended.
                    if (has_sep && (pos & 1) == 0) {
                        // An item missing after a separator.
                        if (form == LIST_FORM_SEP) {
                            raise_syntax_error(p);
                        }
                        trailing = true;
                    }
                    i = pos;
                    finished = true;
                    return true;
                };
                if (backtrack) {
                    backtrack = false;
                    // The position stored on the rule stack is one past the sub-rule that failed.
                    if (!fail_at(i - 1)) {
                        backtrack = true;
                        break;
                    }
                }
                bool descended = false;
                while (!finished) {
                    bool is_sep = has_sep && (i & 1) == 1;
                    uint16_t arg = is_sep ? args[1] : args[0];
                    if ((arg & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                        if (lex->tok_kind != (arg & RULE_ARG_ARG_MASK)) {
                            // Only a failure at the very first item fails the list; then nothing
                            // has been consumed and the caller may try something else.
                            if (!fail_at(i)) {
                                backtrack = true;
                                break;
                            }
                            continue;
                        }
                        if (!is_sep) {
                            push_result_token(p, rule_id);
                        }
                        ko_lexer_to_next(lex);
                        i += 1;
                    } else {
                        if (!rule_may_start_with(arg, lex->tok_kind)) {
                            if (!fail_at(i)) {
                                backtrack = true;
                                break;
                            }
                            continue;
                        }
                        push_rule(p, src_line, rule_id, i + 1);
                        descend_rule = (uint8_t)(arg & RULE_ARG_ARG_MASK);
                        descend = true;
                        descended = true;
                        break;
                    }
                }
                if (backtrack || descended) {
                    break;
                }
                // With token separators "a, b, c" ends at i = 5 and gives 3, and "a, b," ends at i
                // = 4 and gives 2. With rule separators "a + b" ends at i = 3 and has 3 results,
                // the operator among them.
                size_t num_elems = sep_is_token ? (i + 1) / 2 : i;
                // A trailing separator still forces a node, since "x," is a tuple while "x" is
                // not.
                if (num_elems == 1 && !trailing) {
                    break;  // a single element stands for itself
                }
                push_result_rule(p, src_line, rule_id, num_elems);
                break;
            }
        }
    }

    // The parse is valid only if the top rule succeeded, the input was used up and something was
    // produced. The lexer is still alive here, so the error can name the current line.
    if (backtrack || lex->tok_kind != KO_TOKEN_END || p->result_stack_top == 0) {
        raise_syntax_error(p);
    }

    // Finish the current chunk: shrink it to what is used and chain it.
    if (p->cur_chunk != nullptr) {
        ko_parse_chunk_t *chunk = p->cur_chunk;
        (void)m_realloc_maybe(chunk, sizeof(ko_parse_chunk_t) + chunk->union_.used, false);
        // As in parser_alloc, the used count is copied before next overwrites it in the union.
        chunk->alloc = chunk->union_.used;
        chunk->union_.next = p->tree.chunk;
        p->tree.chunk = chunk;
    }
    // Read before the result stack is freed below. The root and its nodes live in the chunks or in
    // the leaf word itself, so they outlast both stacks.
    p->tree.root = p->result_stack[0];

    m_del(rule_stack_t, p->rule_stack, p->rule_stack_alloc);
    m_del(ko_parse_node_t, p->result_stack, p->result_stack_alloc);
    ko_map_deinit(&p->consts);
    nlr_pop_jump_callback(true);  // frees the lexer
    // The chunks now belong to the caller, who releases them with ko_parse_tree_clear.
    return p->tree;
}

void ko_parse_tree_clear(ko_parse_tree_t *tree) {
    ko_parse_chunk_t *chunk = tree->chunk;
    while (chunk != nullptr) {
        // The link is inside the block about to be freed, so it has to be read first.
        ko_parse_chunk_t *next = chunk->union_.next;
        m_del(uint8_t, chunk, sizeof(ko_parse_chunk_t) + chunk->alloc);
        chunk = next;
    }
    // Clearing the fields makes a second call on the same tree do nothing.
    tree->chunk = nullptr;
    tree->root = KO_PARSE_NODE_NULL;
}

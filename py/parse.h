// The parser: builds a parse tree from the lexer's tokens with a table-driven, backtracking walk
// of the grammar, folding constants as it goes. Owns the parse-node format, rule ids and the tree.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/lexer.h"
#include "py/obj.h"

// ---- Rule ids ------------------------------------------------------------------------------
// RULE_<name> for every rule of py/grammar.h; 0..58 are the node kinds the compiler dispatches on.
enum ko_parse_rule_id_t : uint8_t {
#define DEF_RULE(name, ...) RULE_##name,
#define DEF_RULE_NC(name) RULE_##name,
#include "py/grammar.h"
#undef DEF_RULE
#undef DEF_RULE_NC
    RULE_NUMBER_OF,
};
static_assert(RULE_NUMBER_OF == 176, "the grammar has 176 rules");
static_assert(RULE_yield_expr == 57 && RULE_const_object == 58 && RULE_generic_colon_test == 59 &&
              RULE_generic_equal_test == 60 && RULE_single_input == 61);
static_assert(RULE_import_as_names_paren == 100 && RULE_yield_arg_from == 175);

// ---- Parse nodes ---------------------------------------------------------------------------
// One word. 0 is the null node; low bits x...xxx1 a small-int leaf (the small-int object word),
// 0010 an identifier leaf (qstr << 4), 0110 a string leaf (qstr << 4, the same word as the
// interned-string object), 1010 a token leaf (token kind << 4); 00 a pointer to a structure.
typedef uintptr_t ko_parse_node_t;

#define KO_PARSE_NODE_NULL ((ko_parse_node_t)0)
#define KO_PARSE_NODE_SMALL_INT (0x1)
#define KO_PARSE_NODE_ID (0x02)
#define KO_PARSE_NODE_STRING (0x06)
#define KO_PARSE_NODE_TOKEN (0x0a)

// A structure: source line, rule id in bits 0..7 and child count in bits 8..31, the children.
// A RULE_const_object structure has one child that is an object word (big int, float, complex,
// str, bytes or tuple), not a parse node.
struct ko_parse_node_struct_t {
    uint32_t source_line;
    uint32_t kind_num_nodes;
    ko_parse_node_t nodes[];
};

inline bool KO_PARSE_NODE_IS_NULL(ko_parse_node_t pn) { return pn == KO_PARSE_NODE_NULL; }
inline bool KO_PARSE_NODE_IS_LEAF(ko_parse_node_t pn) { return (pn & 3) != 0; }
inline bool KO_PARSE_NODE_IS_STRUCT(ko_parse_node_t pn) { return pn != 0 && (pn & 3) == 0; }
inline bool KO_PARSE_NODE_IS_SMALL_INT(ko_parse_node_t pn) { return (pn & 1) != 0; }
inline bool KO_PARSE_NODE_IS_ID(ko_parse_node_t pn) { return (pn & 0x0f) == KO_PARSE_NODE_ID; }
inline bool KO_PARSE_NODE_IS_STRING(ko_parse_node_t pn) { return (pn & 0x0f) == KO_PARSE_NODE_STRING; }
inline bool KO_PARSE_NODE_IS_TOKEN(ko_parse_node_t pn) { return (pn & 0x0f) == KO_PARSE_NODE_TOKEN; }
inline bool KO_PARSE_NODE_IS_TOKEN_KIND(ko_parse_node_t pn, ko_token_kind_t k) {
    return pn == (((ko_parse_node_t)k << 4) | KO_PARSE_NODE_TOKEN);
}
// Leaf kind: KO_PARSE_NODE_SMALL_INT, _ID, _STRING or _TOKEN.
inline uintptr_t KO_PARSE_NODE_LEAF_KIND(ko_parse_node_t pn) {
    return (pn & 1) ? KO_PARSE_NODE_SMALL_INT : (pn & 0x0f);
}
// The qstr of an identifier or string leaf, or the token kind of a token leaf.
inline uintptr_t KO_PARSE_NODE_LEAF_ARG(ko_parse_node_t pn) { return pn >> 4; }
inline ko_int_t KO_PARSE_NODE_LEAF_SMALL_INT(ko_parse_node_t pn) { return (ko_int_t)pn >> 1; }

inline ko_parse_node_struct_t *KO_PARSE_NODE_STRUCT(ko_parse_node_t pn) {
    return (ko_parse_node_struct_t *)pn;
}
inline unsigned KO_PARSE_NODE_STRUCT_KIND(const ko_parse_node_struct_t *pns) {
    return pns->kind_num_nodes & 0xff;
}
inline size_t KO_PARSE_NODE_STRUCT_NUM_NODES(const ko_parse_node_struct_t *pns) {
    return pns->kind_num_nodes >> 8;
}
inline bool KO_PARSE_NODE_IS_STRUCT_KIND(ko_parse_node_t pn, unsigned rule) {
    return KO_PARSE_NODE_IS_STRUCT(pn) &&
           KO_PARSE_NODE_STRUCT_KIND(KO_PARSE_NODE_STRUCT(pn)) == rule;
}

inline ko_parse_node_t ko_parse_node_new_leaf(uintptr_t kind, uintptr_t arg) {
    if (kind == KO_PARSE_NODE_SMALL_INT) {
        return (ko_parse_node_t)((arg << 1) | 1);
    }
    return (ko_parse_node_t)(kind | (arg << 4));
}

// Constant nodes: small-int and string leaves, the tokens Ellipsis/False/None/True, const_object
// structures, and () (an atom_paren with a null child).
bool ko_parse_node_is_const(ko_parse_node_t pn);
bool ko_parse_node_is_const_false(ko_parse_node_t pn);
bool ko_parse_node_is_const_true(ko_parse_node_t pn);
ko_obj_t ko_parse_node_convert_to_obj(ko_parse_node_t pn);
// Succeeds for small-int leaves and const_object structures holding an int or float.
bool ko_parse_node_get_number_maybe(ko_parse_node_t pn, ko_obj_t *o);
// Null: 0 items; a structure of this rule: its children; anything else: itself as one item.
size_t ko_parse_node_extract_list(ko_parse_node_t *pn, size_t rule, ko_parse_node_t **nodes);

// Prints a tree, one node per line, indented by depth (for tests and the disassembler).
struct ko_print_t;
void ko_parse_node_print(const ko_print_t *print, ko_parse_node_t pn, size_t indent);
// The grammar name of a rule, for diagnostics.
const char *ko_parse_rule_name(size_t rule);

// ---- The tree ------------------------------------------------------------------------------

// Node memory is carved from chunks chained once finished.
struct ko_parse_chunk_t {
    size_t alloc;  // bytes of data
    union {
        size_t used;              // while current
        ko_parse_chunk_t *next;  // once finished
    } union_;
    uint8_t data[];
};

struct ko_parse_tree_t {
    ko_parse_node_t root;
    ko_parse_chunk_t *chunk;
};

enum ko_parse_input_kind_t {
    KO_PARSE_SINGLE_INPUT = 0,  // one interactive statement
    KO_PARSE_FILE_INPUT = 1,    // a module
    KO_PARSE_EVAL_INPUT = 2,    // an expression
};

// Parses everything the lexer delivers. The lexer is freed on success and on error; syntax
// errors raise SyntaxError or IndentationError with the source name and the token's line.
ko_parse_tree_t ko_parse(ko_lexer_t *lex, ko_parse_input_kind_t input_kind);
void ko_parse_tree_clear(ko_parse_tree_t *tree);

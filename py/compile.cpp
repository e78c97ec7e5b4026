// The compiler: scope discovery, identifier resolution and the code schemes of every statement
// and expression, driving the bytecode emitter through its passes; first error wins.
#include "py/compile.h"

#include <cstring>

#include "py/emit.h"
#include "py/lexer.h"
#include "py/malloc.h"
#include "py/message.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/scope.h"
#include "py/state.h"

// Stands for "no enclosing loop" in break_label and continue_label. compile_scope sets both to it
// on entry, so a loop around a nested def does not serve a break written inside that def. Real
// label numbers share these 16 bits and must stay clear of this value.
#define LABEL_NONE (0xFFFF)

// One tagged word: null, a leaf (identifier, string, token or small integer) or a pointer to a
// structure node. The kind has to be tested before PNS, NUM or ID is applied, since these just
// reinterpret the word.
typedef ko_parse_node_t pn_t;
typedef ko_parse_node_struct_t pns_t;

// The state of one compilation, shared by the functions below. Each scope is walked several times
// by the same tree-walking code. The scope pass records names and links new scopes to the list;
// later passes find those scopes again in the parse tree and emit code. A construct must therefore
// ask for labels and visit its children in the same order in each pass, or numbers from one pass
// would not fit the next.
struct compiler_t {
    qstr source_file;
    // Makes a bare expression statement at module level call __repl_print__ with its value, where
    // other code would drop the value.
    bool is_repl;
    // The pass now running. The identifier helpers branch on it: under KO_PASS_SCOPE they classify
    // names, later they emit accesses by the settled kind and number.
    uint8_t pass;
    // Set once a * has been met in the parameter list being walked, so that the names after it
    // count as keyword-only. Used both when parameters are declared and when their defaults are
    // compiled.
    bool have_star;
    // KO_OBJ_NULL while compilation goes well. Once set, compile_node does nothing more and the
    // driver's loops end, so a function that reports an error can just return without undoing its
    // labels or except level.
    ko_obj_t compile_error;
    // Zero means the line is still unknown, as for an error at a leaf node. The driver then falls
    // back to the line of the scope being compiled.
    size_t compile_error_line;
    // Restarts at 0 for each scope in each pass. The driver keeps the largest count seen in the
    // scope pass to size the emitter's label table.
    size_t next_label;
    // Keyword-only defaults and positional defaults met so far in the current parameter list. The
    // first kind goes into a map, the second into a tuple.
    uint16_t num_dict_params;
    uint16_t num_default_params;
    uint16_t break_label;
    uint16_t continue_label;
    // How many exception blocks surround the code being compiled now. Its peak becomes the scope's
    // exc_stack_size.
    size_t cur_except_level;
    // The value cur_except_level had when the innermost loop began. The difference between the two
    // is the number of blocks a break or continue must unwind.
    size_t break_continue_except_level;
    // Scopes in order of discovery, so a parent comes before the scopes nested in it. Closing over
    // names and numbering free variables both rely on that order.
    scope_t *scope_head;
    scope_t **scope_tail;  // the link the next scope goes into
    scope_t *scope_cur;
    scope_arena_t scope_arena;
    emit_t *emit;
    ko_emit_common_t emit_common;
};

// ---- Small helpers --------------------------------------------------------------------------

static void compile_syntax_error(compiler_t *comp, pn_t pn, ko_rom_error_text_t msg) {
    // The first error wins: a later one is often just a consequence of it, and the line recorded
    // with the first must stay.
    if (comp->compile_error != KO_OBJ_NULL) {
        return;
    }
    comp->compile_error = ko_obj_new_exception_msg(&ko_type_SyntaxError, msg);
    // Only structure nodes carry a source line. For a leaf the line stays 0 and is filled in from
    // the scope at the end.
    if (KO_PARSE_NODE_IS_STRUCT(pn)) {
        comp->compile_error_line = KO_PARSE_NODE_STRUCT(pn)->source_line;
    }
}

// Hands out a number only; the position is fixed later by ko_emit_bc_label_assign. Calls must not
// depend on the pass, because jumps rely on a label having the same number in each pass.
static size_t comp_next_label(compiler_t *comp) { return comp->next_label++; }

static pns_t *PNS(pn_t pn) { return KO_PARSE_NODE_STRUCT(pn); }
static size_t NUM(pn_t pn) { return KO_PARSE_NODE_STRUCT_NUM_NODES(PNS(pn)); }
static bool IS(pn_t pn, unsigned rule) { return KO_PARSE_NODE_IS_STRUCT_KIND(pn, rule); }
static qstr ID(pn_t pn) { return (qstr)KO_PARSE_NODE_LEAF_ARG(pn); }

// Gives a uniform view of an optional, single or repeated child. A lone item is returned as a
// pointer to the caller's own variable, which is why callers copy the child into a local first and
// keep that local alive while they use the array.
static size_t extract_list(pn_t *pn, unsigned rule, pn_t **nodes) {
    return ko_parse_node_extract_list(pn, rule, nodes);
}

// Call it right after a block is set up, and pair it with compile_decrease_except_level before
// that block's ko_emit_bc_end_finally. The scope keeps the peak rather than the sum: two try
// statements in a row need 1, one inside the other needs 2.
static void compile_increase_except_level(compiler_t *comp) {
    comp->cur_except_level += 1;
    if (comp->cur_except_level > comp->scope_cur->exc_stack_size) {
        comp->scope_cur->exc_stack_size = comp->cur_except_level;
    }
}

static void compile_decrease_except_level(compiler_t *comp) { comp->cur_except_level -= 1; }

// Appends through scope_tail, so a scope found while the driver is still walking the list is
// reached later by that same walk. The parent is the scope being compiled at this moment, which is
// what closures are resolved against.
static scope_t *scope_new_and_link(compiler_t *comp, scope_kind_t kind, pn_t pn, qstr name) {
    scope_t *scope = scope_new(&comp->scope_arena, kind, pn, name, KO_EMIT_OPT_BYTECODE);
    scope->parent = comp->scope_cur;
    *comp->scope_tail = scope;
    comp->scope_tail = &scope->next;
    return scope;
}

// ---- Identifiers ----------------------------------------------------------------------------

static void get_id_for_modification(scope_t *scope, qstr qst) {
    id_info_t *id = scope_find_or_add_id(scope, qst, ID_INFO_KIND_GLOBAL_IMPLICIT);
    if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
        id->kind = SCOPE_IS_FUNC_LIKE(scope->kind) ? ID_INFO_KIND_LOCAL
                                                   : ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED;
    }
}

enum { ID_OP_LOAD, ID_OP_STORE, ID_OP_DELETE };

// Emits one access according to the kind the scope pass settled on. Example: for x bound in an
// outer function and read in an inner one, both scopes use the DEREF form, the outer because x is
// a cell and the inner because x is free. Names that are neither local, cell nor free go through
// the default branch.
static void id_op(compiler_t *comp, qstr qst, int op) {
    id_info_t *id = scope_find(comp->scope_cur, qst);
    emit_t *e = comp->emit;
    // A name missing from the table is treated as an implicit global, so the lookup by name still
    // works.
    int kind = id ? (int)id->kind : (int)ID_INFO_KIND_GLOBAL_IMPLICIT;
    switch (kind) {
        case ID_INFO_KIND_LOCAL:
        case ID_INFO_KIND_CELL:
        case ID_INFO_KIND_FREE: {
            // A cell or free variable's slot holds the cell, not the value, hence the extra
            // indirection of the DEREF form.
            int k = kind == ID_INFO_KIND_LOCAL ? KO_EMIT_IDOP_LOCAL_FAST : KO_EMIT_IDOP_LOCAL_DEREF;
            if (op == ID_OP_LOAD) {
                ko_emit_bc_load_local(e, qst, id->local_num, k);
            } else if (op == ID_OP_STORE) {
                ko_emit_bc_store_local(e, qst, id->local_num, k);
            } else {
                ko_emit_bc_delete_local(e, qst, id->local_num, k);
            }
            break;
        }
        default: {
            // An explicit global goes straight to the globals. The other kinds use the NAME form,
            // which class and module bodies need because their names are not numbered slots.
            int k = kind == ID_INFO_KIND_GLOBAL_EXPLICIT ? KO_EMIT_IDOP_GLOBAL_GLOBAL
                                                          : KO_EMIT_IDOP_GLOBAL_NAME;
            if (op == ID_OP_LOAD) {
                ko_emit_bc_load_global(e, qst, k);
            } else if (op == ID_OP_STORE) {
                ko_emit_bc_store_global(e, qst, k);
            } else {
                ko_emit_bc_delete_global(e, qst, k);
            }
            break;
        }
    }
}

// In the scope pass this only registers the name. Whether it is local, free or global is not known
// until the whole body has been seen, since a later assignment can still change it.
static void compile_load_id(compiler_t *comp, qstr qst) {
    if (comp->pass == KO_PASS_SCOPE) {
        scope_find_or_add_id(comp->scope_cur, qst, ID_INFO_KIND_GLOBAL_IMPLICIT);
    } else {
        id_op(comp, qst, ID_OP_LOAD);
    }
}

static void compile_store_id(compiler_t *comp, qstr qst) {
    if (comp->pass == KO_PASS_SCOPE) {
        get_id_for_modification(comp->scope_cur, qst);
    } else {
        id_op(comp, qst, ID_OP_STORE);
    }
}

// A delete counts as a binding: del x inside a function makes x local there, just as an assignment
// would.
static void compile_delete_id(compiler_t *comp, qstr qst) {
    if (comp->pass == KO_PASS_SCOPE) {
        get_id_for_modification(comp->scope_cur, qst);
    } else {
        id_op(comp, qst, ID_OP_DELETE);
    }
}

// ---- Forward declarations ---------------------------------------------------------------------

static void compile_node(compiler_t *comp, pn_t pn);
static void c_assign(compiler_t *comp, pn_t pn, bool aug);
static void compile_trailer_paren_helper(compiler_t *comp, pn_t pn_arglist, bool is_method_call,
                                         size_t n_positional_extra);
static void compile_comprehension(compiler_t *comp, pns_t *pns, scope_kind_t kind);

// Serves plain sequences of statements. Null children and children after an error are skipped by
// compile_node itself.
static void compile_generic_all_nodes(compiler_t *comp, pns_t *pns) {
    size_t n = KO_PARSE_NODE_STRUCT_NUM_NODES(pns);
    for (size_t i = 0; i < n; ++i) {
        compile_node(comp, pns->nodes[i]);
    }
}

// ---- Conditions -------------------------------------------------------------------------------

static void c_if_cond(compiler_t *comp, pn_t pn, bool jump_if, size_t label) {
    // Jumps to label when the truth of pn equals jump_if, and falls through otherwise, leaving
    // nothing on the stack. Constant conditions are settled here without a test: a false constant
    // jumps outright if jump_if is false and emits nothing if it is true.
    if (ko_parse_node_is_const_false(pn)) {
        if (!jump_if) {
            ko_emit_bc_jump(comp->emit, label);
        }
        return;
    }
    if (ko_parse_node_is_const_true(pn)) {
        if (jump_if) {
            ko_emit_bc_jump(comp->emit, label);
        }
        return;
    }
    if (KO_PARSE_NODE_IS_STRUCT(pn)) {
        pns_t *pns = PNS(pn);
        unsigned kind = KO_PARSE_NODE_STRUCT_KIND(pns);
        size_t n = KO_PARSE_NODE_STRUCT_NUM_NODES(pns);
        if (kind == RULE_or_test || kind == RULE_and_test) {
            // Short-circuit: for `or` any true operand decides, for `and` any false one.
            bool decisive = kind == RULE_or_test;
            // The jump is wanted for the very value that decides the operator, so each operand can
            // jump to label by itself. For "if a or b" with jump_if true, a true a jumps at once
            // and a false a falls through to b.
            if (jump_if == decisive) {
                for (size_t i = 0; i < n; ++i) {
                    c_if_cond(comp, pns->nodes[i], jump_if, label);
                }
            } else {
                // Here a deciding operand means "do not jump", so it skips to l2 just behind the
                // test. For "a or b" with jump_if false: a true goes to l2 and falls through, a
                // false goes on to b, and only then does b false jump to label.
                size_t l2 = comp_next_label(comp);
                for (size_t i = 0; i + 1 < n; ++i) {
                    c_if_cond(comp, pns->nodes[i], decisive, l2);
                }
                c_if_cond(comp, pns->nodes[n - 1], jump_if, label);
                ko_emit_bc_label_assign(comp->emit, l2);
            }
            return;
        }
        // A not costs no code: the wanted truth value is flipped and the operand is compiled as a
        // condition itself.
        if (kind == RULE_not_test_2) {
            c_if_cond(comp, pns->nodes[0], !jump_if, label);
            return;
        }
    }
    compile_node(comp, pn);
    ko_emit_bc_pop_jump_if(comp->emit, jump_if, label);
}

// ---- Assignment targets -----------------------------------------------------------------------

// Compiles the object part of an atom_expr_normal target and returns its last trailer.
static pn_t compile_target_object(compiler_t *comp, pns_t *pns) {
    // Leaves the object that owns the last trailer on the stack. For a.b().c the trailers are .b,
    // () and .c: the first two are fused into a method call and .c is returned for the caller to
    // store, delete or update.
    compile_node(comp, pns->nodes[0]);
    pn_t pn_tr = pns->nodes[1];
    if (IS(pn_tr, RULE_atom_expr_trailers)) {
        size_t n = NUM(pn_tr);
        pns_t *t = PNS(pn_tr);
        // All trailers but the last, with method calls fused as usual.
        for (size_t i = 0; i + 1 < n; ++i) {
            pn_t tr = t->nodes[i];
            // The bound i + 2 < n keeps the last trailer out of the fusion. In a.b() = 1 the call
            // is last, so .b is loaded as a plain attribute and the call is returned, which
            // callers reject as a target.
            if (IS(tr, RULE_trailer_period) && i + 2 < n && IS(t->nodes[i + 1], RULE_trailer_paren)) {
                ko_emit_bc_load_method(comp->emit, ID(PNS(tr)->nodes[0]), false);
                compile_trailer_paren_helper(comp, PNS(t->nodes[i + 1])->nodes[0], true, 0);
                ++i;
            } else {
                compile_node(comp, tr);
            }
        }
        return t->nodes[n - 1];
    }
    return pn_tr;
}

// A subscript or attribute target (x[i], x.a) stored to or deleted with the given emit kinds;
// false when the target ends in another trailer (a call), which cannot be assigned.
static bool compile_trailer_target(compiler_t *comp, pns_t *pns, int subscr_kind, int attr_kind) {
    // For a store the value is already on the stack, so the order becomes value, object, index.
    // For a delete it is just object and index.
    pn_t last = compile_target_object(comp, pns);
    if (IS(last, RULE_trailer_bracket)) {
        compile_node(comp, PNS(last)->nodes[0]);
        ko_emit_bc_subscr(comp->emit, subscr_kind);
        return true;
    }
    if (IS(last, RULE_trailer_period)) {
        ko_emit_bc_attr(comp->emit, ID(PNS(last)->nodes[0]), attr_kind);
        return true;
    }
    return false;
}

static void c_assign_tuple(compiler_t *comp, size_t n, pn_t *nodes) {
    // The maximum size_t serves as "no starred target". It can never equal an index i below, so
    // the last loop needs no separate case for it.
    size_t star = (size_t)-1;
    for (size_t i = 0; i < n; ++i) {
        if (IS(nodes[i], RULE_star_expr)) {
            if (star != (size_t)-1) {
                compile_syntax_error(comp, nodes[i], KO_ERROR_TEXT("multiple *x in assignment"));
                return;
            }
            star = i;
        }
    }
    if (star == (size_t)-1) {
        ko_emit_bc_unpack_sequence(comp->emit, n);
    } else {
        // Both counts, targets before and after the star, must fit in 8 bits each. For a, *b, c
        // the star is at 1 with n = 3, so the counts are 1 and 1.
        if (star > 0xFF || n - star - 1 > 0xFF) {
            compile_syntax_error(comp, nodes[star], KO_ERROR_TEXT("too many targets in assignment"));
            return;
        }
        ko_emit_bc_unpack_ex(comp->emit, star, n - star - 1);
    }
    // Unpacking leaves the items so that the first target's item is on top, and storing from left
    // to right consumes them in order. The star itself is stripped here, which is why a star_expr
    // reaching c_assign directly is an error.
    for (size_t i = 0; i < n; ++i) {
        if (i == star) {
            c_assign(comp, PNS(nodes[i])->nodes[0], false);
        } else {
            c_assign(comp, nodes[i], false);
        }
    }
}

// Stores the value on the stack into the target pn.
static void c_assign(compiler_t *comp, pn_t pn, bool aug) {
    (void)aug;
    if (KO_PARSE_NODE_IS_ID(pn)) {
        compile_store_id(comp, ID(pn));
        return;
    }
    if (!KO_PARSE_NODE_IS_STRUCT(pn)) {
        compile_syntax_error(comp, pn, KO_ERROR_TEXT("can't assign to expression"));
        return;
    }
    pns_t *pns = PNS(pn);
    // Parentheses and brackets recurse into their contents, so nested patterns such as (a, [b, c])
    // work by mutual recursion with c_assign_tuple. Breaking out of the switch leads to the common
    // "can't assign" error.
    switch (KO_PARSE_NODE_STRUCT_KIND(pns)) {
        case RULE_atom_expr_normal:
            if (compile_trailer_target(comp, pns, KO_EMIT_SUBSCR_STORE, KO_EMIT_ATTR_STORE)) {
                return;
            }
            break;
        case RULE_atom_paren:
        case RULE_atom_bracket: {
            pn_t inner = pns->nodes[0];
            if (KO_PARSE_NODE_IS_NULL(inner)) {
                // An empty () is refused as a target, while an empty [] is accepted and unpacks a
                // sequence of zero items.
                if (KO_PARSE_NODE_STRUCT_KIND(pns) == RULE_atom_paren) {
                    break;
                }
                c_assign_tuple(comp, 0, nullptr);
                return;
            }
            if (IS(inner, RULE_testlist_comp)) {
                // Two children with the second a comp_for means a comprehension, not a list of two
                // targets.
                if (NUM(inner) == 2 && IS(PNS(inner)->nodes[1], RULE_comp_for)) {
                    break;
                }
                c_assign_tuple(comp, NUM(inner), PNS(inner)->nodes);
                return;
            }
            // [x] = ... unpacks one item.
            c_assign_tuple(comp, 1, &pns->nodes[0]);
            return;
        }
        case RULE_testlist_star_expr:
        case RULE_exprlist:
        case RULE_testlist:
            c_assign_tuple(comp, KO_PARSE_NODE_STRUCT_NUM_NODES(pns), pns->nodes);
            return;
        case RULE_star_expr:
            compile_syntax_error(comp, pn, KO_ERROR_TEXT("*x must be assignment target"));
            return;
        default:
            break;
    }
    compile_syntax_error(comp, pn, KO_ERROR_TEXT("can't assign to expression"));
}

// Mirrors c_assign for deletion, but needs no unpacking: a group such as del (a, b) is just a
// delete of each member in turn. Empty groups and comprehensions fall through to the error.
static void c_del_stmt(compiler_t *comp, pn_t pn) {
    if (KO_PARSE_NODE_IS_ID(pn)) {
        compile_delete_id(comp, ID(pn));
        return;
    }
    if (KO_PARSE_NODE_IS_STRUCT(pn)) {
        pns_t *pns = PNS(pn);
        switch (KO_PARSE_NODE_STRUCT_KIND(pns)) {
            case RULE_atom_expr_normal:
                if (compile_trailer_target(comp, pns, KO_EMIT_SUBSCR_DELETE, KO_EMIT_ATTR_DELETE)) {
                    return;
                }
                break;
            case RULE_atom_paren:
            case RULE_atom_bracket: {
                pn_t inner = pns->nodes[0];
                if (KO_PARSE_NODE_IS_NULL(inner)) {
                    break;
                }
                if (IS(inner, RULE_testlist_comp)) {
                    if (NUM(inner) == 2 && IS(PNS(inner)->nodes[1], RULE_comp_for)) {
                        break;
                    }
                    for (size_t i = 0; i < NUM(inner); ++i) {
                        c_del_stmt(comp, PNS(inner)->nodes[i]);
                    }
                    return;
                }
                c_del_stmt(comp, inner);
                return;
            }
            case RULE_exprlist:
            case RULE_testlist:
            case RULE_testlist_star_expr:
                for (size_t i = 0; i < KO_PARSE_NODE_STRUCT_NUM_NODES(pns); ++i) {
                    c_del_stmt(comp, pns->nodes[i]);
                }
                return;
            default:
                break;
        }
    }
    compile_syntax_error(comp, pn, KO_ERROR_TEXT("can't delete expression"));
}

// ---- Functions, lambdas and classes -----------------------------------------------------------

// Loads the cells the new scope closes over and makes the function or closure.
static void close_over_variables_etc(compiler_t *comp, scope_t *this_scope, pn_t pn,
                                     bool has_defaults) {
    // Pushes the captured cells in the order of the enclosing scope's table. scope_compute_locals
    // numbers the inner scope's free variables by walking that same table, so the n-th cell pushed
    // here lands in slot n there. Change one loop and the other must follow.
    size_t nfree = 0;
    scope_t *cur = comp->scope_cur;
    // Module names are globals and are never captured as cells.
    if (cur->kind != SCOPE_MODULE) {
        for (size_t i = 0; i < cur->id_info_len; ++i) {
            id_info_t *id = &cur->id_info[i];
            if (id->kind == ID_INFO_KIND_CELL || id->kind == ID_INFO_KIND_FREE) {
                id_info_t *id2 = scope_find(this_scope, id->qst);
                if (id2 != nullptr && id2->kind == ID_INFO_KIND_FREE) {
                    // The FAST form is used on purpose: it pushes the cell itself. The DEREF form
                    // would push the present value, and later changes to the variable would not be
                    // shared.
                    ko_emit_bc_load_local(comp->emit, id->qst, id->local_num, KO_EMIT_IDOP_LOCAL_FAST);
                    ++nfree;
                }
            }
        }
    }
    // The closure instruction takes a count of at most 255.
    if (nfree > 0xFF) {
        compile_syntax_error(comp, pn, KO_ERROR_TEXT("too many variables captured by closure"));
        return;
    }
    if (nfree > 0) {
        ko_emit_bc_make_closure(comp->emit, this_scope->raw_code, nfree, has_defaults);
    } else {
        ko_emit_bc_make_function(comp->emit, this_scope->raw_code, has_defaults);
    }
}

// Compiles the default value of one parameter (in the enclosing scope).
static void compile_funcdef_lambdef_param(compiler_t *comp, pn_t pn) {
    pn_t pn_id = KO_PARSE_NODE_NULL, pn_equal = KO_PARSE_NODE_NULL;
    if (KO_PARSE_NODE_IS_ID(pn)) {
        pn_id = pn;
    } else if (IS(pn, RULE_typedargslist_name)) {
        pn_id = PNS(pn)->nodes[0];
        pn_equal = PNS(pn)->nodes[2];
    } else if (IS(pn, RULE_varargslist_name)) {
        pn_id = PNS(pn)->nodes[0];
        pn_equal = PNS(pn)->nodes[1];
    } else if (IS(pn, RULE_typedargslist_star) || IS(pn, RULE_varargslist_star)) {
        comp->have_star = true;
        return;
    } else {
        return;  // ** parameter
    }
    // After a positional default the remaining positional parameters need one too. Keyword-only
    // parameters are free to mix, since they are matched by name.
    if (KO_PARSE_NODE_IS_NULL(pn_equal)) {
        if (!comp->have_star && comp->num_default_params > 0) {
            compile_syntax_error(comp, pn,
                                 KO_ERROR_TEXT("non-default argument follows default argument"));
        }
        return;
    }
    if (comp->have_star) {
        comp->num_dict_params += 1;
        // The first keyword-only default closes the positional group. The tuple, or a null when
        // there is none, must lie below the map, because the function-making instructions take the
        // pair in that order.
        if (comp->num_dict_params == 1) {
            if (comp->num_default_params > 0) {
                ko_emit_bc_build(comp->emit, comp->num_default_params, KO_EMIT_BUILD_TUPLE);
            } else {
                ko_emit_bc_load_null(comp->emit);
            }
            ko_emit_bc_build(comp->emit, 0, KO_EMIT_BUILD_MAP);
        }
        compile_node(comp, pn_equal);
        // Storing into a map expects the value below and the key on top, so the name is pushed
        // last. Dict displays do the same.
        ko_emit_bc_load_const_str(comp->emit, ID(pn_id));
        ko_emit_bc_store_map(comp->emit);
    } else {
        comp->num_default_params += 1;
        compile_node(comp, pn_equal);
    }
}

static void compile_funcdef_lambdef(compiler_t *comp, scope_t *scope, pn_t pn_params,
                                    unsigned list_rule) {
    // Defaults may hold lambdas, whose own defaults reuse these counters.
    bool old_have_star = comp->have_star;
    uint16_t old_dict = comp->num_dict_params, old_default = comp->num_default_params;
    comp->have_star = false;
    comp->num_dict_params = 0;
    comp->num_default_params = 0;
    pn_t *nodes;
    // Afterwards the stack holds either nothing, when there are no defaults, or the pair of
    // positional tuple and keyword map, with a null for the missing one. has_defaults tells the
    // emitter which of the two cases it is.
    size_t n = extract_list(&pn_params, list_rule, &nodes);
    for (size_t i = 0; i < n; ++i) {
        compile_funcdef_lambdef_param(comp, nodes[i]);
    }
    // After an error the counters may not match what was emitted, so no function is built from
    // them.
    if (comp->compile_error == KO_OBJ_NULL) {
        if (comp->num_dict_params == 0 && comp->num_default_params > 0) {
            ko_emit_bc_build(comp->emit, comp->num_default_params, KO_EMIT_BUILD_TUPLE);
            ko_emit_bc_load_null(comp->emit);
        }
        if (comp->pass == KO_PASS_SCOPE) {
            // The scope needs these facts before its own code is generated, and they are known
            // only here, in the enclosing scope.
            scope->num_def_pos_args = comp->num_default_params;
            if (comp->num_dict_params > 0) {
                scope->scope_flags |= KO_SCOPE_FLAG_DEFKWARGS;
            }
        }
        close_over_variables_etc(comp, scope, pn_params,
                                 comp->num_default_params > 0 || comp->num_dict_params > 0);
    }
    // Restored even after an error. Without this, a lambda used as a default would spoil the
    // counts of the parameter list that contains it.
    comp->have_star = old_have_star;
    comp->num_dict_params = old_dict;
    comp->num_default_params = old_default;
}

// The parser leaves an unused child slot in nodes that open a scope. The scope pass creates the
// scope and parks its pointer there, and later passes read it back, so a node and its scope stay
// paired. The slot holds a scope pointer from then on and must not be compiled as a parse node.
static scope_t *scope_of_blank(compiler_t *comp, pns_t *pns, size_t blank, scope_kind_t kind,
                               qstr name) {
    if (comp->pass == KO_PASS_SCOPE) {
        scope_t *s = scope_new_and_link(comp, kind, (pn_t)pns, name);
        pns->nodes[blank] = (pn_t)s;
        return s;
    }
    return (scope_t *)pns->nodes[blank];
}

// Builds the function object and leaves it on the stack with the name not yet bound, so that
// decorators can be applied in between.
static qstr compile_funcdef_helper(compiler_t *comp, pns_t *pns) {
    qstr name = ID(pns->nodes[0]);
    scope_t *s = scope_of_blank(comp, pns, 4, SCOPE_FUNCTION, name);
    compile_funcdef_lambdef(comp, s, pns->nodes[1], RULE_typedargslist);
    return name;
}

static qstr compile_classdef_helper(compiler_t *comp, pns_t *pns) {
    qstr name = ID(pns->nodes[0]);
    scope_t *s = scope_of_blank(comp, pns, 3, SCOPE_CLASS, name);
    // Sets up the call build_class(body, name, bases and keywords). The body function and the name
    // are pushed by hand, and the 2 passed to the helper tells it that two positional values are
    // already on the stack.
    ko_emit_bc_load_build_class(comp->emit);
    close_over_variables_etc(comp, s, (pn_t)pns, false);
    ko_emit_bc_load_const_str(comp->emit, name);
    compile_trailer_paren_helper(comp, pns->nodes[1], false, 2);
    return name;
}

static void compile_funcdef(compiler_t *comp, pns_t *pns) {
    compile_store_id(comp, compile_funcdef_helper(comp, pns));
}

static void compile_classdef(compiler_t *comp, pns_t *pns) {
    compile_store_id(comp, compile_classdef_helper(comp, pns));
}

static void compile_lambdef(compiler_t *comp, pns_t *pns) {
    scope_t *s = scope_of_blank(comp, pns, 2, SCOPE_LAMBDA, KO_QSTR__lt_lambda_gt_);
    compile_funcdef_lambdef(comp, s, pns->nodes[0], RULE_varargslist);
}

static void compile_decorated(compiler_t *comp, pns_t *pns) {
    pn_t *decs;
    pn_t pn_decs = pns->nodes[0];
    size_t n = extract_list(&pn_decs, RULE_decorators, &decs);
    size_t num_built_in = 0;
    // Decorators are evaluated from top to bottom and stay on the stack below the function. The
    // one written last is therefore on top and is applied first. For @a over @b the result is
    // a(b(f)).
    for (size_t i = 0; i < n; ++i) {
        pns_t *d = PNS(decs[i]);
        pn_t pn_name = d->nodes[0];
        pn_t *names;
        size_t nn = extract_list(&pn_name, RULE_dotted_name, &names);
        // Handled at compile time: the only accepted form is kestrix.bytecode without parentheses.
        // It pushes nothing, so it is counted and left out of the calls below.
        if (ID(names[0]) == KO_QSTR_kestrix) {
            if (nn != 2 || ID(names[1]) != KO_QSTR_bytecode || !KO_PARSE_NODE_IS_NULL(d->nodes[1])) {
                compile_syntax_error(comp, decs[i], KO_ERROR_TEXT("invalid kestrix decorator"));
                return;
            }
            ++num_built_in;
            continue;
        }
        compile_load_id(comp, ID(names[0]));
        for (size_t j = 1; j < nn; ++j) {
            ko_emit_bc_attr(comp->emit, ID(names[j]), KO_EMIT_ATTR_LOAD);
        }
        if (!KO_PARSE_NODE_IS_NULL(d->nodes[1])) {
            compile_trailer_paren_helper(comp, PNS(d->nodes[1])->nodes[0], false, 0);
        }
    }
    pn_t body = pns->nodes[1];
    qstr name;
    if (IS(body, RULE_classdef)) {
        name = compile_classdef_helper(comp, PNS(body));
    } else if (IS(body, RULE_async_funcdef)) {
        pns_t *f = PNS(PNS(body)->nodes[0]);
        name = compile_funcdef_helper(comp, f);
        // The flags are set in the scope pass, after the scope is linked but before its own turn
        // in the driver's list, so they are in place when the body is checked for async
        // statements.
        if (comp->pass == KO_PASS_SCOPE) {
            ((scope_t *)f->nodes[4])->scope_flags |= KO_SCOPE_FLAG_GENERATOR | KO_SCOPE_FLAG_ASYNC;
        }
    } else {
        name = compile_funcdef_helper(comp, PNS(body));
    }
    // Each call takes one decorator and the current value and leaves the result for the next
    // decorator below it.
    for (size_t i = 0; i < n - num_built_in; ++i) {
        ko_emit_bc_call_function(comp->emit, 1, 0, 0);
    }
    compile_store_id(comp, name);
}

// ---- Simple statements ------------------------------------------------------------------------

static ko_binary_op_t augassign_op(pn_t tok) {
    // A fixed offset turns the token number into the operator number, so the two enumerations have
    // to list these operators in the same order. Inserting a token among them or before them
    // breaks the mapping.
    return (ko_binary_op_t)(KO_PARSE_NODE_LEAF_ARG(tok) - 62);
}

static void compile_aug_assign(compiler_t *comp, pn_t target, pn_t op, pn_t value) {
    ko_binary_op_t bop = augassign_op(op);
    if (KO_PARSE_NODE_IS_ID(target)) {
        compile_load_id(comp, ID(target));
        compile_node(comp, value);
        ko_emit_bc_binary_op(comp->emit, bop);
        compile_store_id(comp, ID(target));
        return;
    }
    if (IS(target, RULE_atom_expr_normal)) {
        pn_t last = compile_target_object(comp, PNS(target));
        if (IS(last, RULE_trailer_period)) {
            qstr attr = ID(PNS(last)->nodes[0]);
            // Stack for o.x += v: o, o becomes o, o.x, then o, result. Swapping gives result, o,
            // which is the layout the attribute store expects.
            ko_emit_bc_dup_top(comp->emit);
            ko_emit_bc_attr(comp->emit, attr, KO_EMIT_ATTR_LOAD);
            compile_node(comp, value);
            ko_emit_bc_binary_op(comp->emit, bop);
            ko_emit_bc_rot_two(comp->emit);
            ko_emit_bc_attr(comp->emit, attr, KO_EMIT_ATTR_STORE);
            return;
        }
        if (IS(last, RULE_trailer_bracket)) {
            compile_node(comp, PNS(last)->nodes[0]);
            // Stack for o[i] += v: o, i, o, i becomes o, i, result. The rotation moves the result
            // below the other two, giving result, o, i as for a plain subscript store.
            ko_emit_bc_dup_top_two(comp->emit);
            ko_emit_bc_subscr(comp->emit, KO_EMIT_SUBSCR_LOAD);
            compile_node(comp, value);
            ko_emit_bc_binary_op(comp->emit, bop);
            ko_emit_bc_rot_three(comp->emit);
            ko_emit_bc_subscr(comp->emit, KO_EMIT_SUBSCR_STORE);
            return;
        }
    }
    compile_syntax_error(comp, target, KO_ERROR_TEXT("can't assign to expression"));
}

// A star on either side would need real unpacking, so such pairs are left to the general path.
static bool is_plain_pair(pn_t pn) {
    return IS(pn, RULE_testlist_star_expr) && NUM(pn) == 2 &&
           !IS(PNS(pn)->nodes[0], RULE_star_expr) && !IS(PNS(pn)->nodes[1], RULE_star_expr);
}

static void compile_expr_stmt(compiler_t *comp, pns_t *pns) {
    pn_t lhs = pns->nodes[0];
    pn_t rhs = pns->nodes[1];
    // No right-hand side means an expression statement.
    if (KO_PARSE_NODE_IS_NULL(rhs)) {
        if (comp->is_repl && comp->scope_cur->kind == SCOPE_MODULE) {
            compile_load_id(comp, KO_QSTR___repl_print__);
            compile_node(comp, lhs);
            ko_emit_bc_call_function(comp->emit, 1, 0, 0);
            ko_emit_bc_pop_top(comp->emit);
        } else if (!ko_parse_node_is_const(lhs)) {
            compile_node(comp, lhs);
            ko_emit_bc_pop_top(comp->emit);
        }
        return;
    }
    if (IS(rhs, RULE_annassign)) {
        pns_t *a = PNS(rhs);
        if (KO_PARSE_NODE_IS_NULL(a->nodes[1])) {
            // A bare annotation, x: int, emits nothing, but inside a function it still makes x
            // local. An annotation is not evaluated in either form; with a value the statement
            // acts as a plain assignment.
            if (comp->pass == KO_PASS_SCOPE && KO_PARSE_NODE_IS_ID(lhs) &&
                SCOPE_IS_FUNC_LIKE(comp->scope_cur->kind)) {
                get_id_for_modification(comp->scope_cur, ID(lhs));
            }
            return;
        }
        compile_node(comp, a->nodes[1]);
        c_assign(comp, lhs, false);
        return;
    }
    if (IS(rhs, RULE_expr_stmt_augassign)) {
        compile_aug_assign(comp, lhs, PNS(rhs)->nodes[0], PNS(rhs)->nodes[1]);
        return;
    }
    if (IS(rhs, RULE_expr_stmt_assign_list)) {
        size_t n = NUM(rhs);
        pns_t *l = PNS(rhs);
        // For a = b = v the list holds b and v, and lhs is a. The value is computed once, then
        // stored from left to right. A copy is made before each store but the last, which consumes
        // the original.
        compile_node(comp, l->nodes[n - 1]);
        ko_emit_bc_dup_top(comp->emit);
        c_assign(comp, lhs, false);
        for (size_t i = 0; i + 1 < n; ++i) {
            if (i + 2 < n) {
                ko_emit_bc_dup_top(comp->emit);
            }
            c_assign(comp, l->nodes[i], false);
        }
        return;
    }
    if (is_plain_pair(lhs) && is_plain_pair(rhs)) {
        compile_node(comp, PNS(rhs)->nodes[0]);
        compile_node(comp, PNS(rhs)->nodes[1]);
        // For a, b = c, d the two values are swapped on the stack instead of being packed in a
        // tuple. With c, d pushed, the swap leaves c on top, which goes to a, and then d goes to
        // b. Both right-hand values are read before either store, so a, b = b, a works.
        ko_emit_bc_rot_two(comp->emit);
        c_assign(comp, PNS(lhs)->nodes[0], false);
        c_assign(comp, PNS(lhs)->nodes[1], false);
        return;
    }
    compile_node(comp, rhs);
    c_assign(comp, lhs, false);
}

static void compile_del_stmt(compiler_t *comp, pns_t *pns) { c_del_stmt(comp, pns->nodes[0]); }

static void compile_pass_stmt(compiler_t *, pns_t *) {}

// Serves both statements, which differ only in the label. The emitter gets the number of exception
// blocks between the statement and its loop. A break inside a try within the loop gives 1, so that
// a finally clause there can run first.
static void compile_break_continue(compiler_t *comp, pns_t *pns, uint16_t label) {
    if (label == LABEL_NONE) {
        compile_syntax_error(comp, (pn_t)pns, KO_ERROR_TEXT("'break'/'continue' outside loop"));
        return;
    }
    size_t depth = comp->cur_except_level - comp->break_continue_except_level;
    // The unwind count is limited to 7 bits, leaving the top bit of its byte unused here.
    if (depth > 0x7F) {
        compile_syntax_error(comp, (pn_t)pns, KO_ERROR_TEXT("too many nested blocks"));
        return;
    }
    ko_emit_bc_unwind_jump(comp->emit, label, depth);
}

static void compile_break_stmt(compiler_t *comp, pns_t *pns) {
    compile_break_continue(comp, pns, comp->break_label);
}

static void compile_continue_stmt(compiler_t *comp, pns_t *pns) {
    compile_break_continue(comp, pns, comp->continue_label);
}

static void compile_return_stmt(compiler_t *comp, pns_t *pns) {
    // Class and module bodies are refused. A lambda cannot contain a statement, so the single kind
    // is enough.
    if (comp->scope_cur->kind != SCOPE_FUNCTION) {
        compile_syntax_error(comp, (pn_t)pns, KO_ERROR_TEXT("'return' outside function"));
        return;
    }
    if (KO_PARSE_NODE_IS_NULL(pns->nodes[0])) {
        ko_emit_bc_load_const_tok(comp->emit, KO_TOKEN_KW_NONE);
    } else {
        compile_node(comp, pns->nodes[0]);
    }
    ko_emit_bc_return_value(comp->emit);
}

// A yield leaves the sent value on the stack, which a statement has no use for.
static void compile_yield_stmt(compiler_t *comp, pns_t *pns) {
    compile_node(comp, pns->nodes[0]);
    ko_emit_bc_pop_top(comp->emit);
}

static void compile_raise_stmt(compiler_t *comp, pns_t *pns) {
    pn_t arg = pns->nodes[0];
    if (KO_PARSE_NODE_IS_NULL(arg)) {
        ko_emit_bc_raise_varargs(comp->emit, 0);
    } else if (IS(arg, RULE_raise_stmt_arg)) {
        // For raise X from Y the exception goes first and the cause second. A bare raise passes 0
        // arguments.
        compile_node(comp, PNS(arg)->nodes[0]);
        compile_node(comp, PNS(arg)->nodes[1]);
        ko_emit_bc_raise_varargs(comp->emit, 2);
    } else {
        compile_node(comp, arg);
        ko_emit_bc_raise_varargs(comp->emit, 1);
    }
}

// The interned text a.b.c of a dotted name (an identifier leaf or a dotted_name structure).
static qstr dotted_name_qstr(pn_t pn) {
    if (KO_PARSE_NODE_IS_ID(pn)) {
        return ID(pn);
    }
    size_t n = NUM(pn);
    size_t len = 0;
    for (size_t i = 0; i < n; ++i) {
        // The length is the sum of the parts plus one dot before each part but the first: a.b.c
        // gives 3 + 2 = 5. The copy loop below has to place the dots by the same rule.
        len += qstr_len(ID(PNS(pn)->nodes[i])) + (i > 0);
    }
    char *buf = m_new(char, len + 1);
    char *p = buf;
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) {
            *p++ = '.';
        }
        size_t l;
        const char *s = qstr_data(ID(PNS(pn)->nodes[i]), &l);
        memcpy(p, s, l);
        p += l;
    }
    qstr q = qstr_from_strn(buf, len);
    // Freed with the size it was allocated with. The interned string is a separate object, so q
    // stays usable.
    m_del(char, buf, len + 1);
    return q;
}

static void compile_dotted_as_name(compiler_t *comp, pn_t pn) {
    // An import takes a level and a list of wanted names from the stack: 0 for an absolute import,
    // and None because no names are picked from the module.
    ko_emit_bc_load_const_small_int(comp->emit, 0);
    ko_emit_bc_load_const_tok(comp->emit, KO_TOKEN_KW_NONE);
    if (IS(pn, RULE_dotted_as_name)) {
        pn_t dotted = PNS(pn)->nodes[0];
        ko_emit_bc_import(comp->emit, dotted_name_qstr(dotted), KO_EMIT_IMPORT_NAME);
        // Importing a.b.c without a name list yields the top package a. With "as x" the submodule
        // is wanted, so .b and .c are followed by attribute loads, starting at index 1. Without
        // "as", it is a that gets bound.
        if (IS(dotted, RULE_dotted_name)) {
            for (size_t i = 1; i < NUM(dotted); ++i) {
                ko_emit_bc_attr(comp->emit, ID(PNS(dotted)->nodes[i]), KO_EMIT_ATTR_LOAD);
            }
        }
        compile_store_id(comp, ID(PNS(pn)->nodes[1]));
    } else {
        ko_emit_bc_import(comp->emit, dotted_name_qstr(pn), KO_EMIT_IMPORT_NAME);
        compile_store_id(comp, KO_PARSE_NODE_IS_ID(pn) ? ID(pn) : ID(PNS(pn)->nodes[0]));
    }
}

static void compile_import_name(compiler_t *comp, pns_t *pns) {
    pn_t *nodes;
    pn_t pn = pns->nodes[0];
    size_t n = extract_list(&pn, RULE_dotted_as_names, &nodes);
    for (size_t i = 0; i < n; ++i) {
        compile_dotted_as_name(comp, nodes[i]);
    }
}

static size_t import_level(pn_t pn) {
    pn_t *nodes;
    size_t n = extract_list(&pn, RULE_one_or_more_period_or_ellipsis, &nodes);
    size_t level = 0;
    for (size_t i = 0; i < n; ++i) {
        // The lexer reads three dots in a row as one ellipsis token, so "from .... import x"
        // arrives as an ellipsis and a period and counts as 3 + 1 = 4.
        level += KO_PARSE_NODE_IS_TOKEN_KIND(nodes[i], KO_TOKEN_ELLIPSIS) ? 3 : 1;
    }
    return level;
}

static void compile_import_from(compiler_t *comp, pns_t *pns) {
    pn_t from = pns->nodes[0];
    size_t level = 0;
    qstr mod;
    // Three shapes: dots followed by a name, dots alone, and a plain name with level 0.
    if (IS(from, RULE_import_from_2b)) {
        level = import_level(PNS(from)->nodes[0]);
        mod = dotted_name_qstr(PNS(from)->nodes[1]);
    } else if (KO_PARSE_NODE_IS_TOKEN(from) || IS(from, RULE_one_or_more_period_or_ellipsis)) {
        level = import_level(from);
        mod = KO_QSTR_;
    } else {
        mod = dotted_name_qstr(from);
    }
    pn_t what = pns->nodes[1];
    if (KO_PARSE_NODE_IS_TOKEN_KIND(what, KO_TOKEN_OP_STAR)) {
        // Names brought in by a star are unknown at compile time. In a function, where locals are
        // numbered slots, there would be no slot to put them in.
        if (comp->scope_cur->kind != SCOPE_MODULE) {
            compile_syntax_error(comp, (pn_t)pns, KO_ERROR_TEXT("import * not at module level"));
            return;
        }
        ko_emit_bc_load_const_small_int(comp->emit, (ko_int_t)level);
        ko_emit_bc_load_const_str(comp->emit, KO_QSTR__star_);
        ko_emit_bc_build(comp->emit, 1, KO_EMIT_BUILD_TUPLE);
        ko_emit_bc_import(comp->emit, mod, KO_EMIT_IMPORT_NAME);
        ko_emit_bc_import(comp->emit, KO_QSTRnull, KO_EMIT_IMPORT_STAR);
        return;
    }
    pn_t *names;
    size_t n = extract_list(&what, RULE_import_as_names, &names);
    // The stack is level, then a tuple of the names. These are the original names, not their
    // aliases; the alias matters only for the store below.
    ko_emit_bc_load_const_small_int(comp->emit, (ko_int_t)level);
    for (size_t i = 0; i < n; ++i) {
        ko_emit_bc_load_const_str(comp->emit, ID(PNS(names[i])->nodes[0]));
    }
    ko_emit_bc_build(comp->emit, n, KO_EMIT_BUILD_TUPLE);
    ko_emit_bc_import(comp->emit, mod, KO_EMIT_IMPORT_NAME);
    for (size_t i = 0; i < n; ++i) {
        pns_t *nm = PNS(names[i]);
        // Each IMPORT_FROM leaves the module on the stack beneath the fetched value, so the next
        // name can use it. The final pop drops the module.
        ko_emit_bc_import(comp->emit, ID(nm->nodes[0]), KO_EMIT_IMPORT_FROM);
        compile_store_id(comp, KO_PARSE_NODE_IS_NULL(nm->nodes[1]) ? ID(nm->nodes[0]) : ID(nm->nodes[1]));
    }
    ko_emit_bc_pop_top(comp->emit);
}

// Purely a declaration: it changes the identifier table in the scope pass and emits nothing in the
// others.
static void compile_global_stmt(compiler_t *comp, pns_t *pns) {
    if (comp->pass != KO_PASS_SCOPE) {
        return;
    }
    pn_t *nodes;
    pn_t pn = pns->nodes[0];
    size_t n = extract_list(&pn, RULE_name_list, &nodes);
    for (size_t i = 0; i < n; ++i) {
        qstr q = ID(nodes[i]);
        // The kind passed in is used only when the name is new, so UNDECIDED afterwards means it
        // has not been used in this scope yet. Repeating a global statement is harmless, but a
        // name already read or assigned is refused.
        id_info_t *id = scope_find_or_add_id(comp->scope_cur, q, ID_INFO_KIND_UNDECIDED);
        if (id->kind != ID_INFO_KIND_UNDECIDED && id->kind != ID_INFO_KIND_GLOBAL_EXPLICIT) {
            compile_syntax_error(comp, (pn_t)pns, KO_ERROR_TEXT("identifier redefined as global"));
            return;
        }
        id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
        // The module's own uses of the name follow (the table may move, so look it up anew).
        scope_t *module = comp->scope_cur;
        while (module->parent != nullptr) {
            module = module->parent;
        }
        scope_find_or_add_id(module, q, ID_INFO_KIND_GLOBAL_EXPLICIT)->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
    }
}

static void compile_nonlocal_stmt(compiler_t *comp, pns_t *pns) {
    if (comp->pass != KO_PASS_SCOPE) {
        return;
    }
    if (comp->scope_cur->kind == SCOPE_MODULE) {
        compile_syntax_error(comp, (pn_t)pns, KO_ERROR_TEXT("can't declare nonlocal in outer code"));
        return;
    }
    pn_t *nodes;
    pn_t pn = pns->nodes[0];
    size_t n = extract_list(&pn, RULE_name_list, &nodes);
    for (size_t i = 0; i < n; ++i) {
        id_info_t *id = scope_find_or_add_id(comp->scope_cur, ID(nodes[i]), ID_INFO_KIND_UNDECIDED);
        if (id->kind != ID_INFO_KIND_UNDECIDED) {
            if (id->kind != ID_INFO_KIND_FREE) {
                compile_syntax_error(comp, (pn_t)pns, KO_ERROR_TEXT("identifier redefined as nonlocal"));
                return;
            }
            continue;
        }
        // Looks for a binding in the enclosing scopes and turns the identifier into a free
        // variable if it finds one. This works at once because the enclosing scope was walked to
        // its end before this one began, so its bindings are known.
        scope_check_to_close_over(comp->scope_cur, id);
        if (id->kind != ID_INFO_KIND_FREE) {
            compile_syntax_error(comp, (pn_t)pns, KO_ERROR_TEXT("no binding for nonlocal found"));
            return;
        }
    }
}

// With optimisation on, the statement vanishes and its expressions are not even visited, so the
// setting has to stay the same through the passes of one compilation.
static void compile_assert_stmt(compiler_t *comp, pns_t *pns) {
    if (KO_STATE_VM(ko_optimise_value) >= 1) {
        return;
    }
    size_t l_end = comp_next_label(comp);
    // A true condition jumps past the raise. The message is compiled behind this test, so it is
    // evaluated only on failure.
    c_if_cond(comp, pns->nodes[0], true, l_end);
    ko_emit_bc_load_global(comp->emit, KO_QSTR_AssertionError, KO_EMIT_IDOP_GLOBAL_GLOBAL);
    if (!KO_PARSE_NODE_IS_NULL(pns->nodes[1])) {
        compile_node(comp, pns->nodes[1]);
        ko_emit_bc_call_function(comp->emit, 1, 0, 0);
    }
    ko_emit_bc_raise_varargs(comp->emit, 1);
    ko_emit_bc_label_assign(comp->emit, l_end);
}

// ---- Compound statements ----------------------------------------------------------------------

static void compile_if_stmt(compiler_t *comp, pns_t *pns) {
    size_t l_end = comp_next_label(comp);
    pn_t *elifs;
    pn_t pn_elif = pns->nodes[2];
    size_t n_elif = extract_list(&pn_elif, RULE_if_stmt_elif_list, &elifs);
    // Each (condition, body) in turn; a constant-true condition ends the chain.
    for (size_t i = 0; i <= n_elif; ++i) {
        pn_t cond = i == 0 ? pns->nodes[0] : PNS(elifs[i - 1])->nodes[0];
        pn_t body = i == 0 ? pns->nodes[1] : PNS(elifs[i - 1])->nodes[1];
        // A body behind a constant-false condition is not visited in any pass, so names assigned
        // in it are not declared and scopes in it are not created.
        if (ko_parse_node_is_const_false(cond)) {
            continue;
        }
        size_t l_fail = comp_next_label(comp);
        c_if_cond(comp, cond, false, l_fail);
        compile_node(comp, body);
        // Later branches cannot be reached, so neither they nor the else part are compiled. l_fail
        // stays without a position here, which is fine because a constant-true condition emitted
        // no jump to it.
        if (ko_parse_node_is_const_true(cond)) {
            ko_emit_bc_label_assign(comp->emit, l_end);
            return;
        }
        // The jump over the remaining branches is left out after the last body, which already ends
        // at l_end.
        bool more = i < n_elif || !KO_PARSE_NODE_IS_NULL(pns->nodes[3]);
        if (more) {
            ko_emit_bc_jump(comp->emit, l_end);
        }
        ko_emit_bc_label_assign(comp->emit, l_fail);
    }
    compile_node(comp, pns->nodes[3]);
    ko_emit_bc_label_assign(comp->emit, l_end);
}

// Declares the loop's two labels as locals and saves the enclosing loop's state, so it can be used
// once per block and needs its END counterpart in the same function. The except level is taken
// here, before the loop body sets up blocks of its own.
#define START_BREAK_CONTINUE_BLOCK                                   \
    uint16_t old_break_label = comp->break_label;                    \
    uint16_t old_continue_label = comp->continue_label;              \
    size_t old_bc_except_level = comp->break_continue_except_level; \
    size_t break_label = comp_next_label(comp);                      \
    size_t continue_label = comp_next_label(comp);                   \
    comp->break_label = (uint16_t)break_label;                       \
    comp->continue_label = (uint16_t)continue_label;                 \
    comp->break_continue_except_level = comp->cur_except_level;

// Placed before the else part is compiled, so a break or continue in the else clause belongs to
// the outer loop.
#define END_BREAK_CONTINUE_BLOCK                                     \
    comp->break_label = old_break_label;                             \
    comp->continue_label = old_continue_label;                       \
    comp->break_continue_except_level = old_bc_except_level;

static void compile_while_stmt(compiler_t *comp, pns_t *pns) {
    START_BREAK_CONTINUE_BLOCK
    pn_t cond = pns->nodes[0];
    if (!ko_parse_node_is_const_false(cond)) {
        size_t top = comp_next_label(comp);
        // The test sits at the bottom, which costs one jump per round instead of two. The loop is
        // entered through the test, unless the condition is constantly true and can be skipped.
        if (!ko_parse_node_is_const_true(cond)) {
            ko_emit_bc_jump(comp->emit, continue_label);
        }
        ko_emit_bc_label_assign(comp->emit, top);
        compile_node(comp, pns->nodes[1]);
        ko_emit_bc_label_assign(comp->emit, continue_label);
        // For a constant-true condition this becomes a plain jump to top.
        c_if_cond(comp, cond, true, top);
    }
    // A loop whose condition ended it falls through into the else clause, while a break jumps past
    // it to break_label.
    END_BREAK_CONTINUE_BLOCK
    compile_node(comp, pns->nodes[2]);
    ko_emit_bc_label_assign(comp->emit, break_label);
}

// for v in range(start, end, step) with a constant nonzero step: a counter on the stack.
static void compile_for_stmt_range(compiler_t *comp, pn_t pn_var, pn_t pn_start, pn_t pn_end,
                                   ko_int_t step, pn_t pn_body, pn_t pn_else) {
    START_BREAK_CONTINUE_BLOCK
    size_t top = comp_next_label(comp);
    size_t entry = comp_next_label(comp);
    // A literal end is pushed anew at each test. Otherwise it is computed once and kept under the
    // counter, so changing the variable in the body does not move the limit.
    bool end_on_stack = !KO_PARSE_NODE_IS_SMALL_INT(pn_end);
    emit_t *e = comp->emit;
    // The counter sits above the end value; a non-constant start is still evaluated first.
    if (end_on_stack) {
        if (KO_PARSE_NODE_IS_SMALL_INT(pn_start)) {
            compile_node(comp, pn_end);
            compile_node(comp, pn_start);
        } else {
            compile_node(comp, pn_start);
            compile_node(comp, pn_end);
            ko_emit_bc_rot_two(e);
        }
    } else {
        compile_node(comp, pn_start);
    }
    // The test comes first, so an empty range runs the body zero times and leaves the loop
    // variable untouched.
    ko_emit_bc_jump(e, entry);
    ko_emit_bc_label_assign(e, top);
    // The variable gets a copy of the counter, so assigning to it in the body does not change the
    // number of rounds.
    ko_emit_bc_dup_top(e);
    c_assign(comp, pn_var, false);
    compile_node(comp, pn_body);
    // A continue lands on the increment. For range(2, 7, 3) the counter is 2, then 5, then 8; 8 <
    // 7 fails, so the body sees 2 and 5.
    ko_emit_bc_label_assign(e, continue_label);
    ko_emit_bc_load_const_small_int(e, step);
    ko_emit_bc_binary_op(e, KO_BINARY_OP_INPLACE_ADD);
    ko_emit_bc_label_assign(e, entry);
    if (end_on_stack) {
        // Turns end, counter into end, counter, counter, end, so the comparison consumes the two
        // copies and leaves the originals for the next round.
        ko_emit_bc_dup_top_two(e);
        ko_emit_bc_rot_two(e);
    } else {
        ko_emit_bc_dup_top(e);
        compile_node(comp, pn_end);
    }
    // The direction follows the sign of the step. For range(5, 0, -2) the body sees 5, 3 and 1,
    // and the loop stops at -1 because -1 > 0 is false.
    ko_emit_bc_binary_op(e, step > 0 ? KO_BINARY_OP_LESS : KO_BINARY_OP_MORE);
    ko_emit_bc_pop_jump_if(e, true, top);
    END_BREAK_CONTINUE_BLOCK
    size_t end_label = 0;
    if (!KO_PARSE_NODE_IS_NULL(pn_else)) {
        // Drop the counter (and end) first: the else block may break out of an outer loop.
        ko_emit_bc_pop_top(e);
        if (end_on_stack) {
            ko_emit_bc_pop_top(e);
        }
        compile_node(comp, pn_else);
        end_label = comp_next_label(comp);
        ko_emit_bc_jump(e, end_label);
        // The else path has already dropped its values, but a break arrives at break_label with
        // them still there. The emitter's depth count is raised again to match that second path:
        // by 2 with the end on the stack, by 1 without.
        ko_emit_bc_adjust_stack_size(e, 1 + end_on_stack);
    }
    ko_emit_bc_label_assign(e, break_label);
    ko_emit_bc_pop_top(e);
    if (end_on_stack) {
        ko_emit_bc_pop_top(e);
    }
    if (!KO_PARSE_NODE_IS_NULL(pn_else)) {
        ko_emit_bc_label_assign(e, end_label);
    }
}

// Decides from the parse tree alone whether the counter loop applies. The outputs are meaningful
// only when it returns true, because a refused step is noticed after start and end have been
// written.
static bool for_range_args(pn_t pn_iter, pn_t *start, pn_t *end, ko_int_t *step) {
    if (!IS(pn_iter, RULE_atom_expr_normal)) {
        return false;
    }
    pns_t *p = PNS(pn_iter);
    if (!KO_PARSE_NODE_IS_ID(p->nodes[0]) || ID(p->nodes[0]) != KO_QSTR_range ||
        !IS(p->nodes[1], RULE_trailer_paren)) {
        return false;
    }
    pn_t pn_args = PNS(p->nodes[1])->nodes[0];
    if (KO_PARSE_NODE_IS_NULL(pn_args)) {
        return false;
    }
    pn_t *args;
    size_t n = extract_list(&pn_args, RULE_arglist, &args);
    if (n < 1 || n > 3) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        // Starred, keyword and comprehension arguments hide how many values there are or what they
        // mean, so these calls take the iterator path.
        if (IS(args[i], RULE_arglist_star) || IS(args[i], RULE_arglist_dbl_star) ||
            IS(args[i], RULE_argument)) {
            return false;
        }
    }
    *step = 1;
    if (n == 1) {
        *start = ko_parse_node_new_leaf(KO_PARSE_NODE_SMALL_INT, 0);
        *end = args[0];
    } else {
        *start = args[0];
        *end = args[1];
        if (n == 3) {
            // The sign of the step must be known here to choose the comparison. A zero step is
            // left to the real range call, which raises the proper error at run time.
            if (!KO_PARSE_NODE_IS_SMALL_INT(args[2]) || KO_PARSE_NODE_LEAF_SMALL_INT(args[2]) == 0) {
                return false;
            }
            *step = KO_PARSE_NODE_LEAF_SMALL_INT(args[2]);
        }
    }
    return true;
}

static void compile_for_stmt(compiler_t *comp, pns_t *pns) {
    pn_t start, end;
    ko_int_t step;
    // The counter loop is used for a plain name as target. Tuple, attribute and subscript targets
    // use the iterator loop below.
    if (KO_PARSE_NODE_IS_ID(pns->nodes[0]) && for_range_args(pns->nodes[1], &start, &end, &step)) {
        compile_for_stmt_range(comp, pns->nodes[0], start, end, step, pns->nodes[2], pns->nodes[3]);
        return;
    }
    START_BREAK_CONTINUE_BLOCK
    comp->break_label |= KO_EMIT_BREAK_FROM_FOR;
    size_t pop_label = comp_next_label(comp);
    compile_node(comp, pns->nodes[1]);
    ko_emit_bc_get_iter(comp->emit, true);
    ko_emit_bc_label_assign(comp->emit, continue_label);
    // Pushes the next item or, when the iterator is exhausted, jumps to pop_label and so to the
    // else clause.
    ko_emit_bc_for_iter(comp->emit, pop_label);
    c_assign(comp, pns->nodes[0], false);
    compile_node(comp, pns->nodes[2]);
    ko_emit_bc_jump(comp->emit, continue_label);
    ko_emit_bc_label_assign(comp->emit, pop_label);
    ko_emit_bc_for_iter_end(comp->emit);
    END_BREAK_CONTINUE_BLOCK
    compile_node(comp, pns->nodes[3]);
    ko_emit_bc_label_assign(comp->emit, break_label);
}

static void compile_try_except(compiler_t *comp, pn_t pn_body, size_t n_except, pn_t *excepts,
                               pn_t pn_else) {
    emit_t *e = comp->emit;
    size_t l1 = comp_next_label(comp);
    size_t success_label = comp_next_label(comp);
    // An exception in the body continues at l1 with the exception on the stack. The level raised
    // here stays up through the handlers and is lowered once behind them, because the block is
    // still active while a clause runs.
    ko_emit_bc_setup_block(e, l1, KO_EMIT_SETUP_BLOCK_EXCEPT);
    compile_increase_except_level(comp);
    compile_node(comp, pn_body);
    // The normal end of the body skips the clauses and goes to success_label, where the else part
    // follows.
    ko_emit_bc_pop_except_jump(e, success_label);
    ko_emit_bc_label_assign(e, l1);
    ko_emit_bc_start_except_handler(e);
    size_t l2 = comp_next_label(comp);
    for (size_t i = 0; i < n_except; ++i) {
        pns_t *ex = PNS(excepts[i]);
        qstr name = KO_QSTRnull;
        size_t end_finally_label = comp_next_label(comp);
        if (KO_PARSE_NODE_IS_NULL(ex->nodes[0])) {
            // A clause without a type matches whatever arrives, so a later clause could not be
            // reached.
            if (i + 1 != n_except) {
                compile_syntax_error(comp, excepts[i], KO_ERROR_TEXT("default 'except' must be last"));
                return;
            }
        } else {
            pn_t pn_exc = ex->nodes[0];
            if (IS(pn_exc, RULE_try_stmt_as_name)) {
                name = ID(PNS(pn_exc)->nodes[1]);
                pn_exc = PNS(pn_exc)->nodes[0];
            }
            // A copy is compared, because the exception itself is still needed: by the clause if
            // it matches, or by the next clause if not.
            ko_emit_bc_dup_top(e);
            compile_node(comp, pn_exc);
            ko_emit_bc_binary_op(e, KO_BINARY_OP_EXCEPTION_MATCH);
            ko_emit_bc_pop_jump_if(e, false, end_finally_label);
        }
        size_t l3 = 0;
        if (name == KO_QSTRnull) {
            ko_emit_bc_pop_top(e);
        } else {
            compile_store_id(comp, name);
            // The clause body runs in a finally block so the name is unbound on every way out.
            l3 = comp_next_label(comp);
            ko_emit_bc_setup_block(e, l3, KO_EMIT_SETUP_BLOCK_FINALLY);
            compile_increase_except_level(comp);
        }
        compile_node(comp, ex->nodes[1]);
        if (name != KO_QSTRnull) {
            // The usual marker for "no exception, nothing to unwind". The finally code is entered
            // either by falling through with this None or by a jump to l3 with pending state on
            // the stack.
            ko_emit_bc_load_const_tok(e, KO_TOKEN_KW_NONE);
            ko_emit_bc_label_assign(e, l3);
            ko_emit_bc_adjust_stack_size(e, 3);
            // None is stored before the delete so that the delete succeeds even when the clause
            // body has already deleted the name itself.
            ko_emit_bc_load_const_tok(e, KO_TOKEN_KW_NONE);
            compile_store_id(comp, name);
            compile_delete_id(comp, name);
            ko_emit_bc_adjust_stack_size(e, -3);
            compile_decrease_except_level(comp);
            ko_emit_bc_end_finally(e);
        }
        ko_emit_bc_pop_except_jump(e, l2);
        ko_emit_bc_label_assign(e, end_finally_label);
        ko_emit_bc_adjust_stack_size(e, 1);  // the exception is still there on this path
    }
    compile_decrease_except_level(comp);
    // Reached when no clause matched, with the exception on the stack, so this raises it again for
    // an outer handler.
    ko_emit_bc_end_finally(e);
    ko_emit_bc_end_except_handler(e);
    ko_emit_bc_label_assign(e, success_label);
    // The else part is compiled after the level is lowered, so an exception in it is not caught by
    // the clauses above.
    compile_node(comp, pn_else);
    ko_emit_bc_label_assign(e, l2);
}

static void compile_try_finally(compiler_t *comp, pn_t pn_body, size_t n_except, pn_t *excepts,
                                pn_t pn_else, pn_t pn_finally) {
    // A try with both kinds of clause is the except form nested inside a finally block, so the
    // finally part also covers exceptions from the handlers and the else part. It makes two levels
    // on the exception stack.
    emit_t *e = comp->emit;
    size_t l_finally = comp_next_label(comp);
    ko_emit_bc_setup_block(e, l_finally, KO_EMIT_SETUP_BLOCK_FINALLY);
    compile_increase_except_level(comp);
    if (n_except == 0) {
        compile_node(comp, pn_body);
    } else {
        compile_try_except(comp, pn_body, n_except, excepts, pn_else);
    }
    // The None tells end_finally to carry on normally. On the other ways in, the stack holds the
    // exception or the unfinished jump or return, which end_finally resumes.
    ko_emit_bc_load_const_tok(e, KO_TOKEN_KW_NONE);
    ko_emit_bc_label_assign(e, l_finally);
    // Unwinding may leave a destination and count (or a value and marker) here.
    ko_emit_bc_adjust_stack_size(e, 3);
    compile_node(comp, PNS(pn_finally)->nodes[0]);
    ko_emit_bc_adjust_stack_size(e, -3);
    compile_decrease_except_level(comp);
    ko_emit_bc_end_finally(e);
}

static void compile_try_stmt(compiler_t *comp, pns_t *pns) {
    pn_t rest = pns->nodes[1];
    // The grammar gives three shapes: a finally alone, a lone except list, and a node holding
    // excepts, else and finally, where either of the last two may be null.
    if (IS(rest, RULE_try_stmt_finally)) {
        compile_try_finally(comp, pns->nodes[0], 0, nullptr, KO_PARSE_NODE_NULL, rest);
        return;
    }
    pn_t pn_excepts = rest, pn_else = KO_PARSE_NODE_NULL, pn_finally = KO_PARSE_NODE_NULL;
    if (IS(rest, RULE_try_stmt_except_and_more)) {
        pn_excepts = PNS(rest)->nodes[0];
        pn_else = PNS(rest)->nodes[1];
        pn_finally = PNS(rest)->nodes[2];
    }
    pn_t *excepts;
    size_t n = extract_list(&pn_excepts, RULE_try_stmt_except_list, &excepts);
    if (KO_PARSE_NODE_IS_NULL(pn_finally)) {
        compile_try_except(comp, pns->nodes[0], n, excepts, pn_else);
    } else {
        compile_try_finally(comp, pns->nodes[0], n, excepts, pn_else, pn_finally);
    }
}

// One item per recursion: "with a, b: body" becomes "with a: with b: body", so b is closed before
// a, and a also covers a failure while b is being opened.
static void compile_with_stmt_helper(compiler_t *comp, size_t n, pn_t *items, pn_t body) {
    if (n == 0) {
        compile_node(comp, body);
        return;
    }
    emit_t *e = comp->emit;
    size_t l_end = comp_next_label(comp);
    pn_t item = items[0];
    if (IS(item, RULE_with_item)) {
        compile_node(comp, PNS(item)->nodes[0]);
        ko_emit_bc_setup_block(e, l_end, KO_EMIT_SETUP_BLOCK_WITH);
        // Raised before the target is assigned, because the block is already active then: if
        // storing the target fails, the manager is still closed.
        compile_increase_except_level(comp);
        c_assign(comp, PNS(item)->nodes[1], false);
    } else {
        compile_node(comp, item);
        ko_emit_bc_setup_block(e, l_end, KO_EMIT_SETUP_BLOCK_WITH);
        compile_increase_except_level(comp);
        ko_emit_bc_pop_top(e);
    }
    compile_with_stmt_helper(comp, n - 1, items + 1, body);
    ko_emit_bc_load_const_tok(e, KO_TOKEN_KW_NONE);
    ko_emit_bc_label_assign(e, l_end);
    ko_emit_bc_with_cleanup(e, l_end);
    compile_decrease_except_level(comp);
    ko_emit_bc_end_finally(e);
}

static void compile_with_stmt(compiler_t *comp, pns_t *pns) {
    pn_t *items;
    pn_t pn = pns->nodes[0];
    size_t n = extract_list(&pn, RULE_with_stmt_list, &items);
    compile_with_stmt_helper(comp, n, items, pns->nodes[1]);
}

// ---- async for / async with ---------------------------------------------------------------------

// obj -> awaited obj.method(): LOAD_METHOD, CALL_METHOD 0, GET_ITER, None, YIELD_FROM.
static void compile_await_method(compiler_t *comp, qstr method) {
    emit_t *e = comp->emit;
    ko_emit_bc_load_method(e, method, false);
    ko_emit_bc_call_method(e, 0, 0, 0);
    ko_emit_bc_get_iter(e, false);
    ko_emit_bc_load_const_tok(e, KO_TOKEN_KW_NONE);
    ko_emit_bc_yield(e, KO_EMIT_YIELD_FROM);
}

static void compile_async_for_stmt(compiler_t *comp, pns_t *pns) {
    emit_t *e = comp->emit;
    size_t l_else = comp_next_label(comp);
    size_t l_handler = comp_next_label(comp);
    size_t l_body = comp_next_label(comp);
    size_t l_reraise = comp_next_label(comp);
    START_BREAK_CONTINUE_BLOCK
    compile_node(comp, pns->nodes[1]);
    ko_emit_bc_load_method(e, KO_QSTR___aiter__, false);
    ko_emit_bc_call_method(e, 0, 0, 0);
    // The asynchronous iterator stays on the stack for the whole loop and is dropped at the very
    // end. Each round starts here, so a continue simply asks for the next item.
    ko_emit_bc_label_assign(e, continue_label);
    ko_emit_bc_setup_block(e, l_handler, KO_EMIT_SETUP_BLOCK_EXCEPT);
    compile_increase_except_level(comp);
    ko_emit_bc_dup_top(e);
    compile_await_method(comp, KO_QSTR___anext__);
    c_assign(comp, pns->nodes[0], false);
    // The except block is closed before the body runs, so a StopAsyncIteration raised inside the
    // body is not taken for the end of the loop.
    ko_emit_bc_pop_except_jump(e, l_body);
    ko_emit_bc_label_assign(e, l_handler);
    ko_emit_bc_start_except_handler(e);
    ko_emit_bc_dup_top(e);
    ko_emit_bc_load_global(e, KO_QSTR_StopAsyncIteration, KO_EMIT_IDOP_GLOBAL_GLOBAL);
    ko_emit_bc_binary_op(e, KO_BINARY_OP_EXCEPTION_MATCH);
    ko_emit_bc_pop_jump_if(e, false, l_reraise);
    ko_emit_bc_pop_top(e);
    // The iterator has signalled its end: the exception is dropped and the else part runs. Other
    // exceptions go to l_reraise and are raised again by end_finally.
    ko_emit_bc_pop_except_jump(e, l_else);
    ko_emit_bc_label_assign(e, l_reraise);
    ko_emit_bc_adjust_stack_size(e, 1);
    compile_decrease_except_level(comp);
    ko_emit_bc_end_finally(e);
    ko_emit_bc_end_except_handler(e);
    ko_emit_bc_label_assign(e, l_body);
    compile_node(comp, pns->nodes[2]);
    ko_emit_bc_jump(e, continue_label);
    END_BREAK_CONTINUE_BLOCK
    ko_emit_bc_label_assign(e, l_else);
    compile_node(comp, pns->nodes[3]);
    ko_emit_bc_label_assign(e, break_label);
    // Both ways out meet here with the iterator still on the stack: after the else part, and by
    // break, which skips it.
    ko_emit_bc_pop_top(e);
}

static void compile_async_with_stmt_helper(compiler_t *comp, size_t n, pn_t *items, pn_t body) {
    if (n == 0) {
        compile_node(comp, body);
        return;
    }
    emit_t *e = comp->emit;
    size_t l_finally = comp_next_label(comp);
    size_t l_aexit_no_exc = comp_next_label(comp);
    size_t l_ret_unwind = comp_next_label(comp);
    size_t l_end = comp_next_label(comp);
    pn_t item = items[0];
    pn_t target = KO_PARSE_NODE_NULL;
    if (IS(item, RULE_with_item)) {
        target = PNS(item)->nodes[1];
        item = PNS(item)->nodes[0];
    }
    compile_node(comp, item);
    // One copy is used up by __aenter__, the other waits under the block for the call to
    // __aexit__.
    ko_emit_bc_dup_top(e);
    compile_await_method(comp, KO_QSTR___aenter__);
    if (KO_PARSE_NODE_IS_NULL(target)) {
        ko_emit_bc_pop_top(e);
    } else {
        c_assign(comp, target, false);
    }
    ko_emit_bc_setup_block(e, l_finally, KO_EMIT_SETUP_BLOCK_FINALLY);
    compile_increase_except_level(comp);
    compile_async_with_stmt_helper(comp, n - 1, items + 1, body);
    // Normal end: None becomes the marker for end_finally and is moved below the manager, so the
    // stack is None, manager as expected at l_aexit_no_exc.
    ko_emit_bc_load_const_tok(e, KO_TOKEN_KW_NONE);
    ko_emit_bc_rot_two(e);
    ko_emit_bc_jump(e, l_aexit_no_exc);

    ko_emit_bc_label_assign(e, l_finally);
    ko_emit_bc_adjust_stack_size(e, 3);
    // The value on top tells the cases apart: an exception matches BaseException, while the
    // bookkeeping of a pending return, break or continue does not and goes to l_ret_unwind.
    ko_emit_bc_dup_top(e);
    ko_emit_bc_load_global(e, KO_QSTR_BaseException, KO_EMIT_IDOP_GLOBAL_GLOBAL);
    ko_emit_bc_binary_op(e, KO_BINARY_OP_EXCEPTION_MATCH);
    ko_emit_bc_pop_jump_if(e, false, l_ret_unwind);
    // Stack trace: manager, exc becomes manager, exc, exc, then exc, manager, exc, then exc, exc,
    // manager. One exc stays at the bottom for a possible raise later, the other becomes an
    // argument.
    ko_emit_bc_dup_top(e);
    ko_emit_bc_rot_three(e);
    ko_emit_bc_rot_two(e);
    ko_emit_bc_load_method(e, KO_QSTR___aexit__, false);
    // Loading the method pushed two values above exc. Two rotations bring exc on top of them,
    // where the arguments belong. The lines after it turn that into class, exc, None, the three
    // arguments of __aexit__.
    ko_emit_bc_rot_three(e);
    ko_emit_bc_rot_three(e);
    ko_emit_bc_dup_top(e);
    ko_emit_bc_attr(e, KO_QSTR___class__, KO_EMIT_ATTR_LOAD);
    ko_emit_bc_rot_two(e);
    ko_emit_bc_load_const_tok(e, KO_TOKEN_KW_NONE);
    ko_emit_bc_call_method(e, 3, 0, 0);
    ko_emit_bc_get_iter(e, false);
    ko_emit_bc_load_const_tok(e, KO_TOKEN_KW_NONE);
    ko_emit_bc_yield(e, KO_EMIT_YIELD_FROM);
    // A false result keeps the exception at the bottom of the stack and end_finally raises it
    // again. A true result replaces it by None, which swallows it.
    ko_emit_bc_pop_jump_if(e, false, l_end);
    ko_emit_bc_pop_top(e);
    ko_emit_bc_load_const_tok(e, KO_TOKEN_KW_NONE);
    ko_emit_bc_jump(e, l_end);
    ko_emit_bc_adjust_stack_size(e, 2);

    ko_emit_bc_label_assign(e, l_ret_unwind);
    // Two rotations turn manager, x, y into x, y, manager. The pending jump or return is now below
    // the manager and survives the call for end_finally to resume.
    ko_emit_bc_rot_three(e);
    ko_emit_bc_rot_three(e);
    ko_emit_bc_label_assign(e, l_aexit_no_exc);
    ko_emit_bc_load_method(e, KO_QSTR___aexit__, false);
    // No exception is in flight on this path, so __aexit__ gets three times None and its result is
    // ignored.
    ko_emit_bc_load_const_tok(e, KO_TOKEN_KW_NONE);
    ko_emit_bc_dup_top(e);
    ko_emit_bc_dup_top(e);
    ko_emit_bc_call_method(e, 3, 0, 0);
    ko_emit_bc_get_iter(e, false);
    ko_emit_bc_load_const_tok(e, KO_TOKEN_KW_NONE);
    ko_emit_bc_yield(e, KO_EMIT_YIELD_FROM);
    ko_emit_bc_pop_top(e);
    ko_emit_bc_adjust_stack_size(e, -1);

    ko_emit_bc_label_assign(e, l_end);
    ko_emit_bc_adjust_stack_size(e, -3);
    compile_decrease_except_level(comp);
    ko_emit_bc_end_finally(e);
}

static void compile_async_stmt(compiler_t *comp, pns_t *pns) {
    pn_t inner = pns->nodes[0];
    if (IS(inner, RULE_funcdef)) {
        qstr name = compile_funcdef_helper(comp, PNS(inner));
        if (comp->pass == KO_PASS_SCOPE) {
            ((scope_t *)PNS(inner)->nodes[4])->scope_flags |= KO_SCOPE_FLAG_GENERATOR | KO_SCOPE_FLAG_ASYNC;
        }
        compile_store_id(comp, name);
        return;
    }
    // The generator flag is checked because awaiting suspends the running function. For an async
    // def it was set when the enclosing scope met the definition.
    if (!(comp->scope_cur->scope_flags & KO_SCOPE_FLAG_GENERATOR)) {
        compile_syntax_error(comp, (pn_t)pns, KO_ERROR_TEXT("async for/with outside async function"));
        return;
    }
    if (IS(inner, RULE_for_stmt)) {
        compile_async_for_stmt(comp, PNS(inner));
    } else {
        pn_t *items;
        pn_t pn = PNS(inner)->nodes[0];
        size_t n = extract_list(&pn, RULE_with_stmt_list, &items);
        compile_async_with_stmt_helper(comp, n, items, PNS(inner)->nodes[1]);
    }
}

// ---- Expressions ------------------------------------------------------------------------------

// Inside a comprehension, x := v binds x in the nearest enclosing scope that is not a
// comprehension: the name is declared there and reaches the comprehension as a free variable
// (or stays a global when that scope is the module).
static bool declare_namedexpr_in_comprehension(compiler_t *comp, pns_t *pns, qstr qst) {
    scope_t *outer = comp->scope_cur;
    // A loop, because comprehensions can be nested in each other and the name belongs outside them
    // all.
    while (SCOPE_IS_COMP_LIKE(outer->kind)) {
        outer = outer->parent;
    }
    if (outer == comp->scope_cur) {
        return false;
    }
    id_info_t *own = scope_find(comp->scope_cur, qst);
    // A local of the comprehension is one of its loop variables here. Rebinding it would clash
    // with the iteration, so it is refused with the name in the message.
    if (own != nullptr && own->kind == ID_INFO_KIND_LOCAL) {
        if (comp->compile_error == KO_OBJ_NULL) {
            comp->compile_error = ko_obj_new_exception_msg_varg(
                &ko_type_SyntaxError,
                KO_ERROR_TEXT("assignment expression cannot rebind comprehension iteration variable '%q'"), qst);
            comp->compile_error_line = pns->source_line;
        }
        return true;
    }
    if (outer->kind == SCOPE_CLASS) {
        compile_syntax_error(comp, (pn_t)pns,
                             KO_ERROR_TEXT("assignment expression within a comprehension cannot be used in a class body"));
        return true;
    }
    get_id_for_modification(outer, qst);
    if (outer->kind == SCOPE_MODULE) {
        scope_find_or_add_id(comp->scope_cur, qst, ID_INFO_KIND_GLOBAL_EXPLICIT);
    } else {
        // Left implicit: closing over at the end of this scope's pass makes it free.
        scope_find_or_add_id(comp->scope_cur, qst, ID_INFO_KIND_GLOBAL_IMPLICIT);
    }
    return true;
}

static void compile_namedexpr_test(compiler_t *comp, pns_t *pns) {
    compile_node(comp, pns->nodes[1]);
    // The copy stays behind as the value of the expression, the other one is stored.
    ko_emit_bc_dup_top(comp->emit);
    if (!KO_PARSE_NODE_IS_ID(pns->nodes[0])) {
        compile_syntax_error(comp, (pn_t)pns, KO_ERROR_TEXT("can't assign to expression"));
        return;
    }
    qstr qst = ID(pns->nodes[0]);
    // In the scope pass a true result means the name was declared, or refused, outside. The
    // ordinary store must then be skipped, as it would make the name local to the comprehension.
    if (comp->pass == KO_PASS_SCOPE && declare_namedexpr_in_comprehension(comp, pns, qst)) {
        return;
    }
    compile_store_id(comp, qst);
}

static void compile_test_if_expr(compiler_t *comp, pns_t *pns) {
    pns_t *pns_else = PNS(pns->nodes[1]);
    size_t l_fail = comp_next_label(comp);
    size_t l_end = comp_next_label(comp);
    c_if_cond(comp, pns_else->nodes[0], false, l_fail);
    compile_node(comp, pns->nodes[0]);
    ko_emit_bc_jump(comp->emit, l_end);
    ko_emit_bc_label_assign(comp->emit, l_fail);
    // Both branches leave one value, but only one of them runs. The first value was counted
    // already, so it is taken off before the second branch is compiled.
    ko_emit_bc_adjust_stack_size(comp->emit, -1);
    compile_node(comp, pns_else->nodes[1]);
    ko_emit_bc_label_assign(comp->emit, l_end);
}

// Used where the value itself is needed, not just a jump. Each operand but the last either ends
// the chain and stays as the result or is popped. For a or b with cond true, a true a is kept and
// b is not evaluated.
static void compile_or_and_test(compiler_t *comp, pns_t *pns, bool cond) {
    size_t l_end = comp_next_label(comp);
    size_t n = KO_PARSE_NODE_STRUCT_NUM_NODES(pns);
    for (size_t i = 0; i < n; ++i) {
        compile_node(comp, pns->nodes[i]);
        if (i + 1 < n) {
            ko_emit_bc_jump_if_or_pop(comp->emit, cond, l_end);
        }
    }
    ko_emit_bc_label_assign(comp->emit, l_end);
}

static void compile_or_test(compiler_t *comp, pns_t *pns) { compile_or_and_test(comp, pns, true); }
static void compile_and_test(compiler_t *comp, pns_t *pns) { compile_or_and_test(comp, pns, false); }

static void compile_not_test_2(compiler_t *comp, pns_t *pns) {
    compile_node(comp, pns->nodes[0]);
    ko_emit_bc_unary_op(comp->emit, KO_UNARY_OP_NOT);
}

static ko_binary_op_t comparison_op(pn_t op) {
    if (KO_PARSE_NODE_IS_TOKEN(op)) {
        // The comparison tokens from "less" onwards follow the order of the binary operators, so
        // the distance from the first one carries over. The in token is outside that run and is
        // handled before. A node that is neither a token nor "not in" is "is", with a non-null
        // child for "is not".
        uintptr_t t = KO_PARSE_NODE_LEAF_ARG(op);
        if (t == KO_TOKEN_KW_IN) {
            return KO_BINARY_OP_IN;
        }
        return (ko_binary_op_t)(KO_BINARY_OP_LESS + (t - KO_TOKEN_OP_LESS));
    }
    if (IS(op, RULE_comp_op_not_in)) {
        return KO_BINARY_OP_NOT_IN;
    }
    return KO_PARSE_NODE_IS_NULL(PNS(op)->nodes[0]) ? KO_BINARY_OP_IS : KO_BINARY_OP_IS_NOT;
}

static void compile_comparison(compiler_t *comp, pns_t *pns) {
    size_t n = KO_PARSE_NODE_STRUCT_NUM_NODES(pns);
    emit_t *e = comp->emit;
    compile_node(comp, pns->nodes[0]);
    // The children alternate operand and operator, so more than 3 means a chain. a < b < c has 5.
    bool multi = n > 3;
    size_t l_fail = multi ? comp_next_label(comp) : 0;
    for (size_t i = 1; i + 1 < n; i += 2) {
        compile_node(comp, pns->nodes[i + 1]);
        bool last = i + 2 >= n;
        if (!last) {
            // Keeps the middle operand for the next comparison, so it is evaluated once. For a < b
            // < c the stack a, b turns into b, a, b and, after the comparison, into b, result.
            ko_emit_bc_dup_top(e);
            ko_emit_bc_rot_three(e);
        }
        ko_emit_bc_binary_op(e, comparison_op(pns->nodes[i]));
        if (!last) {
            // A false result ends the chain and is kept as the answer; a true one is dropped and
            // the next operand is compared with b.
            ko_emit_bc_jump_if_or_pop(e, false, l_fail);
        }
    }
    if (multi) {
        size_t l_end = comp_next_label(comp);
        ko_emit_bc_jump(e, l_end);
        ko_emit_bc_label_assign(e, l_fail);
        // The failing path arrives with the saved operand under the result, one value more than
        // the normal path, so the operand is swapped up and dropped.
        ko_emit_bc_adjust_stack_size(e, 1);
        ko_emit_bc_rot_two(e);
        ko_emit_bc_pop_top(e);
        ko_emit_bc_label_assign(e, l_end);
    }
}

// Displays, assignments and calls take the star off themselves, so one that gets here stands in a
// place where it has no meaning.
static void compile_star_expr(compiler_t *comp, pns_t *pns) {
    compile_syntax_error(comp, (pn_t)pns, KO_ERROR_TEXT("*x must be assignment target"));
}

// All operands share one operator and are combined from the left: a | b | c is (a | b) | c.
static void compile_binary_chain(compiler_t *comp, pns_t *pns, ko_binary_op_t op) {
    compile_node(comp, pns->nodes[0]);
    for (size_t i = 1; i < KO_PARSE_NODE_STRUCT_NUM_NODES(pns); ++i) {
        compile_node(comp, pns->nodes[i]);
        ko_emit_bc_binary_op(comp->emit, op);
    }
}

static void compile_expr(compiler_t *comp, pns_t *pns) { compile_binary_chain(comp, pns, KO_BINARY_OP_OR); }
static void compile_xor_expr(compiler_t *comp, pns_t *pns) { compile_binary_chain(comp, pns, KO_BINARY_OP_XOR); }
static void compile_and_expr(compiler_t *comp, pns_t *pns) { compile_binary_chain(comp, pns, KO_BINARY_OP_AND); }

// Operands alternating with operator token leaves.
static void compile_term(compiler_t *comp, pns_t *pns) {
    compile_node(comp, pns->nodes[0]);
    for (size_t i = 1; i + 1 < KO_PARSE_NODE_STRUCT_NUM_NODES(pns); i += 2) {
        compile_node(comp, pns->nodes[i + 1]);
        // A fixed offset maps the token to its operator, so both enumerations must list these
        // operators in the same order. Shifts, sums and products come through here, hence the rule
        // covers all three groups.
        ko_emit_bc_binary_op(comp->emit, (ko_binary_op_t)(KO_PARSE_NODE_LEAF_ARG(pns->nodes[i]) - 36));
    }
}

static void compile_factor_2(compiler_t *comp, pns_t *pns) {
    // Node 0 is the operator and node 1 the operand. The last case of the choice below stands for
    // whatever is neither plus nor minus.
    compile_node(comp, pns->nodes[1]);
    uintptr_t t = KO_PARSE_NODE_LEAF_ARG(pns->nodes[0]);
    ko_unary_op_t op = t == KO_TOKEN_OP_PLUS    ? KO_UNARY_OP_POSITIVE
                       : t == KO_TOKEN_OP_MINUS ? KO_UNARY_OP_NEGATIVE
                                                : KO_UNARY_OP_INVERT;
    ko_emit_bc_unary_op(comp->emit, op);
}

static void compile_power(compiler_t *comp, pns_t *pns) {
    compile_node(comp, pns->nodes[0]);
    compile_node(comp, pns->nodes[1]);
    ko_emit_bc_binary_op(comp->emit, KO_BINARY_OP_POWER);
}

// Call arguments; n_positional_extra counts values already on the stack (a class's body and name).
static void compile_trailer_paren_helper(compiler_t *comp, pn_t pn_arglist, bool is_method_call,
                                         size_t n_positional_extra) {
    pn_t *args;
    size_t n_args = extract_list(&pn_arglist, RULE_arglist, &args);
    size_t n_positional = n_positional_extra;
    size_t n_keyword = 0;
    // Bit i is set when positional value i is an iterable to be expanded. The position counts
    // values already on the stack: in f(a, *b) the bit for b is 1, giving 2, and in class C(*b) it
    // is bit 2, giving 4, because the body and the name come first.
    size_t star_bitmap = 0;
    bool need_var = false;
    bool seen_dbl_star = false;
    for (size_t i = 0; i < n_args; ++i) {
        pn_t a = args[i];
        if (IS(a, RULE_arglist_star)) {
            if (seen_dbl_star) {
                compile_syntax_error(comp, a, KO_ERROR_TEXT("* arg after **"));
                return;
            }
            // Keeps the bitmap within bits 0 to 29, so that it can be pushed as a small integer
            // constant.
            if (n_positional >= 30) {
                compile_syntax_error(comp, a, KO_ERROR_TEXT("too many args"));
                return;
            }
            star_bitmap |= (size_t)1 << n_positional;
            need_var = true;
            compile_node(comp, PNS(a)->nodes[0]);
            ++n_positional;
        } else if (IS(a, RULE_arglist_dbl_star)) {
            seen_dbl_star = true;
            need_var = true;
            // A mapping is pushed as a keyword pair whose key is null. It counts as one keyword
            // however many entries it holds.
            ko_emit_bc_load_null(comp->emit);
            compile_node(comp, PNS(a)->nodes[0]);
            ++n_keyword;
        } else if (IS(a, RULE_argument) && IS(PNS(a)->nodes[1], RULE_comp_for)) {
            // A generator expression as the sole argument needs no parentheses of its own and
            // counts as one positional value.
            compile_comprehension(comp, PNS(a), SCOPE_GEN_EXPR);
            ++n_positional;
        } else if (IS(a, RULE_argument) && IS(PNS(a)->nodes[1], RULE_argument_3)) {
            pns_t *p = PNS(a);
            compile_node(comp, PNS(p->nodes[1])->nodes[0]);
            // In f(x := v) one copy is stored and the other remains as the argument.
            ko_emit_bc_dup_top(comp->emit);
            if (!KO_PARSE_NODE_IS_ID(p->nodes[0])) {
                compile_syntax_error(comp, a, KO_ERROR_TEXT("can't assign to expression"));
                return;
            }
            compile_store_id(comp, ID(p->nodes[0]));
            ++n_positional;
        } else if (IS(a, RULE_argument)) {
            pns_t *p = PNS(a);
            if (!KO_PARSE_NODE_IS_ID(p->nodes[0])) {
                compile_syntax_error(comp, a, KO_ERROR_TEXT("LHS of keyword arg must be an id"));
                return;
            }
            ko_emit_bc_load_const_str(comp->emit, ID(p->nodes[0]));
            compile_node(comp, p->nodes[1]);
            ++n_keyword;
        } else {
            if (n_keyword > 0) {
                compile_syntax_error(comp, a, seen_dbl_star ? KO_ERROR_TEXT("positional arg after **")
                                                            : KO_ERROR_TEXT("positional arg after keyword arg"));
                return;
            }
            compile_node(comp, a);
            ++n_positional;
        }
    }
    // The two counts are encoded in one byte each. The extra positional values of a class
    // statement count as well.
    if (n_positional > 0xFF || n_keyword > 0xFF) {
        compile_syntax_error(comp, pn_arglist, KO_ERROR_TEXT("too many args"));
        return;
    }
    // The bitmap goes on top of the arguments, and the need_var flag tells the emitter that it is
    // there.
    if (need_var) {
        ko_emit_bc_load_const_small_int(comp->emit, (ko_int_t)star_bitmap);
    }
    if (is_method_call) {
        ko_emit_bc_call_method(comp->emit, n_positional, n_keyword, need_var);
    } else {
        ko_emit_bc_call_function(comp->emit, n_positional, n_keyword, need_var);
    }
}

static void compile_trailer_paren(compiler_t *comp, pns_t *pns) {
    compile_trailer_paren_helper(comp, pns->nodes[0], false, 0);
}

static void compile_trailer_bracket(compiler_t *comp, pns_t *pns) {
    compile_node(comp, pns->nodes[0]);
    ko_emit_bc_subscr(comp->emit, KO_EMIT_SUBSCR_LOAD);
}

static void compile_trailer_period(compiler_t *comp, pns_t *pns) {
    ko_emit_bc_attr(comp->emit, ID(pns->nodes[0]), KO_EMIT_ATTR_LOAD);
}

// Loads the first parameter of the current function (self), for super().
static bool load_first_param(compiler_t *comp, pn_t pn) {
    scope_t *s = comp->scope_cur;
    // Parameters have no numbers yet in the scope pass, and nothing needs to be declared for them
    // here.
    if (comp->pass == KO_PASS_SCOPE) {
        return true;
    }
    id_info_t *best = nullptr;
    for (size_t i = 0; i < s->id_info_len; ++i) {
        id_info_t *id = &s->id_info[i];
        // The lowest number is the first parameter. It cannot be assumed to be 0, because free
        // variables such as __class__ take the first slots and push the parameters up.
        if ((id->flags & ID_FLAG_IS_PARAM) && !(id->flags & (ID_FLAG_IS_STAR_PARAM | ID_FLAG_IS_DBL_STAR_PARAM)) &&
            (best == nullptr || id->local_num < best->local_num)) {
            best = id;
        }
    }
    if (best == nullptr) {
        compile_syntax_error(comp, pn, KO_ERROR_TEXT("super() can't find self"));
        return false;
    }
    ko_emit_bc_load_local(comp->emit, best->qst, best->local_num,
                          best->kind == ID_INFO_KIND_LOCAL ? KO_EMIT_IDOP_LOCAL_FAST : KO_EMIT_IDOP_LOCAL_DEREF);
    return true;
}

// OrderedDict({k: v, ...}) with a dict display: the OrderedDict is made empty and the items are
// stored into it in the order written, so that the order survives without an interim dict.
static bool compile_ordereddict_display(compiler_t *comp, pn_t pn_arg) {
    // The caller has already loaded OrderedDict. Each return of false comes before the first
    // instruction is emitted, so the caller can still compile the argument in the ordinary way.
    if (!IS(pn_arg, RULE_atom_brace)) {
        return false;
    }
    pn_t pn = PNS(pn_arg)->nodes[0];
    pn_t first = pn;
    pn_t *rest = nullptr;
    size_t n_rest = 0;
    pn_t l2 = KO_PARSE_NODE_NULL;  // outlives the branch: a lone item is returned as &l2
    if (IS(pn, RULE_dictorsetmaker)) {
        first = PNS(pn)->nodes[0];
        pn_t tail = PNS(pn)->nodes[1];
        if (IS(tail, RULE_comp_for)) {
            return false;
        }
        l2 = PNS(tail)->nodes[0];
        n_rest = extract_list(&l2, RULE_dictorsetmaker_list2, &rest);
    }
    if (!IS(first, RULE_dictorsetmaker_item)) {
        return false;
    }
    // All items are checked in advance. A mixed display is left to compile_atom_brace, which
    // reports it.
    for (size_t i = 0; i < n_rest; ++i) {
        if (!IS(rest[i], RULE_dictorsetmaker_item)) {
            return false;
        }
    }
    emit_t *e = comp->emit;
    // Calls the class with no arguments. The empty instance then stays on the stack while each
    // value and key is stored into it, and is the result in the end.
    ko_emit_bc_call_function(e, 0, 0, 0);
    for (size_t i = 0; i <= n_rest; ++i) {
        pn_t item = i == 0 ? first : rest[i - 1];
        compile_node(comp, PNS(item)->nodes[1]);
        compile_node(comp, PNS(item)->nodes[0]);
        ko_emit_bc_store_map(e);
    }
    return true;
}

static void compile_atom_expr_normal(compiler_t *comp, pns_t *pns) {
    pn_t pn_tr = pns->nodes[1];
    pn_t *trailers;
    size_t n = extract_list(&pn_tr, RULE_atom_expr_trailers, &trailers);
    // The index of the first trailer not yet compiled. The special cases below move it past the
    // trailers they have used up.
    size_t i = 0;
    if (KO_PARSE_NODE_IS_ID(pns->nodes[0]) && ID(pns->nodes[0]) == KO_QSTR_OrderedDict &&
        IS(trailers[0], RULE_trailer_paren)) {
        compile_node(comp, pns->nodes[0]);
        if (compile_ordereddict_display(comp, PNS(trailers[0])->nodes[0])) {
            i = 1;
        }
    } else if (KO_PARSE_NODE_IS_ID(pns->nodes[0]) && ID(pns->nodes[0]) == KO_QSTR_super &&
        comp->scope_cur->kind == SCOPE_FUNCTION && IS(trailers[0], RULE_trailer_paren) &&
        KO_PARSE_NODE_IS_NULL(PNS(trailers[0])->nodes[0])) {
        compile_load_id(comp, KO_QSTR_super);
        // Looks like a use of the variable __class__. The class scope declares that name, so this
        // makes the method capture it as a free variable, which is how super() without arguments
        // finds its class.
        compile_load_id(comp, KO_QSTR___class__);
        if (!load_first_param(comp, (pn_t)pns)) {
            return;
        }
        if (n >= 3 && IS(trailers[1], RULE_trailer_period) && IS(trailers[2], RULE_trailer_paren)) {
            // super().f(x) is done without making the super object: the three trailers, call,
            // attribute and call, become one method load with the super flag and one method call.
            // Other uses call super(__class__, self) and go on with the second trailer.
            ko_emit_bc_load_method(comp->emit, ID(PNS(trailers[1])->nodes[0]), true);
            compile_trailer_paren_helper(comp, PNS(trailers[2])->nodes[0], true, 0);
            i = 3;
        } else {
            ko_emit_bc_call_function(comp->emit, 2, 0, 0);
            i = 1;
        }
    } else {
        compile_node(comp, pns->nodes[0]);
    }
    for (; i < n; ++i) {
        pn_t tr = trailers[i];
        // An attribute followed directly by a call is compiled as one method load and call instead
        // of an attribute load and a general call.
        if (IS(tr, RULE_trailer_period) && i + 1 < n && IS(trailers[i + 1], RULE_trailer_paren)) {
            ko_emit_bc_load_method(comp->emit, ID(PNS(tr)->nodes[0]), false);
            compile_trailer_paren_helper(comp, PNS(trailers[i + 1])->nodes[0], true, 0);
            ++i;
        } else {
            compile_node(comp, tr);
        }
    }
}

static void compile_atom_expr_await(compiler_t *comp, pns_t *pns) {
    // Comprehensions are function-like scopes but run as separate functions, so an await in them
    // is refused along with those at module and class level.
    if (!SCOPE_IS_FUNC_LIKE(comp->scope_cur->kind) || SCOPE_IS_COMP_LIKE(comp->scope_cur->kind)) {
        compile_syntax_error(comp, (pn_t)pns, KO_ERROR_TEXT("'await' outside function"));
        return;
    }
    compile_atom_expr_normal(comp, pns);
    compile_await_method(comp, KO_QSTR___await__);
}

// A list or tuple display with *iterable items: the items before the first star are built
// into a list, then each further item is appended to it (a starred one through an iteration
// loop, like a comprehension), and a tuple display finally passes the list to tuple().
static void compile_items_unpacking(compiler_t *comp, size_t n, pn_t *items, int build_kind) {
    emit_t *e = comp->emit;
    if (build_kind == KO_EMIT_BUILD_TUPLE) {
        // The tuple type goes below the list, in the place of a function to call, and the call at
        // the end takes the finished list as its one argument.
        ko_emit_bc_load_const_obj(e, KO_OBJ_FROM_PTR(&ko_type_tuple));
    }
    size_t lead = 0;
    // For [a, b, *c, d] the items a and b are pushed and built into a list of 2, c is looped over,
    // and d is appended by itself.
    while (lead < n && !IS(items[lead], RULE_star_expr)) {
        compile_node(comp, items[lead++]);
    }
    ko_emit_bc_build(e, lead, KO_EMIT_BUILD_LIST);
    for (size_t i = lead; i < n; ++i) {
        if (!IS(items[i], RULE_star_expr)) {
            compile_node(comp, items[i]);
            // The number is the distance from the top to the list. A plain item lies directly
            // above it, so it is 1. In the loop below, an iterator of four slots lies in between,
            // which gives 5.
            ko_emit_bc_store_comp(e, KO_EMIT_STORE_COMP_LIST, 1);
            continue;
        }
        size_t l_top = comp_next_label(comp);
        size_t l_end = comp_next_label(comp);
        compile_node(comp, PNS(items[i])->nodes[0]);
        ko_emit_bc_get_iter(e, true);
        ko_emit_bc_label_assign(e, l_top);
        ko_emit_bc_for_iter(e, l_end);
        ko_emit_bc_store_comp(e, KO_EMIT_STORE_COMP_LIST, 5);
        ko_emit_bc_jump(e, l_top);
        ko_emit_bc_label_assign(e, l_end);
        ko_emit_bc_for_iter_end(e);
    }
    if (build_kind == KO_EMIT_BUILD_TUPLE) {
        ko_emit_bc_call_function(e, 1, 0, 0);
    }
}

// Without a star the items are pushed and built in one go. The whole sequence is scanned before
// anything is emitted, as the other form lays out the stack differently from the start.
static void compile_item_seq(compiler_t *comp, size_t n, pn_t *items, int build_kind) {
    for (size_t i = 0; i < n; ++i) {
        if (IS(items[i], RULE_star_expr)) {
            compile_items_unpacking(comp, n, items, build_kind);
            return;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        compile_node(comp, items[i]);
    }
    ko_emit_bc_build(comp->emit, n, build_kind);
}

static void compile_items(compiler_t *comp, pn_t pn, int build_kind) {
    // pn is a testlist_comp of items, or a single item.
    if (IS(pn, RULE_testlist_comp)) {
        compile_item_seq(comp, NUM(pn), PNS(pn)->nodes, build_kind);
    } else {
        compile_item_seq(comp, 1, &pn, build_kind);
    }
}

static bool is_comprehension(pn_t pn) {
    return KO_PARSE_NODE_IS_STRUCT(pn) && NUM(pn) == 2 && IS(PNS(pn)->nodes[1], RULE_comp_for);
}

static void compile_atom_paren(compiler_t *comp, pns_t *pns) {
    pn_t inner = pns->nodes[0];
    if (KO_PARSE_NODE_IS_NULL(inner)) {
        ko_emit_bc_build(comp->emit, 0, KO_EMIT_BUILD_TUPLE);
    } else if (is_comprehension(inner)) {
        compile_comprehension(comp, PNS(inner), SCOPE_GEN_EXPR);
    } else {
        compile_items(comp, inner, KO_EMIT_BUILD_TUPLE);
    }
}

static void compile_atom_bracket(compiler_t *comp, pns_t *pns) {
    pn_t inner = pns->nodes[0];
    if (KO_PARSE_NODE_IS_NULL(inner)) {
        ko_emit_bc_build(comp->emit, 0, KO_EMIT_BUILD_LIST);
    } else if (IS(inner, RULE_testlist_comp) && is_comprehension(inner)) {
        compile_comprehension(comp, PNS(inner), SCOPE_LIST_COMP);
    } else {
        compile_items(comp, inner, KO_EMIT_BUILD_LIST);
    }
}

static void compile_atom_brace(compiler_t *comp, pns_t *pns) {
    pn_t pn = pns->nodes[0];
    emit_t *e = comp->emit;
    if (KO_PARSE_NODE_IS_NULL(pn)) {
        ko_emit_bc_build(e, 0, KO_EMIT_BUILD_MAP);
        return;
    }
    pn_t first = pn;
    pn_t *rest = nullptr;
    size_t n_rest = 0;
    pn_t l2 = KO_PARSE_NODE_NULL;  // outlives the branch: a lone item is returned as &l2
    if (IS(pn, RULE_dictorsetmaker)) {
        first = PNS(pn)->nodes[0];
        pn_t tail = PNS(pn)->nodes[1];
        if (IS(tail, RULE_comp_for)) {
            compile_comprehension(comp, PNS(pn),
                                  IS(first, RULE_dictorsetmaker_item) ? SCOPE_DICT_COMP : SCOPE_SET_COMP);
            return;
        }
        l2 = PNS(tail)->nodes[0];
        n_rest = extract_list(&l2, RULE_dictorsetmaker_list2, &rest);
    }
    // The first item decides between dict and set, and the others have to agree with it.
    bool is_dict = IS(first, RULE_dictorsetmaker_item);
    size_t n = 1 + n_rest;
    if (is_dict) {
        // A dict is created first, with n given in advance, and filled pair by pair. A set is
        // built at the end from the values on the stack.
        ko_emit_bc_build(e, n, KO_EMIT_BUILD_MAP);
    }
    for (size_t i = 0; i < n; ++i) {
        pn_t item = i == 0 ? first : rest[i - 1];
        bool item_is_dict = IS(item, RULE_dictorsetmaker_item);
        if (is_dict != item_is_dict) {
            compile_syntax_error(comp, item, is_dict ? KO_ERROR_TEXT("expecting key:value for dict")
                                                     : KO_ERROR_TEXT("expecting just a value for set"));
            return;
        }
        if (is_dict) {
            compile_node(comp, PNS(item)->nodes[1]);
            compile_node(comp, PNS(item)->nodes[0]);
            ko_emit_bc_store_map(e);
        } else {
            compile_node(comp, item);
        }
    }
    if (!is_dict) {
        ko_emit_bc_build(e, n, KO_EMIT_BUILD_SET);
    }
}

// Expects the start value on the stack and adds stop and perhaps step. An omitted stop is pushed
// as None, while an omitted step is left out and the slice is built from 2 values. x[1::2] pushes
// 1, None, 2 and builds from 3; x[1:5] pushes 1, 5 and builds from 2.
static void compile_subscript_3_helper(compiler_t *comp, pns_t *pns) {
    emit_t *e = comp->emit;
    pn_t pn = pns->nodes[0];
    if (KO_PARSE_NODE_IS_NULL(pn)) {
        ko_emit_bc_load_const_tok(e, KO_TOKEN_KW_NONE);
        ko_emit_bc_build(e, 2, KO_EMIT_BUILD_SLICE);
    } else if (IS(pn, RULE_subscript_3c)) {
        ko_emit_bc_load_const_tok(e, KO_TOKEN_KW_NONE);
        if (KO_PARSE_NODE_IS_NULL(PNS(pn)->nodes[0])) {
            ko_emit_bc_build(e, 2, KO_EMIT_BUILD_SLICE);
        } else {
            compile_node(comp, PNS(pn)->nodes[0]);
            ko_emit_bc_build(e, 3, KO_EMIT_BUILD_SLICE);
        }
    } else if (IS(pn, RULE_subscript_3d)) {
        compile_node(comp, PNS(pn)->nodes[0]);
        pn_t step = PNS(PNS(pn)->nodes[1])->nodes[0];
        if (KO_PARSE_NODE_IS_NULL(step)) {
            ko_emit_bc_build(e, 2, KO_EMIT_BUILD_SLICE);
        } else {
            compile_node(comp, step);
            ko_emit_bc_build(e, 3, KO_EMIT_BUILD_SLICE);
        }
    } else {
        compile_node(comp, pn);
        ko_emit_bc_build(e, 2, KO_EMIT_BUILD_SLICE);
    }
}

static void compile_subscript_2(compiler_t *comp, pns_t *pns) {
    compile_node(comp, pns->nodes[0]);
    compile_subscript_3_helper(comp, PNS(pns->nodes[1]));
}

static void compile_subscript_3(compiler_t *comp, pns_t *pns) {
    // The start was omitted, so None takes its place for the helper.
    ko_emit_bc_load_const_tok(comp->emit, KO_TOKEN_KW_NONE);
    compile_subscript_3_helper(comp, pns);
}

static void compile_tuple(compiler_t *comp, pns_t *pns) {
    compile_item_seq(comp, KO_PARSE_NODE_STRUCT_NUM_NODES(pns), pns->nodes, KO_EMIT_BUILD_TUPLE);
}

// Pairs are taken apart by the dict code, so one that is compiled as an expression stands where a
// single value was expected.
static void compile_dictorsetmaker_item(compiler_t *comp, pns_t *pns) {
    compile_syntax_error(comp, (pn_t)pns, KO_ERROR_TEXT("expecting just a value for set"));
}

static void compile_yield_expr(compiler_t *comp, pns_t *pns) {
    scope_kind_t k = comp->scope_cur->kind;
    if (k != SCOPE_FUNCTION && k != SCOPE_LAMBDA) {
        compile_syntax_error(comp, (pn_t)pns, KO_ERROR_TEXT("'yield' outside function"));
        return;
    }
    pn_t arg = pns->nodes[0];
    if (KO_PARSE_NODE_IS_NULL(arg)) {
        ko_emit_bc_load_const_tok(comp->emit, KO_TOKEN_KW_NONE);
        ko_emit_bc_yield(comp->emit, KO_EMIT_YIELD_VALUE);
    } else if (IS(arg, RULE_yield_arg_from)) {
        // Async functions use the same suspension mechanism for await, which is compiled directly
        // by compile_await_method and does not pass this check.
        if (comp->scope_cur->scope_flags & KO_SCOPE_FLAG_ASYNC) {
            compile_syntax_error(comp, (pn_t)pns, KO_ERROR_TEXT("'yield from' inside async function"));
            return;
        }
        compile_node(comp, PNS(arg)->nodes[0]);
        ko_emit_bc_get_iter(comp->emit, false);
        // The first value sent into the inner iterator has to be None, since it has not started
        // yet.
        ko_emit_bc_load_const_tok(comp->emit, KO_TOKEN_KW_NONE);
        ko_emit_bc_yield(comp->emit, KO_EMIT_YIELD_FROM);
    } else {
        compile_node(comp, arg);
        ko_emit_bc_yield(comp->emit, KO_EMIT_YIELD_VALUE);
    }
}

static void compile_const_object(compiler_t *comp, pns_t *pns) {
    // The child slot of this node holds a finished object and not a parse node, so it is cast and
    // must not be given to compile_node.
    ko_emit_bc_load_const_obj(comp->emit, (ko_obj_t)pns->nodes[0]);
}

static void compile_comprehension(compiler_t *comp, pns_t *pns, scope_kind_t kind) {
    pns_t *comp_for = PNS(pns->nodes[1]);
    scope_t *s = scope_of_blank(comp, comp_for, 3, kind, KO_QSTRnull);
    if (comp->pass == KO_PASS_SCOPE) {
        // The scope was created from the comp_for, which owns the free slot, but compiling it also
        // needs the element expression. The node is therefore replaced by the one that contains
        // both.
        s->pn = (pn_t)pns;
    }
    close_over_variables_etc(comp, s, (pn_t)pns, false);
    // The first iterable is evaluated out here, in the enclosing scope, and handed over as the
    // single argument. Inner for clauses are evaluated inside. In a generator expression the
    // iterator is made here as well, so a non-iterable fails at once and not at the first item.
    compile_node(comp, comp_for->nodes[1]);
    if (kind == SCOPE_GEN_EXPR) {
        ko_emit_bc_get_iter(comp->emit, false);
    }
    ko_emit_bc_call_function(comp->emit, 1, 0, 0);
}

// ---- Dispatch ---------------------------------------------------------------------------------

typedef void (*compile_function_t)(compiler_t *, pns_t *);

// Maps a grammar rule to its handler. Rules that a parent takes apart itself, such as with_item or
// comp_for, are absent. Null makes compile_node report invalid syntax.
static compile_function_t compile_function_for(unsigned rule) {
    switch (rule) {
        case RULE_file_input:
        case RULE_file_input_2:
        case RULE_simple_stmt_2:
        case RULE_suite_block_stmts:
            return compile_generic_all_nodes;
        case RULE_decorated: return compile_decorated;
        case RULE_funcdef: return compile_funcdef;
        case RULE_expr_stmt: return compile_expr_stmt;
        case RULE_testlist_star_expr: return compile_tuple;
        case RULE_del_stmt: return compile_del_stmt;
        case RULE_pass_stmt: return compile_pass_stmt;
        case RULE_break_stmt: return compile_break_stmt;
        case RULE_continue_stmt: return compile_continue_stmt;
        case RULE_return_stmt: return compile_return_stmt;
        case RULE_yield_stmt: return compile_yield_stmt;
        case RULE_raise_stmt: return compile_raise_stmt;
        case RULE_import_name: return compile_import_name;
        case RULE_import_from: return compile_import_from;
        case RULE_global_stmt: return compile_global_stmt;
        case RULE_nonlocal_stmt: return compile_nonlocal_stmt;
        case RULE_assert_stmt: return compile_assert_stmt;
        case RULE_async_stmt: return compile_async_stmt;
        case RULE_if_stmt: return compile_if_stmt;
        case RULE_while_stmt: return compile_while_stmt;
        case RULE_for_stmt: return compile_for_stmt;
        case RULE_try_stmt: return compile_try_stmt;
        case RULE_with_stmt: return compile_with_stmt;
        case RULE_namedexpr_test: return compile_namedexpr_test;
        case RULE_test_if_expr: return compile_test_if_expr;
        case RULE_lambdef:
        case RULE_lambdef_nocond:
            return compile_lambdef;
        case RULE_or_test: return compile_or_test;
        case RULE_and_test: return compile_and_test;
        case RULE_not_test_2: return compile_not_test_2;
        case RULE_comparison: return compile_comparison;
        case RULE_star_expr: return compile_star_expr;
        case RULE_expr: return compile_expr;
        case RULE_xor_expr: return compile_xor_expr;
        case RULE_and_expr: return compile_and_expr;
        case RULE_shift_expr:
        case RULE_arith_expr:
        case RULE_term:
            return compile_term;
        case RULE_factor_2: return compile_factor_2;
        case RULE_power: return compile_power;
        case RULE_atom_expr_await: return compile_atom_expr_await;
        case RULE_atom_expr_normal: return compile_atom_expr_normal;
        case RULE_atom_paren: return compile_atom_paren;
        case RULE_atom_bracket: return compile_atom_bracket;
        case RULE_atom_brace: return compile_atom_brace;
        case RULE_trailer_paren: return compile_trailer_paren;
        case RULE_trailer_bracket: return compile_trailer_bracket;
        case RULE_trailer_period: return compile_trailer_period;
        case RULE_subscriptlist: return compile_tuple;
        case RULE_subscript_2: return compile_subscript_2;
        case RULE_subscript_3: return compile_subscript_3;
        case RULE_testlist: return compile_tuple;
        case RULE_dictorsetmaker_item: return compile_dictorsetmaker_item;
        case RULE_classdef: return compile_classdef;
        case RULE_yield_expr: return compile_yield_expr;
        case RULE_const_object: return compile_const_object;
        default: return nullptr;
    }
}

static void compile_node(compiler_t *comp, pn_t pn) {
    // Lets callers pass optional children without a check, and turns the rest of the walk into a
    // no-op after an error.
    if (comp->compile_error != KO_OBJ_NULL || KO_PARSE_NODE_IS_NULL(pn)) {
        return;
    }
    // The walk recurses with the nesting of the source, so the depth is checked at this one point
    // that the recursion passes through.
    if (ko_cstack_exhausted()) {
        // Source nested deeper than the machine stack allows; the passes stop at the error.
        comp->compile_error =
            ko_obj_new_exception_msg(&ko_type_RuntimeError, KO_ERROR_TEXT("maximum recursion depth exceeded"));
        return;
    }
    emit_t *e = comp->emit;
    if (KO_PARSE_NODE_IS_SMALL_INT(pn)) {
        ko_emit_bc_load_const_small_int(e, KO_PARSE_NODE_LEAF_SMALL_INT(pn));
    } else if (KO_PARSE_NODE_IS_ID(pn)) {
        compile_load_id(comp, ID(pn));
    } else if (KO_PARSE_NODE_IS_STRING(pn)) {
        ko_emit_bc_load_const_str(e, ID(pn));
    } else if (KO_PARSE_NODE_IS_TOKEN(pn)) {
        uintptr_t t = KO_PARSE_NODE_LEAF_ARG(pn);
        if (t == KO_TOKEN_NEWLINE) {
            return;  // blank statement of the interactive prompt
        }
        ko_emit_bc_load_const_tok(e, (int)t);
    } else {
        pns_t *pns = PNS(pn);
        // Set before the handler runs, so the instructions it emits are attributed to this node's
        // line.
        ko_emit_bc_set_source_line(e, pns->source_line);
        compile_function_t f = compile_function_for(KO_PARSE_NODE_STRUCT_KIND(pns));
        if (f == nullptr) {
            compile_syntax_error(comp, pn, KO_ERROR_TEXT("invalid syntax"));
            return;
        }
        f(comp, pns);
    }
}

// ---- Scopes -----------------------------------------------------------------------------------

// Declares the parameters of a function or lambda (scope pass).
static void compile_scope_param(compiler_t *comp, pn_t pn, bool typed) {
    scope_t *s = comp->scope_cur;
    qstr name = KO_QSTRnull;
    uint8_t flags = ID_FLAG_IS_PARAM;
    // Nothing may follow the ** parameter, so finding the flag already set means the list went on
    // after it.
    if (s->scope_flags & KO_SCOPE_FLAG_VARKEYWORDS) {
        compile_syntax_error(comp, pn, KO_ERROR_TEXT("invalid syntax"));
        return;
    }
    if (KO_PARSE_NODE_IS_ID(pn) || IS(pn, RULE_typedargslist_name) || IS(pn, RULE_varargslist_name)) {
        name = KO_PARSE_NODE_IS_ID(pn) ? ID(pn) : ID(PNS(pn)->nodes[0]);
        // A name before the star is positional, one after it keyword-only. For def f(a, *args, k)
        // this gives num_pos_args 1 and num_kwonly_args 1.
        if (comp->have_star) {
            s->num_kwonly_args += 1;
        } else {
            s->num_pos_args += 1;
        }
    } else if (IS(pn, RULE_typedargslist_star) || IS(pn, RULE_varargslist_star)) {
        if (comp->have_star) {
            compile_syntax_error(comp, pn, KO_ERROR_TEXT("invalid syntax"));
            return;
        }
        comp->have_star = true;
        pn_t p = PNS(pn)->nodes[0];
        if (KO_PARSE_NODE_IS_NULL(p)) {
            return;  // bare *: what follows is keyword-only
        }
        // An annotated parameter is wrapped in another node with the name as its first child.
        // Lambda parameters have no annotations, hence the check of typed.
        name = typed && IS(p, RULE_tfpdef) ? ID(PNS(p)->nodes[0]) : ID(p);
        s->scope_flags |= KO_SCOPE_FLAG_VARARGS;
        flags |= ID_FLAG_IS_STAR_PARAM;
    } else if (IS(pn, RULE_typedargslist_dbl_star) || IS(pn, RULE_varargslist_dbl_star)) {
        name = ID(PNS(pn)->nodes[0]);
        s->scope_flags |= KO_SCOPE_FLAG_VARKEYWORDS;
        flags |= ID_FLAG_IS_DBL_STAR_PARAM;
    } else {
        compile_syntax_error(comp, pn, KO_ERROR_TEXT("invalid syntax"));
        return;
    }
    // Parameters are declared before the body is walked, so a name that already has a kind must be
    // an earlier parameter of the same list.
    id_info_t *id = scope_find_or_add_id(s, name, ID_INFO_KIND_UNDECIDED);
    if (id->kind != ID_INFO_KIND_UNDECIDED) {
        compile_syntax_error(comp, pn, KO_ERROR_TEXT("argument name reused"));
        return;
    }
    id->kind = ID_INFO_KIND_LOCAL;
    id->flags = flags;
}

static void compile_scope_params(compiler_t *comp, pn_t pn_params, unsigned list_rule) {
    comp->have_star = false;
    pn_t *nodes;
    size_t n = extract_list(&pn_params, list_rule, &nodes);
    for (size_t i = 0; i < n && comp->compile_error == KO_OBJ_NULL; ++i) {
        compile_scope_param(comp, nodes[i], list_rule == RULE_typedargslist);
    }
}

// Compiles one for clause, with the iterator already on the stack, and recurses for further ones.
// The ifs and the element live inside the innermost loop, so the order of evaluation is that of
// nested for statements.
static void compile_scope_comp_iter(compiler_t *comp, pns_t *comp_for, pn_t pn_inner,
                                    size_t for_depth) {
    emit_t *e = comp->emit;
    size_t l_top = comp_next_label(comp);
    size_t l_end = comp_next_label(comp);
    ko_emit_bc_label_assign(e, l_top);
    ko_emit_bc_for_iter(e, l_end);
    c_assign(comp, comp_for->nodes[0], false);
    pn_t pn_iter = comp_for->nodes[2];
    for (;;) {
        if (KO_PARSE_NODE_IS_NULL(pn_iter)) {
            scope_kind_t k = comp->scope_cur->kind;
            if (k == SCOPE_GEN_EXPR) {
                compile_node(comp, pn_inner);
                ko_emit_bc_yield(e, KO_EMIT_YIELD_VALUE);
                ko_emit_bc_pop_top(e);
            } else if (k == SCOPE_DICT_COMP) {
                compile_node(comp, PNS(pn_inner)->nodes[1]);
                compile_node(comp, PNS(pn_inner)->nodes[0]);
                // The distance down to the container. The value on top counts 1 and each loop's
                // iterator takes four slots, so one for clause gives 5 and two give 4 * 1 + 5 = 9.
                ko_emit_bc_store_comp(e, KO_EMIT_STORE_COMP_DICT, 4 * for_depth + 5);
            } else {
                compile_node(comp, pn_inner);
                ko_emit_bc_store_comp(e, k == SCOPE_LIST_COMP ? KO_EMIT_STORE_COMP_LIST : KO_EMIT_STORE_COMP_SET,
                                      4 * for_depth + 5);
            }
            break;
        }
        if (IS(pn_iter, RULE_comp_if)) {
            // A failed condition goes back to the top of this loop and so to its next item.
            // Several ifs in a row work like a chain of and.
            c_if_cond(comp, PNS(pn_iter)->nodes[0], false, l_top);
            pn_iter = PNS(pn_iter)->nodes[1];
            continue;
        }
        pns_t *inner_for = PNS(pn_iter);
        compile_node(comp, inner_for->nodes[1]);
        ko_emit_bc_get_iter(e, true);
        // The recursive call takes the rest of the clauses and the element with it, so after it
        // only the jump back remains for this level.
        compile_scope_comp_iter(comp, inner_for, pn_inner, for_depth + 1);
        break;
    }
    ko_emit_bc_jump(e, l_top);
    ko_emit_bc_label_assign(e, l_end);
    ko_emit_bc_for_iter_end(e);
}

// Runs one pass over one scope. Everything that must not leak from a previous scope or pass is
// reset first, the labels above all, so that a label has the same number in each pass.
static ko_emit_end_t compile_scope(compiler_t *comp, scope_t *scope, pass_kind_t pass,
                                   size_t *n_children) {
    comp->pass = pass;
    comp->next_label = 0;
    comp->scope_cur = scope;
    comp->break_label = LABEL_NONE;
    comp->continue_label = LABEL_NONE;
    comp->cur_except_level = 0;
    comp->break_continue_except_level = 0;
    ko_emit_common_t *ec = &comp->emit_common;
    if (pass == KO_PASS_CODE_SIZE) {
        // The array for the child functions is sized by the count left by the pass before, so the
        // stack-size pass of the same scope has to come directly ahead of this one.
        ec->children = *n_children ? m_new0(ko_raw_code_t *, *n_children) : nullptr;
    }
    ec->ct_cur_child = 0;
    if (pass == KO_PASS_SCOPE) {
        scope->stack_size = 0;
        scope->exc_stack_size = 0;
    }
    emit_t *e = comp->emit;
    ko_emit_bc_start_pass(e, pass, scope);

    pn_t pn = scope->pn;
    switch (scope->kind) {
        case SCOPE_MODULE:
            // An expression evaluated on its own returns its value; a module body returns None.
            if (IS(pn, RULE_eval_input)) {
                compile_node(comp, PNS(pn)->nodes[0]);
            } else {
                compile_node(comp, pn);
                ko_emit_bc_load_const_tok(e, KO_TOKEN_KW_NONE);
            }
            ko_emit_bc_return_value(e);
            break;
        case SCOPE_FUNCTION: {
            pns_t *pns = PNS(pn);
            if (pass == KO_PASS_SCOPE) {
                compile_scope_params(comp, pns->nodes[1], RULE_typedargslist);
            }
            compile_node(comp, pns->nodes[3]);
            // Covers falling off the end of the body. It is emitted even if the body ends in a
            // return.
            ko_emit_bc_load_const_tok(e, KO_TOKEN_KW_NONE);
            ko_emit_bc_return_value(e);
            break;
        }
        case SCOPE_LAMBDA: {
            pns_t *pns = PNS(pn);
            ko_emit_bc_set_source_line(e, pns->source_line);
            if (pass == KO_PASS_SCOPE) {
                compile_scope_params(comp, pns->nodes[0], RULE_varargslist);
            }
            compile_node(comp, pns->nodes[1]);
            // A lambda with a yield is a generator, and the value of its body expression is not
            // its return value, so it is dropped and None is returned.
            if (scope->scope_flags & KO_SCOPE_FLAG_GENERATOR) {
                ko_emit_bc_pop_top(e);
                ko_emit_bc_load_const_tok(e, KO_TOKEN_KW_NONE);
            }
            ko_emit_bc_return_value(e);
            break;
        }
        case SCOPE_CLASS: {
            pns_t *pns = PNS(pn);
            if (pass == KO_PASS_SCOPE) {
                // Declared in advance so that methods mentioning __class__, openly or through
                // super(), find it here and close over it, which turns it into a cell.
                scope_find_or_add_id(scope, KO_QSTR___class__, ID_INFO_KIND_LOCAL);
            }
            ko_emit_bc_set_source_line(e, pns->source_line);
            // The class body starts by setting __module__ from the module's __name__ and
            // __qualname__ from the simple class name, ahead of the statements the user wrote.
            compile_load_id(comp, KO_QSTR___name__);
            compile_store_id(comp, KO_QSTR___module__);
            ko_emit_bc_load_const_str(e, scope->simple_name);
            compile_store_id(comp, KO_QSTR___qualname__);
            compile_node(comp, pns->nodes[2]);
            id_info_t *id = scope_find(scope, KO_QSTR___class__);
            // If no method captured __class__ there is no cell and None is returned. Otherwise the
            // FAST load returns the cell itself, not its content, so that the class can be put
            // into it once it exists.
            if (pass == KO_PASS_SCOPE || id->kind == ID_INFO_KIND_LOCAL) {
                ko_emit_bc_load_const_tok(e, KO_TOKEN_KW_NONE);
            } else {
                ko_emit_bc_load_local(e, KO_QSTR___class__, id->local_num, KO_EMIT_IDOP_LOCAL_FAST);
            }
            ko_emit_bc_return_value(e);
            break;
        }
        default: {  // comprehensions
            pns_t *pns = PNS(pn);
            pns_t *comp_for = PNS(pns->nodes[1]);
            if (pass == KO_PASS_SCOPE) {
                // The incoming iterable is the only parameter. It is declared under a reserved
                // name and read back by that same name below.
                id_info_t *id = scope_find_or_add_id(scope, KO_QSTR_, ID_INFO_KIND_LOCAL);
                id->kind = ID_INFO_KIND_LOCAL;
                id->flags = ID_FLAG_IS_PARAM;
                scope->num_pos_args = 1;
            }
            ko_emit_bc_set_source_line(e, pns->source_line);
            if (scope->kind == SCOPE_LIST_COMP) {
                ko_emit_bc_build(e, 0, KO_EMIT_BUILD_LIST);
            } else if (scope->kind == SCOPE_DICT_COMP) {
                ko_emit_bc_build(e, 0, KO_EMIT_BUILD_MAP);
            } else if (scope->kind == SCOPE_SET_COMP) {
                ko_emit_bc_build(e, 0, KO_EMIT_BUILD_SET);
            }
            if (scope->kind == SCOPE_GEN_EXPR) {
                // Lays out by hand the four stack slots of a loop iterator, with the iterator made
                // by the caller in the second one. The other kinds get an iterable and let
                // get_iter fill the slots.
                ko_emit_bc_load_null(e);
                compile_load_id(comp, KO_QSTR_);
                ko_emit_bc_load_null(e);
                ko_emit_bc_load_null(e);
            } else {
                compile_load_id(comp, KO_QSTR_);
                ko_emit_bc_get_iter(e, true);
            }
            compile_scope_comp_iter(comp, comp_for, pns->nodes[0], 0);
            if (scope->kind == SCOPE_GEN_EXPR) {
                ko_emit_bc_load_const_tok(e, KO_TOKEN_KW_NONE);
            }
            ko_emit_bc_return_value(e);
            break;
        }
    }
    if (pass == KO_PASS_STACK_SIZE || pass == KO_PASS_SCOPE) {
        *n_children = ec->ct_cur_child;
    }
    return ko_emit_bc_end_pass(e);
}

// Numbers the locals of a scope once its identifiers are all known.
static void scope_compute_locals(compiler_t *comp, scope_t *scope) {
    id_info_t *ids = scope->id_info;
    size_t n = scope->id_info_len;
    // *args goes after the keyword-only parameters: swap it with the last plain parameter, but
    // only when that parameter comes after it (otherwise it is positional and must stay first).
    if (scope->scope_flags & KO_SCOPE_FLAG_VARARGS) {
        size_t star = n, last_plain = n;
        for (size_t i = 0; i < n; ++i) {
            if (ids[i].flags & ID_FLAG_IS_STAR_PARAM) {
                star = i;
            } else if ((ids[i].flags & ID_FLAG_IS_PARAM) && !(ids[i].flags & ID_FLAG_IS_DBL_STAR_PARAM)) {
                last_plain = i;
            }
        }
        // For def f(a, *args, k) the table is a, args, k and becomes a, k, args, so the slots are
        // 0, 1 and 2 in that order. For def f(a, *args) the last plain parameter is at 0, before
        // the star, and nothing moves.
        if (star < n && last_plain < n && last_plain > star) {
            id_info_t t = ids[star];
            ids[star] = ids[last_plain];
            ids[last_plain] = t;
        }
    }
    scope->num_locals = 0;
    for (size_t i = 0; i < n; ++i) {
        id_info_t *id = &ids[i];
        // Left without a slot here. It gets one in the next loop if a method captured it and made
        // it a cell.
        if (scope->kind == SCOPE_CLASS && id->qst == KO_QSTR___class__) {
            continue;
        }
        // A function has no namespace searched by name, and enclosing scopes were already tried,
        // so the name can only be global.
        if (SCOPE_IS_FUNC_LIKE(scope->kind) && id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
            id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
        }
        // A captured parameter is a cell by now but keeps its place among the parameters, because
        // that is where the caller puts the argument.
        if (id->kind == ID_INFO_KIND_LOCAL || (id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = (uint16_t)scope->num_locals++;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        id_info_t *id = &ids[i];
        if (id->kind == ID_INFO_KIND_CELL && !(id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = (uint16_t)scope->num_locals++;
        }
    }
    // Free variables come first, in the order the parent lists its cells and free variables.
    size_t num_free = 0;
    if (scope->parent != nullptr) {
        scope_t *p = scope->parent;
        for (size_t j = 0; j < p->id_info_len; ++j) {
            id_info_t *pid = &p->id_info[j];
            if (pid->kind == ID_INFO_KIND_CELL || pid->kind == ID_INFO_KIND_FREE) {
                // The same walk over the parent's table as in close_over_variables_etc, with the
                // same two kinds, so that slot n receives the n-th cell pushed there.
                id_info_t *id = scope_find(scope, pid->qst);
                if (id != nullptr && id->kind == ID_INFO_KIND_FREE) {
                    id->local_num = (uint16_t)num_free++;
                }
            }
        }
    }
    if (num_free > 0) {
        // Makes room at the front. With one free variable and the locals a and b at 0 and 1, the
        // free variable takes 0 and a and b move to 1 and 2.
        for (size_t i = 0; i < n; ++i) {
            id_info_t *id = &ids[i];
            if (id->kind == ID_INFO_KIND_LOCAL || id->kind == ID_INFO_KIND_CELL ||
                (id->flags & ID_FLAG_IS_PARAM)) {
                id->local_num = (uint16_t)(id->local_num + num_free);
            }
        }
        // The cells of a closure are passed as leading positional arguments, so they count as
        // such.
        scope->num_pos_args += num_free;
        scope->num_locals += num_free;
    }
    // Slot numbers are stored in 16 bits, so a scope that needs more is rejected before its
    // numbers are used.
    if (scope->num_locals > 0xFFF0) {
        compile_syntax_error(comp, scope->pn, KO_ERROR_TEXT("too many local variables"));
        return;
    }
    // The cell list stores local numbers as single bytes.
    for (size_t i = 0; i < n; ++i) {
        if (ids[i].kind == ID_INFO_KIND_CELL && ids[i].local_num > 0xFF) {
            compile_syntax_error(comp, scope->pn,
                                 KO_ERROR_TEXT("too many locals captured by inner functions"));
            return;
        }
    }
}

// ---- Driver -----------------------------------------------------------------------------------

ko_raw_code_t *ko_compile_to_raw_code(ko_parse_tree_t *tree, qstr source_file, bool is_repl,
                                      ko_module_context_t *context, size_t *n_qstr, size_t *n_obj) {
    compiler_t comp_state;
    compiler_t *comp = &comp_state;
    // Zero is a valid start for the counters, lists and error state alike. Only the loop labels
    // and the list tail need other values, set below.
    memset(comp, 0, sizeof *comp);
    comp->source_file = source_file;
    comp->is_repl = is_repl;
    comp->break_label = LABEL_NONE;
    comp->continue_label = LABEL_NONE;
    // The first scope is linked straight into scope_head, so the empty list needs no special case.
    comp->scope_tail = &comp->scope_head;
    ko_emit_common_init(&comp->emit_common, source_file);
    comp->emit = ko_emit_bc_new(&comp->emit_common);

    scope_t *module_scope = scope_new_and_link(comp, SCOPE_MODULE, tree->root, KO_QSTR__lt_module_gt_);
    // Fetched now because the scope itself is freed before the function returns.
    ko_raw_code_t *rc = module_scope->raw_code;

    // Scope pass over every scope; nested scopes are appended as they are found.
    size_t max_labels = 0;
    size_t n_children = 0;
    // The list grows while it is being walked: s->next is read after the pass, when the scopes
    // nested in s have been appended. The loop ends when a pass adds no further scope.
    for (scope_t *s = comp->scope_head; s != nullptr && comp->compile_error == KO_OBJ_NULL; s = s->next) {
        compile_scope(comp, s, KO_PASS_SCOPE, &n_children);
        for (size_t i = 0; i < s->id_info_len; ++i) {
            if (s->id_info[i].kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
                // Runs once the whole body has been seen, so a name still implicit here was not
                // bound in this scope. It becomes free if an enclosing function binds it and
                // otherwise stays global.
                scope_check_to_close_over(s, &s->id_info[i]);
            }
        }
        if (comp->next_label > max_labels) {
            max_labels = comp->next_label;
        }
    }
    // A separate loop, since captures by deeply nested scopes reach back to outer ones and must be
    // complete before slots are given out.
    for (scope_t *s = comp->scope_head; s != nullptr && comp->compile_error == KO_OBJ_NULL; s = s->next) {
        comp->scope_cur = s;
        scope_compute_locals(comp, s);
    }
    ko_emit_bc_set_max_num_labels(comp->emit, max_labels);

    for (scope_t *s = comp->scope_head; s != nullptr && comp->compile_error == KO_OBJ_NULL; s = s->next) {
        compile_scope(comp, s, KO_PASS_STACK_SIZE, &n_children);
        if (comp->compile_error != KO_OBJ_NULL) {
            break;
        }
        // Stack depth first, then code size, then the bytes. Each later pass builds on what the
        // one before has measured.
        compile_scope(comp, s, KO_PASS_CODE_SIZE, &n_children);
        for (;;) {
            if (comp->compile_error != KO_OBJ_NULL) {
                break;
            }
            ko_emit_end_t r = compile_scope(comp, s, KO_PASS_EMIT, &n_children);
            // The emitter asks for another round, for instance while jump sizes have not settled.
            // The same pass is repeated with the same scope until it reports something else.
            if (r == KO_EMIT_END_AGAIN) {
                continue;
            }
            if (r == KO_EMIT_END_OVERFLOW && comp->compile_error == KO_OBJ_NULL) {
                comp->compile_error = ko_obj_new_exception_msg(&ko_type_RuntimeError,
                                                               KO_ERROR_TEXT("bytecode overflow"));
            }
            break;
        }
    }

    ko_obj_t error = comp->compile_error;
    if (error != KO_OBJ_NULL) {
        scope_t *s = comp->scope_cur ? comp->scope_cur : module_scope;
        // An error at a leaf node brought no line, so the line of the scope is reported instead,
        // if its root is a structure node.
        if (comp->compile_error_line == 0 && KO_PARSE_NODE_IS_STRUCT(s->pn)) {
            comp->compile_error_line = PNS(s->pn)->source_line;
        }
        ko_obj_exception_add_traceback(error, source_file, comp->compile_error_line, s->simple_name);
    } else {
        // The module's tables: 16-bit qstrs rounded up to whole words, then the constants.
        ko_emit_common_t *ec = &comp->emit_common;
        size_t nq = ec->qstr_map_len;
        // Keeps the object table behind it aligned to a word. With 3 names and 8-byte words, 6
        // bytes round up to (6 + 7) & ~7 = 8. Both tables live in one block, so the second has no
        // allocation of its own.
        size_t qbytes = (nq * sizeof(uint16_t) + sizeof(ko_obj_t) - 1) & ~(sizeof(ko_obj_t) - 1);
        // The extra byte keeps the request above zero when both tables are empty.
        uint8_t *block = (uint8_t *)m_malloc(qbytes + m_array_bytes(ec->const_obj_len, sizeof(ko_obj_t)) + 1);
        uint16_t *qtable = (uint16_t *)block;
        for (size_t i = 0; i < nq; ++i) {
            qtable[i] = (uint16_t)ec->qstr_list[i];
        }
        ko_obj_t *otable = (ko_obj_t *)(block + qbytes);
        for (size_t i = 0; i < ec->const_obj_len; ++i) {
            otable[i] = ec->const_obj_list[i];
        }
        context->constants.qstr_table = qtable;
        context->constants.obj_table = otable;
        // The counts are optional outputs, left untouched on failure.
        if (n_qstr != nullptr) {
            *n_qstr = nq;
        }
        if (n_obj != nullptr) {
            *n_obj = ec->const_obj_len;
        }
    }

    // All of this has to happen before the raise, which does not return. Afterwards the tree is
    // empty and cannot be compiled again.
    ko_emit_bc_free(comp->emit);
    for (scope_t *s = comp->scope_head; s != nullptr;) {
        // The link is read before the scope that contains it is freed.
        scope_t *next = s->next;
        scope_free(s);
        s = next;
    }
    scope_arena_free(&comp->scope_arena);
    ko_parse_tree_clear(tree);
    if (error != KO_OBJ_NULL) {
        nlr_raise(error);
    }
    return rc;
}

// Compiles the tree and wraps the result in a callable module function bound to the globals in
// force at this moment. Compile errors leave through the raise in ko_compile_to_raw_code, so no
// function is made then.
ko_obj_t ko_compile(ko_parse_tree_t *tree, qstr source_file, bool is_repl) {
    ko_module_context_t *context = m_new_obj(ko_module_context_t);
    context->base.type = &ko_type_module;
    context->globals = ko_globals_get();
    ko_raw_code_t *rc = ko_compile_to_raw_code(tree, source_file, is_repl, context);
    return ko_make_function_from_proto_fun(rc, context, nullptr);
}

// The bytecode interpreter: one dispatch loop over a frame's opcodes with the exception blocks,
// finally/with unwinding, generators and yield from, and the polling points for pending work.
// Each opcode ends in its own indirect jump, so the branch predictor sees one jump per opcode;
// without these GCC merges them all into one shared jump (and hoists loads across entries).
#pragma GCC optimize("no-gcse", "no-crossjumping")

#include <cstring>

#include "py/bc.h"
#include "py/map.h"
#include "py/message.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objset.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"

// Absent in a bare interpreter build. Where the queue is linked in, its head word tells whether
// anything is queued, so the common case (nothing to do) costs one load and no call.
void background_callback_run_all() __attribute__((weak));
// Weak like the function above, so a build without the queue still links and the symbol's address
// comes out null. The volatile pointer makes each poll read memory afresh instead of reusing a
// value from an earlier poll.
struct background_callback;
extern struct background_callback *volatile background_callback_head __attribute__((weak));

// Three builds are told apart: with the head word linked in, a plain load decides whether to call;
// with the function alone, it is called on each poll; with neither, the poll does nothing.
static inline void run_background_callbacks() {
    // Tests the address of the variable, not its contents. An undefined weak symbol has address
    // null, so reading the head without this test would dereference null. The order of the two ifs
    // therefore matters.
    if (&background_callback_head != nullptr) {
        if (background_callback_head != nullptr) {
            background_callback_run_all();
        }
    } else if (background_callback_run_all) {
        // There is no head word to look at here, so the function itself has to find out whether
        // anything is queued.
        background_callback_run_all();
    }
}

// The truth test of the conditional jumps: booleans, None and small ints without a call.
static inline bool vm_is_true(ko_obj_t v) {
    if (v == ko_const_true) {
        return true;
    }
    if (v == ko_const_false || v == ko_const_none) {
        return false;
    }
    if (KO_OBJ_IS_SMALL_INT(v)) {
        return v != KO_OBJ_NEW_SMALL_INT(0);
    }
    return ko_obj_is_true(v);
}

// Both operands floats, with one test of the tag bits for the pair: interned strings and
// immediates carry the float tag too, but only in words below 0x00800000, where the only floats
// are infinity and NaN; above it nothing else needs testing.
static inline bool vm_both_float(ko_obj_t l, ko_obj_t r) {
    uintptr_t a = ko_obj_word(l);
    uintptr_t b = ko_obj_word(r);
    if ((((a ^ 2) | (b ^ 2)) & 3) != 0) {
        return false;
    }
    uintptr_t lo = a < b ? a : b;
    return lo >= 0x00800000u || (KO_OBJ_IS_FLOAT(l) && KO_OBJ_IS_FLOAT(r));
}

// ---- The dispatch table -----------------------------------------------------------------------
//
// One entry per byte value, in byte order. T(name) is an opcode, D a byte that is not one.
// ORDER BC: checked against the opcode table of py/bc0.h below.
#define KO_VM_R4(x) x, x, x, x
#define KO_VM_R8(x) KO_VM_R4(x), KO_VM_R4(x)
#define KO_VM_R16(x) KO_VM_R8(x), KO_VM_R8(x)
#define KO_VM_R32(x) KO_VM_R16(x), KO_VM_R16(x)
#define KO_VM_R64(x) KO_VM_R32(x), KO_VM_R32(x)
#define KO_VM_TABLE(T, D)                                                                        \
    /* 0x00 */ KO_VM_R16(D),                                                                     \
    /* 0x10 */ T(LOAD_CONST_STRING), T(LOAD_NAME), T(LOAD_GLOBAL), T(LOAD_ATTR), T(LOAD_METHOD),  \
    T(LOAD_SUPER_METHOD), T(STORE_NAME), T(STORE_GLOBAL), T(STORE_ATTR), T(DELETE_NAME),         \
    T(DELETE_GLOBAL), T(IMPORT_NAME), T(IMPORT_FROM), D, D, D,                                   \
    /* 0x20 */ T(MAKE_CLOSURE), T(MAKE_CLOSURE_DEFARGS), T(LOAD_CONST_SMALL_INT),                \
    T(LOAD_CONST_OBJ), T(LOAD_FAST_N), T(LOAD_DEREF), T(STORE_FAST_N), T(STORE_DEREF),           \
    T(DELETE_FAST), T(DELETE_DEREF), T(BUILD_TUPLE), T(BUILD_LIST), T(BUILD_MAP), T(BUILD_SET),  \
    T(BUILD_SLICE), T(STORE_COMP),                                                               \
    /* 0x30 */ T(UNPACK_SEQUENCE), T(UNPACK_EX), T(MAKE_FUNCTION), T(MAKE_FUNCTION_DEFARGS),     \
    T(CALL_FUNCTION), T(CALL_FUNCTION_VAR_KW), T(CALL_METHOD), T(CALL_METHOD_VAR_KW),            \
    KO_VM_R8(D),                                                                                 \
    /* 0x40 */ T(UNWIND_JUMP), D, T(JUMP), T(POP_JUMP_IF_TRUE), T(POP_JUMP_IF_FALSE),            \
    T(JUMP_IF_TRUE_OR_POP), T(JUMP_IF_FALSE_OR_POP), T(SETUP_WITH), T(SETUP_EXCEPT),             \
    T(SETUP_FINALLY), T(POP_EXCEPT_JUMP), T(FOR_ITER), KO_VM_R4(D),                              \
    /* 0x50 */ T(LOAD_CONST_FALSE), T(LOAD_CONST_NONE), T(LOAD_CONST_TRUE), T(LOAD_NULL),        \
    T(LOAD_BUILD_CLASS), T(LOAD_SUBSCR), T(STORE_SUBSCR), T(DUP_TOP), T(DUP_TOP_TWO),            \
    T(POP_TOP), T(ROT_TWO), T(ROT_THREE), T(WITH_CLEANUP), T(END_FINALLY), T(GET_ITER),          \
    T(GET_ITER_STACK),                                                                           \
    /* 0x60 */ D, D, T(STORE_MAP), T(RETURN_VALUE), T(RAISE_LAST), T(RAISE_OBJ), T(RAISE_FROM),  \
    T(YIELD_VALUE), T(YIELD_FROM), T(IMPORT_STAR), D, D, D, D, D, D,                             \
    /* 0x70 */ KO_VM_R64(T(LOAD_CONST_SMALL_INT_MULTI)),                                         \
    /* 0xb0 */ KO_VM_R16(T(LOAD_FAST_MULTI)),                                                    \
    /* 0xc0 */ KO_VM_R16(T(STORE_FAST_MULTI)),                                                   \
    /* 0xd0 */ KO_VM_R4(T(UNARY_OP_MULTI)), D, D, D,                                             \
    /* 0xd7 */ KO_VM_R32(T(BINARY_OP_MULTI)), T(BINARY_OP_MULTI), T(BINARY_OP_MULTI),            \
    T(BINARY_OP_MULTI),                                                                          \
    /* 0xfa */ D, D, D, D, D, D

namespace {
// Turns a table name into its opcode constant. Bytes that are no opcode become 0, the same value
// vm_table_matches_opcodes expects for them.
#define KO_VM_CHECK_T(name) KO_BC_##name
#define KO_VM_CHECK_D 0
// In a ranged opcode the first opcode's number is repeated across the range, so the positions 0xb0
// to 0xbf hold KO_BC_LOAD_FAST_MULTI sixteen times.
constexpr uint8_t vm_table_check[] = {KO_VM_TABLE(KO_VM_CHECK_T, KO_VM_CHECK_D)};
#undef KO_VM_CHECK_T
#undef KO_VM_CHECK_D
static_assert(sizeof(vm_table_check) == 256, "the dispatch table has one entry per byte");
// Compares position by position with the opcode description: a byte inside a range must map to the
// first opcode of that range, and a byte that is no opcode to 0. One entry too many or too few
// shifts the later ones and is caught here.
constexpr bool vm_table_matches_opcodes() {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int b = 0; b < 256; b++) {
        uint8_t want = ko_bc_is_opcode((uint8_t)b) ? ko_bc_opcode_info((uint8_t)b).first : 0;
        if (vm_table_check[b] != want) {
            return false;
        }
    }
    return true;
}
// Checking this copy also covers the label table, since both come from KO_VM_TABLE.
static_assert(vm_table_matches_opcodes(), "the dispatch table disagrees with py/bc0.h");
}  // namespace

// ---- Helpers --------------------------------------------------------------------------------------

[[noreturn]] static void local_name_error() {
    // Does not return to the opcode: the raise jumps to the handler buffer that
    // ko_execute_bytecode pushed, and the saved cs->ip tells the handler which opcode failed.
    // Plain locals and cells share this one message.
    ko_raise_msg(&ko_type_NameError, KO_ERROR_TEXT("local variable referenced before assignment"));
}

// Performs o[start:stop:step] (load or store) with the slice object in this function's frame,
// for types that promise not to keep it. Returns the new stack pointer.
__attribute__((noinline)) static ko_obj_t *build_slice_stack_allocated(uint8_t op, ko_obj_t *sp,
                                                                       ko_obj_t step) {
    // On entry the stack holds, from the top down, stop, start and the object, and for a store the
    // value below them. The caller has already popped a step if there was one.
    ko_obj_t stop = sp[0];
    ko_obj_t start = sp[-1];
    // The slice exists until this function returns, which is why the caller checks
    // KO_TYPE_FLAG_ACCEPTS_STACK_SLICE first. With a type that kept the pointer, it would be left
    // pointing into a dead frame.
    ko_obj_slice_t slice = {{&ko_type_slice}, start, stop, step};
    ko_obj_t obj = sp[-2];
    // The sentinel as third argument asks for a load. The result replaces the object, so three
    // words become one.
    if (op == KO_BC_LOAD_SUBSCR) {
        sp -= 2;
        *sp = ko_obj_subscr(obj, KO_OBJ_FROM_PTR(&slice), KO_OBJ_SENTINEL);
    } else {
        // A store leaves nothing behind: the value, the object, start and stop make the four words
        // dropped below.
        ko_obj_subscr(obj, KO_OBJ_FROM_PTR(&slice), sp[-3]);
        sp -= 4;
    }
    return sp;
}

// The exception being handled: the innermost non-null prev_exc from exc_sp down.
static inline ko_obj_t active_exception(ko_exc_stack_t *exc_sp, ko_exc_stack_t *exc_stack) {
    // With no block open exc_sp lies one below exc_stack, so the loop body is skipped and the
    // answer is null.
    for (; exc_sp >= exc_stack; --exc_sp) {
        // A block gets a null prev_exc when it is set up and the exception when its handler is
        // entered. A try block opened inside a running except handler is therefore passed over,
        // and the search reaches the exception that the outer handler is dealing with.
        if (exc_sp->prev_exc != KO_OBJ_NULL) {
            return exc_sp->prev_exc;
        }
    }
    return KO_OBJ_NULL;
}

// Adds this frame's entry to the traceback. It relies on cs->ip still pointing at the opcode that
// raised, so it has to run before the handler search moves cs->ip.
static void add_traceback(ko_code_state_t *cs, ko_obj_t exc) {
    const ko_obj_fun_bc_t *fun = cs->fun_bc;
    ko_bytecode_prelude_t pr;
    ko_bytecode_prelude_decode(fun->bytecode, &pr);
    const uint16_t *qstr_table = fun->context->constants.qstr_table;
    // Offsets count from the first opcode behind the prelude, which is the base that the line
    // table is searched with.
    size_t bc_offset = (size_t)(cs->ip - pr.opcodes);
    size_t line = ko_bytecode_get_source_line(pr.line_info, pr.line_info_top, bc_offset);
    ko_obj_exception_add_traceback(exc, qstr_table[0], line, qstr_table[pr.qstr_block_name_idx]);
}

// ---- Global-name hints ----------------------------------------------------------------------
//
// Where the global loads at a bytecode position last found their name: a direct-mapped table of
// slot numbers keyed by the opcode's address, kept outside the code. A hint is only trusted when
// the current globals (a hashed map) hold exactly the loaded name's key word in that slot: keys
// are unique within a table, so that is the slot a full search would return. Rebinding a global
// changes only the value, which is read afresh; deleting it, growing the table or running the
// code with other globals fails the check, and the full lookup (with the built-ins behind it)
// runs and renews the hint.
constexpr size_t VM_GLOBAL_HINT_BITS = 8;
// Starts out as zeros, which is harmless: slot 0 is a guess like any other, and the key comparison
// confirms or rejects it. All code shares the table, so two positions that fall on the same entry
// overwrite each other's hint and merely cost extra searches.
static uint32_t vm_global_hint[1u << VM_GLOBAL_HINT_BITS];

// Callers pass ip as it stands after the name operand, which is as fixed for a site as the
// opcode's own address. A name opcode takes at least two bytes, so dropping the lowest bit still
// keeps neighbouring sites apart. Addresses 0x1000 and 0x1200 share entry 0, since 0x800 and 0x900
// have the same low eight bits.
static inline uint32_t *vm_global_hint_for(const uint8_t *op) {
    return &vm_global_hint[((uintptr_t)op >> 1) & ((1u << VM_GLOBAL_HINT_BITS) - 1)];
}

// Where a global load last found a built-in: the globals it searched in vain are watched (see
// ko_map_watch), so while ko_map_watched_version is unchanged they still lack the name. Only
// recorded and trusted while no built-in has been replaced (no override dict), so the built-in
// found then is still the one a search would find.
struct vm_builtin_hint_t {
    const uint8_t *op;
    const ko_map_t *globals;
    uint32_t version;
    qstr qst;
    ko_obj_t value;
};
constexpr size_t VM_BUILTIN_HINT_BITS = 6;
static vm_builtin_hint_t vm_builtin_hint[1u << VM_BUILTIN_HINT_BITS];

void ko_vm_hints_clear() { std::memset(vm_builtin_hint, 0, sizeof(vm_builtin_hint)); }

__attribute__((noinline)) static ko_obj_t vm_load_global_search(ko_map_t *map, qstr qst,
                                                                uint32_t *hint, const uint8_t *op) {
    vm_builtin_hint_t *bh =
        &vm_builtin_hint[((uintptr_t)op * 2654435761u) >> (32 - VM_BUILTIN_HINT_BITS)];
    if (bh->op == op && bh->globals == map && bh->version == ko_map_watched_version &&
        bh->qst == qst && KO_STATE_VM(ko_module_builtins_override_dict) == nullptr) {
        return bh->value;
    }
    ko_map_elem_t *elem = ko_map_lookup(map, KO_OBJ_NEW_QSTR(qst), KO_MAP_LOOKUP);
    if (elem == nullptr) {
        ko_obj_t value = ko_load_global_not_in_globals(qst);
        if (KO_STATE_VM(ko_module_builtins_override_dict) == nullptr) {
            ko_map_watch(map);
            bh->op = op;
            bh->globals = map;
            bh->version = ko_map_watched_version;
            bh->qst = qst;
            bh->value = value;
        }
        return value;
    }
    *hint = (uint32_t)(elem - map->table);
    return elem->value;
}

// ko_load_global(qst) for the opcode whose operand ends at op; the search (which may raise) saves
// the opcode's address op_ip in the frame first.
static inline ko_obj_t vm_load_global(const uint8_t *op, qstr qst, ko_code_state_t *cs,
                                      const uint8_t *op_ip) {
    ko_map_t *map = &KO_STATE_THREAD(dict_globals)->map;
    uint32_t *hint = vm_global_hint_for(op);
    size_t slot = *hint;
    if (slot < map->alloc && map->table[slot].key == KO_OBJ_NEW_QSTR(qst) && !map->is_ordered) {
        return map->table[slot].value;
    }
    cs->ip = op_ip;
    return vm_load_global_search(map, qst, hint, op);
}

// The namespaces are always plain dicts or OrderedDicts (exec refuses anything else), so their map
// is the one ko_obj_dict_store writes.
__attribute__((noinline)) static void vm_store_global_search(ko_obj_dict_t *dict, qstr qst,
                                                           ko_obj_t value, uint32_t *hint) {
    ko_map_t *map = &dict->map;
    // Must be tested before the lookup below, which would otherwise try to add a name to a map
    // that may not change.
    if (map->is_fixed) {
        ko_obj_dict_store(KO_OBJ_FROM_PTR(dict), KO_OBJ_NEW_QSTR(qst), value);  // refuses
        return;
    }
    // Returns the existing entry or a new one, so the value is written here in both cases. Adding
    // can move the table, which is why the slot number is computed from map->table after the
    // lookup.
    ko_map_elem_t *elem = ko_map_lookup(map, KO_OBJ_NEW_QSTR(qst), KO_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    elem->value = value;
    *hint = (uint32_t)(elem - map->table);
}

// ko_obj_dict_store(dict, qst, value) for the opcode at op: a name already in a writable hashed
// map is rebound in place, which is all the store would do.
static inline void vm_store_global(const uint8_t *op, ko_obj_dict_t *dict, qstr qst,
                                   ko_obj_t value) {
    ko_map_t *map = &dict->map;
    uint32_t *hint = vm_global_hint_for(op);
    size_t slot = *hint;
    // The same test as in vm_load_global, with fixed maps excluded too. A hit overwrites only the
    // value and leaves the key and the table's size alone, so hints held by other sites stay good.
    if (slot < map->alloc && map->table[slot].key == KO_OBJ_NEW_QSTR(qst) && !map->is_ordered &&
        !map->is_fixed) {
        map->table[slot].value = value;
        return;
    }
    vm_store_global_search(dict, qst, value, hint);
}

// nlr_pop, written out for the return and yield paths.
static inline void vm_nlr_pop() { ko_state_ctx.thread.nlr_top = ko_state_ctx.thread.nlr_top->prev; }

// A plain function's frame outside any exception block has nothing to handle an exception with:
// it only adds its traceback entry and hands the exception on. Such a frame runs without a handler
// buffer of its own; a jump callback does those two things (the entry, and the caller's globals
// back, which the call path would otherwise restore) when an exception passes through it. The
// first opcode that needs a handler (an exception block, or a for loop, whose iterator may end it
// with StopIteration) drops the callback and re-enters the loop with a buffer pushed.
struct vm_unwind_node_t {
    nlr_jump_callback_node_t node;
    ko_code_state_t *cs;
};

static void add_traceback(ko_code_state_t *cs, ko_obj_t exc);

static void vm_frame_unwound(void *ctx) {
    ko_code_state_t *cs = ((vm_unwind_node_t *)ctx)->cs;
    ko_obj_t exc = KO_OBJ_FROM_PTR(ko_state_ctx.thread.nlr_top->ret_val);
    if (*cs->ip != KO_BC_END_FINALLY && *cs->ip != KO_BC_RAISE_LAST) {
        add_traceback(cs, exc);
    }
    KO_STATE_THREAD(dict_globals) = cs->old_globals;
}

static inline void vm_unwind_node_push(vm_unwind_node_t *n, ko_code_state_t *cs) {
    n->cs = cs;
    n->node.fun = vm_frame_unwound;
    n->node.prev = ko_state_ctx.thread.nlr_jump_callback_top;
    ko_state_ctx.thread.nlr_jump_callback_top = &n->node;
}

static inline void vm_unwind_node_pop(vm_unwind_node_t *n) {
    ko_state_ctx.thread.nlr_jump_callback_top = n->node.prev;
}

// The members slot of an instance that this attribute site found its name in last time, when it
// still holds that name; null otherwise (the runtime then does the full lookup). Only instances
// whose class has none of the flags in `excluded` qualify.
static inline ko_map_elem_t *site_member(ko_obj_t obj, qstr attr, const uint8_t *ip,
                                         unsigned excluded) {
    // An immediate word such as a small int has no object header, so its type must not be read
    // through a pointer.
    if (!KO_OBJ_IS_OBJ(obj)) {
        return nullptr;
    }
    const ko_obj_type_t *type = ((const ko_obj_base_t *)KO_OBJ_TO_PTR(obj))->type;
    // The attribute opcodes pass this same ip to the runtime's lookup when the shortcut fails, so
    // both sides mean the same site record.
    const ko_attr_site_t *site = ko_attr_site_for(ip);
    // One comparison checks two things: the instance flag must be set and the excluded flags
    // clear. If an excluded flag is set, the masked value has an extra bit and differs. The name
    // is compared too, because the record may currently describe another attribute.
    if ((type->flags & (KO_TYPE_FLAG_INSTANCE_TYPE | excluded)) != KO_TYPE_FLAG_INSTANCE_TYPE ||
        site->attr != attr) {
        return nullptr;
    }
    ko_map_t *members = &((ko_obj_instance_t *)KO_OBJ_TO_PTR(obj))->members;
    // Another instance at the same site can have a smaller or differently filled table, so the
    // slot is checked against the bound and the key before use.
    if (site->member_slot >= members->alloc ||
        members->table[site->member_slot].key != KO_OBJ_NEW_QSTR(attr)) {
        return nullptr;
    }
    // Points into the live table, so callers have to use it at once, before anything can add
    // members and move that table.
    return &members->table[site->member_slot];
}

// ---- The interpreter ----------------------------------------------------------------------------

ko_vm_return_kind_t ko_execute_bytecode(ko_code_state_t *code_state, ko_obj_t inject_exc_in,
                                        bool plain_call) {
#define KO_VM_ENTRY_T(name) &&entry_##name
#define KO_VM_ENTRY_D &&entry_default
    static const void *const entry_table[256] = {KO_VM_TABLE(KO_VM_ENTRY_T, KO_VM_ENTRY_D)};
#undef KO_VM_ENTRY_T
#undef KO_VM_ENTRY_D

    ko_code_state_t *const cs = code_state;
    volatile ko_obj_t inject_exc = inject_exc_in;
    ko_obj_t raised;
    // Whether this activation runs with its own handler buffer (see vm_unwind_node_t): always for
    // generators; for a plain function only once it needs one. It changes only while no buffer of
    // this activation is pushed.
    volatile bool handler = !plain_call;
    vm_unwind_node_t unwind_node;

    for (;;) {  // outer_dispatch_loop: entered afresh after every caught exception
        nlr_buf_t nlr;
        unsigned int nlr_ret = 0;
        if (handler) {
            nlr_ret = nlr_push(&nlr);
        } else {
            vm_unwind_node_push(&unwind_node, cs);
        }
        if (nlr_ret == 0) {
            ko_obj_t *const fastn = &cs->state[cs->n_state - 1];
            ko_exc_stack_t *const exc_stack = (ko_exc_stack_t *)(cs->state + cs->n_state);
            ko_exc_stack_t *exc_sp = exc_stack + cs->exc_sp_idx - 1;
            const uint8_t *ip = cs->ip;
            ko_obj_t *sp = cs->sp;
            const ko_module_context_t *const context = cs->fun_bc->context;
            const uint16_t *const qstr_table = context->constants.qstr_table;
            ko_uint_t unwind_count = 0;

// The saved ip must point at the executing opcode whenever that opcode can raise or call out.
// Entries written ENTRY save it on arrival; those written ENTRY_NS cannot raise at all, or save
// it (SAVE_IP, while ip still points just past the opcode byte, or with the opcode's address)
// only on their paths that can.
#define DISPATCH() goto *entry_table[*ip++]
#define DISPATCH_WITH_PEND_EXC_CHECK() goto pending_exception_check
#define ENTRY(name) entry_##name : cs->ip = ip - 1;
#define ENTRY_NS(name) entry_##name :
#define SAVE_IP() (cs->ip = ip - 1)
#define PUSH(v) (*++sp = (v))
#define POP() (*sp--)
#define TOP() (*sp)
#define SET_TOP(v) (*sp = (v))
#define VM_LEAVE()                          \
    do {                                    \
        if (handler) {                      \
            vm_nlr_pop();                   \
        } else {                            \
            vm_unwind_node_pop(&unwind_node); \
        }                                   \
    } while (0)
#define RAISE(o)          \
    do {                  \
        VM_LEAVE();       \
        raised = (o);     \
        goto exception_handler; \
    } while (0)
// Opcodes that need this activation's handler buffer start with this: without one, the frame
// re-enters the loop with a buffer and runs the opcode again (cs->ip still points at it).
#define NEED_HANDLER()                       \
    do {                                     \
        if (!handler) {                      \
            SAVE_IP();                       \
            cs->sp = sp;                     \
            goto push_handler;               \
        }                                    \
    } while (0)
#define DECODE_UINT                              \
    ko_uint_t unum = 0;                          \
    do {                                         \
        unum = (unum << 7) + (*ip & 0x7f);       \
    } while ((*ip++ & 0x80) != 0)
#define DECODE_QSTR                                  \
    qstr qst;                                        \
    do {                                             \
        ko_uint_t qi_ = 0;                           \
        do {                                         \
            qi_ = (qi_ << 7) + (*ip & 0x7f);         \
        } while ((*ip++ & 0x80) != 0);               \
        qst = qstr_table[qi_];                       \
    } while (0)
#define DECODE_SLABEL                                                          \
    ko_int_t slab;                                                             \
    if (ip[0] < 0x80) {                                                        \
        slab = (ko_int_t)ip[0] - KO_BC_JUMP_SIGNED_BIAS_SHORT;                 \
        ip += 1;                                                               \
    } else {                                                                   \
        slab = (ko_int_t)((ip[0] & 0x7f) | ((ko_uint_t)ip[1] << 7)) -          \
               KO_BC_JUMP_SIGNED_BIAS_LONG;                                    \
        ip += 2;                                                               \
    }
#define DECODE_ULABEL                                                          \
    ko_uint_t ulab;                                                            \
    if (ip[0] < 0x80) {                                                        \
        ulab = ip[0];                                                          \
        ip += 1;                                                               \
    } else {                                                                   \
        ulab = (ip[0] & 0x7f) | ((ko_uint_t)ip[1] << 7);                       \
        ip += 2;                                                               \
    }
#define SYNC_EXC_SP() (cs->exc_sp_idx = (uint16_t)(exc_sp - exc_stack + 1))
#define PUSH_EXC_BLOCK(handler_, with_finally_)                                               \
    do {                                                                                      \
        ++exc_sp;                                                                             \
        exc_sp->handler = (handler_);                                                         \
        exc_sp->val_sp =                                                                      \
            (ko_obj_t *)((uintptr_t)sp | ((with_finally_) ? KO_EXC_SP_FINALLY_TAG : 0));      \
        exc_sp->prev_exc = KO_OBJ_NULL;                                                       \
        SYNC_EXC_SP();                                                                        \
    } while (0)
#define POP_EXC_BLOCK() \
    do {                \
        --exc_sp;       \
        SYNC_EXC_SP();  \
    } while (0)
// A finally that is already running is abandoned for a new jump or return (the current top).
#define CANCEL_ACTIVE_FINALLY()                 \
    do {                                        \
        if (KO_OBJ_IS_SMALL_INT(sp[-1])) {      \
            sp[-2] = sp[0];                     \
            sp -= 2;                            \
        } else {                                \
            sp[-1] = sp[0];                     \
            sp -= 1;                            \
        }                                       \
    } while (0)

            if (inject_exc != KO_OBJ_NULL && *ip != KO_BC_YIELD_FROM) {
                ko_obj_t exc = inject_exc;
                inject_exc = KO_OBJ_NULL;
                exc = ko_make_raise_obj(exc);
                RAISE(exc);
            }

            DISPATCH();

            ENTRY_NS(LOAD_CONST_STRING) {
                DECODE_QSTR;
                PUSH(KO_OBJ_NEW_QSTR(qst));
                DISPATCH();
            }
            ENTRY(LOAD_NAME) {
                DECODE_QSTR;
                // Module-level code: the locals are the globals, so this is a global load.
                if (KO_STATE_THREAD(dict_locals) == KO_STATE_THREAD(dict_globals)) {
                    PUSH(vm_load_global(ip, qst, cs, cs->ip));
                } else {
                    PUSH(ko_load_name(qst));
                }
                DISPATCH();
            }
            ENTRY_NS(LOAD_GLOBAL) {
                const uint8_t *op_ip = ip - 1;
                DECODE_QSTR;
                PUSH(vm_load_global(ip, qst, cs, op_ip));
                DISPATCH();
            }
            ENTRY_NS(LOAD_ATTR) {
                const uint8_t *op_ip = ip - 1;
                DECODE_QSTR;
                const ko_map_elem_t *member = site_member(TOP(), qst, ip, 0);
                if (member != nullptr) {
                    SET_TOP(member->value);
                } else {
                    cs->ip = op_ip;
                    SET_TOP(ko_load_attr_at(TOP(), qst, ip));
                }
                DISPATCH();
            }
            ENTRY(LOAD_METHOD) {
                DECODE_QSTR;
                ko_load_method_at(*sp, qst, sp, ip);
                sp += 1;
                DISPATCH();
            }
            ENTRY(LOAD_SUPER_METHOD) {
                DECODE_QSTR;
                sp -= 1;
                ko_load_super_method(qst, sp - 1);
                DISPATCH();
            }
            ENTRY(STORE_NAME) {
                DECODE_QSTR;
                vm_store_global(ip, KO_STATE_THREAD(dict_locals), qst, POP());
                DISPATCH();
            }
            ENTRY(STORE_GLOBAL) {
                DECODE_QSTR;
                vm_store_global(ip, KO_STATE_THREAD(dict_globals), qst, POP());
                DISPATCH();
            }
            ENTRY_NS(STORE_ATTR) {
                const uint8_t *op_ip = ip - 1;
                DECODE_QSTR;
                // A null value (del obj.attr) removes the member: the runtime's work.
                ko_map_elem_t *member =
                    sp[-1] != KO_OBJ_NULL
                        ? site_member(sp[0], qst, ip, KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS)
                        : nullptr;
                if (member != nullptr) {
                    member->value = sp[-1];
                } else {
                    cs->ip = op_ip;
                    ko_store_attr_at(sp[0], qst, sp[-1], ip);
                }
                sp -= 2;
                DISPATCH();
            }
            ENTRY(DELETE_NAME) {
                DECODE_QSTR;
                ko_delete_name(qst);
                DISPATCH();
            }
            ENTRY(DELETE_GLOBAL) {
                DECODE_QSTR;
                ko_delete_global(qst);
                DISPATCH();
            }
            ENTRY(IMPORT_NAME) {
                DECODE_QSTR;
                ko_obj_t fromlist = POP();
                SET_TOP(ko_import_name(qst, fromlist, TOP()));
                DISPATCH();
            }
            ENTRY(IMPORT_FROM) {
                DECODE_QSTR;
                ko_obj_t v = ko_import_from(TOP(), qst);
                PUSH(v);
                DISPATCH();
            }
            ENTRY(MAKE_CLOSURE) {
                DECODE_UINT;
                size_t n_closed = *ip++;
                ko_obj_t *base = sp - n_closed + 1;
                *base = ko_make_closure_from_proto_fun(cs->fun_bc->child_table[unum], context,
                                                       (ko_uint_t)n_closed, base);
                sp = base;
                DISPATCH();
            }
            ENTRY(MAKE_CLOSURE_DEFARGS) {
                DECODE_UINT;
                size_t n_closed = *ip++;
                ko_obj_t *base = sp - n_closed - 1;
                *base = ko_make_closure_from_proto_fun(cs->fun_bc->child_table[unum], context,
                                                       (ko_uint_t)(0x100 | n_closed), base);
                sp = base;
                DISPATCH();
            }
            ENTRY_NS(LOAD_CONST_SMALL_INT) {
                ko_uint_t num = (*ip & 0x40) ? (ko_uint_t)-1 : 0;
                do {
                    num = (num << 7) | (*ip & 0x7f);
                } while ((*ip++ & 0x80) != 0);
                PUSH(KO_OBJ_NEW_SMALL_INT((ko_int_t)num));
                DISPATCH();
            }
            ENTRY_NS(LOAD_CONST_OBJ) {
                DECODE_UINT;
                PUSH(context->constants.obj_table[unum]);
                DISPATCH();
            }
            ENTRY(LOAD_FAST_N) {
                DECODE_UINT;
                ko_obj_t obj = fastn[-(ptrdiff_t)unum];
                if (obj == KO_OBJ_NULL) {
                    local_name_error();
                }
                PUSH(obj);
                DISPATCH();
            }
            ENTRY(LOAD_DEREF) {
                DECODE_UINT;
                ko_obj_t obj = ko_obj_cell_get(fastn[-(ptrdiff_t)unum]);
                if (obj == KO_OBJ_NULL) {
                    local_name_error();
                }
                PUSH(obj);
                DISPATCH();
            }
            ENTRY_NS(STORE_FAST_N) {
                DECODE_UINT;
                fastn[-(ptrdiff_t)unum] = POP();
                DISPATCH();
            }
            ENTRY_NS(STORE_DEREF) {
                DECODE_UINT;
                ko_obj_cell_set(fastn[-(ptrdiff_t)unum], POP());
                DISPATCH();
            }
            ENTRY(DELETE_FAST) {
                DECODE_UINT;
                if (fastn[-(ptrdiff_t)unum] == KO_OBJ_NULL) {
                    local_name_error();
                }
                fastn[-(ptrdiff_t)unum] = KO_OBJ_NULL;
                DISPATCH();
            }
            ENTRY(DELETE_DEREF) {
                DECODE_UINT;
                ko_obj_t cell = fastn[-(ptrdiff_t)unum];
                if (ko_obj_cell_get(cell) == KO_OBJ_NULL) {
                    local_name_error();
                }
                ko_obj_cell_set(cell, KO_OBJ_NULL);
                DISPATCH();
            }
            ENTRY(BUILD_TUPLE) {
                DECODE_UINT;
                ko_obj_t *base = sp - unum + 1;
                *base = ko_obj_new_tuple(unum, base);
                sp = base;
                DISPATCH();
            }
            ENTRY(BUILD_LIST) {
                DECODE_UINT;
                ko_obj_t *base = sp - unum + 1;
                *base = ko_obj_new_list(unum, base);
                sp = base;
                DISPATCH();
            }
            ENTRY(BUILD_MAP) {
                DECODE_UINT;
                PUSH(ko_obj_new_dict(unum));
                DISPATCH();
            }
            ENTRY(BUILD_SET) {
                DECODE_UINT;
                ko_obj_t *base = sp - unum + 1;
                *base = ko_obj_new_set(unum, base);
                sp = base;
                DISPATCH();
            }
            ENTRY(BUILD_SLICE) {
                DECODE_UINT;
                ko_obj_t step = ko_const_none;
                if (unum == 3) {
                    step = POP();
                }
                if ((*ip == KO_BC_LOAD_SUBSCR || *ip == KO_BC_STORE_SUBSCR) &&
                    (ko_obj_get_type(sp[-2])->flags & KO_TYPE_FLAG_ACCEPTS_STACK_SLICE)) {
                    uint8_t op = *ip++;
                    sp = build_slice_stack_allocated(op, sp, step);
                } else {
                    ko_obj_t stop = POP();
                    SET_TOP(ko_obj_new_slice(TOP(), stop, step));
                }
                DISPATCH();
            }
            ENTRY(STORE_COMP) {
                DECODE_UINT;
                ko_obj_t obj = sp[-(ptrdiff_t)(unum >> 2)];
                if ((unum & 3) == 0) {
                    ko_obj_list_append(obj, sp[0]);
                    sp -= 1;
                } else if ((unum & 3) == 1) {
                    ko_obj_dict_store(obj, sp[0], sp[-1]);
                    sp -= 2;
                } else {
                    ko_obj_set_store(obj, sp[0]);
                    sp -= 1;
                }
                DISPATCH();
            }
            ENTRY(UNPACK_SEQUENCE) {
                DECODE_UINT;
                ko_unpack_sequence(sp[0], unum, sp);
                sp += unum - 1;
                DISPATCH();
            }
            ENTRY(UNPACK_EX) {
                DECODE_UINT;
                ko_unpack_ex(sp[0], unum, sp);
                sp += (unum & 0xff) + ((unum >> 8) & 0xff);
                DISPATCH();
            }
            ENTRY(MAKE_FUNCTION) {
                DECODE_UINT;
                PUSH(ko_make_function_from_proto_fun(cs->fun_bc->child_table[unum], context,
                                                     nullptr));
                DISPATCH();
            }
            ENTRY(MAKE_FUNCTION_DEFARGS) {
                DECODE_UINT;
                sp -= 1;
                SET_TOP(ko_make_function_from_proto_fun(cs->fun_bc->child_table[unum], context, sp));
                DISPATCH();
            }
            ENTRY(CALL_FUNCTION) {
                DECODE_UINT;
                size_t n_pos = unum & 0xff;
                size_t n_kw = (unum >> 8) & 0xff;
                sp -= n_pos + 2 * n_kw;
                // A plain bytecode function is called straight through its slot.
                if (ko_obj_is_exact_type(*sp, &ko_type_fun_bc)) {
                    SET_TOP(ko_fun_bc_call(*sp, n_pos, n_kw, sp + 1));
                } else {
                    SET_TOP(ko_call_function_n_kw(*sp, n_pos, n_kw, sp + 1));
                }
                DISPATCH();
            }
            ENTRY(CALL_FUNCTION_VAR_KW) {
                DECODE_UINT;
                sp -= (unum & 0xff) + 2 * ((unum >> 8) & 0xff) + 1;
                SET_TOP(ko_call_method_n_kw_var(false, unum, sp));
                DISPATCH();
            }
            ENTRY(CALL_METHOD) {
                DECODE_UINT;
                size_t n_pos = unum & 0xff;
                size_t n_kw = (unum >> 8) & 0xff;
                sp -= n_pos + 2 * n_kw + 1;
                // sp[0] the function, sp[1] self or null: call through the type's slot here.
                ko_obj_t fun = sp[0];
                const ko_obj_t *args = sp + 2;
                if (sp[1] != KO_OBJ_NULL) {
                    args = sp + 1;
                    n_pos += 1;
                }
                if (ko_obj_is_exact_type(fun, &ko_type_fun_bc)) {
                    SET_TOP(ko_fun_bc_call(fun, n_pos, n_kw, args));
                } else {
                    const ko_obj_type_t *fun_type =
                        KO_OBJ_IS_OBJ(fun) ? ((const ko_obj_base_t *)KO_OBJ_TO_PTR(fun))->type
                                           : ko_obj_get_type(fun);
                    if (KO_OBJ_TYPE_HAS_SLOT(fun_type, call)) {
                        SET_TOP(KO_OBJ_TYPE_GET_SLOT(fun_type, call)(fun, n_pos, n_kw, args));
                    } else {
                        SET_TOP(ko_call_function_n_kw(fun, n_pos, n_kw, args));
                    }
                }
                DISPATCH_WITH_PEND_EXC_CHECK();
            }
            ENTRY(CALL_METHOD_VAR_KW) {
                DECODE_UINT;
                sp -= (unum & 0xff) + 2 * ((unum >> 8) & 0xff) + 2;
                SET_TOP(ko_call_method_n_kw_var(true, unum, sp));
                DISPATCH();
            }

            // ---- Control flow ----

            ENTRY(UNWIND_JUMP) {
                DECODE_SLABEL;
                PUSH((ko_obj_t)(uintptr_t)(ip + slab));  // the destination, raw (relative to the offset bytes)
                unwind_count = *ip++;
                goto unwind_jump;
            }
        unwind_jump:
            // The destination is on top; the count's low bits say how many blocks to leave.
            while ((unwind_count & 0x7f) != 0) {
                unwind_count -= 1;
                if (KO_EXC_SP_IS_FINALLY(exc_sp)) {
                    if (exc_sp->handler >= ip) {
                        // The finally code has not started: run it; its END_FINALLY or
                        // WITH_CLEANUP resumes this unwinding with the remaining count.
                        PUSH(KO_OBJ_NEW_SMALL_INT((ko_int_t)unwind_count));
                        ip = exc_sp->handler;
                        DISPATCH();
                    }
                    CANCEL_ACTIVE_FINALLY();
                }
                POP_EXC_BLOCK();
            }
            ip = (const uint8_t *)(uintptr_t)POP();
            if (unwind_count != 0) {
                sp -= 4;  // the for-loop iterator between the blocks and the target
            }
            DISPATCH_WITH_PEND_EXC_CHECK();
            ENTRY(JUMP) {
                DECODE_SLABEL;
                ip += slab;
                DISPATCH_WITH_PEND_EXC_CHECK();
            }
            ENTRY(POP_JUMP_IF_TRUE) {
                DECODE_SLABEL;
                if (vm_is_true(POP())) {
                    ip += slab;
                }
                DISPATCH_WITH_PEND_EXC_CHECK();
            }
            ENTRY(POP_JUMP_IF_FALSE) {
                DECODE_SLABEL;
                if (!vm_is_true(POP())) {
                    ip += slab;
                }
                DISPATCH_WITH_PEND_EXC_CHECK();
            }
            ENTRY(JUMP_IF_TRUE_OR_POP) {
                DECODE_ULABEL;
                if (vm_is_true(TOP())) {
                    ip += ulab;
                } else {
                    sp -= 1;
                }
                DISPATCH_WITH_PEND_EXC_CHECK();
            }
            ENTRY(JUMP_IF_FALSE_OR_POP) {
                DECODE_ULABEL;
                if (vm_is_true(TOP())) {
                    sp -= 1;
                } else {
                    ip += ulab;
                }
                DISPATCH_WITH_PEND_EXC_CHECK();
            }
            ENTRY(SETUP_WITH) {
                NEED_HANDLER();
                DECODE_ULABEL;
                ko_obj_t obj = TOP();
                ko_load_method(obj, KO_QSTR___exit__, sp);
                ko_load_method(obj, KO_QSTR___enter__, sp + 2);
                ko_obj_t ret = ko_call_method_n_kw(0, 0, sp + 2);
                sp += 1;
                PUSH_EXC_BLOCK(ip + ulab, true);
                PUSH(ret);
                DISPATCH();
            }
            ENTRY_NS(SETUP_EXCEPT) {
                NEED_HANDLER();
                DECODE_ULABEL;
                PUSH_EXC_BLOCK(ip + ulab, false);
                DISPATCH();
            }
            ENTRY_NS(SETUP_FINALLY) {
                NEED_HANDLER();
                DECODE_ULABEL;
                PUSH_EXC_BLOCK(ip + ulab, true);
                DISPATCH();
            }
            ENTRY(POP_EXCEPT_JUMP) {
                DECODE_ULABEL;
                POP_EXC_BLOCK();
                ip += ulab;
                DISPATCH_WITH_PEND_EXC_CHECK();
            }
            ENTRY(FOR_ITER) {
                NEED_HANDLER();
                DECODE_ULABEL;
                cs->sp = sp;
                ko_obj_t it = sp[-3] == KO_OBJ_NULL ? sp[-2] : KO_OBJ_FROM_PTR(&sp[-3]);
                ko_obj_t value;
                if (sp[-3] == KO_OBJ_NULL && ko_obj_is_exact_type(it, &ko_type_gen_instance)) {
                    // A generator is resumed here rather than through its type's slot.
                    KO_STATE_THREAD(stop_iteration_arg) = KO_OBJ_NULL;
                    value = ko_obj_gen_instance_iternext(it);
                } else {
                    value = ko_iternext_allow_raise(it);
                }
                if (value == KO_OBJ_STOP_ITERATION) {
                    sp -= 4;
                    ip += ulab;
                } else {
                    PUSH(value);
                }
                DISPATCH();
            }

            // ---- Constants and stack ----

            ENTRY_NS(LOAD_CONST_FALSE) {
                PUSH(ko_const_false);
                DISPATCH();
            }
            ENTRY_NS(LOAD_CONST_NONE) {
                PUSH(ko_const_none);
                DISPATCH();
            }
            ENTRY_NS(LOAD_CONST_TRUE) {
                PUSH(ko_const_true);
                DISPATCH();
            }
            ENTRY_NS(LOAD_NULL) {
                PUSH(KO_OBJ_NULL);
                DISPATCH();
            }
            ENTRY(LOAD_BUILD_CLASS) {
                PUSH(ko_load_build_class());
                DISPATCH();
            }
            ENTRY_NS(LOAD_SUBSCR) {
                ko_obj_t index = POP();
                ko_obj_t base = TOP();
                // An exact list or tuple with an in-range small-int index: read the item here.
                // Everything else (slices, negative wrap-around failures, other types) takes the
                // type's subscript slot, which also produces the errors.
                if (KO_OBJ_IS_SMALL_INT(index) && KO_OBJ_IS_OBJ(base) && base != nullptr) {
                    const ko_obj_type_t *bt = ((const ko_obj_base_t *)base)->type;
                    ko_int_t i = KO_OBJ_SMALL_INT_VALUE(index);
                    if (bt == &ko_type_list) {
                        const ko_obj_list_t *l = (const ko_obj_list_t *)base;
                        ko_uint_t u = (ko_uint_t)(i < 0 ? i + (ko_int_t)l->len : i);
                        if (u < l->len) {
                            SET_TOP(l->items[u]);
                            DISPATCH();
                        }
                    } else if (bt == &ko_type_tuple) {
                        const ko_obj_tuple_t *t = (const ko_obj_tuple_t *)base;
                        ko_uint_t u = (ko_uint_t)(i < 0 ? i + (ko_int_t)t->len : i);
                        if (u < t->len) {
                            SET_TOP(t->items[u]);
                            DISPATCH();
                        }
                    }
                }
                SAVE_IP();
                SET_TOP(ko_obj_subscr(base, index, KO_OBJ_SENTINEL));
                DISPATCH();
            }
            ENTRY_NS(STORE_SUBSCR) {
                ko_obj_t index = sp[0];
                ko_obj_t base = sp[-1];
                // A null value is "del x[i]", which must shrink the list: general path only.
                if (KO_OBJ_IS_SMALL_INT(index) && sp[-2] != KO_OBJ_NULL &&
                    ko_obj_is_exact_type(base, &ko_type_list)) {
                    ko_obj_list_t *l = (ko_obj_list_t *)base;
                    ko_int_t i = KO_OBJ_SMALL_INT_VALUE(index);
                    ko_uint_t u = (ko_uint_t)(i < 0 ? i + (ko_int_t)l->len : i);
                    if (u < l->len) {
                        l->items[u] = sp[-2];
                        sp -= 3;
                        DISPATCH();
                    }
                }
                SAVE_IP();
                ko_obj_subscr(base, index, sp[-2]);
                sp -= 3;
                DISPATCH();
            }
            ENTRY_NS(DUP_TOP) {
                ko_obj_t top = TOP();
                PUSH(top);
                DISPATCH();
            }
            ENTRY_NS(DUP_TOP_TWO) {
                sp += 2;
                sp[0] = sp[-2];
                sp[-1] = sp[-3];
                DISPATCH();
            }
            ENTRY_NS(POP_TOP) {
                sp -= 1;
                DISPATCH();
            }
            ENTRY_NS(ROT_TWO) {
                ko_obj_t top = sp[0];
                sp[0] = sp[-1];
                sp[-1] = top;
                DISPATCH();
            }
            ENTRY_NS(ROT_THREE) {
                ko_obj_t top = sp[0];
                sp[0] = sp[-1];
                sp[-1] = sp[-2];
                sp[-2] = top;
                DISPATCH();
            }
            ENTRY(WITH_CLEANUP) {
                // (..., exit, mgr, X); the two slots above X are free for call arguments.
                if (TOP() == ko_const_none) {
                    sp[1] = ko_const_none;
                    sp[2] = ko_const_none;
                    ko_call_method_n_kw(3, 0, sp - 2);
                    sp -= 2;
                    SET_TOP(ko_const_none);
                } else if (KO_OBJ_IS_SMALL_INT(TOP())) {
                    // (..., exit, mgr, data, X): a return or jump passes through the with.
                    ko_obj_t data = sp[-1];
                    ko_obj_t x = sp[0];
                    sp[-1] = ko_const_none;
                    sp[0] = ko_const_none;
                    sp[1] = ko_const_none;
                    ko_call_method_n_kw(3, 0, sp - 3);
                    sp[-3] = data;
                    sp[-2] = x;
                    sp -= 2;
                } else {
                    ko_obj_t exc = sp[0];
                    sp[0] = KO_OBJ_FROM_PTR(ko_obj_get_type(exc));
                    sp[1] = exc;
                    sp[2] = ko_const_none;
                    ko_obj_t ret = ko_call_method_n_kw(3, 0, sp - 2);
                    sp -= 2;
                    SET_TOP(ko_obj_is_true(ret) ? ko_const_none : exc);
                }
                DISPATCH();
            }
            ENTRY(END_FINALLY) {
                POP_EXC_BLOCK();
                ko_obj_t top = TOP();
                if (top == ko_const_none) {
                    sp -= 1;
                } else if (KO_OBJ_IS_SMALL_INT(top)) {
                    ko_int_t cause = KO_OBJ_SMALL_INT_VALUE(top);
                    sp -= 1;
                    if (cause < 0) {
                        goto unwind_return;
                    }
                    unwind_count = (ko_uint_t)cause;
                    goto unwind_jump;
                } else {
                    RAISE(top);
                }
                DISPATCH();
            }
            ENTRY(GET_ITER) {
                SET_TOP(ko_getiter(TOP(), nullptr));
                DISPATCH();
            }
            ENTRY(GET_ITER_STACK) {
                ko_obj_t obj = TOP();
                ko_obj_iter_buf_t *iter_buf = (ko_obj_iter_buf_t *)sp;
                ko_obj_t it = ko_getiter(obj, iter_buf);
                if (it != KO_OBJ_FROM_PTR(iter_buf)) {
                    sp[0] = KO_OBJ_NULL;
                    sp[1] = it;
                }
                sp += 3;
                DISPATCH();
            }
            ENTRY(STORE_MAP) {
                ko_obj_t key = POP();
                ko_obj_t value = POP();
                ko_obj_dict_store(TOP(), key, value);
                DISPATCH();
            }
            ENTRY(RETURN_VALUE) {
            unwind_return:
                while (exc_sp >= exc_stack) {
                    if (KO_EXC_SP_IS_FINALLY(exc_sp)) {
                        if (exc_sp->handler >= ip) {
                            // Run the finally code with the return value above its stack and
                            // -1 on top; its END_FINALLY comes back here.
                            ko_obj_t *p = KO_EXC_SP_PTR(exc_sp);
                            p[1] = *sp;
                            sp = p + 1;
                            PUSH(KO_OBJ_NEW_SMALL_INT(-1));
                            ip = exc_sp->handler;
                            DISPATCH();
                        }
                        CANCEL_ACTIVE_FINALLY();
                    }
                    POP_EXC_BLOCK();
                }
                VM_LEAVE();
                cs->sp = sp;
                run_background_callbacks();
                return KO_VM_RETURN_NORMAL;
            }
            ENTRY(RAISE_LAST) {
                ko_obj_t obj = active_exception(exc_sp, exc_stack);
                if (obj == KO_OBJ_NULL) {
                    obj = ko_obj_new_exception_msg(&ko_type_RuntimeError,
                                                   KO_ERROR_TEXT("no active exception to reraise"));
                }
                RAISE(obj);
            }
            ENTRY(RAISE_OBJ) {
                ko_obj_t obj = ko_make_raise_obj(TOP());
                ko_obj_t active = active_exception(exc_sp, exc_stack);
                if (active != KO_OBJ_NULL && active != obj) {
                    ko_store_attr(obj, KO_QSTR___context__, active);
                }
                RAISE(obj);
            }
            ENTRY(RAISE_FROM) {
                ko_obj_t cause = POP();
                ko_obj_t obj = ko_make_raise_obj(TOP());
                ko_obj_t active = active_exception(exc_sp, exc_stack);
                if (active != KO_OBJ_NULL && active != obj) {
                    ko_store_attr(obj, KO_QSTR___context__, active);
                }
                ko_store_attr(obj, KO_QSTR___cause__, cause);
                RAISE(obj);
            }
            ENTRY(YIELD_VALUE) {
            yield:
                vm_nlr_pop();
                cs->ip = ip;
                cs->sp = sp;
                SYNC_EXC_SP();
                return KO_VM_RETURN_YIELD;
            }
            ENTRY(YIELD_FROM) {
                ko_obj_t send_value = POP();
                cs->sp = sp;
                ko_obj_t ret_value;
                ko_vm_return_kind_t ret_kind;
                ko_obj_t t_exc = inject_exc;
                if (t_exc != KO_OBJ_NULL) {
                    inject_exc = KO_OBJ_NULL;
                    ret_kind = ko_resume(TOP(), KO_OBJ_NULL, t_exc, &ret_value);
                } else {
                    ret_kind = ko_resume(TOP(), send_value, KO_OBJ_NULL, &ret_value);
                }
                if (ret_kind == KO_VM_RETURN_YIELD) {
                    ip -= 1;
                    PUSH(ret_value);
                    goto yield;
                }
                if (ret_kind == KO_VM_RETURN_NORMAL) {
                    SET_TOP(ret_value);
                    if (t_exc != KO_OBJ_NULL) {
                        // GeneratorExit is raised again even if the delegate swallowed it.
                        ko_obj_t exc = ko_make_raise_obj(t_exc);
                        if (ko_obj_exception_match(exc, &ko_type_GeneratorExit)) {
                            RAISE(exc);
                        }
                    }
                    DISPATCH();
                }
                RAISE(ret_value);
            }
            ENTRY(IMPORT_STAR) {
                ko_import_all(POP());
                DISPATCH();
            }

            // ---- Ranged single-byte opcodes ----

            ENTRY_NS(LOAD_CONST_SMALL_INT_MULTI) {
                PUSH(KO_OBJ_NEW_SMALL_INT((ko_int_t)ip[-1] - 0x80));
                DISPATCH();
            }
            ENTRY_NS(LOAD_FAST_MULTI) {
                ko_obj_t obj = fastn[-(ptrdiff_t)(ip[-1] - KO_BC_LOAD_FAST_MULTI)];
                if (obj == KO_OBJ_NULL) {
                    SAVE_IP();
                    local_name_error();
                }
                PUSH(obj);
                DISPATCH();
            }
            ENTRY_NS(STORE_FAST_MULTI) {
                fastn[-(ptrdiff_t)(ip[-1] - KO_BC_STORE_FAST_MULTI)] = POP();
                DISPATCH();
            }
            ENTRY(UNARY_OP_MULTI) {
                SET_TOP(ko_unary_op((ko_unary_op_t)(ip[-1] - KO_BC_UNARY_OP_MULTI), TOP()));
                DISPATCH();
            }
            ENTRY_NS(BINARY_OP_MULTI) {
                ko_binary_op_t op = (ko_binary_op_t)(ip[-1] - KO_BC_BINARY_OP_MULTI);
                ko_obj_t rhs = POP();
                ko_obj_t lhs = TOP();
                ko_obj_t res;
                // Small-int fast paths (the same results as ko_binary_op's): the sum of two 31-bit
                // values cannot overflow 32 bits; products are checked; division and modulo only
                // by a positive divisor, the rest (and the errors) go the general way.
                if ((ko_obj_word(lhs) & ko_obj_word(rhs) & 1) != 0) {
                    ko_int_t a = KO_OBJ_SMALL_INT_VALUE(lhs);
                    ko_int_t b = KO_OBJ_SMALL_INT_VALUE(rhs);
                    switch (op) {
                        case KO_BINARY_OP_ADD:
                        case KO_BINARY_OP_INPLACE_ADD: {
                            ko_int_t r = a + b;
                            if (KO_SMALL_INT_FITS(r)) {
                                SET_TOP(KO_OBJ_NEW_SMALL_INT(r));
                                DISPATCH();
                            }
                            break;
                        }
                        case KO_BINARY_OP_SUBTRACT:
                        case KO_BINARY_OP_INPLACE_SUBTRACT: {
                            ko_int_t r = a - b;
                            if (KO_SMALL_INT_FITS(r)) {
                                SET_TOP(KO_OBJ_NEW_SMALL_INT(r));
                                DISPATCH();
                            }
                            break;
                        }
                        case KO_BINARY_OP_MULTIPLY:
                        case KO_BINARY_OP_INPLACE_MULTIPLY: {
                            ko_int_t r;
                            if (!__builtin_mul_overflow(a, b, &r) && KO_SMALL_INT_FITS(r)) {
                                SET_TOP(KO_OBJ_NEW_SMALL_INT(r));
                                DISPATCH();
                            }
                            break;
                        }
                        case KO_BINARY_OP_MODULO:
                        case KO_BINARY_OP_INPLACE_MODULO:
                            // Python's modulo takes the sign of the divisor.
                            if (b > 0) {
                                ko_int_t r = a % b;
                                SET_TOP(KO_OBJ_NEW_SMALL_INT(r < 0 ? r + b : r));
                                DISPATCH();
                            }
                            break;
                        case KO_BINARY_OP_FLOOR_DIVIDE:
                        case KO_BINARY_OP_INPLACE_FLOOR_DIVIDE:
                            if (b > 0) {
                                ko_int_t q = a / b;
                                SET_TOP(KO_OBJ_NEW_SMALL_INT(a % b < 0 ? q - 1 : q));
                                DISPATCH();
                            }
                            break;
                        case KO_BINARY_OP_AND:
                        case KO_BINARY_OP_INPLACE_AND:
                            SET_TOP(KO_OBJ_NEW_SMALL_INT(a & b));
                            DISPATCH();
                        case KO_BINARY_OP_OR:
                        case KO_BINARY_OP_INPLACE_OR:
                            SET_TOP(KO_OBJ_NEW_SMALL_INT(a | b));
                            DISPATCH();
                        case KO_BINARY_OP_XOR:
                        case KO_BINARY_OP_INPLACE_XOR:
                            SET_TOP(KO_OBJ_NEW_SMALL_INT(a ^ b));
                            DISPATCH();
                        case KO_BINARY_OP_EQUAL:
                            SET_TOP(ko_obj_new_bool(a == b));
                            DISPATCH();
                        case KO_BINARY_OP_NOT_EQUAL:
                            SET_TOP(ko_obj_new_bool(a != b));
                            DISPATCH();
                        default:
                            if (ko_ordering_result(op, a, b, &res)) {
                                SET_TOP(res);
                                DISPATCH();
                            }
                            break;
                    }
                }
                // Two floats (immediate words): the arithmetic and ordering the float type does.
                if (vm_both_float(lhs, rhs)) {
                    ko_float_t a = ko_obj_float_get(lhs);
                    ko_float_t b = ko_obj_float_get(rhs);
                    switch (op) {
                        case KO_BINARY_OP_ADD:
                        case KO_BINARY_OP_INPLACE_ADD:
                            SET_TOP(ko_obj_new_float(a + b));
                            DISPATCH();
                        case KO_BINARY_OP_SUBTRACT:
                        case KO_BINARY_OP_INPLACE_SUBTRACT:
                            SET_TOP(ko_obj_new_float(a - b));
                            DISPATCH();
                        case KO_BINARY_OP_MULTIPLY:
                        case KO_BINARY_OP_INPLACE_MULTIPLY:
                            SET_TOP(ko_obj_new_float(a * b));
                            DISPATCH();
                        case KO_BINARY_OP_TRUE_DIVIDE:
                        case KO_BINARY_OP_INPLACE_TRUE_DIVIDE:
                            if (b != 0) {
                                SET_TOP(ko_obj_new_float(a / b));
                                DISPATCH();
                            }
                            break;
                        default:
                            if (ko_ordering_result(op, a, b, &res)) {
                                SET_TOP(res);
                                DISPATCH();
                            }
                            break;
                    }
                }
                SAVE_IP();
                SET_TOP(ko_binary_op(op, lhs, rhs));
                DISPATCH();
            }

            ENTRY(default) {
                VM_LEAVE();
                cs->state[0] =
                    ko_obj_new_exception_msg(&ko_type_NotImplementedError, KO_ERROR_TEXT("opcode"));
                return KO_VM_RETURN_EXCEPTION;
            }

        pending_exception_check:
            run_background_callbacks();
            if (KO_STATE_THREAD(ko_pending_exception) != KO_OBJ_NULL) {
                // Raised through our own handler buffer, with the saved ip at the jump or call.
                ko_handle_pending_internal(KO_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
            }
            DISPATCH();

        push_handler:
            vm_unwind_node_pop(&unwind_node);
            handler = true;
            continue;
        } else {
            raised = KO_OBJ_FROM_PTR(nlr.ret_val);
        }

    exception_handler: {
        const uint8_t *cip = cs->ip;
        if (ko_obj_exception_match(raised, &ko_type_StopIteration)) {
            if (*cip == KO_BC_FOR_ITER) {
                // The iterator is exhausted: leave the loop.
                const uint8_t *p = cip + 1;
                ko_uint_t off = ko_bc_decode_jump_unsigned(&p);
                cs->ip = p + off;
                cs->sp -= 4;
                continue;
            }
            if (*cip == KO_BC_YIELD_FROM) {
                // The delegate finished: its value replaces it and execution goes on.
                *cs->sp = ko_obj_exception_get_value(raised);
                cs->ip = cip + 1;
                continue;
            }
        }
        ko_exc_stack_t *exc_stack = (ko_exc_stack_t *)(cs->state + cs->n_state);
        ko_exc_stack_t *exc_sp = exc_stack + cs->exc_sp_idx - 1;
        if (*cip != KO_BC_END_FINALLY && *cip != KO_BC_RAISE_LAST) {
            // An exception raised by an operation (not by a raise statement, which chains
            // itself) while a handler of this frame runs takes the handled one as its context.
            // Only where it was raised: its traceback is still empty.
            size_t tb_len = 0;
            size_t *tb_data;
            ko_obj_exception_get_traceback(raised, &tb_len, &tb_data);
            if (tb_len == 0) {
                ko_obj_t active = active_exception(exc_sp, exc_stack);
                if (active != KO_OBJ_NULL && active != raised) {
                    ko_store_attr(raised, KO_QSTR___context__, active);
                }
            }
            add_traceback(cs, raised);
        }
        while (exc_sp >= exc_stack && exc_sp->handler <= cip) {
            --exc_sp;  // handlers already running
        }
        cs->exc_sp_idx = (uint16_t)(exc_sp - exc_stack + 1);
        if (exc_sp >= exc_stack) {
            cs->ip = exc_sp->handler;
            ko_obj_t *sp = KO_EXC_SP_PTR(exc_sp);
            ko_obj_t active = active_exception(exc_sp, exc_stack);
            exc_sp->prev_exc = raised;
            if (active != KO_OBJ_NULL && active != raised) {
                ko_obj_exception_t *native = ko_obj_exception_get_native(raised);
                if (native != nullptr) {
                    native->context = (ko_obj_exception_t *)KO_OBJ_TO_PTR(active);
                }
            }
            *++sp = raised;
            cs->sp = sp;
            continue;
        }
        cs->state[0] = raised;
        return KO_VM_RETURN_EXCEPTION;
    }
    }
}

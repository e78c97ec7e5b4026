// Scope records and identifier tables for the compiler: creation, lookup and growth of the tables
// and closing over names that an enclosing function binds.
#include "py/scope.h"

#include "py/malloc.h"

#include <cstring>

static qstr scope_fixed_name(scope_kind_t kind, qstr given) {
    switch (kind) {
        case SCOPE_MODULE:
            return KO_QSTR__lt_module_gt_;
        case SCOPE_LAMBDA:
            return KO_QSTR__lt_lambda_gt_;
        case SCOPE_LIST_COMP:
            return KO_QSTR__lt_listcomp_gt_;
        case SCOPE_DICT_COMP:
            return KO_QSTR__lt_dictcomp_gt_;
        case SCOPE_SET_COMP:
            return KO_QSTR__lt_setcomp_gt_;
        case SCOPE_GEN_EXPR:
            return KO_QSTR__lt_genexpr_gt_;
        default:
            return given;
    }
}

// The first identifier table lives right behind the scope record, so a scope with few names
// needs no allocation of its own; a table that outgrows it moves out to a block of its own.
static constexpr size_t ID_INFO_FIRST = 4;
static constexpr size_t ID_INFO_STEP = 6;
static constexpr size_t RECORD_BYTES = sizeof(scope_t) + ID_INFO_FIRST * sizeof(id_info_t);
// Records per arena block: the first block holds a couple, each further one twice as many as the
// last, up to ARENA_MAX_RECORDS. When the heap cannot give that much, a block holds one record.
static constexpr size_t ARENA_FIRST_RECORDS = 2;
static constexpr size_t ARENA_MAX_RECORDS = 16;
static constexpr size_t ARENA_LINK_BYTES =
    sizeof(void *) > alignof(scope_t) ? sizeof(void *) : alignof(scope_t);

static id_info_t *scope_trailing_table(scope_t *scope) { return (id_info_t *)(scope + 1); }

// A record from the arena, with room behind it for ID_INFO_FIRST identifier entries.
static scope_t *scope_arena_take(scope_arena_t *arena) {
    if (arena->used == arena->capacity) {
        size_t want = arena->capacity == 0 ? ARENA_FIRST_RECORDS : 2 * arena->capacity;
        if (want > ARENA_MAX_RECORDS) {
            want = ARENA_MAX_RECORDS;
        }
        void *block = m_malloc_maybe(ARENA_LINK_BYTES + want * RECORD_BYTES);
        if (block == nullptr) {
            // Short of memory: a block of a single record; the next block is tried at twice that.
            want = 1;
            block = m_malloc(ARENA_LINK_BYTES + RECORD_BYTES);
        }
        *(void **)block = arena->blocks;
        arena->blocks = block;
        arena->used = 0;
        arena->capacity = want;
    }
    uint8_t *base = (uint8_t *)arena->blocks + ARENA_LINK_BYTES;
    return (scope_t *)(base + RECORD_BYTES * arena->used++);
}

scope_t *scope_new(scope_arena_t *arena, scope_kind_t kind, uintptr_t pn, qstr simple_name,
                   uint8_t emit_options) {
    scope_t *scope = scope_arena_take(arena);  // heap blocks come zeroed
    scope->kind = kind;
    scope->pn = pn;
    scope->simple_name = scope_fixed_name(kind, simple_name);
    scope->raw_code = ko_emit_glue_new_raw_code();
    scope->emit_options = emit_options;
    scope->id_info_alloc = ID_INFO_FIRST;
    scope->id_info = scope_trailing_table(scope);
    return scope;
}

void scope_free(scope_t *scope) {
    if (scope->id_info != scope_trailing_table(scope)) {
        m_del(id_info_t, scope->id_info, scope->id_info_alloc);
    }
}

void scope_arena_free(scope_arena_t *arena) {
    void *block = arena->blocks;
    while (block != nullptr) {
        void *next = *(void **)block;
        m_free(block);
        block = next;
    }
    arena->blocks = nullptr;
    arena->used = 0;
    arena->capacity = 0;
}

id_info_t *scope_find(scope_t *scope, qstr qst) {
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        if (scope->id_info[i].qst == qst) {
            return &scope->id_info[i];
        }
    }
    return nullptr;
}

id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, uint8_t kind) {
    id_info_t *id = scope_find(scope, qst);
    if (id != nullptr) {
        return id;
    }
    if (scope->id_info_len >= scope->id_info_alloc) {
        size_t grown = scope->id_info_alloc + ID_INFO_STEP;
        if (scope->id_info != scope_trailing_table(scope)) {
            scope->id_info = m_renew(id_info_t, scope->id_info, scope->id_info_alloc, grown);
        } else {
            id_info_t *table = m_new(id_info_t, grown);
            std::memcpy(table, scope->id_info, scope->id_info_alloc * sizeof(id_info_t));
            scope->id_info = table;
        }
        scope->id_info_alloc = grown;
    }
    id = &scope->id_info[scope->id_info_len++];
    id->kind = kind;
    id->flags = 0;
    id->local_num = 0;
    id->qst = qst;
    return id;
}

id_info_t *scope_find_global(scope_t *scope, qstr qst) {
    while (scope->parent != nullptr) {
        scope = scope->parent;
    }
    return scope_find(scope, qst);
}

void scope_check_to_close_over(scope_t *scope, id_info_t *id) {
    if (scope->parent == nullptr) {
        return;
    }
    // Find the nearest enclosing function-like scope that has the name (the module never binds
    // closable names).
    scope_t *owner = nullptr;
    id_info_t *found = nullptr;
    for (scope_t *s = scope->parent; s->parent != nullptr; s = s->parent) {
        id_info_t *i2 = scope_find(s, id->qst);
        if (i2 != nullptr) {
            owner = s;
            found = i2;
            break;
        }
    }
    if (found == nullptr || !(found->kind == ID_INFO_KIND_LOCAL || found->kind == ID_INFO_KIND_CELL ||
                              found->kind == ID_INFO_KIND_FREE)) {
        return;
    }
    id->kind = ID_INFO_KIND_FREE;
    // Every scope strictly between passes the variable through as free.
    for (scope_t *s = scope->parent; s != owner; s = s->parent) {
        id_info_t *i2 = scope_find_or_add_id(s, id->qst, ID_INFO_KIND_FREE);
        i2->kind = ID_INFO_KIND_FREE;
    }
    if (found->kind == ID_INFO_KIND_LOCAL) {
        found->kind = ID_INFO_KIND_CELL;
    }
}

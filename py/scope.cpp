// Scope records and identifier tables for the compiler: creation, lookup and growth of the tables
// and closing over names that an enclosing function binds.
#include "py/scope.h"

#include "py/malloc.h"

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

scope_t *scope_new(scope_kind_t kind, uintptr_t pn, qstr simple_name, uint8_t emit_options) {
    scope_t *scope = m_new_obj(scope_t);
    scope->kind = kind;
    scope->pn = pn;
    scope->simple_name = scope_fixed_name(kind, simple_name);
    scope->raw_code = ko_emit_glue_new_raw_code();
    scope->emit_options = emit_options;
    scope->id_info_alloc = 4;
    scope->id_info = m_new(id_info_t, scope->id_info_alloc);
    return scope;
}

void scope_free(scope_t *scope) {
    m_del(id_info_t, scope->id_info, scope->id_info_alloc);
    m_del_obj(scope_t, scope);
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
        scope->id_info = m_renew(id_info_t, scope->id_info, scope->id_info_alloc,
                                 scope->id_info_alloc + 6);
        scope->id_info_alloc += 6;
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

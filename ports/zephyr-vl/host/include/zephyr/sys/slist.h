// Singly linked list with intrusive nodes, as the operating system's driver records (GPIO callbacks) embed it.
// Callers own the nodes; the list only links them.
#pragma once

#include <stdbool.h>
#include <stddef.h>

struct _snode {
    struct _snode *next;
};
typedef struct _snode sys_snode_t;

struct _slist {
    sys_snode_t *head;
    sys_snode_t *tail;
};
typedef struct _slist sys_slist_t;

static inline void sys_slist_init(sys_slist_t *list) {
    list->head = NULL;
    list->tail = NULL;
}

static inline bool sys_slist_is_empty(const sys_slist_t *list) { return list->head == NULL; }
static inline sys_snode_t *sys_slist_peek_head(const sys_slist_t *list) { return list->head; }
static inline sys_snode_t *sys_slist_peek_next(const sys_snode_t *node) { return node->next; }

static inline void sys_slist_prepend(sys_slist_t *list, sys_snode_t *node) {
    node->next = list->head;
    list->head = node;
    if (list->tail == NULL) {
        list->tail = node;
    }
}

static inline void sys_slist_append(sys_slist_t *list, sys_snode_t *node) {
    node->next = NULL;
    if (list->tail == NULL) {
        list->head = node;
    } else {
        list->tail->next = node;
    }
    list->tail = node;
}

// Unlinks `node` if it is on the list; answers whether it was.
static inline bool sys_slist_find_and_remove(sys_slist_t *list, sys_snode_t *node) {
    sys_snode_t *prev = NULL;
    for (sys_snode_t *cur = list->head; cur != NULL; prev = cur, cur = cur->next) {
        if (cur != node) {
            continue;
        }
        if (prev == NULL) {
            list->head = cur->next;
        } else {
            prev->next = cur->next;
        }
        if (list->tail == cur) {
            list->tail = prev;
        }
        cur->next = NULL;
        return true;
    }
    return false;
}

#define SYS_SLIST_FOR_EACH_NODE(list, n) for (n = (list)->head; n != NULL; n = n->next)

// The background-callback queue: a doubly linked list of caller-owned records, changed only with interrupts masked.
// Running takes the whole list at once, so records queued meanwhile wait for the next run.
#include "supervisor/background_callback.h"

#include <stddef.h>

#include <zephyr/kernel.h>

#include "supervisor/port.h"
#include "supervisor/port_hooks.h"

// Links records through their own next and prev fields, so adding one allocates nothing, and later
// calls them on the thread that calls background_callback_run_all. Head and tail change together
// under irq_lock. A record counts as queued when its prev is set or it is the head, so both links
// must be null in a record that is not queued. The prevention count holds back runs, nested ones
// included, but not adding.
background_callback_t *volatile background_callback_head = nullptr;

namespace {

background_callback_t *volatile callback_tail = nullptr;
int background_prevention_count = 0;

// The hook itself may be null; then nothing counts as lying on the heap and a reset keeps the
// whole queue.
bool on_gc_heap(const void *ptr) { return ptr != nullptr && gc_ptr_on_heap != nullptr && gc_ptr_on_heap(ptr); }

} // namespace

void background_callback_add(background_callback_t *cb, background_callback_fun fun, void *data) {
    // Stored before the queued test, so adding a record that still waits changes what it will run
    // without moving it.
    cb->fun = fun;
    cb->data = data;
    background_callback_add_core(cb);
}

void background_callback_add_core(background_callback_t *cb) {
    unsigned key = irq_lock();
    if (cb->prev != nullptr || background_callback_head == cb) {
        irq_unlock(key);
        return;
    }
    cb->next = nullptr;
    cb->prev = callback_tail;
    if (callback_tail != nullptr) {
        callback_tail->next = cb;
    } else {
        background_callback_head = cb;
    }
    callback_tail = cb;
    irq_unlock(key);
    port_wake_main_task();
}

void background_callback_run_all() {
    port_background_task();
    if (background_callback_head == nullptr) {
        return;
    }
    unsigned key = irq_lock();
    if (background_prevention_count != 0) {
        irq_unlock(key);
        return;
    }
    background_prevention_count = 1;
    background_callback_t *cb = background_callback_head;
    background_callback_head = nullptr;
    callback_tail = nullptr;
    while (cb != nullptr) {
        background_callback_t *next = cb->next;
        // Records of the taken list that have not run yet keep their prev, so adding one again
        // leaves the links alone. This one's next was saved above because its own callback may
        // queue it anew and overwrite the link.
        cb->next = cb->prev = nullptr; // may be queued again from here on
        irq_unlock(key);
        if (cb->fun != nullptr) {
            cb->fun(cb->data);
        }
        key = irq_lock();
        cb = next;
    }
    background_prevention_count--;
    irq_unlock(key);
}

void background_callback_prevent() {
    unsigned key = irq_lock();
    // Counts rather than flags: after two calls, two allows are needed before callbacks run again.
    background_prevention_count++;
    irq_unlock(key);
}

void background_callback_allow() {
    unsigned key = irq_lock();
    // An unbalanced allow would leave the count negative, which stops callbacks for good.
    if (background_prevention_count > 0) {
        background_prevention_count--;
    }
    irq_unlock(key);
}

void background_callback_reset() {
    unsigned key = irq_lock();
    background_callback_t *new_head = nullptr;
    background_callback_t *new_tail = nullptr;
    background_callback_t *cb = background_callback_head;
    while (cb != nullptr) {
        background_callback_t *next = cb->next;
        // Dropped records get null links so that they can be added again; the others keep their
        // order. With A, B, C queued and B's data on the heap, the list becomes A, C and C's prev
        // points to A.
        if (on_gc_heap(cb) || on_gc_heap(cb->data)) {
            cb->next = cb->prev = nullptr;
        } else {
            cb->prev = new_tail;
            cb->next = nullptr;
            if (new_tail != nullptr) {
                new_tail->next = cb;
            } else {
                new_head = cb;
            }
            new_tail = cb;
        }
        cb = next;
    }
    background_callback_head = new_head;
    callback_tail = new_tail;
    background_prevention_count = 0;
    irq_unlock(key);
}

void background_callback_gc_collect() {
    if (gc_collect_ptr == nullptr) {
        return;
    }
    unsigned key = irq_lock();
    for (background_callback_t *cb = background_callback_head; cb != nullptr; cb = cb->next) {
        if (cb->data != nullptr) {
            gc_collect_ptr(cb->data);
        }
    }
    irq_unlock(key);
}

bool background_callback_pending(const background_callback_t *cb) {
    unsigned key = irq_lock();
    bool queued = cb->prev != nullptr || background_callback_head == cb;
    irq_unlock(key);
    return queued;
}

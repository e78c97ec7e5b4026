// Background callbacks: work queued from anywhere (interrupts, other threads) and run on the main thread.
// A record is queued at most once; records belong to their users, the queue only links them.
#pragma once

typedef void (*background_callback_fun)(void *data);

typedef struct background_callback {
    background_callback_fun fun; // may be null
    void *data;
    struct background_callback *next;
    struct background_callback *prev;
} background_callback_t;

// Sets fun and data, then queues the record. Safe from interrupts and other threads.
void background_callback_add(background_callback_t *cb, background_callback_fun fun, void *data);
// Queues the record at the tail unless already queued, then wakes the main thread.
void background_callback_add_core(background_callback_t *cb);
// The first queued record, null when nothing is queued. The interpreter reads it on its polling
// points and calls background_callback_run_all only when it is set: the port's background hook
// does nothing in this port, so an empty queue means there is no background work.
extern background_callback_t *volatile background_callback_head;
// Runs what is queued now, in order. Returns at once when called from inside a callback or while prevented.
void background_callback_run_all();
void background_callback_prevent();
void background_callback_allow();
// End of a run: drops records that lie on the GC heap or whose data does; lifts any prevention.
void background_callback_reset();
// During a collection: marks the data of every queued record.
void background_callback_gc_collect();
// Whether the record is queued (for tests and assertions).
bool background_callback_pending(const background_callback_t *cb);

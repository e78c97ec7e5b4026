// Host kernel synchronisation objects: events, mutexes, semaphores, message queues, poll signals, memory slabs.
// Each is plain caller-owned state changed under the kernel lock; every change wakes the waiters to re-check.
#include "kcore.h"

#include <string.h>

#include <zephyr/sys/printk.h>

using namespace host;

/* Events */

extern "C" void k_event_init(struct k_event *event) {
    klock();
    event->events = 0;
    kunlock();
}

namespace {
// Replaces only the bits in mask: with 0x5 stored, events 0x2 and mask 0x3 give 0x6. Clearing
// passes zero events with the bits to drop as the mask. Returns the value before the change.
uint32_t event_update(struct k_event *event, uint32_t events, uint32_t mask) {
    klock();
    uint32_t previous = event->events;
    event->events = (previous & ~mask) | (events & mask);
    kwake();
    kunlock();
    return previous;
}

// Matching bits stay set after the wait; callers clear them themselves. A reset wipes all bits
// before waiting, so earlier posts are lost but one arriving just after it counts. A time-out
// returns 0 even if some of the bits wanted by a wait for all were set.
uint32_t event_wait(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout, bool all) {
    if (reset) {
        klock();
        event->events = 0;
        kunlock();
    }
    uint32_t matched = 0;
    int rc = kblock(timeout, -EBUSY, [&] {
        matched = event->events & events;
        return all ? matched == events : matched != 0;
    });
    return rc == 0 ? matched : 0;
}
} // namespace

extern "C" uint32_t k_event_post(struct k_event *event, uint32_t events) {
    klock();
    uint32_t previous = event->events;
    event->events = previous | events;
    kwake();
    kunlock();
    return previous;
}

extern "C" uint32_t k_event_set(struct k_event *event, uint32_t events) { return event_update(event, events, ~0U); }

extern "C" uint32_t k_event_set_masked(struct k_event *event, uint32_t events, uint32_t events_mask) {
    return event_update(event, events, events_mask);
}

extern "C" uint32_t k_event_clear(struct k_event *event, uint32_t events) { return event_update(event, 0, events); }

extern "C" uint32_t k_event_wait(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout) {
    return event_wait(event, events, reset, timeout, false);
}

extern "C" uint32_t k_event_wait_all(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout) {
    return event_wait(event, events, reset, timeout, true);
}

/* Mutexes */

extern "C" int k_mutex_init(struct k_mutex *mutex) {
    klock();
    mutex->owner = nullptr;
    mutex->lock_count = 0;
    kunlock();
    return 0;
}

// The owner may lock again without blocking, and each lock needs its own unlock. A freed mutex is
// not handed to a particular waiter: all wake, and the first to run this test takes it.
extern "C" int k_mutex_lock(struct k_mutex *mutex, k_timeout_t timeout) {
    if (t_in_isr) {
        return -EPERM; // interrupt handlers own no thread, so they may not hold a mutex
    }
    struct k_thread *self = k_current_get();
    return kblock(timeout, -EBUSY, [mutex, self] {
        if (mutex->owner == nullptr) {
            mutex->owner = self;
            mutex->lock_count = 1;
            return true;
        }
        if (mutex->owner == self) {
            mutex->lock_count++;
            return true;
        }
        return false;
    });
}

// Fails with -EINVAL if nobody holds the mutex and -EPERM if another thread does. After two locks
// the first unlock only lowers the count; the second frees the mutex and wakes the waiters.
extern "C" int k_mutex_unlock(struct k_mutex *mutex) {
    if (t_in_isr) {
        return -EPERM;
    }
    struct k_thread *self = k_current_get();
    klock();
    int rc = 0;
    if (mutex->owner == nullptr) {
        rc = -EINVAL;
    } else if (mutex->owner != self) {
        rc = -EPERM;
    } else if (--mutex->lock_count == 0) {
        mutex->owner = nullptr;
        kwake();
    }
    kunlock();
    return rc;
}

/* Semaphores */

extern "C" int k_sem_init(struct k_sem *sem, unsigned int initial_count, unsigned int limit) {
    if (limit == 0 || initial_count > limit) {
        return -EINVAL;
    }
    klock();
    sem->count = initial_count;
    sem->limit = limit;
    kunlock();
    return 0;
}

extern "C" void k_sem_give(struct k_sem *sem) {
    klock();
    // A give at the limit is lost, so the count cannot exceed it.
    if (sem->count < sem->limit) {
        sem->count = sem->count + 1;
    }
    kwake();
    kunlock();
}

// Test and decrement happen under one hold of the lock, so although a give wakes every waiter,
// only one gets the unit. An empty semaphore yields -EBUSY without waiting and -EAGAIN after a
// time-out.
extern "C" int k_sem_take(struct k_sem *sem, k_timeout_t timeout) {
    return kblock(timeout, -EBUSY, [sem] {
        if (sem->count == 0) {
            return false;
        }
        sem->count = sem->count - 1;
        return true;
    });
}

// Waiters are not woken or failed; they sleep on until a give or their time-out.
extern "C" void k_sem_reset(struct k_sem *sem) {
    klock();
    sem->count = 0;
    kunlock();
}

extern "C" unsigned int k_sem_count_get(struct k_sem *sem) { return sem->count; }

/* Message queues */

extern "C" void k_msgq_init(struct k_msgq *msgq, char *buffer, size_t msg_size, uint32_t max_msgs) {
    // The buffer stays the caller's and must hold msg_size times max_msgs bytes: four messages of
    // 12 bytes need 48.
    klock();
    msgq->msg_size = msg_size;
    msgq->max_msgs = max_msgs;
    msgq->buffer_start = buffer;
    msgq->buffer_end = buffer + msg_size * max_msgs;
    msgq->read_ptr = buffer;
    msgq->write_ptr = buffer;
    msgq->used_msgs = 0;
    kunlock();
}

extern "C" int k_msgq_put(struct k_msgq *msgq, const void *data, k_timeout_t timeout) {
    int rc = kblock(timeout, -ENOMSG, [msgq, data] {
        // The read and write pointers are equal both when the ring is full and when it is empty,
        // so the count decides.
        if (msgq->used_msgs >= msgq->max_msgs) {
            return false;
        }
        memcpy(msgq->write_ptr, data, msgq->msg_size);
        msgq->write_ptr += msgq->msg_size;
        if (msgq->write_ptr == msgq->buffer_end) {
            msgq->write_ptr = msgq->buffer_start;
        }
        msgq->used_msgs = msgq->used_msgs + 1;
        return true;
    });
    if (rc == 0) {
        // kblock does not wake anyone when it succeeds, so threads waiting in k_msgq_get for a
        // message must be woken here.
        klock();
        kwake();
        kunlock();
    }
    return rc;
}

extern "C" int k_msgq_get(struct k_msgq *msgq, void *data, k_timeout_t timeout) {
    int rc = kblock(timeout, -ENOMSG, [msgq, data] {
        if (msgq->used_msgs == 0) {
            return false;
        }
        memcpy(data, msgq->read_ptr, msgq->msg_size);
        msgq->read_ptr += msgq->msg_size;
        if (msgq->read_ptr == msgq->buffer_end) {
            msgq->read_ptr = msgq->buffer_start;
        }
        msgq->used_msgs = msgq->used_msgs - 1;
        return true;
    });
    // The freed slot may be what a blocked k_msgq_put is waiting for.
    if (rc == 0) {
        klock();
        kwake();
        kunlock();
    }
    return rc;
}

// Copies the oldest message and leaves it queued; an empty queue gives -ENOMSG at once.
extern "C" int k_msgq_peek(struct k_msgq *msgq, void *data) {
    klock();
    int rc = -ENOMSG;
    if (msgq->used_msgs > 0) {
        memcpy(data, msgq->read_ptr, msgq->msg_size);
        rc = 0;
    }
    kunlock();
    return rc;
}

extern "C" void k_msgq_purge(struct k_msgq *msgq) {
    klock();
    // Moving the read pointer up to the write pointer discards everything unread, and the wake-up
    // lets blocked writers use the space.
    msgq->read_ptr = msgq->write_ptr;
    msgq->used_msgs = 0;
    kwake();
    kunlock();
}

extern "C" uint32_t k_msgq_num_free_get(struct k_msgq *msgq) { return msgq->max_msgs - msgq->used_msgs; }

extern "C" uint32_t k_msgq_num_used_get(struct k_msgq *msgq) { return msgq->used_msgs; }

/* Poll signals */

extern "C" void k_poll_signal_init(struct k_poll_signal *sig) {
    klock();
    sig->signaled = 0;
    sig->result = 0;
    kunlock();
}

extern "C" void k_poll_signal_reset(struct k_poll_signal *sig) {
    klock();
    sig->signaled = 0;
    kunlock();
}

extern "C" void k_poll_signal_check(struct k_poll_signal *sig, unsigned int *signaled, int *result) {
    klock();
    *signaled = sig->signaled;
    *result = sig->result;
    kunlock();
}

// Result and flag change under one hold of the lock, so k_poll_signal_check never pairs a new flag
// with an old result. Raising again before a reset overwrites the result.
extern "C" int k_poll_signal_raise(struct k_poll_signal *sig, int result) {
    klock();
    sig->result = result;
    sig->signaled = 1;
    kwake();
    kunlock();
    return 0;
}

// Does not consume the signal: until k_poll_signal_reset, later waits return at once. The result
// is fetched separately with k_poll_signal_check.
extern "C" int k_poll_signal_wait(struct k_poll_signal *sig, k_timeout_t timeout) {
    return kblock(timeout, -EBUSY, [sig] { return sig->signaled != 0; });
}

/* Memory slabs */

namespace {
// Links from the last block to the first, so allocation starts at the lowest address: three
// 16-byte blocks are handed out at offsets 0, 16 and 32. The link overwrites the first bytes of
// each free block.
void slab_link(struct k_mem_slab *slab) {
    slab->free_list = nullptr;
    for (uint32_t i = slab->num_blocks; i-- > 0;) {
        char *block = slab->buffer + i * slab->block_size;
        memcpy(block, &slab->free_list, sizeof(char *));
        slab->free_list = block;
    }
    slab->num_used = 0;
    slab->initialized = true;
}
} // namespace

extern "C" int k_mem_slab_init(struct k_mem_slab *slab, void *buffer, size_t block_size, uint32_t num_blocks) {
    // Each free block holds the link to the next, so it must fit and be aligned for a pointer.
    if (block_size < sizeof(void *) || block_size % sizeof(void *) != 0 ||
        uintptr_t(buffer) % sizeof(void *) != 0) {
        return -EINVAL;
    }
    klock();
    slab->buffer = static_cast<char *>(buffer);
    slab->block_size = block_size;
    slab->num_blocks = num_blocks;
    slab_link(slab);
    kunlock();
    return 0;
}

extern "C" int k_mem_slab_alloc(struct k_mem_slab *slab, void **mem, k_timeout_t timeout) {
    int rc = kblock(timeout, -ENOMEM, [slab, mem] {
        // A slab not set up through k_mem_slab_init is linked on its first allocation; the kernel
        // lock ensures that happens once.
        if (!slab->initialized) {
            slab_link(slab);
        }
        if (slab->free_list == nullptr) {
            return false;
        }
        char *block = slab->free_list;
        // The block's first bytes hold the next free block, which becomes the head. The list is
        // last in, first out, so a block just freed is reused first.
        memcpy(&slab->free_list, block, sizeof(char *));
        slab->num_used = slab->num_used + 1;
        *mem = block;
        return true;
    });
    if (rc != 0) {
        *mem = nullptr;
    }
    return rc;
}

extern "C" void k_mem_slab_free(struct k_mem_slab *slab, void *mem) {
    char *block = static_cast<char *>(mem);
    klock();
    // The address must lie in the buffer and on a block boundary: with 64-byte blocks, offset 128
    // passes and offset 100 does not.
    bool inside = slab->initialized && block >= slab->buffer &&
                  block < slab->buffer + slab->num_blocks * slab->block_size &&
                  (block - slab->buffer) % ptrdiff_t(slab->block_size) == 0;
    bool already_free = false;
    // Walks the whole free list to catch a repeated free, so the cost grows with the number of
    // free blocks.
    for (char *f = slab->free_list; inside && f != nullptr; memcpy(&f, f, sizeof(char *))) {
        if (f == block) {
            already_free = true;
            break;
        }
    }
    if (inside && !already_free) {
        memcpy(block, &slab->free_list, sizeof(char *));
        slab->free_list = block;
        slab->num_used = slab->num_used - 1;
        kwake();
    }
    kunlock();
    if (!inside || already_free) {
        // A stray or repeated free would corrupt the free list; refuse it and say so.
        printk("k_mem_slab_free: %p is not an allocated block of slab %p\n", mem, static_cast<void *>(slab));
    }
}

extern "C" uint32_t k_mem_slab_num_used_get(struct k_mem_slab *slab) { return slab->num_used; }

extern "C" uint32_t k_mem_slab_num_free_get(struct k_mem_slab *slab) { return slab->num_blocks - slab->num_used; }

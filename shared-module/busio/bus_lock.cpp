// Bus locks: a holder token per lock over an operating-system mutex, and the end-of-run release.
#include "shared-module/busio/bus_lock.h"

#include "supervisor/background_callback.h"
#include "supervisor/port_hooks.h"
#include "supervisor/tick.h"

const char bus_lock_python_holder = 0;

namespace {
bus_lock_t *g_locks = nullptr;  // every initialised lock (they live in static or port memory)
}

void bus_lock_init(bus_lock_t *lock) {
    k_mutex_init(&lock->mutex);
    lock->holder = nullptr;
    for (bus_lock_t *l = g_locks; l != nullptr; l = l->next) {
        if (l == lock) {
            return;
        }
    }
    lock->next = g_locks;
    g_locks = lock;
}

void bus_lock_deinit(bus_lock_t *lock) {
    for (bus_lock_t **l = &g_locks; *l != nullptr; l = &(*l)->next) {
        if (*l == lock) {
            *l = lock->next;
            return;
        }
    }
}

bool bus_lock_try(bus_lock_t *lock, const void *holder) {
    if (holder == nullptr || k_mutex_lock(&lock->mutex, K_NO_WAIT) != 0) {
        return false;  // another thread has the bus
    }
    if (lock->holder == nullptr) {
        lock->holder = holder;  // the mutex stays locked once for the holder
        return true;
    }
    // The mutex is recursive for its owner thread; undo this level, the bus is not ours to take.
    k_mutex_unlock(&lock->mutex);
    return lock->holder == holder;
}

bool bus_lock_wait(bus_lock_t *lock, const void *holder, uint32_t timeout_ms) {
    uint64_t deadline = supervisor_ticks_ms64() + timeout_ms;
    while (true) {
        if (supervisor_ticks_ms64() >= deadline) {
            return false;
        }
        if (ko_hal_is_interrupted != nullptr && ko_hal_is_interrupted()) {
            return false;
        }
        if (bus_lock_try(lock, holder)) {
            return true;
        }
        background_callback_run_all();
        k_yield();
    }
}

void bus_lock_release(bus_lock_t *lock, const void *holder) {
    if (holder == nullptr || lock->holder != holder) {
        return;
    }
    lock->holder = nullptr;
    k_mutex_unlock(&lock->mutex);
}

bool bus_lock_held_by(const bus_lock_t *lock, const void *holder) {
    return holder != nullptr && lock->holder == holder;
}

void bus_lock_release_python_locks() {
    for (bus_lock_t *l = g_locks; l != nullptr; l = l->next) {
        bus_lock_release(l, BUS_LOCK_PYTHON);
    }
}

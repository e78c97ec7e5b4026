// The lock every shared bus carries: one holder at a time, named by a token, so the Python program,
// the display refresh and an SD card exclude each other although they all run on one thread.
#pragma once

#include <stdint.h>

#include <zephyr/kernel.h>

struct bus_lock_t {
    struct k_mutex mutex;    // keeps other threads off the bus while it is held
    const void *holder;      // null when free
    bus_lock_t *next;        // every lock, for the end-of-run release
};

// The holder of locks taken through a bus object's try_lock(): the Python program.
extern const char bus_lock_python_holder;
#define BUS_LOCK_PYTHON ((const void *)&bus_lock_python_holder)

// Locks are registered for the end-of-run release; one that lives shorter than the firmware (a bus
// object on the heap, a test's) is taken off the list by bus_lock_deinit.
void bus_lock_init(bus_lock_t *lock);
void bus_lock_deinit(bus_lock_t *lock);
// True when `holder` now holds the lock: it was free, or `holder` already held it. A lock held by
// any other holder (on this thread or another) refuses.
bool bus_lock_try(bus_lock_t *lock, const void *holder);
// Tries until `timeout_ms` have passed, running the background callbacks between attempts; gives up
// at once when a KeyboardInterrupt or reload is pending. A timeout of 0 does not try.
bool bus_lock_wait(bus_lock_t *lock, const void *holder, uint32_t timeout_ms);
// Releases the lock if `holder` holds it; an unlock by anyone else leaves it as it is.
void bus_lock_release(bus_lock_t *lock, const void *holder);
bool bus_lock_held_by(const bus_lock_t *lock, const void *holder);
// Between program runs: a program that ended holding a bus must not keep the display or an SD card
// off it for ever, so every lock the Python program holds is released.
void bus_lock_release_python_locks();

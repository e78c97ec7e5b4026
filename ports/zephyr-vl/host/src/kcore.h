// Internal core of the host kernel: the kernel lock and its wake-up condition, the clock, the interrupt lock.
// Every blocking kernel call waits here, so one clock (real or simulated) governs all time-outs.
#pragma once

#include <stdint.h>
#include <zephyr/kernel.h>

namespace host {

constexpr uint64_t k_never = UINT64_MAX;
constexpr uint64_t k_ns_per_tick = 1000000000ULL / CONFIG_SYS_CLOCK_TICKS_PER_SEC;
static_assert(k_ns_per_tick * CONFIG_SYS_CLOCK_TICKS_PER_SEC == 1000000000ULL);

void klock();
void kunlock();
// Caller holds the kernel lock. Waits for a wake-up or until `deadline` (absolute tick, k_never = none).
// Returns false once the deadline has passed.
bool kwait(uint64_t deadline);
// Caller holds the kernel lock: wakes every waiter so each re-checks its condition.
void kwake();

uint64_t now_ticks();
// Absolute deadline tick of a timeout taken now (k_never for K_FOREVER).
uint64_t deadline_of(k_timeout_t timeout);

extern thread_local bool t_in_isr;
unsigned irq_depth();
// Drops every level of the interrupt lock this thread holds, returning the depth to restore.
unsigned irq_release_all();
void irq_reacquire(unsigned depth);

// Caller holds the kernel lock: make sure the interrupt thread runs and re-reads the timer list.
void isr_thread_kick();
// Timer expiry bookkeeping, under the kernel lock (kernel_timer.cpp).
struct k_timer *timer_earliest();
void timer_expire(struct k_timer *timer, uint64_t now);

// Runs `try_acquire` under the kernel lock until it succeeds or the timeout passes. Returns 0, `nowait_err`
// when the caller may not wait (K_NO_WAIT, interrupt context), or -EAGAIN on time-out. A thread holding
// the interrupt lock gives it up while it sleeps and has it back on return, as a context switch would.
template <typename Try>
int kblock(k_timeout_t timeout, int nowait_err, Try try_acquire) {
    bool nowait = K_TIMEOUT_EQ(timeout, K_NO_WAIT) || t_in_isr;
    uint64_t deadline = nowait ? 0 : deadline_of(timeout);
    unsigned released = 0;
    int rc;
    klock();
    for (;;) {
        if (try_acquire()) {
            rc = 0;
            break;
        }
        if (nowait) {
            rc = nowait_err;
            break;
        }
        if (released == 0 && irq_depth() > 0) {
            kunlock();
            released = irq_release_all();
            klock();
            continue;
        }
        if (!kwait(deadline)) {
            rc = try_acquire() ? 0 : -EAGAIN;
            break;
        }
    }
    kunlock();
    if (released != 0) {
        irq_reacquire(released);
    }
    return rc;
}

} // namespace host

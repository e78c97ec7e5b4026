// Host kernel timers: the list of running timers that the interrupt thread serves in expiry order.
// Periodic timers keep their phase (next = previous + period) and catch up after a short stall.
#include "kcore.h"

using namespace host;

namespace {

struct k_timer *g_active = nullptr;

// A timer this far behind skips the missed expiries instead of firing them back to back.
constexpr uint64_t k_max_catch_up_periods = 100;

void unlink(struct k_timer *timer) {
    for (struct k_timer **link = &g_active; *link != nullptr; link = &(*link)->next_active) {
        if (*link == timer) {
            *link = timer->next_active;
            break;
        }
    }
    timer->next_active = nullptr;
    timer->active = false;
}

} // namespace

namespace host {

struct k_timer *timer_earliest() {
    struct k_timer *best = nullptr;
    for (struct k_timer *t = g_active; t != nullptr; t = t->next_active) {
        if (best == nullptr || t->expiry < best->expiry) {
            best = t;
        }
    }
    return best;
}

void timer_expire(struct k_timer *timer, uint64_t now) {
    timer->status++;
    if (timer->period > 0) {
        uint64_t period = uint64_t(timer->period);
        timer->expiry += period;
        if (timer->expiry + k_max_catch_up_periods * period < now) {
            timer->expiry = now + period;
        }
    } else {
        unlink(timer);
    }
    kwake(); // k_timer_status_sync-style waiters and status readers
}

} // namespace host

extern "C" void k_timer_init(struct k_timer *timer, k_timer_expiry_t expiry_fn, k_timer_stop_t stop_fn) {
    klock();
    // The record may be uninitialised memory: find it by address in the active list rather than
    // trusting its own flag, so re-initialising a running timer still takes it off the list.
    unlink(timer);
    timer->expiry_fn = expiry_fn;
    timer->stop_fn = stop_fn;
    timer->expiry = 0;
    timer->period = 0;
    timer->status = 0;
    timer->active = false;
    timer->next_active = nullptr;
    timer->user_data = nullptr;
    kunlock();
}

extern "C" void k_timer_start(struct k_timer *timer, k_timeout_t duration, k_timeout_t period) {
    if (K_TIMEOUT_EQ(duration, K_FOREVER)) {
        return;
    }
    klock();
    if (timer->active) {
        unlink(timer);
    }
    timer->expiry = deadline_of(duration);
    timer->period = (K_TIMEOUT_EQ(period, K_FOREVER) || period.ticks <= 0) ? 0 : period.ticks;
    timer->status = 0;
    timer->active = true;
    timer->next_active = g_active;
    g_active = timer;
    isr_thread_kick();
    kunlock();
}

extern "C" void k_timer_stop(struct k_timer *timer) {
    klock();
    bool was_active = timer->active;
    if (was_active) {
        unlink(timer);
        kwake();
    }
    k_timer_stop_t stop_fn = timer->stop_fn;
    kunlock();
    if (was_active && stop_fn != nullptr) {
        stop_fn(timer);
    }
}

extern "C" uint32_t k_timer_status_get(struct k_timer *timer) {
    klock();
    uint32_t status = timer->status;
    timer->status = 0;
    kunlock();
    return status;
}

extern "C" k_ticks_t k_timer_remaining_ticks(const struct k_timer *timer) {
    klock();
    k_ticks_t left = 0;
    uint64_t now = now_ticks();
    if (timer->active && timer->expiry > now) {
        left = k_ticks_t(timer->expiry - now);
    }
    kunlock();
    return left;
}

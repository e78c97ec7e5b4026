// Host kernel threads and time: uptime, time points, sleeping and dynamically created threads on pthreads.
// Thread priorities are recorded for callers that read them back; the host scheduler does not honour them.
#include "kcore.h"

#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

using namespace host;

namespace {

// Maps kernel threads onto detached pthreads, with the caller's k_thread record as the state
// shared by creator, thread and joiner. k_thread_create fills the record and starts
// thread_trampoline, which serves the start delay, runs the entry function and then sets done
// under the kernel lock. k_thread_join waits for that flag instead of joining the pthread, so the
// record must stay valid until it is set. Sleeps and joins both block through kblock.
constexpr size_t k_host_stack_size = 256 * 1024; // kernel stacks are far too small for host code

thread_local struct k_thread *t_self = nullptr;
// Threads the kernel did not create (the main thread, test threads) get a record on first use.
thread_local struct k_thread t_foreign;

// Queries the calling thread, whatever record is passed, so it must run on the thread being
// described. If the query fails, the fields keep their earlier values.
void fill_stack_info(struct k_thread *thread) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void *addr = nullptr;
        size_t size = 0;
        pthread_attr_getstack(&attr, &addr, &size);
        thread->stack_info.start = uintptr_t(addr);
        thread->stack_info.size = size;
        thread->stack_info.delta = 0;
        pthread_attr_destroy(&attr);
    }
}

// Stack use is measured by painting the stack below the trampoline's frame before the entry
// function runs and finding the deepest overwritten byte when it returns.
constexpr size_t k_painted = 64 * 1024;
constexpr uint8_t k_paint = 0xA5;

__attribute__((noinline, no_sanitize_address)) uintptr_t paint_stack() {
    volatile uint8_t here = 0;
    uintptr_t top = uintptr_t(&here) - 64; // below this function's own frame
    auto *p = reinterpret_cast<volatile uint8_t *>(top - k_painted);
    for (size_t i = 0; i < k_painted; i++) {
        p[i] = k_paint;
    }
    return top;
}

__attribute__((noinline, no_sanitize_address)) size_t stack_depth(uintptr_t top) {
    auto *p = reinterpret_cast<volatile uint8_t *>(top - k_painted);
    size_t i = 0;
    while (i < k_painted && p[i] == k_paint) {
        i++;
    }
    return k_painted - i;
}

void *thread_trampoline(void *arg) {
    auto *thread = static_cast<struct k_thread *>(arg);
    t_self = thread;
    if (!K_TIMEOUT_EQ(thread->delay, K_NO_WAIT)) {
        k_sleep(thread->delay);
    }
    uintptr_t base = uintptr_t(__builtin_frame_address(0));
    uintptr_t top = paint_stack();
    thread->entry(thread->p1, thread->p2, thread->p3);
    size_t below = stack_depth(top);
    // Counted from the trampoline's frame, so that the entry function's own frame is included.
    thread->stack_used = below == 0 ? 0 : below + (base - top);
    klock();
    thread->done = true;
    kwake();
    kunlock();
    return nullptr;
}

} // namespace

extern "C" int64_t k_uptime_ticks(void) { return int64_t(now_ticks()); }

extern "C" uint64_t k_cycle_get_64(void) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ULL + uint64_t(ts.tv_nsec);
}

extern "C" uint32_t k_cycle_get_32(void) { return uint32_t(k_cycle_get_64()); }

extern "C" int64_t k_uptime_get(void) { return int64_t(now_ticks() / 10U); }

extern "C" k_timepoint_t sys_timepoint_calc(k_timeout_t timeout) {
    // Tick 0 is never later than the current time, so sys_timepoint_timeout turns it back into
    // K_NO_WAIT.
    if (K_TIMEOUT_EQ(timeout, K_NO_WAIT)) {
        return k_timepoint_t{0};
    }
    return k_timepoint_t{deadline_of(timeout)};
}

extern "C" k_timeout_t sys_timepoint_timeout(k_timepoint_t timepoint) {
    // This test comes before the subtraction, which would turn "never" into a huge but finite
    // wait.
    if (timepoint.tick == k_never) {
        return K_FOREVER;
    }
    uint64_t now = now_ticks();
    if (timepoint.tick <= now) {
        return K_NO_WAIT;
    }
    // With a time point of 1500 and a clock at 1200 this gives 300 ticks; at 1500 or later the
    // branch above has already returned, so the unsigned difference cannot wrap.
    return K_TICKS(int64_t(timepoint.tick - now));
}

extern "C" int32_t k_sleep(k_timeout_t timeout) {
    if (K_TIMEOUT_EQ(timeout, K_NO_WAIT)) {
        k_yield();
        return 0;
    }
    // The predicate is never true, so only the timeout is left to end the wait.
    kblock(timeout, 0, [] { return false; });
    return 0;
}

extern "C" int32_t k_msleep(int32_t ms) { return k_sleep(K_MSEC(ms)); }

extern "C" int32_t k_usleep(int32_t us) { return k_sleep(K_USEC(us)); }

extern "C" void k_busy_wait(uint32_t usec_to_wait) {
    // Waits on the kernel clock rather than spinning: the simulated clock must be able to end it too.
    if (usec_to_wait != 0) {
        k_sleep(K_USEC(usec_to_wait));
    }
}

extern "C" void k_yield(void) { sched_yield(); }

namespace {
thread_local unsigned t_sched_lock = 0;
}

// The host cannot stop other threads from running; the count only keeps calls balanced.
extern "C" void k_sched_lock(void) { t_sched_lock++; }

extern "C" void k_sched_unlock(void) {
    // A surplus unlock is ignored; decrementing zero would wrap the unsigned count.
    if (t_sched_lock > 0) {
        t_sched_lock--;
    }
}

extern "C" bool k_is_in_isr(void) { return t_in_isr; }

extern "C" k_tid_t k_current_get(void) {
    // The record is thread-local, so the returned pointer is valid only while the calling thread
    // lives.
    if (t_self == nullptr) {
        memset(&t_foreign, 0, sizeof t_foreign);
        t_foreign.host_handle = uintptr_t(pthread_self());
        t_foreign.prio = CONFIG_MAIN_THREAD_PRIORITY;
        t_foreign.started = true;
        fill_stack_info(&t_foreign);
        t_self = &t_foreign;
    }
    return t_self;
}

extern "C" k_tid_t k_thread_create(struct k_thread *new_thread, k_thread_stack_t *stack,
                                   size_t stack_size, k_thread_entry_t entry, void *p1, void *p2,
                                   void *p3, int prio, uint32_t options, k_timeout_t delay) {
    (void)options;
    memset(new_thread, 0, sizeof *new_thread);
    new_thread->entry = entry;
    new_thread->p1 = p1;
    new_thread->p2 = p2;
    new_thread->p3 = p3;
    new_thread->prio = prio;
    new_thread->delay = delay;
    new_thread->stack_info.start = uintptr_t(stack);
    new_thread->stack_info.size = stack_size;
    if (K_TIMEOUT_EQ(delay, K_FOREVER)) {
        return new_thread; // created but never started, as the kernel does without k_thread_start
    }
    new_thread->started = true;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // The caller's stack is only recorded in stack_info; the pthread gets its own. A request for
    // 4096 bytes yields 262144, while one above that is kept as it is.
    pthread_attr_setstacksize(&attr, k_host_stack_size > stack_size ? k_host_stack_size : stack_size);
    pthread_t tid;
    if (pthread_create(&tid, &attr, thread_trampoline, new_thread) != 0) {
        // The thread will never run, so it is marked finished here; otherwise a join would wait
        // for a flag nobody sets.
        new_thread->done = true;
    } else {
        new_thread->host_handle = uintptr_t(tid);
    }
    pthread_attr_destroy(&attr);
    return new_thread;
}

extern "C" int k_thread_join(struct k_thread *thread, k_timeout_t timeout) {
    if (thread == k_current_get()) {
        return -EDEADLK;
    }
    // A thread created with K_FOREVER has nothing to wait for, so the call fails at once even when
    // a timeout was given.
    if (!thread->started) {
        return K_TIMEOUT_EQ(timeout, K_NO_WAIT) ? -EBUSY : -EAGAIN;
    }
    return kblock(timeout, -EBUSY, [thread] { return bool(thread->done); });
}

extern "C" void k_thread_priority_set(k_tid_t thread, int prio) { thread->prio = prio; }

extern "C" int k_thread_priority_get(k_tid_t thread) { return thread->prio; }

extern "C" int k_thread_name_set(k_tid_t thread, const char *name) {
    if (thread == nullptr) {
        thread = k_current_get();
    }
    strncpy(thread->name, name, sizeof thread->name - 1);
    // strncpy leaves no terminator when the name fills the space, so longer names are cut and
    // ended here.
    thread->name[sizeof thread->name - 1] = '\0';
    return 0;
}

extern "C" const char *k_thread_name_get(k_tid_t thread) { return thread->name; }

extern "C" k_thread_stack_t *k_thread_stack_alloc(size_t size, int flags) {
    (void)flags;
    if (size == 0) {
        return nullptr;
    }
    return static_cast<k_thread_stack_t *>(calloc(1, size));
}

extern "C" int k_thread_stack_space_get(const struct k_thread *thread, size_t *unused_ptr) {
    if (thread == nullptr || unused_ptr == nullptr || !thread->started) {
        return -ENOTSUP;
    }
    if (!thread->done) {
        return -EBUSY;
    }
    size_t size = thread->stack_info.size;
    *unused_ptr = thread->stack_used >= size ? 0 : size - thread->stack_used;
    return 0;
}

extern "C" int k_thread_stack_free(k_thread_stack_t *stack) {
    if (stack == nullptr) {
        return -EINVAL;
    }
    free(stack);
    return 0;
}

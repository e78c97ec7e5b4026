// Host kernel core: kernel lock, uptime clock (real or simulated), global interrupt lock and the interrupt thread.
// The interrupt thread is the simulated CPU's exception context: timer expiries and posted device interrupts run there.
#include "kcore.h"

#include <pthread.h>
#include <time.h>

#include <host/kernel_sim.h>
#include <zephyr/sys/printk.h>

namespace host {
namespace {

// Keeps the kernel's time and runs its interrupt handlers on one lazily started thread. Blocking
// calls and the interrupt thread sleep on a single condition under the kernel lock, and re-check
// their own state after each wake-up. Time comes from the monotonic clock plus an offset, or from
// a counter that moves only when advanced. Lock order is interrupt lock first, kernel lock second,
// so a thread holding just the kernel lock must drop it before masking interrupts.
pthread_mutex_t g_klock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_kcond;
// The condition needs the monotonic clock attribute, which a static initialiser cannot give, so
// the first klock() sets it up.
pthread_once_t g_cond_once = PTHREAD_ONCE_INIT;

// Recursive: irq_lock nests. Interrupt deliveries take it too, so a holder keeps them out.
pthread_mutex_t g_irq = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
thread_local unsigned t_irq_depth = 0;

uint64_t mono_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ULL + uint64_t(ts.tv_nsec);
}

// Start-up instant: uptime counts from here, as the board's counts from reset.
const uint64_t g_boot_ns = mono_ns();
// Ticks added to the real clock; adjusted when leaving simulated mode so time never runs backwards.
volatile int64_t g_offset_ticks = 0;
volatile bool g_simulated = false;
volatile uint64_t g_sim_ticks = 0;

// With 100000 ns per tick, 5 ms after start-up and an offset of 300 give 50 + 300 = 350.
uint64_t real_ticks() { return (mono_ns() - g_boot_ns) / k_ns_per_tick + uint64_t(g_offset_ticks); }

void init_cond() {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&g_kcond, &attr);
    pthread_condattr_destroy(&attr);
}

/* Interrupt thread */

struct IsrJob {
    host_isr_fn fn;
    void *arg;
    IsrJob *next;
    volatile bool done;
    bool pooled;
    bool in_use;
};

constexpr int k_job_pool_size = 64;
IsrJob g_job_pool[k_job_pool_size];
IsrJob *g_job_head = nullptr;
IsrJob *g_job_tail = nullptr;
uint32_t g_jobs_dropped = 0;
bool g_isr_started = false;
// Tick up to which the interrupt thread has run every due timer, with no job waiting.
volatile uint64_t g_isr_caught_up = 0;

void run_in_isr(host_isr_fn fn, void *arg) {
    unsigned key = irq_lock();
    t_in_isr = true;
    fn(arg);
    t_in_isr = false;
    irq_unlock(key);
}

void *isr_thread_main(void *) {
    klock();
    for (;;) {
        if (IsrJob *job = g_job_head) {
            g_job_head = job->next;
            if (g_job_head == nullptr) {
                g_job_tail = nullptr;
            }
            // Handlers run without the kernel lock, as they may take it themselves through kernel
            // calls.
            kunlock();
            run_in_isr(job->fn, job->arg);
            klock();
            // A pool slot is freed only after its handler returns. A job that is not pooled lives
            // on its caller's stack and must not be touched once done is set and the lock
            // released.
            if (job->pooled) {
                job->in_use = false;
            } else {
                job->done = true;
            }
            kwake();
            continue;
        }
        uint64_t now = now_ticks();
        struct k_timer *timer = timer_earliest();
        if (timer != nullptr && timer->expiry <= now) {
            k_timer_expiry_t fn = timer->expiry_fn;
            // Expiry is booked before the handler runs: a one-shot timer is already off the list
            // and a periodic one has its next tick, so the handler can restart or stop it.
            timer_expire(timer, now);
            if (fn != nullptr) {
                kunlock();
                unsigned key = irq_lock();
                t_in_isr = true;
                fn(timer);
                t_in_isr = false;
                irq_unlock(key);
                klock();
            }
            // Going back to the top lets queued jobs run before the next due timer.
            continue;
        }
        // Reached only with no job queued and no timer due at `now`, which is what
        // host_clock_advance_ticks waits for.
        if (g_isr_caught_up != now) {
            g_isr_caught_up = now;
            kwake();
        }
        kwait(timer != nullptr ? timer->expiry : k_never);
    }
    return nullptr;
}

void enqueue(IsrJob *job) {
    job->next = nullptr;
    if (g_job_tail == nullptr) {
        g_job_head = job;
    } else {
        g_job_tail->next = job;
    }
    g_job_tail = job;
    isr_thread_kick();
}

} // namespace

thread_local bool t_in_isr = false;

void klock() {
    pthread_once(&g_cond_once, init_cond);
    pthread_mutex_lock(&g_klock);
}

void kunlock() { pthread_mutex_unlock(&g_klock); }

// Waiters with different conditions share g_kcond, so waking just one could pick a thread that
// cannot proceed.
void kwake() { pthread_cond_broadcast(&g_kcond); }

bool kwait(uint64_t deadline) {
    if (deadline != k_never && now_ticks() >= deadline) {
        return false;
    }
    if (deadline == k_never || g_simulated) {
        // The simulated clock moves only with a broadcast, so an untimed wait sees every advance.
        pthread_cond_wait(&g_kcond, &g_klock);
    } else {
        // Inverse of real_ticks(): with offset 300, deadline 350 lies 50 ticks after start-up. The
        // check above ensures deadline > now >= offset, so the subtraction cannot wrap.
        uint64_t abs_ns = g_boot_ns + (deadline - uint64_t(g_offset_ticks)) * k_ns_per_tick;
        timespec ts;
        ts.tv_sec = time_t(abs_ns / 1000000000ULL);
        ts.tv_nsec = long(abs_ns % 1000000000ULL);
        pthread_cond_timedwait(&g_kcond, &g_klock, &ts);
    }
    // True may also mean an unrelated wake-up, so callers loop on their own condition.
    return deadline == k_never || now_ticks() < deadline;
}

uint64_t now_ticks() { return g_simulated ? g_sim_ticks : real_ticks(); }

uint64_t deadline_of(k_timeout_t timeout) {
    if (timeout.ticks == K_TICKS_FOREVER) {
        return k_never;
    }
    // Values below -1 encode an absolute tick: -102 gives -2 + 102 = 100, whatever the time is
    // now.
    if (timeout.ticks < -1) {
        return uint64_t(-2 - timeout.ticks);
    }
    return now_ticks() + uint64_t(timeout.ticks);
}

unsigned irq_depth() { return t_irq_depth; }

unsigned irq_release_all() {
    unsigned depth = t_irq_depth;
    t_irq_depth = 0;
    for (unsigned i = 0; i < depth; i++) {
        pthread_mutex_unlock(&g_irq);
    }
    return depth;
}

void irq_reacquire(unsigned depth) {
    for (unsigned i = 0; i < depth; i++) {
        pthread_mutex_lock(&g_irq);
    }
    t_irq_depth = depth;
}

// g_isr_started is guarded by the kernel lock, so only one thread is created; it blocks in klock()
// until the caller lets go.
void isr_thread_kick() {
    if (!g_isr_started) {
        g_isr_started = true;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_attr_setstacksize(&attr, 256 * 1024);
        pthread_t tid;
        pthread_create(&tid, &attr, isr_thread_main, nullptr);
        pthread_attr_destroy(&attr);
    }
    kwake();
}

} // namespace host

using namespace host;

extern "C" unsigned int irq_lock(void) {
    pthread_mutex_lock(&g_irq);
    // The key is the depth before this call: nested calls return 0 then 1, and irq_unlock(1)
    // undoes just the inner one.
    return t_irq_depth++;
}

extern "C" void irq_unlock(unsigned int key) {
    // The key is the depth to return to, so irq_unlock(0) leaves interrupts fully enabled.
    while (t_irq_depth > key) {
        t_irq_depth--;
        pthread_mutex_unlock(&g_irq);
    }
}

extern "C" void host_isr_call(host_isr_fn fn, void *arg) {
    // A handler already on the interrupt thread would wait for itself if it queued the job.
    if (t_in_isr) {
        fn(arg);
        return;
    }
    if (t_irq_depth > 0) {
        // This thread keeps interrupts masked: the handler runs once it unmasks them.
        host_isr_post(fn, arg);
        return;
    }
    // The job can live on this stack because the function does not return until done is set.
    IsrJob job{fn, arg, nullptr, false, false, false};
    klock();
    enqueue(&job);
    while (!job.done) {
        kwait(k_never);
    }
    kunlock();
}

extern "C" bool host_isr_post(host_isr_fn fn, void *arg) {
    klock();
    IsrJob *job = nullptr;
    for (IsrJob &candidate : g_job_pool) {
        if (!candidate.in_use) {
            job = &candidate;
            break;
        }
    }
    // All 64 slots are taken, counting a job whose handler is still running.
    if (job == nullptr) {
        g_jobs_dropped++;
        kunlock();
        printk("host: interrupt queue full, delivery dropped\n");
        return false;
    }
    *job = IsrJob{fn, arg, nullptr, false, true, true};
    enqueue(job);
    kunlock();
    return true;
}

extern "C" uint32_t host_isr_dropped(void) {
    klock();
    uint32_t n = g_jobs_dropped;
    kunlock();
    return n;
}

extern "C" void host_clock_set_simulated(bool simulated) {
    klock();
    if (simulated && !g_simulated) {
        g_sim_ticks = real_ticks();
        g_simulated = true;
    } else if (!simulated && g_simulated) {
        g_simulated = false;
        // If the simulated clock reached 500 and the real one reads 200, the offset grows by 300.
        // If the real clock is ahead, time just jumps forward to it.
        int64_t behind = int64_t(g_sim_ticks) - int64_t(real_ticks());
        if (behind > 0) {
            g_offset_ticks = g_offset_ticks + behind;
        }
    }
    // Waiters must choose again between timed and untimed waiting, since the clock they slept on
    // has changed.
    kwake();
    kunlock();
}

extern "C" bool host_clock_is_simulated(void) { return g_simulated; }

extern "C" uint64_t host_uptime_us(void) {
    // Simulated time moves in whole ticks, while real time keeps microsecond resolution.
    uint64_t us = g_simulated ? g_sim_ticks * (k_ns_per_tick / 1000)
                              : (mono_ns() - g_boot_ns) / 1000 + uint64_t(g_offset_ticks) * (k_ns_per_tick / 1000);
    return us;
}

extern "C" void host_clock_advance_ticks(uint64_t ticks) {
    klock();
    if (!g_simulated) {
        kunlock();
        return;
    }
    g_sim_ticks = g_sim_ticks + ticks;
    uint64_t target = g_sim_ticks;
    kwake();
    // Waiting while holding the interrupt lock, or inside a handler, would block the very thread
    // being waited for. If that thread never started, no timer or job has been queued.
    if (g_isr_started && t_irq_depth == 0 && !t_in_isr) {
        // Advancing from 100 by 50 returns after timers due at 120 and 140 have run; both handlers
        // read the clock as 150.
        while (g_isr_caught_up < target || g_job_head != nullptr) {
            kwait(k_never);
        }
    }
    kunlock();
}

// Kernel services of the operating system as the firmware uses them: time, threads, timers, events,
// mutexes, semaphores, message queues, poll signals and memory slabs. All objects are plain records owned by the caller.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <zephyr/irq.h>
#include <zephyr/sys/errno.h>
#include <zephyr/sys/util.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CONFIG_SYS_CLOCK_TICKS_PER_SEC 10000
#define CONFIG_TIMEOUT_64BIT 1

typedef int64_t k_ticks_t;

// A timeout: K_TICKS_FOREVER, 0 (no wait), a relative tick count, or an absolute tick encoded below -1.
typedef struct {
    k_ticks_t ticks;
} k_timeout_t;

// An absolute point on the uptime clock; UINT64_MAX means never, 0 means already.
typedef struct {
    uint64_t tick;
} k_timepoint_t;

#define K_TICKS_FOREVER ((k_ticks_t)-1)
#ifdef __cplusplus
#define Z_HOST_TIMEOUT(t) (k_timeout_t{(k_ticks_t)(t)})
#else
#define Z_HOST_TIMEOUT(t) ((k_timeout_t){(k_ticks_t)(t)})
#endif
#define K_NO_WAIT Z_HOST_TIMEOUT(0)
#define K_FOREVER Z_HOST_TIMEOUT(K_TICKS_FOREVER)
#define K_TICKS(t) Z_HOST_TIMEOUT((t) < 0 ? 0 : (t))
#define K_USEC(us) K_TICKS(((int64_t)(us) + 99) / 100)
#define K_MSEC(ms) K_TICKS((int64_t)(ms) * 10)
#define K_SECONDS(s) K_MSEC((int64_t)(s) * 1000)
#define K_TIMEOUT_ABS_TICKS(t) Z_HOST_TIMEOUT(-2 - (k_ticks_t)((t) < 0 ? 0 : (t)))
#define K_TIMEOUT_ABS_MS(ms) K_TIMEOUT_ABS_TICKS((int64_t)(ms) * 10)
#define K_TIMEOUT_EQ(a, b) ((a).ticks == (b).ticks)

static inline uint64_t k_ms_to_ticks_ceil64(uint64_t ms) { return ms * 10U; }
static inline uint64_t k_ticks_to_ms_floor64(uint64_t t) { return t / 10U; }
static inline uint64_t k_us_to_ticks_ceil64(uint64_t us) { return (us + 99U) / 100U; }

// Uptime in ticks (10 000 per second) since start-up; the one clock of the whole system.
int64_t k_uptime_ticks(void);
// The hardware cycle counter: on the host, nanoseconds of the host's monotonic clock (it runs in
// real time even when the board's clock is simulated), for measuring how long code runs.
uint32_t k_cycle_get_32(void);
uint64_t k_cycle_get_64(void);
static inline uint32_t sys_clock_hw_cycles_per_sec(void) { return 1000000000U; }
int64_t k_uptime_get(void);
static inline uint32_t k_uptime_get_32(void) { return (uint32_t)k_uptime_get(); }

k_timepoint_t sys_timepoint_calc(k_timeout_t timeout);
k_timeout_t sys_timepoint_timeout(k_timepoint_t timepoint);
static inline int sys_timepoint_cmp(k_timepoint_t a, k_timepoint_t b) {
    return a.tick == b.tick ? 0 : (a.tick < b.tick ? -1 : 1);
}
static inline bool sys_timepoint_expired(k_timepoint_t timepoint) {
    return K_TIMEOUT_EQ(sys_timepoint_timeout(timepoint), K_NO_WAIT);
}

/* Threads */

typedef char k_thread_stack_t;
typedef void (*k_thread_entry_t)(void *p1, void *p2, void *p3);

struct _thread_stack_info {
    uintptr_t start;
    size_t size;
    size_t delta; // bytes at the top reserved by the kernel
};

struct k_thread {
    uintptr_t host_handle;
    k_thread_entry_t entry;
    void *p1, *p2, *p3;
    int prio;
    volatile bool started;
    volatile bool done;
    k_timeout_t delay;
    struct _thread_stack_info stack_info;
    char name[32];
    size_t stack_used; // deepest use of the stack, measured when the entry function returns
};
typedef struct k_thread *k_tid_t;

#define K_THREAD_STACK_DEFINE(sym, size) k_thread_stack_t sym[size] __attribute__((aligned(8)))
#define K_KERNEL_STACK_DEFINE(sym, size) K_THREAD_STACK_DEFINE(sym, size)
#define K_THREAD_STACK_SIZEOF(sym) sizeof(sym)
#define K_ESSENTIAL 0x1U
#define K_FP_REGS 0x2U
#define K_USER 0x4U
#define K_PRIO_COOP(x) (-16 + (x))
#define K_PRIO_PREEMPT(x) (x)
#define K_LOWEST_APPLICATION_THREAD_PRIO 14
#define CONFIG_MAIN_THREAD_PRIORITY 0

k_tid_t k_current_get(void);
k_tid_t k_thread_create(struct k_thread *new_thread, k_thread_stack_t *stack, size_t stack_size,
                        k_thread_entry_t entry, void *p1, void *p2, void *p3, int prio,
                        uint32_t options, k_timeout_t delay);
// 0 when the thread has ended; -EBUSY without waiting, -EAGAIN on time-out, -EDEADLK for itself.
int k_thread_join(struct k_thread *thread, k_timeout_t timeout);
void k_thread_priority_set(k_tid_t thread, int prio);
int k_thread_priority_get(k_tid_t thread);
int k_thread_name_set(k_tid_t thread, const char *name);
const char *k_thread_name_get(k_tid_t thread);
k_thread_stack_t *k_thread_stack_alloc(size_t size, int flags);
int k_thread_stack_free(k_thread_stack_t *stack);
// Unused bytes of a thread's stack (size less the deepest use). The host measures a created thread's
// use when its entry function returns; 0, -EBUSY while it still runs, -ENOTSUP for a thread the kernel did not create.
int k_thread_stack_space_get(const struct k_thread *thread, size_t *unused_ptr);

int32_t k_sleep(k_timeout_t timeout);
int32_t k_msleep(int32_t ms);
int32_t k_usleep(int32_t us);
void k_busy_wait(uint32_t usec_to_wait);
void k_yield(void);
void k_sched_lock(void);
void k_sched_unlock(void);
bool k_is_in_isr(void);

/* Timers: expiry functions run in interrupt context */

struct k_timer;
typedef void (*k_timer_expiry_t)(struct k_timer *timer);
typedef void (*k_timer_stop_t)(struct k_timer *timer);

struct k_timer {
    k_timer_expiry_t expiry_fn;
    k_timer_stop_t stop_fn;
    uint64_t expiry;   // absolute tick of the next expiry
    k_ticks_t period;  // 0 for one-shot
    uint32_t status;   // expiries since the last status read or start
    bool active;
    struct k_timer *next_active;
    void *user_data;
};

#define K_TIMER_DEFINE(name, expiry, stop) struct k_timer name = {expiry, stop, 0, 0, 0, false, NULL, NULL}

void k_timer_init(struct k_timer *timer, k_timer_expiry_t expiry_fn, k_timer_stop_t stop_fn);
void k_timer_start(struct k_timer *timer, k_timeout_t duration, k_timeout_t period);
void k_timer_stop(struct k_timer *timer);
uint32_t k_timer_status_get(struct k_timer *timer);
k_ticks_t k_timer_remaining_ticks(const struct k_timer *timer);
static inline void k_timer_user_data_set(struct k_timer *timer, void *user_data) { timer->user_data = user_data; }
static inline void *k_timer_user_data_get(const struct k_timer *timer) { return timer->user_data; }

/* Events */

struct k_event {
    volatile uint32_t events;
};
#define K_EVENT_DEFINE(name) struct k_event name = {0}

void k_event_init(struct k_event *event);
// Post ORs bits in, set replaces them; both return the previous bits and wake waiters.
uint32_t k_event_post(struct k_event *event, uint32_t events);
uint32_t k_event_set(struct k_event *event, uint32_t events);
uint32_t k_event_set_masked(struct k_event *event, uint32_t events, uint32_t events_mask);
uint32_t k_event_clear(struct k_event *event, uint32_t events);
// Waits for any (or all) of `events`; `reset` clears every bit first. Returns the matching bits, 0 on time-out.
uint32_t k_event_wait(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout);
uint32_t k_event_wait_all(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout);
static inline uint32_t k_event_test(struct k_event *event, uint32_t events_mask) { return event->events & events_mask; }

/* Mutexes: recursive for their owner */

struct k_mutex {
    struct k_thread *volatile owner;
    uint32_t lock_count;
};
#define K_MUTEX_DEFINE(name) struct k_mutex name = {NULL, 0}

int k_mutex_init(struct k_mutex *mutex);
// 0, or -EBUSY without waiting, -EAGAIN on time-out, -EPERM from an interrupt handler.
int k_mutex_lock(struct k_mutex *mutex, k_timeout_t timeout);
// 0, or -EINVAL when not locked, -EPERM when the caller is not the owner.
int k_mutex_unlock(struct k_mutex *mutex);

/* Semaphores */

struct k_sem {
    volatile unsigned int count;
    unsigned int limit;
};
#define K_SEM_MAX_LIMIT UINT32_MAX
#define K_SEM_DEFINE(name, initial, max) struct k_sem name = {initial, max}

int k_sem_init(struct k_sem *sem, unsigned int initial_count, unsigned int limit);
void k_sem_give(struct k_sem *sem);
// 0, or -EBUSY without waiting, -EAGAIN on time-out.
int k_sem_take(struct k_sem *sem, k_timeout_t timeout);
void k_sem_reset(struct k_sem *sem);
unsigned int k_sem_count_get(struct k_sem *sem);

/* Message queues over a caller's ring buffer */

struct k_msgq {
    size_t msg_size;
    uint32_t max_msgs;
    char *buffer_start;
    char *buffer_end;
    char *read_ptr;
    char *write_ptr;
    volatile uint32_t used_msgs;
};
#define K_MSGQ_DEFINE(name, msg_size, max_msgs, align)                                            \
    static char __attribute__((aligned(align))) _k_msgq_buf_##name[(msg_size) * (max_msgs)];      \
    struct k_msgq name = {msg_size, max_msgs, _k_msgq_buf_##name,                                 \
                          _k_msgq_buf_##name + (msg_size) * (max_msgs), _k_msgq_buf_##name,       \
                          _k_msgq_buf_##name, 0}

void k_msgq_init(struct k_msgq *msgq, char *buffer, size_t msg_size, uint32_t max_msgs);
// 0, or -ENOMSG when full (empty for get) without waiting, -EAGAIN on time-out.
int k_msgq_put(struct k_msgq *msgq, const void *data, k_timeout_t timeout);
int k_msgq_get(struct k_msgq *msgq, void *data, k_timeout_t timeout);
int k_msgq_peek(struct k_msgq *msgq, void *data);
void k_msgq_purge(struct k_msgq *msgq);
uint32_t k_msgq_num_free_get(struct k_msgq *msgq);
uint32_t k_msgq_num_used_get(struct k_msgq *msgq);

/* Poll signals */

struct k_poll_signal {
    volatile unsigned int signaled;
    volatile int result;
};
#define K_POLL_SIGNAL_INITIALIZER(obj) {0, 0}

void k_poll_signal_init(struct k_poll_signal *sig);
void k_poll_signal_reset(struct k_poll_signal *sig);
void k_poll_signal_check(struct k_poll_signal *sig, unsigned int *signaled, int *result);
int k_poll_signal_raise(struct k_poll_signal *sig, int result);
// Host helper in the kernel's style: waits until the signal is raised. 0, or -EAGAIN on time-out.
int k_poll_signal_wait(struct k_poll_signal *sig, k_timeout_t timeout);

/* Memory slabs: fixed-size blocks over a caller's buffer */

struct k_mem_slab {
    char *buffer;
    size_t block_size;
    uint32_t num_blocks;
    char *free_list;
    volatile uint32_t num_used;
    bool initialized; // statically defined slabs link their free list on first use
};
#define K_MEM_SLAB_DEFINE(name, block_size, num_blocks, align)                                     \
    static char __attribute__((aligned(align))) _k_slab_buf_##name[(block_size) * (num_blocks)];   \
    struct k_mem_slab name = {_k_slab_buf_##name, block_size, num_blocks, NULL, 0, false}

// 0, or -EINVAL when the block size or buffer alignment cannot hold the free-list links.
int k_mem_slab_init(struct k_mem_slab *slab, void *buffer, size_t block_size, uint32_t num_blocks);
// 0, or -ENOMEM without waiting, -EAGAIN on time-out.
int k_mem_slab_alloc(struct k_mem_slab *slab, void **mem, k_timeout_t timeout);
void k_mem_slab_free(struct k_mem_slab *slab, void *mem);
uint32_t k_mem_slab_num_used_get(struct k_mem_slab *slab);
uint32_t k_mem_slab_num_free_get(struct k_mem_slab *slab);

#ifdef __cplusplus
}
#endif

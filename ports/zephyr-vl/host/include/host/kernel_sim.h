// Test and simulator controls of the host kernel: the uptime clock and simulated interrupt delivery.
// Peripheral models raise their interrupts through these calls so handlers run in interrupt context.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*host_isr_fn)(void *arg);

// Runs `fn(arg)` on the interrupt thread under the global interrupt lock and waits until it has run.
// From interrupt context it runs at once; from a thread that holds irq_lock it is queued (it cannot run yet).
void host_isr_call(host_isr_fn fn, void *arg);
// Queues `fn(arg)` for the interrupt thread without waiting. False if the queue is full (the call is dropped).
bool host_isr_post(host_isr_fn fn, void *arg);
// Interrupt deliveries dropped because the queue was full.
uint32_t host_isr_dropped(void);

// Switches the uptime clock between real time and a simulated clock that moves only by host_clock_advance.
// The clock stays monotonic across switches.
void host_clock_set_simulated(bool simulated);
bool host_clock_is_simulated(void);
// Moves the simulated clock forward and returns once every timer due by then has run (unless the caller
// holds the interrupt lock). Sleepers and timed waits whose deadline passed wake up.
void host_clock_advance_ticks(uint64_t ticks);
// The uptime clock in microseconds: finer than a tick on the real clock, whole ticks on the simulated one.
uint64_t host_uptime_us(void);

#ifdef __cplusplus
}
#endif

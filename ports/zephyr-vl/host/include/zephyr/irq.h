// Interrupt masking: one global, nestable lock that every simulated interrupt delivery also takes.
// A thread that holds it keeps all interrupt handlers (timers, GPIO edges, serial receive) waiting.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Returns the key to hand back to irq_unlock: the nesting depth before this call.
unsigned int irq_lock(void);
// Undoes the irq_lock that returned `key`; calls must nest.
void irq_unlock(unsigned int key);

#ifdef __cplusplus
}
#endif

// Reset and fault entry of the emulated Cortex-M33: the vector table, the copy of initialised data,
// the cleared static memory, the floating-point unit switched on, then the firmware's main.
#include <cstdint>
#include <cstring>

#include "semihost.h"

extern "C" {
extern uint32_t _data_load[], _data_start[], _data_end[], _bss_start[], _bss_end[], _stack_top[];
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();
int main();
void m33_reset_handler();
void m33_fault_handler();
}

namespace {

constexpr uint32_t k_cpacr = 0xE000ED88;
constexpr uint32_t k_cfsr = 0xE000ED28;

}  // namespace

// A fault ends the run with a status no program can give, after naming the fault registers.
void m33_fault_handler() {
    static const char msg[] = "velmora-m33: processor fault\n";
    semihost_write(2, msg, sizeof msg - 1);
    (void)*reinterpret_cast<volatile uint32_t *>(k_cfsr);
    semihost_exit(134);
}

void m33_reset_handler() {
    // Full access to coprocessors 10 and 11: the single-precision FPU.
    *reinterpret_cast<volatile uint32_t *>(k_cpacr) |= 0xFu << 20;
    __asm__ volatile("dsb\n isb" ::: "memory");
    std::memcpy(_data_start, _data_load, (size_t)((char *)_data_end - (char *)_data_start));
    std::memset(_bss_start, 0, (size_t)((char *)_bss_end - (char *)_bss_start));
    for (void (**f)() = __init_array_start; f < __init_array_end; f++) {
        (*f)();
    }
    semihost_exit(main());
}

typedef void (*vector_t)();

__attribute__((section(".vectors"), used)) const vector_t m33_vectors[16] = {
    reinterpret_cast<vector_t>(_stack_top),
    m33_reset_handler,
    m33_fault_handler,  // NMI
    m33_fault_handler,  // HardFault
    m33_fault_handler,  // MemManage
    m33_fault_handler,  // BusFault
    m33_fault_handler,  // UsageFault
    m33_fault_handler,  // SecureFault
    nullptr, nullptr, nullptr,
    m33_fault_handler,  // SVCall
    m33_fault_handler,  // DebugMonitor
    nullptr,
    m33_fault_handler,  // PendSV
    m33_fault_handler,  // SysTick
};

// Non-local return for i386: saves and restores the callee-saved registers (ebx, esi, edi, ebp),
// the stack pointer and the return address of the nlr_push call.
#include "py/nlr.h"

#if defined(__i386__)

// regs[0] return address, [1] ebp, [2] esp, [3] ebx, [4] edi, [5] esi.
static_assert(KO_NLR_NUM_REGS >= 6);

// The saved esp points at the return-address slot of the push call; that slot may since have
// been reused by other calls, so the restore writes the saved address back before returning.
__asm__(
    "    .text\n"
    "    .globl nlr_push\n"
    "    .type nlr_push, @function\n"
    "    .p2align 4\n"
    "nlr_push:\n"
    "    movl 4(%esp), %edx\n"
    "    movl (%esp), %eax\n"
    "    movl %eax, 8(%edx)\n"
    "    movl %ebp, 12(%edx)\n"
    "    movl %esp, 16(%edx)\n"
    "    movl %ebx, 20(%edx)\n"
    "    movl %edi, 24(%edx)\n"
    "    movl %esi, 28(%edx)\n"
    "    jmp nlr_push_tail\n"
    "    .size nlr_push, .-nlr_push\n"
    "\n"
    "    .globl nlr_jump_restore\n"
    "    .hidden nlr_jump_restore\n"
    "    .type nlr_jump_restore, @function\n"
    "    .p2align 4\n"
    "nlr_jump_restore:\n"
    "    movl 4(%esp), %edx\n"
    "    movl 28(%edx), %esi\n"
    "    movl 24(%edx), %edi\n"
    "    movl 20(%edx), %ebx\n"
    "    movl 12(%edx), %ebp\n"
    "    movl 16(%edx), %esp\n"
    "    movl 8(%edx), %eax\n"
    "    movl %eax, (%esp)\n"
    "    movl $1, %eax\n"
    "    ret\n"
    "    .size nlr_jump_restore, .-nlr_jump_restore\n");

#endif

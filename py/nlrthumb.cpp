// Non-local return for Arm Thumb-2 (Cortex-M33): saves and restores r4-r11, sp and lr, and with a
// hard-float calling convention also the callee-saved VFP registers s16-s31.
#include "py/nlr.h"

#if defined(__arm__) && defined(__thumb2__)

// regs[0..7] r4-r11, [8] sp, [9] lr, [10..25] s16-s31 (hard float only).
static_assert(KO_NLR_NUM_REGS >= 10);

#if defined(__ARM_PCS_VFP)
#define KO_NLR_VFP_SAVE "    add r12, r0, #48\n    vstmia r12, {s16-s31}\n"
#define KO_NLR_VFP_LOAD "    add r12, r0, #48\n    vldmia r12, {s16-s31}\n"
static_assert(KO_NLR_NUM_REGS >= 26);
#else
#define KO_NLR_VFP_SAVE ""
#define KO_NLR_VFP_LOAD ""
#endif

// sp goes through r12: a store or load of sp as the data register is not allowed in Thumb.
__asm__(
    "    .syntax unified\n"
    "    .text\n"
    "    .globl nlr_push\n"
    "    .type nlr_push, %function\n"
    "    .thumb_func\n"
    "    .p2align 2\n"
    "nlr_push:\n"
    "    str r4, [r0, #8]\n"
    "    str r5, [r0, #12]\n"
    "    str r6, [r0, #16]\n"
    "    str r7, [r0, #20]\n"
    "    str r8, [r0, #24]\n"
    "    str r9, [r0, #28]\n"
    "    str r10, [r0, #32]\n"
    "    str r11, [r0, #36]\n"
    "    mov r12, sp\n"
    "    str r12, [r0, #40]\n"
    "    str lr, [r0, #44]\n"
    KO_NLR_VFP_SAVE
    "    b nlr_push_tail\n"
    "    .size nlr_push, .-nlr_push\n"
    "\n"
    "    .globl nlr_jump_restore\n"
    "    .hidden nlr_jump_restore\n"
    "    .type nlr_jump_restore, %function\n"
    "    .thumb_func\n"
    "    .p2align 2\n"
    "nlr_jump_restore:\n"
    KO_NLR_VFP_LOAD
    "    ldr r4, [r0, #8]\n"
    "    ldr r5, [r0, #12]\n"
    "    ldr r6, [r0, #16]\n"
    "    ldr r7, [r0, #20]\n"
    "    ldr r8, [r0, #24]\n"
    "    ldr r9, [r0, #28]\n"
    "    ldr r10, [r0, #32]\n"
    "    ldr r11, [r0, #36]\n"
    "    ldr r12, [r0, #40]\n"
    "    mov sp, r12\n"
    "    ldr lr, [r0, #44]\n"
    "    movs r0, #1\n"
    "    bx lr\n"
    "    .size nlr_jump_restore, .-nlr_jump_restore\n");

#endif

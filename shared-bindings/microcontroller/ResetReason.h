// microcontroller.ResetReason: why the processor last started, as an enumeration of value members.
#pragma once

#include "py/qstr.h"
#include "py/enum.h"

// Lists the reset reasons once, each with its name and number, for macros to expand. The
// declaration below and the definition in ResetReason.cpp both take this list, so a member added
// here reaches both.
#define MCU_RESET_REASON_MEMBERS(X, p)                         \
    X(p, POWER_ON, KO_QSTR_POWER_ON, 0)                        \
    X(p, BROWNOUT, KO_QSTR_BROWNOUT, 1)                        \
    X(p, SOFTWARE, KO_QSTR_SOFTWARE, 2)                        \
    X(p, DEEP_SLEEP_ALARM, KO_QSTR_DEEP_SLEEP_ALARM, 3)        \
    X(p, RESET_PIN, KO_QSTR_RESET_PIN, 4)                      \
    X(p, WATCHDOG, KO_QSTR_WATCHDOG, 5)                        \
    X(p, UNKNOWN, KO_QSTR_UNKNOWN, 6)                          \
    X(p, RESCUE_DEBUG, KO_QSTR_RESCUE_DEBUG, 7)

VL_ENUM_DECLARE(mcu_reset_reason, MCU_RESET_REASON_MEMBERS);

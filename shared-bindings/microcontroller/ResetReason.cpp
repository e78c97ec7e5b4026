// microcontroller.ResetReason's members, printed as microcontroller.ResetReason.NAME.
#include "shared-bindings/microcontroller/ResetReason.h"

VL_ENUM_DEFINE(mcu_reset_reason, KO_QSTR_microcontroller, KO_QSTR_ResetReason, MCU_RESET_REASON_MEMBERS);

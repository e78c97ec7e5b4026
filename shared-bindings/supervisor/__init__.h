// The supervisor module: how runs start and what the next one runs, the status LED brightness,
// the status line and the settings file, from Python.
#pragma once

#include "py/enum.h"
#include "py/obj.h"
#include "py/objmodule.h"
#include "py/qstr.h"

#define SUPERVISOR_RUN_REASON_MEMBERS(X, p)                       \
    X(p, STARTUP, KO_QSTR_STARTUP, 0)                            \
    X(p, AUTO_RELOAD, KO_QSTR_AUTO_RELOAD, 1)                    \
    X(p, SUPERVISOR_RELOAD, KO_QSTR_SUPERVISOR_RELOAD, 2)        \
    X(p, REPL_RELOAD, KO_QSTR_REPL_RELOAD, 3)

VL_ENUM_DECLARE(supervisor_run_reason, SUPERVISOR_RUN_REASON_MEMBERS);

extern const ko_obj_base_t common_hal_supervisor_runtime_obj;
extern const ko_obj_module_t ko_module_supervisor;
extern const ko_obj_base_t common_hal_supervisor_status_bar_obj;

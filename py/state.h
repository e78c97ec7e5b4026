// The interpreter state record ko_state_ctx: the thread, VM and heap records of the one Python
// thread. Owns the field layout and the bounds of the root section the collector scans.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "py/gc.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/obj.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/qstr.h"

struct ko_vfs_mount_t;

enum ko_warnings_action_t : int {
    WARNINGS_DEFAULT = 0,
    WARNINGS_ERROR = 1,
    WARNINGS_IGNORE = 2,
    WARNINGS_ALWAYS = 3,
    WARNINGS_MODULE = 4,
    WARNINGS_ONCE = 5,
};

// Index into sys_mutable.
enum : size_t {
    KO_SYS_MUTABLE_PATH = 0,
    KO_SYS_MUTABLE_NUM = 1,
};

constexpr size_t KO_READLINE_HIST_SIZE = 8;

struct ko_state_thread_t {
    char *stack_top;
    size_t stack_limit;
    uint8_t *pystack_start;
    uint8_t *pystack_end;
    uint8_t *pystack_cur;
    uint16_t gc_lock_depth;  // bit 0 while a collection runs

    // ---- root section starts here (scanned by the collector) ----
    ko_obj_dict_t *dict_locals;
    ko_obj_dict_t *dict_globals;
    nlr_buf_t *nlr_top;
    nlr_jump_callback_node_t *nlr_jump_callback_top;
    // Written from interrupt context (Ctrl-C, reload): read with a plain load.
    volatile ko_obj_t ko_pending_exception;
    ko_obj_t stop_iteration_arg;
    ko_warnings_action_t warnings_action;
};

struct ko_state_vm_t {
    const qstr_pool_t *last_pool;
    void *m_tracked_head;
    ko_obj_traceback_t ko_emergency_traceback_obj;
    ko_obj_exception_t ko_emergency_exception_obj;
    ko_obj_exception_t ko_kbd_exception;
    ko_obj_exception_t ko_reload_exception;
    ko_obj_dict_t ko_loaded_modules_dict;
    ko_obj_dict_t dict_main;
    ko_obj_dict_t *ko_module_builtins_override_dict;
    char *cwd_path;
    char *readline_hist[KO_READLINE_HIST_SIZE];
    ko_obj_list_t ko_sys_argv_obj;
    ko_obj_t sys_mutable[KO_SYS_MUTABLE_NUM];
    ko_vfs_mount_t *vfs_cur;
    ko_vfs_mount_t *vfs_mount_table;
    // ---- root section ends here ----

    // The chunk is kept alive by the pool entry of its first string, not by this pointer.
    char *qstr_last_chunk;
    size_t qstr_last_alloc;
    size_t qstr_last_used;
    unsigned ko_optimise_value;
};

// Trivial on purpose: tests and start-up code may clear it as plain memory.
struct ko_state_ctx_t {
    ko_state_thread_t thread;
    ko_state_vm_t vm;
    ko_state_mem_t mem;
};

extern ko_state_ctx_t ko_state_ctx;
static_assert(std::is_trivial_v<ko_state_ctx_t>);

#define KO_STATE_THREAD(x) (ko_state_ctx.thread.x)
#define KO_STATE_VM(x) (ko_state_ctx.vm.x)
#define KO_STATE_MEM(x) (ko_state_ctx.mem.x)

// The root section: every word from thread.dict_locals up to (not including)
// vm.qstr_last_chunk may hold a heap pointer.
constexpr size_t KO_STATE_ROOT_START = offsetof(ko_state_ctx_t, thread.dict_locals);
constexpr size_t KO_STATE_ROOT_END = offsetof(ko_state_ctx_t, vm.qstr_last_chunk);
static_assert(KO_STATE_ROOT_START % sizeof(void *) == 0);
static_assert(KO_STATE_ROOT_END % sizeof(void *) == 0);
static_assert(KO_STATE_ROOT_END > KO_STATE_ROOT_START);
static_assert(offsetof(ko_state_ctx_t, vm) > offsetof(ko_state_ctx_t, thread.warnings_action));
static_assert(offsetof(ko_state_ctx_t, mem) > KO_STATE_ROOT_END);

inline void **ko_state_root_start() {
    return (void **)((char *)&ko_state_ctx + KO_STATE_ROOT_START);
}
constexpr size_t ko_state_root_words() {
    return (KO_STATE_ROOT_END - KO_STATE_ROOT_START) / sizeof(void *);
}

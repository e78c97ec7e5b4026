// The run cycle: start-up, boot.py with its captured output in /boot_out.txt, the program run with
// its report and wait loop, soft reboots and REPL turns. Owns the run's result record and instance.
#include "supervisor/shared/run_cycle.h"

#include <cstdio>
#include <cstring>

#include <sys/types.h>

#include "extmod/fat/ff.h"
#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/gc.h"
#include "py/malloc.h"
#include "py/message.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/state.h"
#include "py/vfs_hooks.h"
#include "py/vstr.h"
#include "shared-module/os/__init__.h"
#include "shared/readline/readline.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/background_callback.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/status_bar.h"
#include "supervisor/shared/status_leds.h"
#include "supervisor/shared/next_code.h"
#include "supervisor/tick.h"
#include "supervisor/usb/usb.h"

// Drives the board from power-up through boot.py and then round an endless cycle of program runs
// and REPL turns. Each turn builds a new interpreter instance with start_ko on two port-heap
// blocks and tears it down with cleanup_after_vm, so whatever must outlast a run, such as the
// traceback text and the next-code request, is kept on the port heap. The result of a run is left
// in _exec_result, from which run_code_py chooses the report, the light pattern and whether a REPL
// turn follows. velmora_main feeds the exit code of one turn into the choice of the next.
void common_hal_mcu_processor_get_uid(uint8_t *raw_id) __attribute__((weak));
// The USB device, when linked in.
void usb_init() __attribute__((weak));
// The microcontroller module's interrupt masking, when linked in.
uint32_t common_hal_mcu_interrupt_nesting() __attribute__((weak));
// Weak, as are the declarations above: cleanup_after_vm touches the interrupt mask only when both
// of these functions are linked in.
void common_hal_mcu_enable_interrupts() __attribute__((weak));
// The operating system's device identifier, used until the microcontroller module provides the UID.
extern "C" ssize_t hwinfo_get_device_id(uint8_t *buffer, size_t length) __attribute__((weak));

#ifndef VELMORAFS_BOARD_ID
// Fallback for a build that does not pass its own board name; it is printed into /boot_out.txt.
#define VELMORAFS_BOARD_ID "nxp_frdm_mcxn947"
#endif

namespace {

// Terminal escapes: erase the whole line, then move the cursor to its start.
constexpr const char line_clear[] = "\x1b[2K\x1b[0G";
// Machine stack kept free below the interpreter's limit for the supervisor and interrupts.
constexpr size_t STACK_MARGIN = 1024;
// Used when the port reports no usable bounds for the main thread's stack.
constexpr size_t FALLBACK_STACK_LIMIT = 256 * 1024;
// The status pattern after a run: slots of 400 ms lit for their first 100 ms, then a pause.
constexpr uint32_t BLINK_SLOT_MS = 400;
constexpr uint32_t BLINK_ON_MS = 100;
constexpr uint32_t BLINK_PAUSE_MS = 5000;

// In these lists the order is the priority: maybe_run_list runs the first name that exists, so
// code.txt wins over code.py.
const char *const boot_files[] = {"boot.py", "boot.txt"};
const char *const program_files[] = {"code.txt", "code.py", "main.py", "main.txt"};
const char *const double_extension_files[] = {"code.txt.py", "code.py.txt", "code.txt.txt", "code.py.py",
                                              "main.txt.py", "main.py.txt", "main.txt.txt", "main.py.py"};
const char *const repl_files[] = {"repl.py"};

// Result of the latest file run. Its exception may live on the interpreter's heap, which is
// released after the run.
pyexec_result_t _exec_result;
// Set while a file or the friendly REPL runs, null otherwise; the execution status relies on that.
const char *_current_executing_filename = nullptr;
// Port-heap copy of the last traceback, owned here; null when the last run ended without one.
char *prev_traceback_string = nullptr;
void *_heap = nullptr;
void *_pystack = nullptr;
bool _vm_is_running = false;
bool board_started = false;
volatile bool workflow_started = false;
// The request in force, owned here and released with port_free.
supervisor_next_code_info_t *next_code_configuration = nullptr;

// Marks a REPL turn for cleanup_after_vm: the stored traceback is left alone.
const ko_obj_base_t repl_sentinel = {nullptr};

// One comparison or write of /boot_out.txt at a time: the file state is too large for the stack.
FIL boot_out_fil;

void console_write(const char *text) { serial_write(text); }

// Through the print sinks: line feeds cooked, and captured while boot.py runs.
void print_text(ko_rom_error_text_t text) { ko_cprintf(&ko_plat_print, text); }

void *allocate_memory(safe_mode_t safe_mode, const char *env_key, size_t default_size, size_t *final_size) {
    *final_size = default_size;
    ko_int_t value = 0;
    // The setting is read only outside safe mode, so a bad value cannot keep a safe-mode start
    // from getting its memory. Zero, negative or unreadable values leave the default.
    if (safe_mode == SAFE_MODE_NONE && settings_get_int(env_key, &value) == SETTINGS_OK && value > 0) {
        *final_size = (size_t)value;
    }
    void *block = port_malloc(*final_size, false);
    if (block == nullptr) {
        // A size the board cannot give: the default, and the size handed on is the default's.
        *final_size = default_size;
        block = port_malloc(default_size, false);
    }
    // Even the default size could not be had, so no interpreter can be started.
    if (block == nullptr) {
        reset_into_safe_mode(SAFE_MODE_NO_HEAP);
    }
    return block;
}

// Takes the LED and gives it back around one colour change, unlike the wait loop, which holds it
// for as long as it is lit.
void led_show(uint32_t color) {
    status_led_init();
    new_status_color(color);
    status_led_deinit();
}

void set_up_machine_stack() {
    uint32_t *top = port_stack_get_top();
    uint32_t *limit = port_stack_get_limit();
    size_t length = (size_t)((char *)top - (char *)limit);
    // The bounds count only when both are known, in the right order and more than 2048 bytes
    // apart. A stack of 8192 bytes then gets a limit of 7168.
    if (top != nullptr && limit != nullptr && top > limit && length > 2 * STACK_MARGIN) {
        ko_stack_set_top(top);
        ko_stack_set_limit(length - STACK_MARGIN);
    } else {
        ko_stack_ctrl_init();
        ko_stack_set_limit(FALLBACK_STACK_LIMIT);
    }
}

// Builds one interpreter instance; each call needs a matching cleanup_after_vm, which frees both
// blocks. The stack limit, Python stack and heap must be in place before ko_init runs.
bool start_ko(safe_mode_t safe_mode) {
    set_up_machine_stack();
    filesystem_flush();
    readline_init0();
    size_t pystack_size;
    size_t heap_size;
    _pystack = allocate_memory(safe_mode, "VELMORAFS_PYSTACK_SIZE", 2048, &pystack_size);
    _heap = allocate_memory(safe_mode, "VELMORAFS_HEAP_START_SIZE", 8192, &heap_size);
    ko_pystack_init(_pystack, (char *)_pystack + pystack_size);
    gc_init(_heap, (char *)_heap + heap_size);
    ko_init();
    // The table normally carries over from the last run; only an empty one is given the internal
    // volume again.
    if (KO_STATE_VM(vfs_mount_table) == nullptr) {
        filesystem_enter_mount_table();
    }
    ko_obj_t path[3] = {KO_OBJ_NEW_QSTR(KO_QSTR_), KO_OBJ_NEW_QSTR(qstr_from_str("/")),
                        KO_OBJ_NEW_QSTR(qstr_from_str("/lib"))};
    // The root comes before /lib, so a module there is found ahead of one with the same name in
    // /lib.
    KO_STATE_VM(sys_mutable)[KO_SYS_MUTABLE_PATH] = ko_obj_new_list(3, path);
    if (filesystem_present()) {
        nlr_buf_t nlr;
        // No handler is active at this point, so an exception from the directory change would
        // otherwise end in nlr_jump_fail.
        if (nlr_push(&nlr) == 0) {
            common_hal_os_chdir("/");
            nlr_pop();
        }
    }
    // Set last, so the instance is reported as running only once it is complete.
    _vm_is_running = true;
    return true;
}

// Counting and copying sinks for the stored traceback.
void count_strn(void *data, const char *str, size_t len) {
    (void)str;
    *(size_t *)data += len;
}

// Target of the second printing pass: a buffer that is never written past its room.
struct fixed_buf_t {
    char *buf;
    // Bytes written so far, at most room.
    size_t len;
    // Bytes the text may take; the terminator is not counted.
    size_t room;
};

void fixed_strn(void *data, const char *str, size_t len) {
    fixed_buf_t *f = (fixed_buf_t *)data;
    // Text beyond the room is cut off: with 3 bytes left, a piece of 10 adds 3 and later pieces
    // add nothing.
    size_t n = len < f->room - f->len ? len : f->room - f->len;
    std::memcpy(f->buf + f->len, str, n);
    f->len += n;
}

// Prints the exception twice, first to count its length and then into a block of that size on the
// port heap, so the text survives the interpreter's heap. The earlier text is dropped in any case.
void keep_traceback(ko_obj_t exception) {
    if (prev_traceback_string != nullptr) {
        port_free(prev_traceback_string);
        prev_traceback_string = nullptr;
    }
    // A run that ended normally or was stopped by a reload leaves no traceback.
    if (exception == KO_OBJ_NULL || exception == KO_OBJ_FROM_PTR(&KO_STATE_VM(ko_reload_exception))) {
        return;
    }
    // Printing an exception can itself raise, and nothing above would catch that.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) != 0) {
        return;
    }
    size_t length = 0;
    ko_print_t counter = {&length, count_strn};
    ko_obj_print_exception(&counter, exception);
    prev_traceback_string = (char *)port_malloc(length + 1, false);
    if (prev_traceback_string != nullptr) {
        // The room is one byte less than the block: a text of 40 bytes gets a block of 41, and the
        // terminator lands at index 40 at the latest.
        fixed_buf_t fixed = {prev_traceback_string, 0, length};
        ko_print_t sink = {&fixed, fixed_strn};
        ko_obj_print_exception(&sink, exception);
        prev_traceback_string[fixed.len] = '\0';
    }
    nlr_pop();
}

// Unmounts one entry; false when the volume refused.
bool umount_protected(ko_obj_t obj) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ko_vfs_umount(obj);
        nlr_pop();
        return true;
    }
    return false;
}

void stop_ko() {
    _vm_is_running = false;
    // Mounts made during the run live on its heap: unmount them, from the head each time.
    bool again = true;
    while (again) {
        again = false;
        for (ko_vfs_mount_t *m = KO_STATE_VM(vfs_mount_table); m != nullptr; m = m->next) {
            // The internal volume's entry is static and stays mounted across runs.
            if (!gc_ptr_on_heap(m)) {
                continue;
            }
            if (!umount_protected(m->obj)) {
                // The volume refused: take the entry out of the table anyway.
                ko_vfs_mount_t **link = &KO_STATE_VM(vfs_mount_table);
                // Walks the links rather than the entries, so removing the head needs no special
                // case.
                while (*link != nullptr && *link != m) {
                    link = &(*link)->next;
                }
                if (*link == m) {
                    *link = m->next;
                }
            }
            // The entry just handled may be gone, so its next pointer cannot be followed; the
            // search starts over from the head.
            again = true;
            break;
        }
    }
    // The tail of what is left becomes the current mount, or null when the table is empty.
    ko_vfs_mount_t *last = KO_STATE_VM(vfs_mount_table);
    while (last != nullptr && last->next != nullptr) {
        last = last->next;
    }
    KO_STATE_VM(vfs_cur) = last;
}

// Undoes start_ko, and the order matters: the traceback is copied and mounts are removed while the
// heap still exists, and the blocks are freed only after the interpreter has let go of them.
void cleanup_after_vm(ko_obj_t exception) {
    if (exception != KO_OBJ_FROM_PTR(&repl_sentinel)) {
        keep_traceback(exception);
    }
    // A program that ended with interrupts masked must not leave the supervisor without them.
    if (common_hal_mcu_interrupt_nesting != nullptr && common_hal_mcu_enable_interrupts != nullptr) {
        // Masking nests, so it is undone once per level until the count is zero.
        while (common_hal_mcu_interrupt_nesting() > 0) {
            common_hal_mcu_enable_interrupts();
        }
    }
    reset_port();
    reset_board();
    filesystem_flush();
    stop_ko();
    background_callback_reset();
    ko_deinit();
    qstr_reset();
    gc_deinit();
    port_free(_heap);
    port_free(_pystack);
    // Cleared so that no pointer to the freed blocks remains.
    _heap = nullptr;
    _pystack = nullptr;
}

// Runs the first name in the list that exists as a file. True means a file was found, not that it
// succeeded; how it ended is in _exec_result.
bool maybe_run_list(const char *const *filenames, size_t n) {
    // Reset before the search, so a list without a match leaves a clean result with code 0 rather
    // than that of an earlier run.
    _exec_result.return_code = 0;
    _exec_result.exception = KO_OBJ_NULL;
    _exec_result.exception_line = 0;
    _current_executing_filename = nullptr;
    for (size_t i = 0; i < n; i++) {
        // A directory with a matching name does not count, and the search goes on.
        if (ko_import_stat(filenames[i]) == KO_IMPORT_STAT_FILE) {
            _current_executing_filename = filenames[i];
            break;
        }
    }
    if (_current_executing_filename == nullptr) {
        return false;
    }
    // The line clear goes to the console only; the name is captured with the output.
    serial_write_substring(line_clear, sizeof line_clear - 1);
    ko_printf(&ko_plat_print, "%s", _current_executing_filename);
    print_text(KO_ERROR_TEXT(" output:\n"));
    supervisor_status_bar_update();
    pyexec_file(_current_executing_filename, &_exec_result);
    // Cleared before the second update, so the status bar no longer sees a running file.
    _current_executing_filename = nullptr;
    supervisor_status_bar_update();
    return true;
}

void print_uid() {
    uint8_t uid[32];
    // All 32 bytes are printed, 64 digits in all, so bytes the source does not fill must read as
    // zero.
    std::memset(uid, 0, sizeof uid);
    if (common_hal_mcu_processor_get_uid != nullptr) {
        common_hal_mcu_processor_get_uid(uid);
    } else if (hwinfo_get_device_id != nullptr) {
        (void)hwinfo_get_device_id(uid, sizeof uid);
    }
    ko_print_str(&ko_plat_print, "UID:");
    for (uint8_t b : uid) {
        ko_printf(&ko_plat_print, "%02X", b);
    }
    ko_print_str(&ko_plat_print, "\n");
}

// Whether /boot_out.txt already holds exactly the captured text.
bool boot_out_unchanged(fs_user_mount_t *vfs, const vstr_t *captured) {
    boot_out_fil = FIL();
    if (f_open(&vfs->fatfs, &boot_out_fil, "/boot_out.txt", FA_READ) != FR_OK) {
        return false;
    }
    // Asks for one byte more than was captured, to notice a longer file: with 10 bytes captured, a
    // file of 11 reads back 11 and counts as changed.
    size_t want = captured->len + 1;
    char *stored = (char *)m_malloc_maybe(want);
    bool same = false;
    // Without memory for the comparison the file counts as changed and is written again.
    if (stored != nullptr) {
        UINT got = 0;
        if (f_read(&boot_out_fil, stored, (UINT)want, &got) == FR_OK && got == captured->len) {
            same = std::memcmp(stored, captured->buf, got) == 0;
        }
        m_free(stored);
    }
    (void)f_close(&boot_out_fil);
    return same;
}

// Replaces the file with the captured text and flushes at once, without waiting for the delayed
// write-back.
void write_boot_out(fs_user_mount_t *vfs, const vstr_t *captured) {
    ko_hal_delay_ms(1000);
    boot_out_fil = FIL();
    if (f_open(&vfs->fatfs, &boot_out_fil, "/boot_out.txt", FA_WRITE | FA_CREATE_ALWAYS) != FR_OK) {
        return;
    }
    UINT written = 0;
    (void)f_write(&boot_out_fil, captured->buf, (UINT)captured->len, &written);
    (void)f_close(&boot_out_fil);
    filesystem_flush();
}

void run_boot_py(safe_mode_t safe_mode) {
    // With no heap to be had, start_ko would fail in the same way again.
    if (safe_mode == SAFE_MODE_NO_HEAP) {
        return;
    }
    // Decided before start_ko, which may itself fill an empty mount table. In other safe modes the
    // instance is still started and torn down, but no file is run.
    bool ok_to_run = filesystem_present() && safe_mode == SAFE_MODE_NONE && KO_STATE_VM(vfs_mount_table) != nullptr;
    if (!start_ko(safe_mode)) {
        return;
    }
    if (ok_to_run) {
        supervisor_status_bar_suspend();
        fs_user_mount_t *vfs = filesystem_velmorafs();
        vstr_t captured;
        vstr_init(&captured, 512);
        serial_set_boot_output(&captured);
        // Lifts the write protection for Python while boot.py runs; it comes back into force once
        // the output file is dealt with.
        filesystem_set_ignore_write_protection(vfs, true);
        ko_printf(&ko_plat_print, "%s\nBoard ID:%s\n", pyexec_banner(), VELMORAFS_BOARD_ID);
        print_uid();
        port_boot_info();
        maybe_run_list(boot_files, sizeof boot_files / sizeof boot_files[0]);
        // The capture ends before the comparison, so the text is final when it is checked and
        // written.
        serial_set_boot_output(nullptr);
        supervisor_status_bar_resume();
        // An unchanged text is not written again, which spares the flash and the delay of one
        // second.
        if (!boot_out_unchanged(vfs, &captured)) {
            write_boot_out(vfs, &captured);
        }
        filesystem_set_ignore_write_protection(vfs, false);
    }
    // Must follow the use of the captured text, whose buffer goes with the interpreter's heap.
    cleanup_after_vm(_exec_result.exception);
    _exec_result.exception = KO_OBJ_NULL;
}

void print_code_py_status_message(safe_mode_t safe_mode) {
    console_write(line_clear);
    if (autoreload_is_enabled()) {
        print_text(KO_ERROR_TEXT("Auto-reload is on. Simply save files over USB to run them or enter REPL to disable.\n"));
    } else {
        print_text(KO_ERROR_TEXT("Auto-reload is off.\n"));
    }
    if (safe_mode != SAFE_MODE_NONE) {
        print_text(KO_ERROR_TEXT("Running in safe mode! Not running saved code.\n"));
        // The mount problem is shown only in safe mode, which velmora_main enters when the drive
        // did not come up.
        if (filesystem_mount_problem() != nullptr) {
            print_text(filesystem_mount_problem());
        }
    }
    print_safe_mode_message(safe_mode);
    ko_print_str(&ko_plat_print, "\r\n");
    print_text(KO_ERROR_TEXT("Press any key to enter the REPL. Use CTRL-D to reload.\n"));
}

void change_directory(const char *path) {
    nlr_buf_t nlr;
    // A directory that cannot be entered is ignored, and the current one stays in force.
    if (nlr_push(&nlr) == 0) {
        common_hal_os_chdir(path);
        nlr_pop();
    }
}

void free_next_code() {
    port_free(next_code_configuration);
    next_code_configuration = nullptr;
}

// The run itself; its result is in _exec_result. Returns the next-code options in force.
uint8_t run_program() {
    uint8_t options = 0;
    bool found = false;
    if (next_code_configuration != nullptr) {
        // From now on the request is no longer new, so after this run it survives only through a
        // sticky option that fits the outcome.
        next_code_configuration->options &= (uint8_t)~SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;
        options = next_code_configuration->options;
        // An empty name means the request carries options only, and the usual program files are
        // tried.
        if (next_code_configuration->filename[0] != '\0') {
            if (next_code_configuration->working_directory != nullptr) {
                change_directory(next_code_configuration->working_directory);
            }
            const char *name = next_code_configuration->filename;
            found = maybe_run_list(&name, 1);
            if (!found) {
                ko_printf(&ko_plat_print, "%s", name);
                print_text(KO_ERROR_TEXT(" not found.\n"));
            }
        }
    }
    // A requested file that is missing also falls back to the usual names.
    if (!found) {
        found = maybe_run_list(program_files, sizeof program_files / sizeof program_files[0]);
    }
    // Reached only when nothing has run so far; the warning follows the program's own output.
    if (!found && maybe_run_list(double_extension_files,
                                 sizeof double_extension_files / sizeof double_extension_files[0])) {
        print_text(KO_ERROR_TEXT("WARNING: Your code filename has two extensions\n"));
    }
    return options;
}

// The program run, its report, the status pattern and the wait for a key. Returns skip_repl.
bool run_code_py(safe_mode_t safe_mode) {
    bool skip_repl = false;
    bool skip_wait = false;
    uint8_t next_code_options = 0;
    // Collects how the run ended, to be matched against the request's sticky options at the end.
    // The new flag is in from the start, so a request made during this run is kept for the next
    // one.
    uint8_t situation = SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;
    if (safe_mode == SAFE_MODE_NONE) {
        filesystem_flush();
        // With a trigger already recorded the program would be stopped again shortly, so the run
        // is skipped and the loop below waits for the settle delay.
        if (!autoreload_pending()) {
            start_ko(SAFE_MODE_NONE);
            // These are the options from before the run; a request the program makes while running
            // does not affect how this run is followed up.
            next_code_options = run_program();
            int code = _exec_result.return_code;
            if ((code & EXIT_FLAG_RELOAD) && supervisor_get_run_reason() == RUN_REASON_AUTO_RELOAD) {
                print_text(KO_ERROR_TEXT("\nCode stopped by auto-reload. Reloading soon.\n"));
            } else {
                print_text(KO_ERROR_TEXT("\nCode done running.\n"));
            }
            // Taken back already here, before the cleanup resets the port and the board.
            _vm_is_running = false;
            cleanup_after_vm(_exec_result.exception);
            // The object may have gone with the heap, so the pointer must not stay behind.
            _exec_result.exception = KO_OBJ_NULL;
            if (code & EXIT_FLAG_RELOAD) {
                situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;
                // A reload asked for by the program starts the next run at once, while an
                // auto-reload goes through the wait loop until writes have settled.
                if (supervisor_get_run_reason() != RUN_REASON_AUTO_RELOAD) {
                    skip_repl = skip_wait = true;
                }
            } else if (code == 0) {
                situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS;
                if (next_code_options & SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS) {
                    skip_repl = skip_wait = true;
                }
            } else {
                situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR;
                if (next_code_options & SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR) {
                    skip_repl = skip_wait = true;
                }
            }
            // Overrides the choices above: straight to the REPL, without waiting for a key.
            if (code & EXIT_FLAG_FORCED) {
                skip_repl = false;
                skip_wait = true;
            }
        }
    }
    uint32_t color = GREEN;
    uint32_t blink_count = 1;
    // Two red flashes report an exception and three yellow ones safe mode, with the exception
    // taking precedence; a single green one covers the rest.
    if (_exec_result.return_code == EXIT_FLAG_EXCEPTION) {
        color = RED;
        blink_count = 2;
    } else if (safe_mode != SAFE_MODE_NONE) {
        color = YELLOW;
        blink_count = 3;
    }
    uint32_t pattern_start = supervisor_ticks_ms32();
    bool led_active = false;
    if (!skip_wait) {
        bool printed_press_any_key = false;
        for (;;) {
            background_callback_run_all();
            // The settle delay has passed. The trigger is cleared, since otherwise the next call
            // would skip its run.
            if (autoreload_ready()) {
                situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;
                autoreload_reset();
                skip_repl = true;
                break;
            }
            // Input is left unread while a reload is pending, so a key cannot cut into it.
            if (serial_connected() && serial_bytes_available() && !autoreload_pending()) {
                char c = serial_read();
                // CTRL-D runs the program again; any other key leads to the REPL and is used up
                // here.
                if (c == 0x04) {
                    supervisor_set_run_reason(RUN_REASON_REPL_RELOAD);
                    skip_repl = true;
                } else {
                    skip_repl = false;
                }
                break;
            }
            port_serial_check_input_ended();
            if (!printed_press_any_key && serial_connected() && !autoreload_pending()) {
                print_code_py_status_message(safe_mode);
                printed_press_any_key = true;
            }
            // Forgotten when the console disconnects, so a newly connected one gets the message
            // too.
            printed_press_any_key = printed_press_any_key && serial_connected();
            uint32_t now = supervisor_ticks_ms32();
            // Unsigned subtraction stays right when the clock wraps.
            uint32_t tick_diff = now - pattern_start;
            uint32_t slots = blink_count * BLINK_SLOT_MS;
            uint32_t time_to_next_change = 0;
            // With two flashes the slots take 800 ms. At 450 ms the position in the slot is 50, so
            // the light is on with 50 ms to go; at 550 ms it is 150, so it is off for another 250
            // ms.
            if (tick_diff < slots) {
                uint32_t blink_diff = tick_diff % BLINK_SLOT_MS;
                if (blink_diff < BLINK_ON_MS) {
                    if (!led_active) {
                        status_led_init();
                        new_status_color(color);
                        led_active = true;
                    }
                    time_to_next_change = BLINK_ON_MS - blink_diff;
                } else {
                    if (led_active) {
                        new_status_color(BLACK);
                        status_led_deinit();
                        led_active = false;
                    }
                    time_to_next_change = BLINK_SLOT_MS - blink_diff;
                }
            } else if (tick_diff <= slots + BLINK_PAUSE_MS) {
                if (led_active) {
                    new_status_color(BLACK);
                    status_led_deinit();
                    led_active = false;
                }
                time_to_next_change = pattern_start + slots + BLINK_PAUSE_MS - now;
            } else {
                pattern_start = now;
            }
            // A pending auto-reload is looked at again when its settle time may be over.
            if (autoreload_pending() && (time_to_next_change == 0 || time_to_next_change > 50)) {
                time_to_next_change = 50;
            }
            // Zero means that the state changes right now, so the loop goes round without
            // sleeping.
            if (time_to_next_change != 0) {
                port_interrupt_after_ticks(time_to_next_change);
                port_idle_until_interrupt();
            }
        }
    }
    // The request lasts only if one of its options fits the situation. With STICKY_ON_SUCCESS
    // (0x04) and a clean end (0x24) it stays; after an error (0x28) it is freed.
    if (next_code_configuration != nullptr && (next_code_configuration->options & situation) == 0) {
        free_next_code();
    }
    // A key or a reload can end the loop in the middle of a flash, with the LED still held.
    if (led_active) {
        new_status_color(BLACK);
        status_led_deinit();
    }
    return skip_repl;
}

// One REPL turn in an instance of its own, preceded by repl.py outside safe mode. Its exit code
// tells velmora_main whether to run the program, start another turn or leave the cycle.
int run_repl(safe_mode_t safe_mode) {
    filesystem_flush();
    start_ko(safe_mode);
    // Files saved during the session must not interrupt it; the suspension is lifted after the
    // cleanup.
    autoreload_suspend(AUTORELOAD_SUSPEND_REPL);
    if (safe_mode == SAFE_MODE_NONE) {
        maybe_run_list(repl_files, 1);
    }
    led_show(WHITE);
    int exit_code;
    if (pyexec_mode_kind == PYEXEC_MODE_RAW_REPL) {
        // A tool reads the raw REPL's output, so status bar updates are held back meanwhile.
        supervisor_status_bar_suspend();
        exit_code = pyexec_raw_repl();
        supervisor_status_bar_resume();
    } else {
        _current_executing_filename = "REPL";
        supervisor_status_bar_update();
        exit_code = pyexec_friendly_repl();
        _current_executing_filename = nullptr;
        supervisor_status_bar_update();
    }
    // The sentinel keeps the program's last traceback available after a REPL session.
    cleanup_after_vm(KO_OBJ_FROM_PTR(&repl_sentinel));
    led_show(BLACK);
    autoreload_resume(AUTORELOAD_SUSPEND_REPL);
    supervisor_set_run_reason(RUN_REASON_REPL_RELOAD);
    return exit_code;
}

}  // namespace

int velmora_main() {
    board_started = true;
    set_safe_mode(port_init());
    port_heap_init();
    init_rxtx_leds();
    serial_early_init();
    console_write(line_clear);
    if (get_safe_mode() == SAFE_MODE_NONE) {
        set_safe_mode(wait_for_safe_mode_reset());
    }
    stack_init();
    supervisor_status_bar_init();
    // A fresh drive is never formatted in safe mode.
    if (!filesystem_init(get_safe_mode() == SAFE_MODE_NONE, false)) {
        // A missing volume is treated as safe mode, so neither boot.py nor the program is tried
        // and auto-reload stays off.
        set_safe_mode(SAFE_MODE_NO_VELMORAFS);
    }
    reset_port();
    reset_board();
    board_init();
    console_write(line_clear);
    supervisor_set_run_reason(RUN_REASON_STARTUP);
    if (get_safe_mode() == SAFE_MODE_NONE) {
        autoreload_enable();
    }
    // Has to follow filesystem_init, which clears the flags. With both settings on, the host may
    // write the drive and Python may not.
    filesystem_set_internal_concurrent_write_protection(true);
    filesystem_set_internal_writable_by_usb(true);
    // boot.py chooses the serial channels from the defaults (this also links the USB device in).
    usb_set_defaults();
    // Runs before the workflow starts, so boot.py can still change the settings that usb_init
    // works from.
    run_boot_py(get_safe_mode());
    supervisor_workflow_start();
    supervisor_status_bar_request_update(true);

    // The starting values make the first pass behave like a soft reboot into the program, but
    // without the message.
    int exit_code = EXIT_FLAG_FORCED;
    bool skip_repl = true;
    bool simulate_reset = true;
    for (;;) {
        // Forced and reload exits lead to a program run. Any other code that is not zero ends the
        // cycle, and zero goes straight to another REPL turn.
        if (exit_code & (EXIT_FLAG_FORCED | EXIT_FLAG_RELOAD)) {
            if (!simulate_reset) {
                print_text(KO_ERROR_TEXT("soft reboot\n"));
            }
            simulate_reset = false;
            // While a tool holds the raw REPL the program is not run.
            skip_repl = pyexec_mode_kind == PYEXEC_MODE_RAW_REPL ? false : run_code_py(get_safe_mode());
        } else if (exit_code != 0) {
            break;
        }
        // Goes back to the program without a REPL turn, for example after an auto-reload or CTRL-D
        // in the wait loop.
        if (skip_repl) {
            exit_code = EXIT_FLAG_FORCED;
            continue;
        }
        exit_code = run_repl(get_safe_mode());
        skip_repl = false;
    }
    return exit_code & 0x900;
}

bool vm_is_running() { return _vm_is_running; }

bool supervisor_board_started() { return board_started; }

void supervisor_workflow_start() {
    // After boot.py, so that what it chose decides how the board presents itself.
    if (usb_init != nullptr) {
        usb_init();
    }
    serial_init();
    // Set last, when both the USB device and the serial channels are up.
    workflow_started = true;
}

bool supervisor_workflow_started() { return workflow_started; }

void supervisor_workflow_reset() {}

// The text still belongs to this code and is valid only until the next cleanup after a program,
// which frees or replaces it.
const char *supervisor_previous_traceback() { return prev_traceback_string; }

void supervisor_execution_status() {
    // The name is null between runs and under the raw REPL, so this branch means that a file or
    // the friendly REPL is active.
    if (_current_executing_filename != nullptr) {
        serial_write(_current_executing_filename);
    } else if ((_exec_result.return_code & EXIT_FLAG_EXCEPTION) && _exec_result.exception_line > 0 &&
               _exec_result.exception != KO_OBJ_NULL) {
        ko_printf(&ko_plat_print, "%d@%s %q", (int)_exec_result.exception_line, _exec_result.exception_filename,
                  (qstr)ko_obj_get_type(_exec_result.exception)->name);
    } else {
        serial_write("Done");
    }
}

supervisor_next_code_info_t *supervisor_next_code() { return next_code_configuration; }

// Takes over the block. It must not be the one already in force, which is freed before the new
// pointer is stored.
void supervisor_set_next_code(supervisor_next_code_info_t *info) {
    free_next_code();
    next_code_configuration = info;
}

// A non-local jump that found no handler: nothing on this thread can go on.
void nlr_jump_fail(void *val) {
    (void)val;
    reset_into_safe_mode(SAFE_MODE_NLR_JUMP_FAIL);
}

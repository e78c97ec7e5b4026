// Velmora entry: boots the simulated board, or runs one program (`velmora run FILE.py`) or
// shows its bytecode (`velmora dis FILE.py`) on a fresh interpreter instance.
#include <cerrno>
#include <sys/stat.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <host/flash_sim.h>
#include <host/usb_computer.h>
#include <host/world.h>
#include <zephyr/device.h>

#include "py/disasm.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/print.h"
#include "py/malloc.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/persistentcode.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/vstr.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/port_heap.h"
#include "supervisor/port.h"
#include "supervisor/shared/run_cycle.h"
#include "supervisor/shared/serial.h"
#include "host_drive.h"
#include "host_serial.h"
#include "vfs_host.h"

namespace {

// The board's defaults for one interpreter instance; the heap grows by further areas.
constexpr size_t DEFAULT_HEAP_START = 8192;
constexpr size_t DEFAULT_PYSTACK = 2048;
// Machine stack the interpreter may use before it raises RecursionError. Address-sanitizer
// redzones make each frame about four times larger, so such a build gets four times the stack
// to reach the same Python depth (the host stack has room for it).
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t DEFAULT_CSTACK_LIMIT = 4 * 256 * 1024;
#else
constexpr size_t DEFAULT_CSTACK_LIMIT = 256 * 1024;
#endif

struct run_options_t {
    size_t heap_start = DEFAULT_HEAP_START;
    size_t heap_max = 0;  // 0: the heap grows only within the board's RAM
    size_t pystack = DEFAULT_PYSTACK;
    const char *stats_file = nullptr;
    const char *file = nullptr;
    const char *world = nullptr;    // --world FILE: what is wired to the board
    const char *sim_dir = nullptr;  // --sim-dir DIR: where the board's outputs land
    const char *usb_folder = nullptr;  // --usb-folder DIR: the folder the computer keeps on the drive
};

void usage() {
    std::fprintf(stderr,
                 "usage: velmora [world options]      boot the simulated board\n"
                 "       velmora run [options] FILE   run one program and exit with its status\n"
                 "       velmora dis FILE             print the bytecode of a program\n"
                 "       velmora compile FILE.py [-o FILE.kxb]   compile a module ahead of time\n"
                 "options: --heap SIZE (start heap)  --heap-max SIZE (let the heap grow past the board's\n"
                 "         RAM up to SIZE)  --pystack SIZE  (sizes take K or M)  --stats-file PATH\n"
                 "world options: --world FILE (what is wired to the board)  --sim-dir DIR (where its\n"
                 "         outputs and the control socket land; default $VELMORA_SIM_DIR, else ./sim)\n"
                 "         --usb-folder DIR (board only: the computer on the USB port keeps DIR on the drive)\n");
}

bool parse_size(const char *s, size_t *out) {
    char *end;
    unsigned long long v = std::strtoull(s, &end, 10);
    if (end == s) {
        return false;
    }
    if (*end == 'K' || *end == 'k') {
        v *= 1024;
        end++;
    } else if (*end == 'M' || *end == 'm') {
        v *= 1024 * 1024;
        end++;
    }
    if (*end != '\0' || v == 0 || v > 0x40000000ull) {
        return false;
    }
    *out = (size_t)v;
    return true;
}

// --world FILE and --sim-dir DIR, taken by the board and by `velmora run`.
bool parse_world_arg(int argc, char **argv, int *i, run_options_t *opt) {
    const char *a = argv[*i];
    if (*i + 1 >= argc) {
        return false;
    }
    if (std::strcmp(a, "--world") == 0) {
        opt->world = argv[++*i];
        return true;
    }
    if (std::strcmp(a, "--sim-dir") == 0) {
        opt->sim_dir = argv[++*i];
        return true;
    }
    return false;
}

// Wires the outside world before the firmware starts: the sim directory, the world file, and the
// control channel. False, with the reason on stderr, when the world file is bad: the board must
// not start with half its wiring.
bool start_world(const run_options_t &opt, bool control) {
    if (opt.sim_dir != nullptr) {
        host_sim_set_dir(opt.sim_dir);
    }
    host_world_init();
    if (opt.world != nullptr) {
        char err[512];
        if (host_world_load(opt.world, err, sizeof err) != 0) {
            std::fprintf(stderr, "velmora: %s\n", err);
            return false;
        }
    }
    if (control) {
        // The board runs without its control channel rather than not at all (a sim directory whose
        // path is too long for a socket address, a read-only directory).
        int rc = host_control_start();
        if (rc != 0) {
            std::fprintf(stderr, "velmora: no control channel: can't open a socket in '%s': %s\n",
                         host_sim_dir(), std::strerror(-rc));
        }
    }
    return true;
}

bool parse_run_args(int argc, char **argv, run_options_t *opt) {
    for (int i = 0; i < argc; i++) {
        const char *a = argv[i];
        if ((std::strcmp(a, "--heap") == 0 || std::strcmp(a, "--pystack") == 0 ||
             std::strcmp(a, "--heap-max") == 0) && i + 1 < argc) {
            size_t *dest = std::strcmp(a, "--heap-max") == 0 ? &opt->heap_max
                           : a[2] == 'h'                     ? &opt->heap_start
                                                             : &opt->pystack;
            if (!parse_size(argv[++i], dest)) {
                return false;
            }
        } else if (std::strcmp(a, "--stats-file") == 0 && i + 1 < argc) {
            opt->stats_file = argv[++i];
        } else if (parse_world_arg(argc, argv, &i, opt)) {
            continue;
        } else if (a[0] == '-' && a[1] == '-') {
            return false;
        } else if (opt->file == nullptr) {
            opt->file = a;
        } else {
            return false;
        }
    }
    return opt->file != nullptr;
}

// With --heap-max the heap may grow from the host beyond the simulated board RAM.
size_t g_heap_max = 0;

}  // namespace

size_t gc_host_growth_allowance(size_t heap_bytes) {
    return g_heap_max > heap_bytes ? g_heap_max - heap_bytes : 0;
}

namespace {

// The heap and Python stack of one interpreter instance, from the port heap.
struct instance_t {
    void *heap = nullptr;
    void *pystack = nullptr;
};

bool instance_start(instance_t *inst, const run_options_t &opt) {
    inst->heap = port_malloc(opt.heap_start, false);
    inst->pystack = port_malloc(opt.pystack, false);
    if (inst->heap == nullptr || inst->pystack == nullptr) {
        std::fprintf(stderr, "velmora: no memory for the interpreter\n");
        return false;
    }
    g_heap_max = opt.heap_max;
    ko_stack_ctrl_init();
    ko_stack_set_limit(DEFAULT_CSTACK_LIMIT);
    gc_init(inst->heap, (char *)inst->heap + opt.heap_start);
    ko_pystack_init(inst->pystack, (char *)inst->pystack + opt.pystack);
    ko_init();
    // Imports search the drive as on the board (the program's folder is the drive), so libraries
    // in its lib/ folder load.
    ko_obj_t path = KO_STATE_VM(sys_mutable)[KO_SYS_MUTABLE_PATH];
    ko_obj_list_append(path, KO_OBJ_NEW_QSTR(qstr_from_str("/")));
    ko_obj_list_append(path, KO_OBJ_NEW_QSTR(qstr_from_str("/lib")));
    return true;
}

void instance_stop(instance_t *inst, const run_options_t &opt) {
    if (opt.stats_file != nullptr) {
        gc_info_t info;
        gc_info(&info);
        if (FILE *f = std::fopen(opt.stats_file, "w")) {
            std::fprintf(f, "peak_heap %u\nused_heap %u\ntotal_heap %u\n", (unsigned)gc_peak_used(),
                         (unsigned)info.used, (unsigned)info.total);
            std::fclose(f);
        }
    }
    // Outputs that still play from the heap (the audio threads) stop before the heap goes.
    reset_port();
    ko_deinit();
    gc_deinit();
    port_free(inst->pystack);
    port_free(inst->heap);
}

// The program's directory is the drive as the program sees it: imports, open() and os.
bool mount_program_dir(const char *file) {
    char dir[4096];
    std::snprintf(dir, sizeof dir, "%s", file);
    char *slash = std::strrchr(dir, '/');
    if (slash == nullptr) {
        std::strcpy(dir, ".");
    } else {
        slash[slash == dir ? 1 : 0] = '\0';
    }
    if (!vfs_host_mount_root(dir)) {
        std::fprintf(stderr, "velmora: can't use directory '%s'\n", dir);
        return false;
    }
    return true;
}

const char *base_name(const char *path) {
    const char *slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

ko_uint_t host_file_readbyte(void *data) {
    int c = std::getc((FILE *)data);
    return c == EOF ? KO_READER_EOF : (ko_uint_t)c;
}

// The file is closed by run_file, which also covers an error before the lexer took the reader.
void host_file_keep(void *) {}

// The read buffer lives in its own frame, which is gone before the program runs: left in the
// caller, its unused part would keep stale words from the interpreter's start-up in a live frame,
// and the collector, scanning the stack conservatively, would treat them as references.
__attribute__((noinline)) void read_program(FILE *f, vstr_t *src) {
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        vstr_add_strn(src, chunk, n);
    }
}

// A compiled program is loaded from memory: the file is read into the heap first, and running
// out of heap while reading is reported like any other uncaught exception.
int run_compiled_file(FILE *f) {
    vstr_t src;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vstr_init(&src, 4096);
        read_program(f, &src);
        nlr_pop();
    } else {
        ko_obj_print_exception(&ko_plat_print, KO_OBJ_FROM_PTR(nlr.ret_val));
        return KO_EXEC_EXCEPTION;
    }
    int status = ko_exec_compiled((const uint8_t *)vstr_str(&src), vstr_len(&src));
    vstr_clear(&src);
    return status;
}

// A program or module to read must be a file the host lets us read: a folder, say, is refused
// with the reason, before anything runs or is written.
bool readable_file(const char *path) {
    struct stat st;
    int err = 0;
    if (stat(path, &st) != 0) {
        err = errno;
    } else if (S_ISDIR(st.st_mode)) {
        err = EISDIR;
    } else if (access(path, R_OK) != 0) {
        err = errno;
    }
    if (err != 0) {
        std::fprintf(stderr, "velmora: can't open file '%s': %s\n", path, std::strerror(err));
        return false;
    }
    return true;
}

// Runs the program as __main__. Source is read from the host file as the lexer asks for it, so a
// long source never has to fit the board's heap whole. A failure while reading or compiling is
// reported with its traceback like any other uncaught exception.
int run_file(const char *path) {
    FILE *f = std::fopen(path, "rb");
    if (f == nullptr) {
        std::fprintf(stderr, "velmora: can't open file '%s'\n", path);
        return 2;
    }
    size_t len = std::strlen(path);
    int status;
    if (len >= 4 && std::strcmp(path + len - 4, ".kxb") == 0) {
        status = run_compiled_file(f);
    } else {
        ko_reader_t reader = {f, host_file_readbyte, host_file_keep};
        status = ko_exec_reader(path, &reader);
    }
    std::fclose(f);
    return status;
}

// Ctrl-C arrives as a signal: the interpreter raises KeyboardInterrupt at its next check point.
// A program idling in the port's wait (time.sleep) is woken through a pipe by a helper thread,
// since waking the main task is not safe from a signal handler.
int sigint_pipe[2] = {-1, -1};

void *sigint_waker(void *) {
    for (;;) {
        char b;
        ssize_t n = read(sigint_pipe[0], &b, 1);
        if (n > 0) {
            port_wake_main_task();
        } else if (n == 0 || errno != EINTR) {
            return nullptr;
        }
    }
}

void on_sigint(int) {
    ko_sched_keyboard_interrupt();
    if (sigint_pipe[1] >= 0) {
        int saved = errno;
        char b = 0;
        ssize_t ignored = write(sigint_pipe[1], &b, 1);
        (void)ignored;
        errno = saved;
    }
}

void line_terminal();

void catch_sigint() {
    if (sigint_pipe[0] < 0 && pipe2(sigint_pipe, O_CLOEXEC) == 0) {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, sigint_waker, nullptr) == 0) {
            pthread_detach(thread);
        }
    }
    std::signal(SIGINT, on_sigint);
}

int cmd_run(int argc, char **argv) {
    run_options_t opt;
    if (!parse_run_args(argc, argv, &opt)) {
        usage();
        return 2;
    }
    // A plain program run keeps the port's diagnostic log out of the way unless asked; a run with a
    // world keeps it in the sim directory, as the board does.
    if (opt.world == nullptr && opt.sim_dir == nullptr) {
        setenv("VELMORA_LOG", "/dev/null", 0);
        const char *sim_env = std::getenv("VELMORA_SIM_DIR");
        if (sim_env == nullptr || sim_env[0] == '\0') {
            host_sim_set_enabled(false);
        }
    }
    if (!readable_file(opt.file)) {
        return 2;
    }
    // The board's world file serves a program run too: its [usb] section is read and checked, and
    // no computer is started on the port ("usb" commands answer that none is attached).
    host_usb_computer_register();
    // The control channel runs only when the run asks for a world, so plain runs leave nothing behind.
    if (!start_world(opt, opt.world != nullptr || opt.sim_dir != nullptr)) {
        return 2;
    }
    // The port's tick as on the board, so that background work (display auto-refresh) runs.
    port_init();
    port_heap_init();
    // Only sizes the user asked for beyond the board's defaults may take memory from the host.
    port_heap_allow_host_memory(opt.heap_max > 0 || opt.heap_start != DEFAULT_HEAP_START ||
                                opt.pystack != DEFAULT_PYSTACK);
    // Output goes to a host file or pipe: plain line feeds, as a host Python writes them.
    serial_set_cooking(false);
    instance_t inst;
    if (!instance_start(&inst, opt)) {
        host_control_stop();
        return 1;
    }
    if (!mount_program_dir(opt.file)) {
        instance_stop(&inst, opt);
        host_control_stop();
        return 2;
    }
    catch_sigint();
    line_terminal();
    host_console_set_host_lines(true, true);
    host_console_start(false, false);
    // Ctrl-C arrives as a byte on a raw console: it interrupts the program as the signal does.
    ko_hal_set_interrupt_char(3);
    int status = run_file(opt.file);
    ko_hal_set_interrupt_char(-1);
    std::signal(SIGINT, SIG_DFL);
    instance_stop(&inst, opt);
    std::fflush(stdout);
    host_control_stop();
    return status;
}

int cmd_dis(int argc, char **argv) {
    run_options_t opt;
    opt.heap_start = 1024 * 1024;
    opt.pystack = 16 * 1024;
    if (!parse_run_args(argc, argv, &opt)) {
        usage();
        return 2;
    }
    if (!readable_file(opt.file)) {
        return 2;
    }
    port_heap_init();
    port_heap_allow_host_memory(true);
    serial_set_cooking(false);
    instance_t inst;
    if (!instance_start(&inst, opt)) {
        return 1;
    }
    if (!mount_program_dir(opt.file)) {
        instance_stop(&inst, opt);
        return 2;
    }
    int status = 0;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ko_disasm_file(&ko_plat_print, base_name(opt.file));
        nlr_pop();
    } else {
        ko_obj_print_exception(&ko_plat_print, KO_OBJ_FROM_PTR(nlr.ret_val));
        status = 1;
    }
    instance_stop(&inst, opt);
    return status;
}

// Compiles FILE.py into the compiled-module format, next to it as FILE.kxb unless -o names the
// output. The source name recorded for tracebacks is FILE.py as given. Given a .kxb, loads it
// (with its checks) and writes it again.
int cmd_compile(int argc, char **argv) {
    const char *in = nullptr;
    const char *volatile out = nullptr;
    for (int i = 0; i < argc; i++) {
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            out = argv[++i];
        } else if (argv[i][0] != '-' && in == nullptr) {
            in = argv[i];
        } else {
            usage();
            return 2;
        }
    }
    if (in == nullptr) {
        usage();
        return 2;
    }
    char out_buf[4096];
    if (out == nullptr) {
        size_t n = std::strlen(in);
        if (n >= 4 && std::strcmp(in + n - 4, ".kxb") == 0) {
            std::fprintf(stderr, "velmora: a compiled file is written again only to a name given with -o\n");
            return 2;
        }
        if (n >= 3 && std::strcmp(in + n - 3, ".py") == 0) {
            n -= 3;
        }
        std::snprintf(out_buf, sizeof out_buf, "%.*s.kxb", (int)n, in);
        out = out_buf;
    }
    FILE *f = readable_file(in) ? std::fopen(in, "rb") : nullptr;
    if (f == nullptr) {
        return 2;
    }
    run_options_t opt;
    opt.heap_start = 256 * 1024;
    opt.heap_max = 64 * 1024 * 1024;
    opt.pystack = 16 * 1024;
    opt.file = in;
    port_heap_init();
    // A tool on the host, like `dis`: its sizes are beyond the board's RAM.
    port_heap_allow_host_memory(true);
    serial_set_cooking(false);
    instance_t inst;
    if (!instance_start(&inst, opt)) {
        std::fclose(f);
        return 1;
    }
    vstr_t src;
    vstr_init(&src, 4096);
    read_program(f, &src);
    std::fclose(f);
    int status = 0;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ko_compiled_module_t cm;
        size_t in_len = std::strlen(in);
        if (in_len >= 4 && std::strcmp(in + in_len - 4, ".kxb") == 0) {
            // A compiled file is loaded and written again: the same bytes for a file this
            // writer made.
            cm.context = m_new_obj(ko_module_context_t);
            cm.context->base.type = &ko_type_module;
            cm.context->globals = ko_globals_get();
            ko_raw_code_load_mem((const uint8_t *)vstr_str(&src), vstr_len(&src), &cm);
        } else {
            ko_compile_module(vstr_str(&src), vstr_len(&src), qstr_from_str(in), &cm);
        }
        vstr_t kxb;
        vstr_init(&kxb, 1024);
        ko_raw_code_save(&cm, &kxb);
        FILE *o = std::fopen((const char *)out, "wb");
        bool written = o != nullptr && std::fwrite(vstr_str(&kxb), 1, vstr_len(&kxb), o) == vstr_len(&kxb);
        int err = errno;
        if (o != nullptr && std::fclose(o) != 0 && written) {
            written = false;
            err = errno;
        }
        if (!written) {
            std::fprintf(stderr, "velmora: can't write file '%s': %s\n", (const char *)out, std::strerror(err));
            status = 2;
        }
        vstr_clear(&kxb);
        nlr_pop();
    } else {
        ko_obj_print_exception(&ko_plat_print, KO_OBJ_FROM_PTR(nlr.ret_val));
        status = 1;
    }
    vstr_clear(&src);
    instance_stop(&inst, opt);
    return status;
}

// The host terminal stands for the board's serial console: raw, so that every key reaches the
// board as its byte (Ctrl-C, Ctrl-\, Ctrl-Z included); Ctrl-] is the simulator's quit key.
termios saved_terminal;
bool terminal_saved = false;

void restore_terminal() {
    if (terminal_saved) {
        tcsetattr(0, TCSANOW, &saved_terminal);
    }
}

// The board's power goes: the control socket is closed and the terminal given back.
void on_power_off() {
    host_control_stop();
    restore_terminal();
}

void raw_terminal() {
    if (isatty(0) && tcgetattr(0, &saved_terminal) == 0) {
        terminal_saved = true;
        termios raw = saved_terminal;
        cfmakeraw(&raw);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(0, TCSANOW, &raw);
        std::atexit(restore_terminal);
    }
}

// A program run on a terminal reads its keys as the board would: one at a time and echoed by the
// line editor, not by the terminal too. Ctrl-C stays the terminal's interrupt; Ctrl-\ and Ctrl-Z
// reach the program as bytes rather than leave the terminal unrestored.
void line_terminal() {
    // A run started in the background leaves the terminal to the shell (changing it would stop us).
    if (isatty(0) && tcgetpgrp(0) == getpgrp() && tcgetattr(0, &saved_terminal) == 0) {
        terminal_saved = true;
        termios keys = saved_terminal;
        keys.c_lflag &= ~(tcflag_t)(ECHO | ICANON);
        keys.c_cc[VMIN] = 1;
        keys.c_cc[VTIME] = 0;
        keys.c_cc[VQUIT] = _POSIX_VDISABLE;
        keys.c_cc[VSUSP] = _POSIX_VDISABLE;
        tcsetattr(0, TCSANOW, &keys);
        std::atexit(restore_terminal);
    }
}

// The drive lives in velmora-flash.img of the current directory unless VELMORA_FLASH_IMAGE names
// another image; an image that cannot be used stops the start, so nothing is written to a drive
// that would be lost.
bool attach_flash_image() {
    const char *image = std::getenv("VELMORA_FLASH_IMAGE");
    if (image == nullptr || image[0] == '\0') {
        image = "velmora-flash.img";
    }
    int fd = open(image, O_RDWR | O_CREAT, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "velmora: can't use flash image '%s': %s\n", image, std::strerror(errno));
        return false;
    }
    close(fd);
    if (host_flash_attach_file(DEVICE_DT_GET(DT_NODELABEL(w25q64)), image) != 0) {
        std::fprintf(stderr, "velmora: can't use flash image '%s': it cannot be mapped as the board's flash\n",
                     image);
        return false;
    }
    return true;
}

// Boots the simulated board.
int cmd_boot(int argc, char **argv) {
    run_options_t opt;
    for (int i = 0; i < argc; i++) {
        if (std::strcmp(argv[i], "--usb-folder") == 0 && i + 1 < argc) {
            opt.usb_folder = argv[++i];
        } else if (!parse_world_arg(argc, argv, &i, &opt)) {
            usage();
            return 2;
        }
    }
    host_usb_computer_register();
    host_drive_control_init();
    if (!start_world(opt, true)) {
        return 2;
    }
    if (!attach_flash_image()) {
        return 1;
    }
    if (isatty(0) && isatty(2)) {
        std::fprintf(stderr, "velmora: the simulated board; Ctrl-] powers it off\n");
    }
    // The computer on the USB port: it finds the device once the firmware starts it.
    if (int rc = host_usb_computer_start(opt.usb_folder); rc != 0) {
        std::fprintf(stderr, "velmora: can't use folder '%s': %s\n", opt.usb_folder, std::strerror(-rc));
        return 2;
    }
    raw_terminal();
    // Lines piped in (not typed on a terminal) end as a host's lines do.
    host_console_set_host_lines(!isatty(0), false);
    host_console_set_power_off_hook(on_power_off);
    host_console_start(terminal_saved, true);
    return velmora_main();
}

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 2 && std::strcmp(argv[1], "run") == 0) {
        return cmd_run(argc - 2, argv + 2);
    }
    if (argc >= 2 && std::strcmp(argv[1], "dis") == 0) {
        return cmd_dis(argc - 2, argv + 2);
    }
    if (argc >= 2 && std::strcmp(argv[1], "compile") == 0) {
        return cmd_compile(argc - 2, argv + 2);
    }
    if (argc >= 2 && std::strncmp(argv[1], "--", 2) != 0) {
        usage();
        return 2;
    }
    return cmd_boot(argc - 1, argv + 1);
}

// Velmora entry: boots the simulated board, or runs one program (`velmora run FILE.py`) or
// shows its bytecode (`velmora dis FILE.py`) on a fresh interpreter instance.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <termios.h>
#include <unistd.h>

#include <host/flash_sim.h>
#include <zephyr/device.h>

#include "py/disasm.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/print.h"
#include "py/malloc.h"
#include "py/objmodule.h"
#include "py/persistentcode.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/vstr.h"
#include "supervisor/port_heap.h"
#include "supervisor/port.h"
#include "supervisor/shared/run_cycle.h"
#include "supervisor/shared/serial.h"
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
};

void usage() {
    std::fprintf(stderr,
                 "usage: velmora                      boot the simulated board\n"
                 "       velmora run [options] FILE   run one program and exit with its status\n"
                 "       velmora dis FILE             print the bytecode of a program\n"
                 "       velmora compile FILE.py [-o FILE.kxb]   compile a module ahead of time\n"
                 "options: --heap SIZE (start heap)  --heap-max SIZE (let the heap grow past the board's\n"
                 "         RAM up to SIZE)  --pystack SIZE  (sizes take K or M)  --stats-file PATH\n");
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
void on_sigint(int) { ko_sched_keyboard_interrupt(); }

int cmd_run(int argc, char **argv) {
    // A program run keeps the port's diagnostic log out of the program's directory unless asked.
    setenv("VELMORA_LOG", "/dev/null", 0);
    run_options_t opt;
    if (!parse_run_args(argc, argv, &opt)) {
        usage();
        return 2;
    }
    if (access(opt.file, R_OK) != 0) {
        std::fprintf(stderr, "velmora: can't open file '%s'\n", opt.file);
        return 2;
    }
    port_heap_init();
    // Output goes to a host file or pipe: plain line feeds, as a host Python writes them.
    serial_set_cooking(false);
    instance_t inst;
    if (!instance_start(&inst, opt)) {
        return 1;
    }
    if (!mount_program_dir(opt.file)) {
        instance_stop(&inst, opt);
        return 2;
    }
    std::signal(SIGINT, on_sigint);
    int status = run_file(opt.file);
    std::signal(SIGINT, SIG_DFL);
    instance_stop(&inst, opt);
    std::fflush(stdout);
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
    port_heap_init();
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
        if (n >= 3 && std::strcmp(in + n - 3, ".py") == 0) {
            n -= 3;
        }
        std::snprintf(out_buf, sizeof out_buf, "%.*s.kxb", (int)n, in);
        out = out_buf;
    }
    FILE *f = std::fopen(in, "rb");
    if (f == nullptr) {
        std::fprintf(stderr, "velmora: can't open file '%s'\n", in);
        return 2;
    }
    run_options_t opt;
    opt.heap_start = 4 * 1024 * 1024;
    opt.heap_max = 64 * 1024 * 1024;
    opt.pystack = 16 * 1024;
    opt.file = in;
    port_heap_init();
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
        if (o == nullptr || std::fwrite(vstr_str(&kxb), 1, vstr_len(&kxb), o) != vstr_len(&kxb) ||
            std::fclose(o) != 0) {
            std::fprintf(stderr, "velmora: can't write file '%s'\n", (const char *)out);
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

// The host terminal stands for the board's serial console: keys arrive one at a time, unechoed,
// Enter as a carriage return; Ctrl-C still arrives as the interrupt signal.
termios saved_terminal;
bool terminal_saved = false;

void restore_terminal() {
    if (terminal_saved) {
        tcsetattr(0, TCSANOW, &saved_terminal);
    }
}

void on_terminate(int sig) {
    restore_terminal();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Boots the simulated board: the drive lives in velmora-flash.img of the current directory
// unless VELMORA_FLASH_IMAGE names another image.
int cmd_boot() {
    const char *image = std::getenv("VELMORA_FLASH_IMAGE");
    if (image == nullptr || image[0] == '\0') {
        if (host_flash_attach_file(DEVICE_DT_GET(DT_NODELABEL(w25q64)), "velmora-flash.img") != 0) {
            std::fprintf(stderr, "velmora: can't use flash image 'velmora-flash.img'\n");
            return 1;
        }
    }
    if (isatty(0) && tcgetattr(0, &saved_terminal) == 0) {
        terminal_saved = true;
        termios raw = saved_terminal;
        raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
        raw.c_iflag &= ~(tcflag_t)ICRNL;
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(0, TCSANOW, &raw);
        std::atexit(restore_terminal);
        std::signal(SIGTERM, on_terminate);
        std::signal(SIGHUP, on_terminate);
    }
    std::signal(SIGINT, on_sigint);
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
    if (argc >= 2) {
        usage();
        return 2;
    }
    return cmd_boot();
}

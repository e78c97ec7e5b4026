// The emulated board's program runner: `velmora-m33 [--heap SIZE] [--pystack SIZE] [--disk IMAGE]
// FILE` (arguments through semihosting) runs one program on a fresh interpreter instance with the
// board's memory model and ends the emulator with the program's status, as `velmora run` does.
#include <cstdlib>
#include <cstring>

#include "py/gc.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/vstr.h"
#include "semihost.h"
#include "semihost_disk.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/serial.h"

namespace {

constexpr size_t k_default_heap = 8192;
constexpr size_t k_default_pystack = 2048;
extern "C" char _stack_bottom[], _stack_top[];

void say(const char *text) { serial_write(text); }

bool parse_size(const char *s, size_t *out) {
    char *end;
    unsigned long v = std::strtoul(s, &end, 10);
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
    if (*end != '\0' || v == 0 || v > 4 * 1024 * 1024) {
        return false;
    }
    *out = v;
    return true;
}

// Splits the command line in place into at most max words.
int split(char *line, char **words, int max) {
    int n = 0;
    char *p = line;
    while (*p != '\0' && n < max) {
        while (*p == ' ') {
            p++;
        }
        if (*p == '\0') {
            break;
        }
        words[n++] = p;
        while (*p != '\0' && *p != ' ') {
            p++;
        }
        if (*p == ' ') {
            *p++ = '\0';
        }
    }
    return n;
}

// Reads a host file into src; false when it cannot be opened.
__attribute__((noinline)) bool read_host_file(const char *path, vstr_t *src) {
    int h = semihost_open(path, 1);
    if (h < 0) {
        return false;
    }
    char chunk[512];
    long left = semihost_flen(h);
    while (left > 0) {
        size_t n = left < (long)sizeof chunk ? (size_t)left : sizeof chunk;
        if (semihost_read(h, chunk, n) != 0) {
            break;
        }
        vstr_add_strn(src, chunk, n);
        left -= (long)n;
    }
    semihost_close(h);
    return true;
}

}  // namespace

int main() {
    static char cmdline[512];
    char *argv[16];
    int argc = 0;
    if (semihost_cmdline(cmdline, sizeof cmdline)) {
        argc = split(cmdline, argv, 16);
    }
    size_t heap_size = k_default_heap;
    size_t pystack_size = k_default_pystack;
    const char *disk = nullptr;
    const char *file = nullptr;
    for (int i = 1; i < argc; i++) {
        if ((std::strcmp(argv[i], "--heap") == 0 || std::strcmp(argv[i], "--pystack") == 0) &&
            i + 1 < argc) {
            size_t *dest = argv[i][2] == 'h' ? &heap_size : &pystack_size;
            if (!parse_size(argv[++i], dest)) {
                say("velmora-m33: bad size\n");
                return 2;
            }
        } else if (std::strcmp(argv[i], "--disk") == 0 && i + 1 < argc) {
            disk = argv[++i];
        } else if (std::strcmp(argv[i], "--heap-max") == 0 && i + 1 < argc) {
            i++;  // the board's RAM is the limit here
        } else if (argv[i][0] != '-' && file == nullptr) {
            file = argv[i];
        } else {
            say("usage: velmora-m33 [--heap SIZE] [--pystack SIZE] [--disk IMAGE] FILE\n");
            return 2;
        }
    }
    if (file == nullptr) {
        say("usage: velmora-m33 [--heap SIZE] [--pystack SIZE] [--disk IMAGE] FILE\n");
        return 2;
    }

    port_heap_init();
    serial_set_cooking(false);
    void *heap = port_malloc(heap_size, false);
    void *pystack = port_malloc(pystack_size, false);
    if (heap == nullptr || pystack == nullptr) {
        say("velmora-m33: no memory for the interpreter\n");
        return 1;
    }
    // The interpreter may use the machine stack but for 1 KiB kept for the fault and exit paths.
    ko_stack_ctrl_init();
    ko_stack_set_top(_stack_top);
    ko_stack_set_limit((size_t)(_stack_top - _stack_bottom) - 1024);
    gc_init(heap, (char *)heap + heap_size);
    ko_pystack_init(pystack, (char *)pystack + pystack_size);
    ko_init();

    int status;
    if (disk != nullptr) {
        if (!semihost_disk_mount(disk)) {
            say("velmora-m33: can't mount the drive image\n");
            return 2;
        }
        status = ko_exec_file(file);
        semihost_disk_sync();
    } else {
        vstr_t src;
        vstr_init(&src, 1024);
        if (!read_host_file(file, &src)) {
            say("velmora-m33: can't open file\n");
            return 2;
        }
        status = ko_exec_str(vstr_str(&src), vstr_len(&src), file);
        vstr_clear(&src);
    }
    ko_deinit();
    gc_deinit();
    port_free(pystack);
    port_free(heap);
    return status;
}

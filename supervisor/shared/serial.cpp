// Console routing: output fan-out to the console channel, boot-output capture with its limit,
// line-feed cooking and blocking console reads.
#include "supervisor/shared/serial.h"

#include <cstring>

#include "py/map.h"
#include "py/message.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/qstr.h"
#include "py/stream.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/vstr.h"

// A weak function that nothing defines has a null address, so each of these hooks is compared with
// null before it is called. This lets the console link with or without a display, background work
// or an idle wait.
void background_callback_run_all() __attribute__((weak));
// The console terminal on a display, when the display support is linked in.
void supervisor_console_terminal_write(const char *text, uint32_t length) __attribute__((weak));
bool supervisor_terminal_started() __attribute__((weak));
// A port without an idle wait for its console keeps polling.
void port_serial_wait_for_input() __attribute__((weak));

namespace {
bool _serial_console_early_inited = false;
bool _serial_console_write_disabled = false;
bool _serial_display_write_disabled = false;
bool cooking = true;
vstr_t *boot_output = nullptr;
// Everything captured from boot.py fits in this many bytes, closing marker included.
constexpr size_t BOOT_OUTPUT_LIMIT = 512;
}  // namespace

void serial_early_init() {
    if (_serial_console_early_inited) {
        return;
    }
    _serial_console_early_inited = true;
}

void serial_init() {}

// A running display terminal counts as a connection by itself, and the port is then not asked.
bool serial_connected() {
    if (supervisor_terminal_started != nullptr && supervisor_terminal_started()) {
        return true;
    }
    return port_serial_connected();
}

uint32_t serial_bytes_available() { return port_serial_bytes_available(); }

// Does not wait. The 0xFF returned for an empty channel looks the same as a received 0xFF byte, so
// callers check serial_bytes_available first, as ko_hal_stdin_rx_chr does.
char serial_read() {
    if (port_serial_bytes_available() == 0) {
        return (char)0xFF;
    }
    return port_serial_read();
}

// The two disable flags act independently, and the result is the requested length even when both
// outputs are off, so callers never see a short write.
uint32_t serial_write_substring(const char *text, uint32_t length) {
    if (length == 0) {
        return 0;
    }
    // The display terminal first, then the console channel, so both show the same text.
    if (!_serial_display_write_disabled && supervisor_console_terminal_write != nullptr) {
        supervisor_console_terminal_write(text, length);
    }
    uint32_t count = length;
    if (_serial_console_write_disabled) {
        return count;
    }
    port_serial_write_substring(text, length);
    return count;
}

// Goes straight to the outputs, bypassing both the boot capture and the line-feed cooking.
void serial_write(const char *text) { serial_write_substring(text, (uint32_t)std::strlen(text)); }

// Returns the previous setting so that a caller can silence the console for a while and then
// restore what it found.
bool serial_console_write_disable(bool disabled) {
    bool was = _serial_console_write_disabled;
    _serial_console_write_disabled = disabled;
    return was;
}

bool serial_display_write_disable(bool disabled) {
    bool was = _serial_display_write_disabled;
    _serial_display_write_disabled = disabled;
    return was;
}

// Only the pointer is kept, so the buffer must stay alive while capture is on. Passing null ends
// the capture.
void serial_set_boot_output(vstr_t *buffer) { boot_output = buffer; }

void serial_set_cooking(bool cook) { cooking = cook; }

int ko_hal_stdout_tx_strn(const char *str, size_t len) {
    if (boot_output != nullptr) {
        ko_rom_error_text_t marker = KO_ERROR_TEXT("[truncated due to length]");
        // Room for the marker is set aside from the start, so it can still be added once the text
        // no longer fits.
        size_t limit = BOOT_OUTPUT_LIMIT - decompress_length(marker);
        size_t have = vstr_len(boot_output);
        if (have + len <= limit) {
            vstr_add_strn(boot_output, str, len);
        } else {
            // Fills the space that is left before adding the marker: with a limit of 480 and 470
            // bytes held, a write of 25 keeps its first 10. The subtraction cannot wrap as long as
            // the buffer starts within the limit, because every earlier append stayed within it.
            vstr_add_strn(boot_output, str, limit - have);
            char text[KO_DECOMPRESS_MAX];
            vstr_add_str(boot_output, decompress(marker, text));
            vstr_add_byte(boot_output, '\n');
            boot_output = nullptr;  // the capture ends for good
        }
    }
    // The console receives the full text even when the captured copy was cut.
    return (int)serial_write_substring(str, (uint32_t)len);
}

void ko_hal_stdout_tx_str(const char *str) { ko_hal_stdout_tx_strn(str, std::strlen(str)); }

// Sends the text in runs that break before each lone line feed. For "a\nb" it sends "a", then
// "\r", then "\nb". Boot capture sits below this step, so the added carriage returns count towards
// its limit.
void ko_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
    if (!cooking) {
        ko_hal_stdout_tx_strn(str, len);
        return;
    }
    // A lone line feed becomes CR LF; "\r\n" is never doubled.
    bool last_cr = false;
    size_t i = 0;
    while (i < len) {
        size_t start = i;
        if (str[i] == '\n' && !last_cr) {
            ko_hal_stdout_tx_strn("\r", 1);
        }
        last_cr = str[i] == '\r';
        // The run's first character is taken before the inner loop tests anything; a run starting
        // with a lone line feed would otherwise stop at once and never advance.
        i++;
        while (i < len && !(str[i] == '\n' && !last_cr)) {
            last_cr = str[i] == '\r';
            i++;
        }
        ko_hal_stdout_tx_strn(str + start, i - start);
    }
}

int ko_hal_stdin_rx_chr() {
    for (;;) {
        if (background_callback_run_all) {
            background_callback_run_all();
        }
        // Checked on every pass, so a pending KeyboardInterrupt can break a read that is waiting
        // for input.
        ko_handle_pending(true);
        if (serial_bytes_available()) {
            // The cast keeps bytes above 127 positive where char is signed, so 0xFF arrives as 255
            // and not as -1.
            return (uint8_t)serial_read();
        }
        // Background work and arriving bytes wake the thread; between them it sleeps.
        if (port_serial_wait_for_input != nullptr) {
            port_serial_wait_for_input();
        }
    }
}

uintptr_t ko_hal_stdio_poll(uintptr_t flags) {
    return ((flags & 1) && serial_bytes_available()) ? 1 : 0;
}


// True while an exception (KeyboardInterrupt, reload) waits to be raised at the next check point.
bool ko_hal_is_interrupted() { return ko_state_ctx.thread.ko_pending_exception != KO_OBJ_NULL; }

// ---- sys.stdin, sys.stdout, sys.stderr -----------------------------------------------------

extern const ko_obj_base_t ko_sys_stdin_obj;
// Declared ahead because stdio_fd compares addresses before the objects are defined. The extern
// also gives these constants external linkage, which a namespace-scope const lacks by default.
extern const ko_obj_base_t ko_sys_stdout_obj;
extern const ko_obj_base_t ko_sys_stderr_obj;

// The three objects have identical contents, so only the address tells them apart; anything other
// than stdin or stdout counts as 2.
static int stdio_fd(ko_const_obj_t self) {
    return self == &ko_sys_stdin_obj ? 0 : self == &ko_sys_stdout_obj ? 1 : 2;
}

static void stdio_print(const ko_print_t *print, ko_obj_t self, ko_print_kind_t kind) {
    (void)kind;
    ko_printf(print, "<io.%q %d>", (qstr)ko_obj_get_type_qstr(self), stdio_fd(self));
}

// Reads exactly the requested bytes, a carriage return arriving as a line feed; no echo.
static ko_uint_t stdio_read(ko_obj_t self, void *buf, ko_uint_t size, int *errcode) {
    if (stdio_fd(self) != 0) {
        *errcode = KO_EPERM;
        return KO_STREAM_ERROR;
    }
    uint8_t *out = (uint8_t *)buf;
    for (ko_uint_t i = 0; i < size; i++) {
        int c = ko_hal_stdin_rx_chr();
        // Terminals send a carriage return for Enter, and the conversion lets line reads end
        // there.
        out[i] = c == '\r' ? '\n' : (uint8_t)c;
    }
    return size;
}

// Output and error text take the same cooked path. The result counts the caller's bytes only:
// "a\n" returns 2 although three bytes may go out.
static ko_uint_t stdio_write(ko_obj_t self, const void *buf, ko_uint_t size, int *errcode) {
    if (stdio_fd(self) == 0) {
        *errcode = KO_EPERM;
        return KO_STREAM_ERROR;
    }
    ko_hal_stdout_tx_strn_cooked((const char *)buf, size);
    return size;
}

static ko_uint_t stdio_ioctl(ko_obj_t self, ko_uint_t request, uintptr_t arg, int *errcode) {
    (void)self;
    if (request == KO_STREAM_POLL) {
        return (ko_uint_t)ko_hal_stdio_poll(arg);
    }
    // Closing succeeds without doing anything, so the console stays usable afterwards.
    if (request == KO_STREAM_CLOSE) {
        return 0;
    }
    *errcode = KO_EINVAL;
    return KO_STREAM_ERROR;
}

static const ko_stream_p_t stdio_stream_p = {0, stdio_read, stdio_write, stdio_ioctl, 1, 0, 0, 0};

// A script's close() just returns the stream object and leaves the console open.
static KO_DEFINE_CONST_FUN_OBJ_1(stdio_close_obj, ko_identity);

// The unbuffered line readers suit stdio_read, which blocks until the full count has arrived;
// reading ahead would wait for input beyond the end of the line.
static const ko_rom_map_elem_t stdio_locals_dict_table[] = {
    {KO_ROM_QSTR(KO_QSTR_read), KO_ROM_PTR(&ko_stream_read_obj)},
    {KO_ROM_QSTR(KO_QSTR_readinto), KO_ROM_PTR(&ko_stream_readinto_obj)},
    {KO_ROM_QSTR(KO_QSTR_readline), KO_ROM_PTR(&ko_stream_unbuffered_readline_obj)},
    {KO_ROM_QSTR(KO_QSTR_readlines), KO_ROM_PTR(&ko_stream_unbuffered_readlines_obj)},
    {KO_ROM_QSTR(KO_QSTR_write), KO_ROM_PTR(&ko_stream_write_obj)},
    {KO_ROM_QSTR(KO_QSTR_close), KO_ROM_PTR(&stdio_close_obj)},
    {KO_ROM_QSTR(KO_QSTR___enter__), KO_ROM_PTR(&ko_stream___enter___obj)},
    {KO_ROM_QSTR(KO_QSTR___exit__), KO_ROM_PTR(&ko_stream___exit___obj)},
};
static KO_DEFINE_CONST_DICT(stdio_locals_dict, stdio_locals_dict_table);

KO_DEFINE_CONST_OBJ_TYPE(ko_type_stdio, KO_QSTR_TextIOWrapper, KO_TYPE_FLAG_ITER_IS_STREAM,
    print, stdio_print,
    protocol, &stdio_stream_p,
    locals_dict, &stdio_locals_dict);

// All three share one type and carry no state of their own, but they must remain separate objects
// because stdio_fd relies on their addresses.
const ko_obj_base_t ko_sys_stdin_obj = {&ko_type_stdio};
const ko_obj_base_t ko_sys_stdout_obj = {&ko_type_stdio};
const ko_obj_base_t ko_sys_stderr_obj = {&ko_type_stdio};

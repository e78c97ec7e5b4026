// Console routing: output fan-out to the console channel, boot-output capture with its limit,
// line-feed cooking and blocking console reads.
#include "supervisor/shared/serial.h"

#include <cstring>

#include "py/message.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/vstr.h"

void background_callback_run_all() __attribute__((weak));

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

bool serial_connected() { return port_serial_connected(); }

uint32_t serial_bytes_available() { return port_serial_bytes_available(); }

char serial_read() {
    if (port_serial_bytes_available() == 0) {
        return (char)0xFF;
    }
    return port_serial_read();
}

uint32_t serial_write_substring(const char *text, uint32_t length) {
    if (length == 0) {
        return 0;
    }
    // No display terminal on this board configuration: the console channel gets everything.
    uint32_t count = length;
    if (_serial_console_write_disabled) {
        return count;
    }
    port_serial_write_substring(text, length);
    return count;
}

void serial_write(const char *text) { serial_write_substring(text, (uint32_t)std::strlen(text)); }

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

void serial_set_boot_output(vstr_t *buffer) { boot_output = buffer; }

void serial_set_cooking(bool cook) { cooking = cook; }

int ko_hal_stdout_tx_strn(const char *str, size_t len) {
    if (boot_output != nullptr) {
        ko_rom_error_text_t marker = KO_ERROR_TEXT("[truncated due to length]");
        size_t limit = BOOT_OUTPUT_LIMIT - decompress_length(marker);
        size_t have = vstr_len(boot_output);
        if (have + len <= limit) {
            vstr_add_strn(boot_output, str, len);
        } else {
            vstr_add_strn(boot_output, str, limit - have);
            char text[KO_DECOMPRESS_MAX];
            vstr_add_str(boot_output, decompress(marker, text));
            vstr_add_byte(boot_output, '\n');
            boot_output = nullptr;  // the capture ends for good
        }
    }
    return (int)serial_write_substring(str, (uint32_t)len);
}

void ko_hal_stdout_tx_str(const char *str) { ko_hal_stdout_tx_strn(str, std::strlen(str)); }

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
        ko_handle_pending(true);
        if (serial_bytes_available()) {
            return (uint8_t)serial_read();
        }
    }
}

uintptr_t ko_hal_stdio_poll(uintptr_t flags) {
    return ((flags & 1) && serial_bytes_available()) ? 1 : 0;
}


// True while an exception (KeyboardInterrupt, reload) waits to be raised at the next check point.
bool ko_hal_is_interrupted() { return ko_state_ctx.thread.ko_pending_exception != KO_OBJ_NULL; }

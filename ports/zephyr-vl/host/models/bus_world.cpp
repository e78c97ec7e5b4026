// The bus models' part of the outside world: world-file sections "i2c", "uart" and "sdcard", and the
// control commands of the same names.
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <host/bus_models.h>
#include <host/uart_sim.h>
#include <host/world.h>

namespace {

// Accepts the whole text or nothing: a null or empty string, trailing characters or a value
// outside long gives false and leaves `out` untouched. Callers use the null case to treat a
// missing world-file key as unparsable.
bool parse_int(const char *text, long *out) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char *end = nullptr;
    // strtol reports overflow only through errno and never clears it, so a stale value from an
    // earlier call would reject a good number.
    errno = 0;
    // Base 0 takes the base from the prefix: "0x48" gives 72, "72" gives 72, and a leading zero
    // means octal, so "010" gives 8.
    long v = strtol(text, &end, 0);
    if (errno != 0 || *end != '\0') {
        return false;
    }
    *out = v;
    return true;
}

// Same contract as parse_int for decimals. The isfinite test turns away "nan" and "inf", and also
// overflow such as "1e999", which strtod returns as infinity; no errno check is needed for that.
bool parse_double(const char *text, double *out) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char *end = nullptr;
    double v = strtod(text, &end);
    if (*end != '\0' || !isfinite(v)) {
        return false;
    }
    *out = v;
    return true;
}

// Matching is exact and case-sensitive, so "True" or "yes" is refused. On refusal `out` keeps its
// value, which lets sdcard_section pass the address of a field that already holds its default.
bool parse_bool(const char *text, bool *out) {
    if (text == nullptr) {
        return false;
    }
    if (strcmp(text, "true") == 0 || strcmp(text, "on") == 0 || strcmp(text, "1") == 0) {
        *out = true;
        return true;
    }
    if (strcmp(text, "false") == 0 || strcmp(text, "off") == 0 || strcmp(text, "0") == 0) {
        *out = false;
        return true;
    }
    return false;
}

// Hex bytes separated by blanks ("01 a0 ff"); the count, or -1 on a malformed byte.
int parse_bytes(const char *text, uint8_t *out, int max) {
    int n = 0;
    const char *p = text;
    while (*p != '\0') {
        // Commas count as blanks too, and runs of either are skipped, so "01, a0" yields two
        // bytes. The end test that follows lets trailing separators pass without being read as a
        // malformed byte.
        while (*p == ' ' || *p == ',') {
            p++;
        }
        if (*p == '\0') {
            break;
        }
        char *end = nullptr;
        long v = strtol(p, &end, 16);
        // `end == p` means no hex digit was found. Digits run together are read as one number, so
        // "01a0" becomes 0x1a0 = 416 and fails the range test. Testing `n == max` before the store
        // keeps the write inside `out`; one byte too many fails the whole text and is not cut off.
        if (end == p || v < 0 || v > 0xFF || n == max) {
            return -1;
        }
        out[n++] = (uint8_t)v;
        p = end;
    }
    return n;
}

// Writes the bytes as two-digit hex separated by single blanks, the form parse_bytes reads back.
// `size` must be at least 1, since the terminator is stored first; that also makes zero bytes an
// empty string.
void format_bytes(const uint8_t *data, size_t n, char *out, size_t size) {
    size_t pos = 0;
    out[0] = '\0';
    // Each further byte needs up to three characters plus the terminator. The loop stops while
    // there is still room, so snprintf never truncates and `pos` stays below `size`; bytes that do
    // not fit are dropped without notice.
    for (size_t i = 0; i < n && pos + 4 < size; i++) {
        pos += (size_t)snprintf(out + pos, size - pos, i == 0 ? "%02x" : " %02x", data[i]);
    }
}

// ---- [i2c NAME] ----------------------------------------------------------------------------------

int i2c_section(const struct host_world_section *s, char *err, size_t err_size) {
    // The key list is passed without a count, so the closing nullptr is what ends it. A key read
    // further down must also be listed here, or the check will refuse sections that use it.
    static const char *const k_keys[] = {"bus", "address", "model", "size", "preload", "preload_at",
                                         "temperature", "humidity", nullptr};
    if (host_world_check_keys(s, k_keys, err, err_size) != 0) {
        return 1;
    }
    const char *bus_name = host_world_value(s, "bus");
    const struct device *bus = host_bus_i2c_by_name(bus_name != nullptr ? bus_name : "LPI2C2");
    if (bus == nullptr) {
        snprintf(err, err_size, "unknown I2C bus '%s'", bus_name);
        return 1;
    }
    long address = 0;
    if (!parse_int(host_world_value(s, "address"), &address)) {
        snprintf(err, err_size, "an i2c device needs an address");
        return 1;
    }
    long size = 0;
    const char *size_text = host_world_value(s, "size");
    // A missing size stays 0 and goes to the model's creation as such, while a size that is
    // written out must be positive.
    if (size_text != nullptr && (!parse_int(size_text, &size) || size <= 0)) {
        snprintf(err, err_size, "bad size '%s'", size_text);
        return 1;
    }
    const char *model = host_world_value(s, "model");
    struct host_i2c_model *m = host_i2c_model_create(s->name, bus, (uint16_t)address, model != nullptr ? model : "regfile",
                                                     (uint32_t)size, err, err_size);
    if (m == nullptr) {
        return 1;
    }
    // The preload goes through the model's own write call, so the model has to exist first. It
    // starts at register 0 unless preload_at moves it, and a list of more than 256 bytes is
    // refused by parse_bytes.
    if (const char *preload = host_world_value(s, "preload")) {
        uint8_t bytes[256];
        int n = parse_bytes(preload, bytes, (int)sizeof bytes);
        long at = 0;
        const char *at_text = host_world_value(s, "preload_at");
        if (n < 0 || (at_text != nullptr && !parse_int(at_text, &at)) || at < 0 ||
            !host_i2c_model_write(m, (uint32_t)at, bytes, (uint32_t)n)) {
            snprintf(err, err_size, "bad preload");
            return 1;
        }
    }
    static const char *const k_quantities[] = {"temperature", "humidity"};
    // The quantity name serves as both the world-file key and the name the model knows the reading
    // by, so the two must stay spelled alike.
    for (const char *q : k_quantities) {
        if (const char *v = host_world_value(s, q)) {
            double d;
            if (!parse_double(v, &d) || !host_i2c_model_set_reading(m, q, d)) {
                snprintf(err, err_size, "bad %s '%s'", q, v);
                return 1;
            }
        }
    }
    return 0;
}

// i2c NAME read REG [COUNT] | write REG BYTE... | set QUANTITY VALUE | get QUANTITY | nack on|off
int i2c_command(int argc, char **argv, char *reply, size_t size) {
    if (argc < 3) {
        snprintf(reply, size, "usage: i2c NAME read|write|set|get|nack ...");
        return 1;
    }
    struct host_i2c_model *m = host_i2c_model_find(argv[1]);
    if (m == nullptr) {
        snprintf(reply, size, "no i2c device '%s'", argv[1]);
        return 1;
    }
    const char *op = argv[2];
    long reg = 0, count = 1;
    if (strcmp(op, "read") == 0) {
        uint8_t buf[64];
        // The order of the tests matters: numbers are parsed before they are compared, and sign
        // and size are checked before the casts to unsigned and the read into `buf`. Without
        // COUNT, `count` keeps its initial 1.
        if (argc < 4 || !parse_int(argv[3], &reg) || (argc > 4 && !parse_int(argv[4], &count)) || count < 1 ||
            count > (long)sizeof buf || reg < 0 || !host_i2c_model_read(m, (uint32_t)reg, buf, (uint32_t)count)) {
            snprintf(reply, size, "bad register range");
            return 1;
        }
        format_bytes(buf, (size_t)count, reply, size);
        return 0;
    }
    if (strcmp(op, "write") == 0) {
        uint8_t buf[HOST_CONTROL_MAX_ARGS];
        int n = 0;
        if (argc < 5 || !parse_int(argv[3], &reg) || reg < 0) {
            snprintf(reply, size, "usage: i2c NAME write REG BYTE...");
            return 1;
        }
        // All bytes are parsed before the model is written, so a bad byte late in the list leaves
        // the registers unchanged. For "i2c NAME write 0x10 1 2", argc is 6 and two bytes are
        // collected.
        for (int i = 4; i < argc; i++) {
            long v;
            if (!parse_int(argv[i], &v) || v < 0 || v > 0xFF) {
                snprintf(reply, size, "bad byte '%s'", argv[i]);
                return 1;
            }
            buf[n++] = (uint8_t)v;
        }
        if (!host_i2c_model_write(m, (uint32_t)reg, buf, (uint32_t)n)) {
            snprintf(reply, size, "bad register range");
            return 1;
        }
        reply[0] = '\0';
        return 0;
    }
    // set, get and nack test their argument count together with the name, so a wrong count falls
    // through to the "unknown i2c operation" reply at the end.
    if (strcmp(op, "set") == 0 && argc == 5) {
        double v;
        if (!parse_double(argv[4], &v) || !host_i2c_model_set_reading(m, argv[3], v)) {
            snprintf(reply, size, "cannot set '%s'", argv[3]);
            return 1;
        }
        reply[0] = '\0';
        return 0;
    }
    if (strcmp(op, "get") == 0 && argc == 4) {
        double v;
        if (!host_i2c_model_get_reading(m, argv[3], &v)) {
            snprintf(reply, size, "no reading '%s'", argv[3]);
            return 1;
        }
        snprintf(reply, size, "%.2f", v);
        return 0;
    }
    bool on;
    if (strcmp(op, "nack") == 0 && argc == 4 && parse_bool(argv[3], &on)) {
        host_i2c_model_set_nack(m, on);
        reply[0] = '\0';
        return 0;
    }
    snprintf(reply, size, "unknown i2c operation '%s'", op);
    return 1;
}

// ---- [uart NAME] ---------------------------------------------------------------------------------

int uart_section(const struct host_world_section *s, char *err, size_t err_size) {
    static const char *const k_keys[] = {"port", "mode", nullptr};
    if (host_world_check_keys(s, k_keys, err, err_size) != 0) {
        return 1;
    }
    const char *port = host_world_value(s, "port");
    if (port == nullptr) {
        // Without a port key the section's own name selects the UART, so [uart LPUART2] needs no
        // further line.
        port = s->name;
    }
    const struct device *dev = host_bus_uart_by_name(port);
    if (dev == nullptr) {
        snprintf(err, err_size, "unknown UART '%s'", port != nullptr ? port : "");
        return 1;
    }
    const char *mode = host_world_value(s, "mode");
    enum host_uart_wiring wiring;
    if (mode == nullptr || strcmp(mode, "loopback") == 0) {
        wiring = HOST_UART_LOOPBACK;
    } else if (strcmp(mode, "pty") == 0) {
        wiring = HOST_UART_PTY;
    } else if (strcmp(mode, "capture") == 0) {
        wiring = HOST_UART_CAPTURE;
    } else {
        snprintf(err, err_size, "unknown mode '%s' (loopback, pty, capture)", mode);
        return 1;
    }
    char pty[128];
    // `pty` is read afterwards only for the pty wiring; the other modes do not use its contents.
    int rc = host_uart_wire(dev, wiring, pty, sizeof pty);
    if (rc != 0) {
        snprintf(err, err_size, "cannot wire %s: error %d", port, rc);
        return 1;
    }
    if (wiring == HOST_UART_PTY) {
        // The link carries the board's name of the port, so users need not know which pty it got.
        char name[64], link[512];
        // The device is compared, not the text of `port`, so the link name does not depend on how
        // the section spelled the port.
        snprintf(name, sizeof name, "uart-%s", dev == host_bus_uart_by_name("LPUART2") ? "LPUART2" : "LPUART4");
        if (host_sim_path(name, link, sizeof link) != 0) {
            snprintf(err, err_size, "no sim directory for the pty link");
            return 1;
        }
        // symlink fails when the path already exists, so a link left from an earlier run has to go
        // first. The result is ignored because there may be nothing to remove.
        unlink(link);
        if (symlink(pty, link) != 0) {
            snprintf(err, err_size, "cannot link %s", link);
            return 1;
        }
        host_sim_log("kernel.log", "%s wired to %s (%s)", name, pty, link);
    }
    return 0;
}

// uart PORT send BYTE... | recv | pending
int uart_command(int argc, char **argv, char *reply, size_t size) {
    const struct device *dev = argc >= 2 ? host_bus_uart_by_name(argv[1]) : nullptr;
    if (dev == nullptr || argc < 3) {
        snprintf(reply, size, "usage: uart LPUART2|LPUART4 send BYTE...|recv|pending");
        return 1;
    }
    if (strcmp(argv[2], "send") == 0) {
        uint8_t buf[HOST_CONTROL_MAX_ARGS];
        int n = 0;
        for (int i = 3; i < argc; i++) {
            long v;
            if (!parse_int(argv[i], &v) || v < 0 || v > 0xFF) {
                snprintf(reply, size, "bad byte '%s'", argv[i]);
                return 1;
            }
            buf[n++] = (uint8_t)v;
        }
        // The reply is the number of bytes the simulated UART took, which a caller can compare
        // with the number it sent.
        size_t took = host_uart_inject(dev, buf, (size_t)n);
        snprintf(reply, size, "%u", (unsigned)took);
        return 0;
    }
    if (strcmp(argv[2], "recv") == 0) {
        uint8_t buf[128];
        // Taking bytes removes them from the capture, so no more are taken than the reply can show
        // at three characters each. With `size` 16 that is 15 / 3 = 5 bytes, printed as 14
        // characters.
        size_t max = (size - 1) / 3 < sizeof buf ? (size - 1) / 3 : sizeof buf;
        size_t n = host_uart_take_tx(dev, buf, max);
        format_bytes(buf, n, reply, size);
        return 0;
    }
    if (strcmp(argv[2], "pending") == 0) {
        snprintf(reply, size, "%u", (unsigned)host_uart_rx_pending(dev));
        return 0;
    }
    snprintf(reply, size, "unknown uart operation '%s'", argv[2]);
    return 1;
}

// ---- [sdcard NAME] -------------------------------------------------------------------------------

int sdcard_section(const struct host_world_section *s, char *err, size_t err_size) {
    static const char *const k_keys[] = {"image", "bus", "version", "high_capacity", "cs", "busy", nullptr};
    if (host_world_check_keys(s, k_keys, err, err_size) != 0) {
        return 1;
    }
    const char *image = host_world_value(s, "image");
    if (image == nullptr) {
        snprintf(err, err_size, "an sdcard needs an image");
        return 1;
    }
    const struct device *spi = host_bus_spi_by_name(host_world_value(s, "bus") ? host_world_value(s, "bus") : "LPSPI1");
    if (spi == nullptr) {
        snprintf(err, err_size, "unknown SPI bus");
        return 1;
    }
    // Defaults for a section that gives only an image; the keys read below overwrite them one at a
    // time.
    host_sdcard_options o = {2, true, -1, 0, 4};
    long v;
    if (host_world_value(s, "version") != nullptr) {
        if (!parse_int(host_world_value(s, "version"), &v) || (v != 1 && v != 2)) {
            snprintf(err, err_size, "version is 1 or 2");
            return 1;
        }
        o.version = (int)v;
    }
    if (host_world_value(s, "high_capacity") != nullptr && !parse_bool(host_world_value(s, "high_capacity"), &o.high_capacity)) {
        snprintf(err, err_size, "high_capacity is true or false");
        return 1;
    }
    if (const char *cs = host_world_value(s, "cs")) {
        if (host_world_pin(cs, &o.cs_port, &o.cs_pin) != 0) {
            snprintf(err, err_size, "bad chip-select pin '%s'", cs);
            return 1;
        }
    }
    // A missing busy key arrives as null, which parse_int refuses, so the default stays.
    if (parse_int(host_world_value(s, "busy"), &v) && v >= 0) {
        o.busy_bytes = (uint32_t)v;
    }
    int rc = host_sdcard_attach(spi, image, &o);
    if (rc != 0) {
        snprintf(err, err_size, "cannot attach card image '%s': error %d", image, rc);
        return 1;
    }
    return 0;
}

// sdcard fault KIND TIMES | flush | count CMD
int sdcard_command(int argc, char **argv, char *reply, size_t size) {
    // The position of a name is the enum host_sdcard_fault value injected for it, so the order
    // must follow the enum. A new fault needs its name here as well: an entry left out would be
    // null and reach strcmp.
    static const char *const k_faults[HOST_SDCARD_FAULT_COUNT] = {"no_response", "no_token", "write_reject",
                                                                  "stuck_busy", "r1_error"};
    long v;
    if (argc == 4 && strcmp(argv[1], "fault") == 0 && parse_int(argv[3], &v)) {
        for (int f = 0; f < HOST_SDCARD_FAULT_COUNT; f++) {
            if (strcmp(argv[2], k_faults[f]) == 0) {
                host_sdcard_inject((enum host_sdcard_fault)f, (int)v);
                reply[0] = '\0';
                return 0;
            }
        }
    }
    if (argc == 2 && strcmp(argv[1], "flush") == 0) {
        host_sdcard_flush();
        reply[0] = '\0';
        return 0;
    }
    // SD command indexes are six bits wide, hence 0 to 63.
    if (argc == 3 && strcmp(argv[1], "count") == 0 && parse_int(argv[2], &v) && v >= 0 && v < 64) {
        snprintf(reply, size, "%u", (unsigned)host_sdcard_command_count((uint8_t)v));
        return 0;
    }
    snprintf(reply, size, "usage: sdcard fault KIND TIMES | flush | count CMD");
    return 1;
}

}  // namespace

// The handlers above have internal linkage, so they are reached only through the pointers
// registered here. Section handlers and commands share a convention: 0 for success, 1 for failure
// with the message in the caller's buffer.
extern "C" void host_bus_models_register(void) {
    host_world_register("i2c", i2c_section);
    host_world_register("uart", uart_section);
    host_world_register("sdcard", sdcard_section);
    host_control_register("i2c", i2c_command);
    host_control_register("uart", uart_command);
    host_control_register("sdcard", sdcard_command);
}

// The simulated board's outside world: the world file read at start (what is wired to the board),
// the control channel that drives and reads it while the board runs, and the sim directory where the
// board shows what it does. Every peripheral model meets the outside only through these three.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- Sim directory -------------------------------------------------------------------------------
// Set by --sim-dir DIR, else $VELMORA_SIM_DIR, else "./sim". Created on first use (the first output
// or the control socket), so a program that touches no peripheral leaves nothing behind.
void host_sim_set_dir(const char *dir);
const char *host_sim_dir(void);
// With false, nothing is written to the sim directory (host_sim_path fails with -ENOENT, logs are
// dropped): a plain `velmora run` leaves no files behind.
void host_sim_set_enabled(bool enabled);
// Writes "<sim dir>/<name>" into `buf`, creating the directory when missing. 0, or -ENAMETOOLONG /
// -EIO (the directory cannot be made).
int host_sim_path(const char *name, char *buf, size_t size);
// Appends one line to the sim directory's file `name` ("pins.log", ...), prefixed with the board's
// uptime in microseconds and a blank; thread-safe, flushed at once.
void host_sim_log(const char *name, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// ---- World file ----------------------------------------------------------------------------------
// The file is a sequence of sections; each opens with "[kind]" or "[kind name]" on a line of its own
// and holds "key = value" lines. Values are integers (decimal or 0x hex), "quoted strings" or bare
// words; '#' starts a comment outside quotes. Sections are handed, in file order, to the handler
// registered for their kind.
#define HOST_WORLD_MAX_KEYS 24
struct host_world_section {
    const char *kind;
    const char *name;  // "" when the header has no name
    int line;          // line of the section header, for messages
    int count;
    const char *keys[HOST_WORLD_MAX_KEYS];
    const char *values[HOST_WORLD_MAX_KEYS];  // quotes removed
};
// The value of `key` in `s`, or null. Keys and values live only while the handler runs: copy what is kept.
const char *host_world_value(const struct host_world_section *s, const char *key);
// 0 when every key of `s` is in the null-terminated list `known`; else -1 with "unknown key 'k' for KIND".
int host_world_check_keys(const struct host_world_section *s, const char *const *known, char *err,
                          size_t err_size);
// Parses a pin name "P<port>_<pin>" (P0_00 to P5_31; P0_6 is P0_06). 0, or -EINVAL.
int host_world_pin(const char *name, int *port, int *pin);
// 0 when the section was taken; otherwise nonzero with a message in `err` ("unknown model 'x'").
typedef int (*host_world_section_fn)(const struct host_world_section *s, char *err, size_t err_size);
// Registers the handler of one section kind ("pin", "encoder", "i2c", "uart", "panel", ...). At most
// 32 kinds; registering a kind again replaces its handler.
void host_world_register(const char *kind, host_world_section_fn fn);
// Reads and applies the world file. 0, or -1 with "FILE:LINE: message" in `err` (unknown kind, bad
// syntax, a handler's refusal). The caller refuses to start the board on failure.
int host_world_load(const char *path, char *err, size_t err_size);

// ---- Control channel -----------------------------------------------------------------------------
// A Unix-domain stream socket "<sim dir>/control.sock". Each command is one text line of words; each
// gets one reply line: "ok" or "ok VALUE..." on success, "err MESSAGE" on failure.
// Handlers run on the control thread; they use the models' own thread-safe test controls.
#define HOST_CONTROL_MAX_ARGS 16
// Writes the reply text after "ok "/"err " into `reply` and returns 0 (ok) or nonzero (err).
typedef int (*host_control_fn)(int argc, char **argv, char *reply, size_t reply_size);
// Registers a command by its first word ("pin", "encoder", "i2c", "time", ...). At most 64 commands.
void host_control_register(const char *verb, host_control_fn fn);
// Runs one command line as the socket would and writes the whole reply line (without newline).
void host_control_execute(const char *line, char *reply, size_t reply_size);
// Opens the socket and serves it from its own thread. 0, or a negative errno.
int host_control_start(void);
void host_control_stop(void);

// ---- Start-up ------------------------------------------------------------------------------------
// Registers the world-file kinds and control commands of every peripheral model of the host layer.
// Called once at start, before host_world_load.
void host_world_init(void);
// The registrations of each model, called by host_world_init.
void host_world_gpio_init(void);  // kinds "pin", "encoder"; commands "pin", "encoder"

#ifdef __cplusplus
}
#endif

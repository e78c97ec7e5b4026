// The GPIO side of the outside world: levels and pulls wired to pins, quadrature encoders on two pins,
// and the control commands that drive and read them ("pin", "encoder").
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <host/gpio_sim.h>
#include <host/world.h>

namespace {

// What the world file wired to each pin: -1 nothing, else the level its pull or source holds.
signed char g_wired[HOST_GPIO_PORTS][HOST_GPIO_PINS];
bool g_wired_init = false;

struct Encoder {
    char name[32];
    int a_port, a_pin, b_port, b_pin;
    int phase;  // 0..3 within one quadrature cycle; 0 is the detent with both lines high
};
constexpr int k_max_encoders = 8;
Encoder g_encoders[k_max_encoders];
int g_encoder_count = 0;
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

void init_wired() {
    if (!g_wired_init) {
        memset(g_wired, -1, sizeof g_wired);
        g_wired_init = true;
    }
}

// Levels of A and B at each phase of a forward cycle, starting at the detent: A leads B, so the
// decoder sees 11, 01, 00, 10 and back to 11.
constexpr int k_phase_a[4] = {1, 0, 0, 1};
constexpr int k_phase_b[4] = {1, 1, 0, 0};

int parse_level(const char *v) {
    if (strcmp(v, "0") == 0 || strcmp(v, "low") == 0) {
        return 0;
    }
    if (strcmp(v, "1") == 0 || strcmp(v, "high") == 0) {
        return 1;
    }
    return -1;
}

int pin_section(const struct host_world_section *s, char *err, size_t err_size) {
    static const char *const known[] = {"level", "pull", nullptr};
    int port, pin;
    if (host_world_pin(s->name, &port, &pin) != 0) {
        snprintf(err, err_size, "a pin section is named by its pin, as in [pin P0_23]");
        return -1;
    }
    if (host_world_check_keys(s, known, err, err_size) != 0) {
        return -1;
    }
    const char *level = host_world_value(s, "level");
    const char *pull = host_world_value(s, "pull");
    if ((level == nullptr) == (pull == nullptr)) {
        snprintf(err, err_size, "give a pin either \"level = 0|1\" or \"pull = up|down\"");
        return -1;
    }
    int value;
    if (level != nullptr) {
        value = parse_level(level);
        if (value < 0) {
            snprintf(err, err_size, "level must be 0 or 1, not '%s'", level);
            return -1;
        }
    } else if (strcmp(pull, "up") == 0) {
        value = 1;
    } else if (strcmp(pull, "down") == 0) {
        value = 0;
    } else {
        snprintf(err, err_size, "pull must be up or down, not '%s'", pull);
        return -1;
    }
    pthread_mutex_lock(&g_lock);
    init_wired();
    g_wired[port][pin] = (signed char)value;
    pthread_mutex_unlock(&g_lock);
    host_gpio_drive(port, pin, value);
    return 0;
}

Encoder *find_encoder(const char *name) {
    for (int i = 0; i < g_encoder_count; i++) {
        if (strcmp(g_encoders[i].name, name) == 0) {
            return &g_encoders[i];
        }
    }
    return nullptr;
}

int encoder_section(const struct host_world_section *s, char *err, size_t err_size) {
    static const char *const known[] = {"a", "b", nullptr};
    if (s->name[0] == '\0' || strlen(s->name) >= sizeof g_encoders[0].name) {
        snprintf(err, err_size, "an encoder needs a short name, as in [encoder knob]");
        return -1;
    }
    if (host_world_check_keys(s, known, err, err_size) != 0) {
        return -1;
    }
    const char *a = host_world_value(s, "a");
    const char *b = host_world_value(s, "b");
    Encoder e{};
    if (a == nullptr || b == nullptr || host_world_pin(a, &e.a_port, &e.a_pin) != 0 ||
        host_world_pin(b, &e.b_port, &e.b_pin) != 0) {
        snprintf(err, err_size, "an encoder needs its two pins, as in \"a = P0_24\" and \"b = P0_25\"");
        return -1;
    }
    if (e.a_port == e.b_port && e.a_pin == e.b_pin) {
        snprintf(err, err_size, "an encoder's a and b must be different pins");
        return -1;
    }
    pthread_mutex_lock(&g_lock);
    if (find_encoder(s->name) != nullptr) {
        pthread_mutex_unlock(&g_lock);
        snprintf(err, err_size, "encoder '%s' given twice", s->name);
        return -1;
    }
    if (g_encoder_count == k_max_encoders) {
        pthread_mutex_unlock(&g_lock);
        snprintf(err, err_size, "more than %d encoders", k_max_encoders);
        return -1;
    }
    snprintf(e.name, sizeof e.name, "%s", s->name);
    g_encoders[g_encoder_count++] = e;
    pthread_mutex_unlock(&g_lock);
    // At rest on a detent both contacts are open and the lines sit high.
    host_gpio_drive(e.a_port, e.a_pin, 1);
    host_gpio_drive(e.b_port, e.b_pin, 1);
    return 0;
}

const char *mode_text(int port, int pin) {
    gpio_flags_t f = host_gpio_flags(port, pin);
    if (f & GPIO_OUTPUT) {
        return (f & GPIO_OPEN_DRAIN) == GPIO_OPEN_DRAIN ? "output open-drain" : "output push-pull";
    }
    if (f & GPIO_INPUT) {
        return (f & GPIO_PULL_UP) ? "input pull-up" : (f & GPIO_PULL_DOWN) ? "input pull-down" : "input";
    }
    return "disconnected";
}

// pin NAME            -> the line's level
// pin NAME 0|1        -> drive the line from outside
// pin NAME release    -> stop driving it (it goes back to what the world file wired, if anything)
// pin NAME mode       -> how the board has set the pin up
int cmd_pin(int argc, char **argv, char *reply, size_t reply_size) {
    int port, pin;
    if (argc < 2 || argc > 3) {
        snprintf(reply, reply_size, "usage: pin NAME [0|1|release|mode]");
        return 1;
    }
    if (host_world_pin(argv[1], &port, &pin) != 0) {
        snprintf(reply, reply_size, "no pin '%s' (pins are P0_00 to P5_31)", argv[1]);
        return 1;
    }
    if (argc == 2) {
        snprintf(reply, reply_size, "%d", host_gpio_level(port, pin));
        return 0;
    }
    if (strcmp(argv[2], "mode") == 0) {
        snprintf(reply, reply_size, "%s", mode_text(port, pin));
        return 0;
    }
    if (strcmp(argv[2], "release") == 0) {
        pthread_mutex_lock(&g_lock);
        init_wired();
        int wired = g_wired[port][pin];
        pthread_mutex_unlock(&g_lock);
        if (wired >= 0) {
            host_gpio_drive(port, pin, wired);
        } else {
            host_gpio_release(port, pin);
        }
        return 0;
    }
    int level = parse_level(argv[2]);
    if (level < 0) {
        snprintf(reply, reply_size, "usage: pin NAME [0|1|release|mode]");
        return 1;
    }
    host_gpio_drive(port, pin, level);
    return 0;
}

// encoder NAME STEPS  -> turn by STEPS detents (negative: backwards), one full quadrature cycle each
int cmd_encoder(int argc, char **argv, char *reply, size_t reply_size) {
    if (argc != 3) {
        snprintf(reply, reply_size, "usage: encoder NAME STEPS");
        return 1;
    }
    char *end;
    long steps = strtol(argv[2], &end, 10);
    if (*end != '\0' || end == argv[2] || steps < -100000 || steps > 100000) {
        snprintf(reply, reply_size, "STEPS must be a whole number from -100000 to 100000");
        return 1;
    }
    pthread_mutex_lock(&g_lock);
    Encoder *e = find_encoder(argv[1]);
    if (e == nullptr) {
        pthread_mutex_unlock(&g_lock);
        snprintf(reply, reply_size, "no encoder '%s'", argv[1]);
        return 1;
    }
    // Each quarter step changes one line, so the decoder sees every edge in order. The lock keeps two
    // clients turning the same knob from interleaving their edges.
    int dir = steps >= 0 ? 1 : -1;
    for (long q = 0; q < 4 * labs(steps); q++) {
        int next = (e->phase + dir + 4) % 4;
        if (k_phase_a[next] != k_phase_a[e->phase]) {
            host_gpio_drive(e->a_port, e->a_pin, k_phase_a[next]);
        } else {
            host_gpio_drive(e->b_port, e->b_pin, k_phase_b[next]);
        }
        e->phase = next;
    }
    pthread_mutex_unlock(&g_lock);
    snprintf(reply, reply_size, "%ld", steps);
    return 0;
}

} // namespace

extern "C" int host_world_pin(const char *name, int *port, int *pin) {
    if (name == nullptr || name[0] != 'P' || name[1] < '0' || name[1] >= '0' + HOST_GPIO_PORTS || name[2] != '_') {
        return -EINVAL;
    }
    const char *digits = name + 3;
    size_t n = strlen(digits);
    if (n < 1 || n > 2 || digits[0] < '0' || digits[0] > '9' || (n == 2 && (digits[1] < '0' || digits[1] > '9'))) {
        return -EINVAL;
    }
    int number = atoi(digits);
    if (number >= HOST_GPIO_PINS) {
        return -EINVAL;
    }
    *port = name[1] - '0';
    *pin = number;
    return 0;
}

extern "C" void host_world_gpio_init(void) {
    host_world_register("pin", pin_section);
    host_world_register("encoder", encoder_section);
    host_control_register("pin", cmd_pin);
    host_control_register("encoder", cmd_encoder);
}

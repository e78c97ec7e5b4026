// The outside world of the simulated board: world files (syntax, errors and their lines), control
// commands (replies, errors, the socket), pins and encoders wired and driven, the pin log.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <host/gpio_sim.h>
#include <host/system_sim.h>
#include <host/world.h>
#include <zephyr/drivers/gpio.h>
#include <zephyr/sys/printk.h>

namespace {

// Every section the "probe" kind was handed, as "name|key=value|key=value".
std::vector<std::string> g_seen;

// Test handler for [probe] sections. It records what the parser delivered, or fails on demand when
// the section has a "refuse" key, which lets a test see how a handler's error text reaches the
// caller.
int probe_section(const struct host_world_section *s, char *err, size_t err_size) {
    if (host_world_value(s, "refuse") != nullptr) {
        // The message carries no file or line; the loader puts those in front, as in "FILE:3:
        // refused: no".
        snprintf(err, err_size, "refused: %s", host_world_value(s, "refuse"));
        return 1;
    }
    // An unnamed [probe] arrives with an empty name, so with no keys it is recorded as an empty
    // string.
    std::string line = s->name;
    for (int i = 0; i < s->count; i++) {
        line += std::string("|") + s->keys[i] + "=" + s->values[i];
    }
    g_seen.push_back(line);
    return 0;
}

// Gives each test its own temporary directory, a freshly initialised world and reset pins. The
// helpers load world text, run control commands and read back files from the sim directory.
struct World : ::testing::Test {
    std::string dir;

    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/velmora-world-XXXXXX";
        dir = mkdtemp(tmpl);
        // Set before anything is loaded or started: the control socket, the pin log and the kernel
        // log are all looked for under this directory.
        host_sim_set_dir((dir + "/sim").c_str());
        host_world_init();
        host_world_register("probe", probe_section);
        // g_seen is global and outlives the fixture, so sections from an earlier test would
        // otherwise show up here.
        g_seen.clear();
        host_gpio_reset();
    }
    void TearDown() override {
        // Stopped before the directory that holds its socket is removed. It also runs for tests
        // that never started the server, and a second time after the socket test's own stop.
        host_control_stop();
        host_gpio_reset();
        std::string cmd = "rm -rf " + dir;
        (void)system(cmd.c_str());
    }

    // Writes the text as a world file and loads it: "" on success, else the error message.
    std::string load(const std::string &text) {
        std::string path = dir + "/world.toml";
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the loader opens the file. Opening truncates it, so repeated loads in one test do
        // not mix their texts.
        std::ofstream(path) << text;
        char err[512] = "";
        int rc = host_world_load(path.c_str(), err, sizeof err);
        if (rc == 0) {
            return "";
        }
        std::string msg = err;
        // The random directory is cut out so that tests can compare whole messages: the full path
        // followed by ":2: missing value" becomes "FILE:2: missing value".
        return msg.substr(0, path.size()) == path ? "FILE" + msg.substr(path.size()) : msg;
    }

    static std::string run(const std::string &line) {
        char reply[512];
        host_control_execute(line.c_str(), reply, sizeof reply);
        return reply;
    }

    // A file that does not exist reads as an empty string, so a missing log shows up as a mismatch
    // in the caller's comparison.
    std::string sim_file(const char *name) {
        std::ifstream f(dir + "/sim/" + name);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
};

}  // namespace

TEST_F(World, SectionsReachTheirHandlerInFileOrder) {
    ASSERT_EQ(load("# a comment line\n"
                   "\n"
                   "[probe first]\n"
                   "  addr = 0x48   # trailing comment\n"
                   "text = \"a # b = c\"\n"
                   "esc = \"say \\\"hi\\\"\"\n"
                   "word=bare_word-1.5\n"
                   "[probe]\n"
                   "[ probe   second ]\n"
                   "n = -3\n"),
              "");
    // A # inside quotes is text while one after a bare value starts a comment, escaped quotes lose
    // their backslash, and blanks around the header's words and the equals sign are dropped. The
    // empty entry is the bare [probe].
    EXPECT_EQ(g_seen, (std::vector<std::string>{"first|addr=0x48|text=a # b = c|esc=say \"hi\"|word=bare_word-1.5", "",
                                                "second|n=-3"}));
}

TEST_F(World, BadFilesAreRefusedWithTheirLine) {
    struct Case {
        const char *text;
        const char *error;
    };
    const Case cases[] = {
        {"[nosuch]\n", "FILE:1: unknown kind 'nosuch'"},
        {"key = 1\n", "FILE:1: a \"key = value\" line outside any section"},
        {"[probe]\nkey 1\n", "FILE:2: expected \"key = value\""},
        {"[probe]\n= 1\n", "FILE:2: expected \"key = value\""},
        {"[probe]\nkey =\n", "FILE:2: missing value"},
        {"[probe]\nk = 1\nk = 2\n", "FILE:3: key 'k' given twice"},
        {"[probe]\nk = \"open\n", "FILE:2: unterminated string"},
        {"[probe]\nk = \"a\" b\n", "FILE:2: unterminated string"},
        {"[probe]\nk = two words\n", "FILE:2: a value with blanks needs quotes"},
        {"[probe\n", "FILE:1: a section header is \"[kind]\" or \"[kind name]\""},
        {"[probe a b]\n", "FILE:1: a section header is \"[kind]\" or \"[kind name]\""},
        {"[]\n", "FILE:1: a section header is \"[kind]\" or \"[kind name]\""},
        {"[probe]\n\n[probe x]\nrefuse = \"no\"\n", "FILE:3: refused: no"},
        {"[pin P0_23]\nlevel = 2\n", "FILE:1: level must be 0 or 1, not '2'"},
        {"[pin P0_23]\nlevel = 1\npull = up\n", "FILE:1: give a pin either \"level = 0|1\" or \"pull = up|down\""},
        {"[pin P0_23]\n", "FILE:1: give a pin either \"level = 0|1\" or \"pull = up|down\""},
        {"[pin P0_23]\npull = sideways\n", "FILE:1: pull must be up or down, not 'sideways'"},
        {"[pin P0_23]\nlevel = 1\ncolour = red\n", "FILE:1: unknown key 'colour' for pin"},
        {"[pin P6_00]\nlevel = 1\n", "FILE:1: a pin section is named by its pin, as in [pin P0_23]"},
        {"[pin P0_32]\nlevel = 1\n", "FILE:1: a pin section is named by its pin, as in [pin P0_23]"},
        {"[pin]\nlevel = 1\n", "FILE:1: a pin section is named by its pin, as in [pin P0_23]"},
        {"[encoder]\na = P0_24\nb = P0_25\n", "FILE:1: an encoder needs a short name, as in [encoder knob]"},
        {"[encoder k]\na = P0_24\n", "FILE:1: an encoder needs its two pins, as in \"a = P0_24\" and \"b = P0_25\""},
        {"[encoder k]\na = P0_24\nb = P0_24\n", "FILE:1: an encoder's a and b must be different pins"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(load(c.text), c.error) << c.text;
    }
    // Built as a std::string because a C string would end at the zero byte. This error concerns
    // the file as a whole, so it has no line number.
    EXPECT_EQ(load(std::string("[probe]\nk = 1\n") + '\0' + "\n"), "FILE: the world file holds a zero byte");
    char err[256];
    // Calls the loader directly, since load() would create the file first.
    EXPECT_NE(host_world_load((dir + "/missing.toml").c_str(), err, sizeof err), 0);
    EXPECT_NE(std::string(err).find("can't open the world file"), std::string::npos) << err;
}

TEST_F(World, PinNamesParse) {
    struct Case {
        const char *name;
        int port, pin;  // -1: refused
    };
    // Ports run from 0 to 5 and pins from 0 to 31. One digit is enough for the pin (P0_6), but
    // three digits, a lower-case p, another separator or trailing characters are refused.
    const Case cases[] = {{"P0_00", 0, 0}, {"P0_6", 0, 6},   {"P5_31", 5, 31}, {"P1_19", 1, 19}, {"P6_00", -1, -1},
                          {"P0_32", -1, -1}, {"P0_100", -1, -1}, {"p0_10", -1, -1}, {"P0-10", -1, -1}, {"P0_", -1, -1},
                          {"P0_1x", -1, -1}, {"", -1, -1}};
    for (const Case &c : cases) {
        int port = -1, pin = -1;
        int rc = host_world_pin(c.name, &port, &pin);
        // On refusal the outputs are ignored and -1 is compared instead, so the test does not
        // depend on what a failed parse leaves in them.
        EXPECT_EQ(rc == 0 ? port : -1, c.port) << c.name;
        EXPECT_EQ(rc == 0 ? pin : -1, c.pin) << c.name;
    }
}

TEST_F(World, ControlCommandsReplyOkOrErr) {
    struct Case {
        const char *line;
        const char *reply;
    };
    // The last row has 17 words and gets "too many words", not "unknown command 'a'": the word
    // limit applies before the command is looked up.
    const Case cases[] = {
        {"", "err empty command"},
        {"   ", "err empty command"},
        {"frobnicate 1", "err unknown command 'frobnicate' (try help)"},
        {"pin", "err usage: pin NAME [0|1|release|mode]"},
        {"pin P9_00", "err no pin 'P9_00' (pins are P0_00 to P5_31)"},
        {"pin P0_10 2", "err usage: pin NAME [0|1|release|mode]"},
        {"pin P0_10 1 2", "err usage: pin NAME [0|1|release|mode]"},
        {"pin P0_10", "ok 0"},
        {"pin P0_10 mode", "ok disconnected"},
        {"encoder", "err usage: encoder NAME STEPS"},
        {"encoder nothing 1", "err no encoder 'nothing'"},
        {"time now", "err usage: time"},
        {"a b c d e f g h i j k l m n o p q", "err too many words"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(run(c.line), c.reply) << c.line;
    }
    std::string help = run("help");
    // Checks that the verbs are mentioned, not the exact help text, so its wording can change
    // freely.
    for (const char *verb : {"pin", "encoder", "time", "help"}) {
        EXPECT_NE(help.find(verb), std::string::npos) << help;
    }
    EXPECT_EQ(help.substr(0, 3), "ok ");
    std::string t = run("time");
    EXPECT_EQ(t.substr(0, 3), "ok ");
    EXPECT_GE(atol(t.c_str() + 3), 0);
}

TEST_F(World, WiredPinsHoldTheirLevelAndControlDrivesThem) {
    const struct device *port0 = host_gpio_device(0);
    ASSERT_EQ(load("[pin P0_23]\nlevel = 0\n[pin P0_06]\npull = up\n"), "");
    // The world holds the line against the board's own pull; an unwired pin reads its pull.
    gpio_pin_configure(port0, 23, GPIO_INPUT | GPIO_PULL_UP);
    // The reverse conflict to pin 23: the world pulls up, the board pulls down, and the world's
    // pull wins.
    gpio_pin_configure(port0, 6, GPIO_INPUT | GPIO_PULL_DOWN);
    gpio_pin_configure(port0, 7, GPIO_INPUT | GPIO_PULL_UP);
    EXPECT_EQ(gpio_pin_get(port0, 23), 0);
    EXPECT_EQ(gpio_pin_get(port0, 6), 1);
    EXPECT_EQ(gpio_pin_get(port0, 7), 1);
    EXPECT_EQ(run("pin P0_23 mode"), "ok input pull-up");
    EXPECT_EQ(run("pin P0_23 1"), "ok");
    // A level driven by a control command replaces the one from the world file, and the driver and
    // the "pin" query agree on it.
    EXPECT_EQ(gpio_pin_get(port0, 23), 1);
    EXPECT_EQ(run("pin P0_23"), "ok 1");
    // Releasing goes back to what the world file wired; an unwired pin goes back to its pull.
    EXPECT_EQ(run("pin P0_23 release"), "ok");
    // Back to the file's level = 0, not to the board's pull-up, which would read 1.
    EXPECT_EQ(run("pin P0_23"), "ok 0");
    EXPECT_EQ(run("pin P0_07 0"), "ok");
    EXPECT_EQ(run("pin P0_07"), "ok 0");
    EXPECT_EQ(run("pin P0_07 release"), "ok");
    EXPECT_EQ(run("pin P0_07"), "ok 1");
    // The board's push-pull output wins over the world.
    gpio_pin_configure(port0, 23, GPIO_OUTPUT_HIGH);
    // The world file still holds this line at 0, so reading 1 shows that the output is the
    // stronger side.
    EXPECT_EQ(run("pin P0_23"), "ok 1");
    EXPECT_EQ(run("pin P0_23 mode"), "ok output push-pull");
}

namespace {

struct EdgeLog {
    // Must stay the first member: on_edge receives a pointer to it and casts that to the whole
    // log.
    struct gpio_callback cb;
    std::string states;  // "AB" after each edge, space separated
};

// Runs on each edge of either encoder pin and samples both lines at that moment, so the log shows
// the order in which they moved, not just how many edges there were.
void on_edge(const struct device *, struct gpio_callback *cb, gpio_port_pins_t) {
    auto *log = reinterpret_cast<EdgeLog *>(cb);
    const struct device *port0 = host_gpio_device(0);
    log->states += std::to_string(gpio_pin_get(port0, 24)) + std::to_string(gpio_pin_get(port0, 25)) + " ";
}

}  // namespace

TEST_F(World, EncoderStepsAreFullQuadratureCyclesEachWay) {
    const struct device *port0 = host_gpio_device(0);
    ASSERT_EQ(load("[encoder knob]\na = P0_24\nb = P0_25\n"), "");
    gpio_pin_configure(port0, 24, GPIO_INPUT | GPIO_PULL_UP);
    gpio_pin_configure(port0, 25, GPIO_INPUT | GPIO_PULL_UP);
    EdgeLog log;
    gpio_init_callback(&log.cb, on_edge, BIT(24) | BIT(25));
    gpio_add_callback(port0, &log.cb);
    // Enabled after the callback is added, so the first edge cannot be missed.
    gpio_pin_interrupt_configure(port0, 24, GPIO_INT_EDGE_BOTH);
    gpio_pin_interrupt_configure(port0, 25, GPIO_INT_EDGE_BOTH);
    EXPECT_EQ(log.states, "");  // at rest on a detent: both lines high, no edge yet
    EXPECT_EQ(run("encoder knob 1"), "ok 1");
    // From rest at 11, A falls (01), B falls (00), A rises (10) and B rises (11): one step is four
    // edges and ends on the detent again.
    EXPECT_EQ(log.states, "01 00 10 11 ");  // A leads B
    log.states.clear();
    EXPECT_EQ(run("encoder knob -2"), "ok -2");
    // Two steps back are two full cycles with B moving first, eight edges in all.
    EXPECT_EQ(log.states, "10 00 01 11 10 00 01 11 ");
    log.states.clear();
    EXPECT_EQ(run("encoder knob 0"), "ok 0");
    EXPECT_EQ(log.states, "");
    // Not a number, a fraction, a count beyond the accepted range and a missing count; just the
    // "err " prefix is compared.
    for (const char *bad : {"encoder knob x", "encoder knob 1.5", "encoder knob 100001", "encoder knob"}) {
        EXPECT_EQ(run(bad).substr(0, 4), "err ") << bad;
    }
    // Encoders from an earlier load stay registered, so a name has to be unique across loads and
    // not merely within one file.
    EXPECT_EQ(load("[encoder knob]\na = P0_26\nb = P0_27\n"), "FILE:1: encoder 'knob' given twice");
    // The driver holds a pointer to this local's callback, so it must be taken out before the log
    // goes out of scope.
    gpio_remove_callback(port0, &log.cb);
}

TEST_F(World, OutputChangesAndSetupsLandInThePinLog) {
    const struct device *port1 = host_gpio_device(1);
    gpio_pin_configure(port1, 2, GPIO_INPUT);
    gpio_pin_configure(port1, 2, GPIO_OUTPUT);
    gpio_pin_set(port1, 2, 1);
    gpio_pin_set(port1, 2, 1);  // no change, no line
    gpio_pin_set(port1, 2, 0);
    gpio_pin_configure(port1, 2, GPIO_OUTPUT | GPIO_OPEN_DRAIN);
    gpio_pin_configure(port1, 2, GPIO_INPUT | GPIO_PULL_UP);
    std::istringstream in(sim_file("pins.log"));
    std::vector<std::string> lines;
    // Starts below zero so that a first stamp of 0 passes. Equal stamps are allowed, as changes
    // can fall within the same microsecond.
    long long last = -1;
    for (std::string line; std::getline(in, line);) {
        // The time stamp ends at the first blank; the rest of the line, blanks included, is the
        // event.
        size_t blank = line.find(' ');
        ASSERT_NE(blank, std::string::npos) << line;
        long long us = atoll(line.substr(0, blank).c_str());
        EXPECT_GE(us, last) << line;
        last = us;
        lines.push_back(line.substr(blank + 1));
    }
    // Setting up an output logs two lines, the mode and then the level, even if the level is the
    // same as before: "P1_02 0" appears again after the change to open-drain. Inputs log the mode
    // alone.
    EXPECT_EQ(lines, (std::vector<std::string>{"P1_02 input", "P1_02 output push-pull", "P1_02 0", "P1_02 1",
                                               "P1_02 0", "P1_02 output open-drain", "P1_02 0",
                                               "P1_02 input pull-up"}));
}

TEST_F(World, TheSocketServesSeveralClientsLineByLine) {
    // Started before the clients connect, as the socket file must already exist for them.
    ASSERT_EQ(host_control_start(), 0);
    std::string path = dir + "/sim/control.sock";
    auto connect_client = [&]() {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        return fd;
    };
    // Collects replies until n line feeds have arrived. One read may return part of a line or
    // several lines, hence the loop; it blocks while the server is silent and gives up at end of
    // stream or on an error.
    auto read_lines = [](int fd, int n) {
        std::string got;
        char buf[256];
        while (std::count(got.begin(), got.end(), '\n') < n) {
            ssize_t k = read(fd, buf, sizeof buf);
            if (k <= 0) {
                break;
            }
            got.append(buf, size_t(k));
        }
        return got;
    };
    // Both clients are connected before either sends, so the server has to keep a separate partial
    // line for each.
    int a = connect_client();
    int b = connect_client();
    // Two commands in one write, one command split over two writes.
    const char both[] = "pin P2_00\nnope\n";
    // The size leaves out the terminating zero, which would otherwise become the start of the next
    // command.
    ASSERT_EQ(write(a, both, sizeof both - 1), ssize_t(sizeof both - 1));
    ASSERT_EQ(write(b, "pin P2", 6), 6);
    // Client a gets both answers while b's command is still half sent, so an unfinished line does
    // not hold up the others.
    EXPECT_EQ(read_lines(a, 2), "ok 0\nerr unknown command 'nope' (try help)\n");
    // Completes "pin P2_00 1", and the carriage return before the line feed is ignored. The second
    // command then reads back the level that the first one set.
    ASSERT_EQ(write(b, "_00 1\r\npin P2_00\n", 17), 17);
    EXPECT_EQ(read_lines(b, 2), "ok\nok 1\n");
    // An overlong line is refused and that client dropped; the others go on.
    std::string huge(2000, 'x');
    // No line feed is sent: the refusal comes from the length alone, without waiting for the line
    // to end.
    ASSERT_EQ(write(a, huge.data(), huge.size()), ssize_t(huge.size()));
    EXPECT_EQ(read_lines(a, 1), "err command line too long\n");
    ASSERT_EQ(write(b, "pin P2_00 release\n", 18), 18);
    EXPECT_EQ(read_lines(b, 1), "ok\n");
    close(a);
    close(b);
    // Stopped here rather than left to TearDown, so that the removal of the socket file can be
    // checked while the directory still exists.
    host_control_stop();
    EXPECT_NE(access(path.c_str(), F_OK), 0);  // the socket is gone
}

TEST_F(World, TheKernelLogLivesInTheSimDirectory) {
    // This binary logs nothing before: the first line opens the log where the sim directory is.
    unsetenv("VELMORA_LOG");
    EXPECT_EQ(std::string(host_log_path()), dir + "/sim/kernel.log");
    printk("hello %d\n", 7);
    // The whole file is compared, so an earlier log line would fail the test, and the text must
    // have reached the file without the log being closed.
    EXPECT_EQ(sim_file("kernel.log"), "hello 7\n");
}

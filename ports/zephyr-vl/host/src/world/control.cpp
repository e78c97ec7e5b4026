// The control channel: a Unix-domain socket in the sim directory served by its own thread.
// Each line from a client is split into words and run by the handler registered for its first word.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <host/world.h>

namespace {

// Lets other processes drive the simulation with text commands over a local socket. Handlers are
// entered in a verb table under g_verbs_lock; a single thread polls the listener and its clients,
// cuts the input into lines and passes each to host_control_execute, which answers with one "ok"
// or "err" reply. That function can also be called directly, without a socket. host_control_start
// creates the socket before the thread, and host_control_stop wakes and joins the thread before
// closing what it uses.
struct Verb {
    const char *name;
    host_control_fn fn;
};
constexpr int k_max_verbs = 64;
Verb g_verbs[k_max_verbs];
int g_verb_count = 0;
pthread_mutex_t g_verbs_lock = PTHREAD_MUTEX_INITIALIZER;

// Copies the handler out and releases the lock before it is called, so a handler may itself
// register verbs.
host_control_fn find_verb(const char *name) {
    pthread_mutex_lock(&g_verbs_lock);
    host_control_fn fn = nullptr;
    for (int i = 0; i < g_verb_count; i++) {
        if (strcmp(g_verbs[i].name, name) == 0) {
            fn = g_verbs[i].fn;
        }
    }
    pthread_mutex_unlock(&g_verbs_lock);
    return fn;
}

int cmd_help(int argc, char **, char *reply, size_t reply_size) {
    if (argc != 1) {
        snprintf(reply, reply_size, "usage: help");
        return 1;
    }
    pthread_mutex_lock(&g_verbs_lock);
    size_t used = 0;
    reply[0] = '\0';
    // Runs one step past the table to append the built-in verb: with "a" and "b" registered the
    // reply is "a b help". snprintf reports the untruncated length, so used can pass reply_size;
    // the loop condition then stops before reply_size - used could wrap.
    for (int i = 0; i <= g_verb_count && used < reply_size; i++) {
        const char *name = i < g_verb_count ? g_verbs[i].name : "help";
        int n = snprintf(reply + used, reply_size - used, "%s%s", i == 0 ? "" : " ", name);
        used += n > 0 ? size_t(n) : 0;
    }
    pthread_mutex_unlock(&g_verbs_lock);
    return 0;
}

// ---- The socket server ----

constexpr int k_max_clients = 8;
constexpr size_t k_max_line = 1024;

// A connection slot, free when fd is -1. buf holds len bytes of input not yet run and has no
// terminator.
struct Client {
    int fd = -1;
    size_t len = 0;
    char buf[k_max_line];
};

int g_listen = -1;
// A pipe whose only purpose is to end the poll: the server leaves its loop when the read end,
// g_wake[0], shows an event.
int g_wake[2] = {-1, -1};
pthread_t g_thread;
bool g_running = false;
char g_sock_path[sizeof(sockaddr_un::sun_path)];
Client g_clients[k_max_clients];

bool send_all(int fd, const char *data, size_t len) {
    while (len > 0) {
        // A send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished
        // peer into an error return instead of a SIGPIPE, which by default would end the whole
        // process.
        ssize_t n = send(fd, data, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        len -= size_t(n);
    }
    return true;
}

void drop(Client &c) {
    close(c.fd);
    c.fd = -1;
    c.len = 0;
}

// Runs every complete line in the client's buffer; false when the client is to be dropped.
bool serve_lines(Client &c) {
    for (;;) {
        char *nl = static_cast<char *>(memchr(c.buf, '\n', c.len));
        if (nl == nullptr) {
            // A full buffer without a newline can never complete its line. Dropping the client
            // also guarantees that the next recv has room.
            if (c.len == sizeof c.buf) {
                const char *msg = "err command line too long\n";
                send_all(c.fd, msg, strlen(msg));
                return false;
            }
            return true;
        }
        *nl = '\0';
        char reply[2048];
        // One byte is held back so that the newline can replace the terminator even when the reply
        // fills the buffer.
        host_control_execute(c.buf, reply, sizeof reply - 1);
        size_t rlen = strlen(reply);
        reply[rlen++] = '\n';
        if (!send_all(c.fd, reply, rlen)) {
            return false;
        }
        size_t used = size_t(nl - c.buf) + 1;
        // Moves the rest to the front, and the ranges may overlap. With "help\nst", used is 5 and
        // the 2 bytes "st" stay for the next read to complete.
        memmove(c.buf, c.buf + used, c.len - used);
        c.len -= used;
    }
}

// Handlers run on this thread, so one that takes long delays the other clients and the shutdown.
void *serve(void *) {
    for (;;) {
        pollfd fds[k_max_clients + 2];
        int slot[k_max_clients + 2];
        int n = 0;
        fds[n] = pollfd{g_wake[0], POLLIN, 0};
        // The first two entries are not clients; slot maps the later ones back to g_clients, as
        // free slots are left out of the poll set.
        slot[n++] = -1;
        fds[n] = pollfd{g_listen, POLLIN, 0};
        slot[n++] = -1;
        for (int i = 0; i < k_max_clients; i++) {
            if (g_clients[i].fd >= 0) {
                fds[n] = pollfd{g_clients[i].fd, POLLIN, 0};
                slot[n++] = i;
            }
        }
        if (poll(fds, nfds_t(n), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        // Checked before any other work, so a stop request wins over pending commands.
        if (fds[0].revents != 0) {
            break;
        }
        if (fds[1].revents & POLLIN) {
            int fd = accept4(g_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                int free_slot = -1;
                for (int i = 0; i < k_max_clients && free_slot < 0; i++) {
                    free_slot = g_clients[i].fd < 0 ? i : -1;
                }
                // The connection is accepted even when all eight slots are taken, so the client is
                // told why before it is closed.
                if (free_slot < 0) {
                    const char *msg = "err too many control clients\n";
                    send_all(fd, msg, strlen(msg));
                    close(fd);
                } else {
                    g_clients[free_slot].fd = fd;
                    g_clients[free_slot].len = 0;
                }
            }
        }
        // A client accepted in this round is not in fds yet; its input is picked up by the next
        // poll.
        for (int k = 2; k < n; k++) {
            // Hangups and errors pass this test as well as data; the recv below then reports them
            // and the client is dropped.
            if (fds[k].revents == 0) {
                continue;
            }
            Client &c = g_clients[slot[k]];
            ssize_t got = recv(c.fd, c.buf + c.len, sizeof c.buf - c.len, 0);
            if (got <= 0) {
                if (got < 0 && errno == EINTR) {
                    continue;
                }
                drop(c);
                continue;
            }
            c.len += size_t(got);
            if (!serve_lines(c)) {
                drop(c);
            }
        }
    }
    for (auto &c : g_clients) {
        if (c.fd >= 0) {
            drop(c);
        }
    }
    return nullptr;
}

} // namespace

// The table keeps the verb pointer, so the string must stay valid. Registering a name again
// replaces its handler, a new name beyond 64 is ignored, and "help" cannot be overridden because
// host_control_execute tests for it first.
extern "C" void host_control_register(const char *verb, host_control_fn fn) {
    pthread_mutex_lock(&g_verbs_lock);
    bool replaced = false;
    for (int i = 0; i < g_verb_count; i++) {
        if (strcmp(g_verbs[i].name, verb) == 0) {
            g_verbs[i].fn = fn;
            replaced = true;
        }
    }
    if (!replaced && g_verb_count < k_max_verbs) {
        g_verbs[g_verb_count++] = Verb{verb, fn};
    }
    pthread_mutex_unlock(&g_verbs_lock);
}

extern "C" void host_control_execute(const char *line, char *reply, size_t reply_size) {
    if (reply_size == 0) {
        return;
    }
    char words[k_max_line];
    // strtok_r writes terminators into its input, so it works on a copy. A line of up to 1023
    // characters fits; longer input is cut.
    snprintf(words, sizeof words, "%s", line);
    char *argv[HOST_CONTROL_MAX_ARGS + 1];
    int argc = 0;
    char *save = nullptr;
    for (char *w = strtok_r(words, " \t\r", &save); w != nullptr; w = strtok_r(nullptr, " \t\r", &save)) {
        // Tested before storing, which leaves the extra element of argv for the closing null
        // pointer.
        if (argc == HOST_CONTROL_MAX_ARGS) {
            snprintf(reply, reply_size, "err too many words");
            return;
        }
        argv[argc++] = w;
    }
    argv[argc] = nullptr;
    if (argc == 0) {
        snprintf(reply, reply_size, "err empty command");
        return;
    }
    host_control_fn fn = strcmp(argv[0], "help") == 0 ? cmd_help : find_verb(argv[0]);
    if (fn == nullptr) {
        snprintf(reply, reply_size, "err unknown command '%s' (try help)", argv[0]);
        return;
    }
    char text[2048];
    text[0] = '\0';
    int rc = fn(argc, argv, text, sizeof text);
    if (rc == 0) {
        // A handler returning 0 without text gives a bare "ok"; a nonzero return without text
        // gives "err failed".
        snprintf(reply, reply_size, text[0] != '\0' ? "ok %s" : "ok", text);
    } else {
        snprintf(reply, reply_size, "err %s", text[0] != '\0' ? text : "failed");
    }
}

// Returns 0 at once if already running. Each failure closes what was opened so far, so a later
// call can try again.
extern "C" int host_control_start(void) {
    if (g_running) {
        return 0;
    }
    char path[1024];
    int rc = host_sim_path("control.sock", path, sizeof path);
    if (rc != 0) {
        return rc;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The socket address holds far less than the 1024 bytes of path, so this must precede both
    // strcpy calls; g_sock_path has the same size as sun_path.
    if (strlen(path) >= sizeof addr.sun_path) {
        return -ENAMETOOLONG;
    }
    strcpy(addr.sun_path, path);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -EIO;
    }
    // bind fails on a name that already exists, even when no process listens there.
    unlink(path);  // left behind by an earlier run of the board
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return -EIO;
    }
    if (pipe2(g_wake, O_CLOEXEC) != 0) {
        close(fd);
        return -EIO;
    }
    // Set before the thread starts, because serve reads it for its first poll.
    g_listen = fd;
    strcpy(g_sock_path, path);
    if (pthread_create(&g_thread, nullptr, serve, nullptr) != 0) {
        close(fd);
        close(g_wake[0]);
        close(g_wake[1]);
        g_listen = -1;
        return -EIO;
    }
    g_running = true;
    return 0;
}

// Must not be called from a command handler, which runs on the very thread joined here.
extern "C" void host_control_stop(void) {
    if (!g_running) {
        return;
    }
    char b = 0;
    ssize_t ignored = write(g_wake[1], &b, 1);
    (void)ignored;
    // The descriptors are closed only after the thread has ended, as it may still be polling them
    // or finishing a command.
    pthread_join(g_thread, nullptr);
    close(g_listen);
    close(g_wake[0]);
    close(g_wake[1]);
    g_listen = -1;
    unlink(g_sock_path);
    g_running = false;
}

// The world file: sections "[kind name]" of "key = value" lines, each handed to its kind's handler.
// The file is read whole into static storage; the section record points into it while its handler runs.
#include <stdio.h>
#include <string.h>

#include <host/world.h>

namespace {

struct Kind {
    const char *name;
    host_world_section_fn fn;
};
constexpr int k_max_kinds = 32;
Kind g_kinds[k_max_kinds];
int g_kind_count = 0;

constexpr size_t k_max_file = 64 * 1024;
char g_text[k_max_file + 1];

host_world_section_fn find_kind(const char *kind) {
    for (int i = 0; i < g_kind_count; i++) {
        if (strcmp(g_kinds[i].name, kind) == 0) {
            return g_kinds[i].fn;
        }
    }
    return nullptr;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }

char *trim(char *s) {
    while (is_space(*s)) {
        s++;
    }
    char *end = s + strlen(s);
    while (end > s && is_space(end[-1])) {
        *--end = '\0';
    }
    return s;
}

bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

bool is_word(const char *s) {
    if (*s == '\0') {
        return false;
    }
    for (; *s != '\0'; s++) {
        if (!is_word_char(*s)) {
            return false;
        }
    }
    return true;
}

// Cuts a '#' comment off the line, leaving '#' inside a quoted string alone.
void strip_comment(char *line) {
    bool quoted = false;
    for (char *p = line; *p != '\0'; p++) {
        if (*p == '\\' && quoted && p[1] != '\0') {
            p++;
        } else if (*p == '"') {
            quoted = !quoted;
        } else if (*p == '#' && !quoted) {
            *p = '\0';
            return;
        }
    }
}

// Turns a "quoted string" into its text in place (escapes \" and \\). Null when unterminated or followed by more.
const char *unquote(char *v) {
    char *out = v;
    for (char *p = v + 1; *p != '\0'; p++) {
        if (*p == '\\' && (p[1] == '"' || p[1] == '\\')) {
            *out++ = *++p;
        } else if (*p == '"') {
            if (*trim(p + 1) != '\0') {
                return nullptr;
            }
            *out = '\0';
            return v;
        } else {
            *out++ = *p;
        }
    }
    return nullptr;
}

struct Loader {
    const char *path;
    char *err;
    size_t err_size;
    host_world_section s;
    bool open = false;

    int fail(int line, const char *msg) {
        snprintf(err, err_size, "%s:%d: %s", path, line, msg);
        return -1;
    }

    int flush() {
        if (!open) {
            return 0;
        }
        open = false;
        host_world_section_fn fn = find_kind(s.kind);
        char msg[256];
        msg[0] = '\0';
        if (fn(&s, msg, sizeof msg) != 0) {
            return fail(s.line, msg[0] != '\0' ? msg : "refused");
        }
        return 0;
    }

    int header(char *line, int number) {
        char *close = strchr(line, ']');
        if (close == nullptr || *trim(close + 1) != '\0') {
            return fail(number, "a section header is \"[kind]\" or \"[kind name]\"");
        }
        *close = '\0';
        char *kind = trim(line + 1);
        char *name = kind;
        while (*name != '\0' && !is_space(*name)) {
            name++;
        }
        if (*name != '\0') {
            *name++ = '\0';
        }
        name = trim(name);
        if (!is_word(kind) || (*name != '\0' && !is_word(name))) {
            return fail(number, "a section header is \"[kind]\" or \"[kind name]\"");
        }
        if (find_kind(kind) == nullptr) {
            char msg[128];
            snprintf(msg, sizeof msg, "unknown kind '%s'", kind);
            return fail(number, msg);
        }
        s = host_world_section{};
        s.kind = kind;
        s.name = name;
        s.line = number;
        open = true;
        return 0;
    }

    int entry(char *line, int number) {
        if (!open) {
            return fail(number, "a \"key = value\" line outside any section");
        }
        char *eq = strchr(line, '=');
        if (eq == nullptr) {
            return fail(number, "expected \"key = value\"");
        }
        *eq = '\0';
        char *key = trim(line);
        char *value = trim(eq + 1);
        if (!is_word(key)) {
            return fail(number, "expected \"key = value\"");
        }
        if (*value == '"') {
            if (unquote(value) == nullptr) {
                return fail(number, "unterminated string");
            }
        } else if (*value == '\0') {
            return fail(number, "missing value");
        } else {
            for (const char *p = value; *p != '\0'; p++) {
                if (is_space(*p)) {
                    return fail(number, "a value with blanks needs quotes");
                }
            }
        }
        if (host_world_value(&s, key) != nullptr) {
            char msg[128];
            snprintf(msg, sizeof msg, "key '%s' given twice", key);
            return fail(number, msg);
        }
        if (s.count == HOST_WORLD_MAX_KEYS) {
            return fail(number, "too many keys in one section");
        }
        s.keys[s.count] = key;
        s.values[s.count] = value;
        s.count++;
        return 0;
    }
};

} // namespace

extern "C" void host_world_register(const char *kind, host_world_section_fn fn) {
    for (int i = 0; i < g_kind_count; i++) {
        if (strcmp(g_kinds[i].name, kind) == 0) {
            g_kinds[i].fn = fn;
            return;
        }
    }
    if (g_kind_count < k_max_kinds) {
        g_kinds[g_kind_count++] = Kind{kind, fn};
    }
}

extern "C" const char *host_world_value(const struct host_world_section *s, const char *key) {
    for (int i = 0; i < s->count; i++) {
        if (strcmp(s->keys[i], key) == 0) {
            return s->values[i];
        }
    }
    return nullptr;
}

extern "C" int host_world_check_keys(const struct host_world_section *s, const char *const *known, char *err,
                                     size_t err_size) {
    for (int i = 0; i < s->count; i++) {
        bool found = false;
        for (const char *const *k = known; *k != nullptr; k++) {
            found = found || strcmp(*k, s->keys[i]) == 0;
        }
        if (!found) {
            snprintf(err, err_size, "unknown key '%s' for %s", s->keys[i], s->kind);
            return -1;
        }
    }
    return 0;
}

extern "C" int host_world_load(const char *path, char *err, size_t err_size) {
    FILE *f = fopen(path, "rb");
    if (f == nullptr) {
        snprintf(err, err_size, "%s: can't open the world file", path);
        return -1;
    }
    size_t n = fread(g_text, 1, k_max_file + 1, f);
    fclose(f);
    if (n > k_max_file) {
        snprintf(err, err_size, "%s: the world file is larger than %u bytes", path, unsigned(k_max_file));
        return -1;
    }
    g_text[n] = '\0';
    if (strlen(g_text) != n) {
        snprintf(err, err_size, "%s: the world file holds a zero byte", path);
        return -1;
    }
    Loader loader{path, err, err_size, {}};
    char *p = g_text;
    int number = 0;
    while (*p != '\0') {
        number++;
        char *line = p;
        char *nl = strchr(p, '\n');
        if (nl != nullptr) {
            *nl = '\0';
            p = nl + 1;
        } else {
            p += strlen(p);
        }
        strip_comment(line);
        line = trim(line);
        if (*line == '\0') {
            continue;
        }
        int rc;
        if (*line == '[') {
            rc = loader.flush();
            if (rc == 0) {
                rc = loader.header(line, number);
            }
        } else {
            rc = loader.entry(line, number);
        }
        if (rc != 0) {
            return rc;
        }
    }
    return loader.flush();
}

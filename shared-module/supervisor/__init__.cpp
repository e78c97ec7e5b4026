// The next-code request and the previous traceback, kept by the run cycle across runs.
#include "shared-module/supervisor/__init__.h"

#include <cstring>

#include "py/message.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/qstr.h"
#include "py/vfs_hooks.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/next_code.h"
#include "supervisor/shared/run_cycle.h"

namespace {

// Checks and stores which script runs next, and hands back the last run's traceback as a string
// object. A request is checked before the stored one is touched: first the directory, then the
// file at the joined path, so a bad name raises and leaves the earlier request in place. An
// accepted request is copied into one port-heap block, text included, and passed to
// supervisor_set_next_code.
constexpr size_t PATH_MAX_LEN = 256;

// The path the run will open: relative names are looked up in the working directory, or in "/".
bool join_path(char *out, const char *dir, const char *name) {
    size_t n;
    if (name[0] == '/') {
        n = std::strlen(name);
        if (n >= PATH_MAX_LEN) {
            return false;
        }
        std::memcpy(out, name, n + 1);
        return true;
    }
    if (dir == nullptr || dir[0] == '\0') {
        dir = "/";
    }
    size_t d = std::strlen(dir);
    n = std::strlen(name);
    bool slash = dir[d - 1] != '/';
    // slash counts as 0 or 1, and >= keeps a byte for the terminator. "/lib" with "a.py" needs 4 +
    // 1 + 4 = 9 characters, and the longest path that fits has 255.
    if (d + slash + n >= PATH_MAX_LEN) {
        return false;
    }
    std::memcpy(out, dir, d);
    if (slash) {
        out[d++] = '/';
    }
    std::memcpy(out + d, name, n + 1);
    return true;
}

bool is_directory(const char *path) {
    // The root is always there, though it has no directory entry of its own to stat.
    if (path[0] == '/' && path[std::strspn(path, "/")] == '\0') {
        // A run of slashes such as "//" counts as the root too.
        return true;
    }
    return ko_import_stat(path) == KO_IMPORT_STAT_DIR;
}

}  // namespace

void common_hal_supervisor_set_next_code_file(const char *filename, const char *working_directory, uint8_t options) {
    if (working_directory != nullptr && !is_directory(working_directory)) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("Invalid %q"), KO_QSTR_working_directory);
    }
    // An empty name skips the file check, so a call can carry options alone or clear the request.
    if (filename[0] != '\0') {
        char path[PATH_MAX_LEN];
        if (!join_path(path, working_directory, filename) || ko_import_stat(path) != KO_IMPORT_STAT_FILE) {
            ko_raise_ValueError(KO_ERROR_TEXT("File not found"));
        }
    }
    supervisor_set_next_code(nullptr);
    // With neither a name nor options nothing is stored, and a working directory given alongside
    // is dropped.
    if (options == 0 && filename[0] == '\0') {
        return;
    }
    size_t name_len = std::strlen(filename);
    size_t dir_len = working_directory != nullptr ? std::strlen(working_directory) : 0;
    // The header and both strings share one block, so one free releases them all. "a.py" with
    // "/lib" takes the header plus 5 + 5 bytes, terminators included.
    size_t size = sizeof(supervisor_next_code_info_t) + name_len + 1 + (working_directory != nullptr ? dir_len + 1 : 0);
    auto *info = (supervisor_next_code_info_t *)port_malloc(size, false);
    if (info == nullptr) {
        ko_raise_msg_varg(&ko_type_MemoryError, KO_ERROR_TEXT("memory allocation failed, allocating %u bytes"), (unsigned)size);
    }
    char *text = (char *)(info + 1);
    std::memcpy(text, filename, name_len + 1);
    info->filename = text;
    info->working_directory = nullptr;
    if (working_directory != nullptr) {
        char *dir = text + name_len + 1;
        std::memcpy(dir, working_directory, dir_len + 1);
        info->working_directory = dir;
    }
    info->options = options | SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;
    supervisor_set_next_code(info);
}

ko_obj_t common_hal_supervisor_get_previous_traceback() {
    const char *text = supervisor_previous_traceback();
    if (text == nullptr || text[0] == '\0') {
        return ko_const_none;
    }
    return ko_obj_new_str(text, std::strlen(text));
}

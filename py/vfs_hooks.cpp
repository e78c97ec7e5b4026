// Host fallbacks for the file-system services import needs (path status and the source reader),
// used until the virtual file system is linked in; they read the host's current directory.
#include "py/vfs_hooks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "py/lexer.h"
#include "py/malloc.h"
#include "py/objexcept.h"
#include "py/qstr.h"

int ko_vfs_import_stat(const char *path) __attribute__((weak));

__attribute__((weak)) ko_import_stat_t ko_import_stat(const char *path) {
    if (ko_vfs_import_stat != nullptr) {
        return (ko_import_stat_t)ko_vfs_import_stat(path);
    }
    // Fallback until the virtual file system exists: the host's own file system.
    struct stat st;
    if (stat(path, &st) != 0) {
        return KO_IMPORT_STAT_NO_EXIST;
    }
    return S_ISDIR(st.st_mode) ? KO_IMPORT_STAT_DIR : KO_IMPORT_STAT_FILE;
}

// Fallback until the virtual file system exists: the whole file is read into a heap buffer.
__attribute__((weak)) void ko_reader_new_file(ko_reader_t *reader, qstr filename) {
    int fd = open(qstr_str(filename), O_RDONLY);
    if (fd < 0) {
        ko_raise_OSError(KO_ENOENT);
    }
    size_t alloc = 256;
    size_t len = 0;
    uint8_t *buf = m_new(uint8_t, alloc);
    for (;;) {
        if (len == alloc) {
            buf = m_renew(uint8_t, buf, alloc, alloc * 2);
            alloc *= 2;
        }
        ssize_t n = read(fd, buf + len, alloc - len);
        if (n < 0) {
            close(fd);
            ko_raise_OSError(KO_EIO);
        }
        if (n == 0) {
            break;
        }
        len += (size_t)n;
    }
    close(fd);
    ko_reader_new_mem(reader, buf, len, alloc);
}

// Fallback until the virtual file system exists: a lexer over the file reader above.
__attribute__((weak)) ko_lexer_t *ko_lexer_new_from_file(qstr filename) {
    ko_reader_t reader;
    ko_reader_new_file(&reader, filename);
    return ko_lexer_new(filename, reader);
}

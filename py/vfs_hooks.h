// What import and the source reader need from the file system: the import status of a path and
// a byte reader over a file. Until the virtual file system is linked in, host fallbacks answer.
#pragma once

#include "py/reader.h"

enum ko_import_stat_t {
    KO_IMPORT_STAT_NO_EXIST = 0,
    KO_IMPORT_STAT_DIR = 1,
    KO_IMPORT_STAT_FILE = 2,
};

// Status of a path. The virtual file system defines it; the weak fallback in py/vfs_hooks.cpp
// asks ko_vfs_import_stat when that is linked in, else the host's stat() relative to the current
// directory.
ko_import_stat_t ko_import_stat(const char *path);

// ko_reader_new_file (py/reader.h) and ko_lexer_new_from_file (py/lexer.h) likewise have weak host
// fallbacks there (the whole file read with POSIX open/read); the file system's definitions win.

// What import and the source reader need from the file system: the import status of a path and
// a byte reader over a file. Until the virtual file system is linked in, host fallbacks answer.
#pragma once

#include "py/reader.h"

enum ko_import_stat_t {
    KO_IMPORT_STAT_NO_EXIST = 0,
    KO_IMPORT_STAT_DIR = 1,
    KO_IMPORT_STAT_FILE = 2,
};

// Status of a path. Asks the virtual file system (ko_vfs_import_stat) when it is linked in; the
// fallback until then uses the host's stat() relative to the current directory.
ko_import_stat_t ko_import_stat(const char *path);

// ko_reader_new_file (py/reader.h) likewise has a host fallback here (a weak definition that
// reads the whole file with POSIX open/read); the virtual file system's definition replaces it.

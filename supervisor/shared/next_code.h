// The request for the file the next runs use (supervisor.set_next_code_file): one port-heap block
// holding the record, the file name and the working directory.
#pragma once

#include <cstdint>

enum {
    SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS = 0x01,
    SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR = 0x02,
    SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS = 0x04,
    SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR = 0x08,
    SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD = 0x10,
    SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET = 0x20,
};

struct supervisor_next_code_info_t {
    uint8_t options;
    const char *working_directory;  // null: no change
    const char *filename;           // empty: the request carries options only
};

// The request in force, or null.
supervisor_next_code_info_t *supervisor_next_code();
// Frees the earlier request and puts `info` (a port-heap block, or null) in its place.
void supervisor_set_next_code(supervisor_next_code_info_t *info);

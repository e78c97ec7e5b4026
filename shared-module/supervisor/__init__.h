// The supervisor module's portable logic: the next-code request and the previous traceback.
#pragma once

#include <cstdint>

#include "py/obj.h"

// Checks and stores the request (see supervisor.set_next_code_file); raises on a bad name.
void common_hal_supervisor_set_next_code_file(const char *filename, const char *working_directory, uint8_t options);
// The traceback text of the last run that ended with an exception, or None.
ko_obj_t common_hal_supervisor_get_previous_traceback();

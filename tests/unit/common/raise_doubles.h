// Raise helpers for unit tests that link the object core without the exception machinery: each
// raise throws a test_raised carrying the exception class and its message text.
#pragma once

#include <string>

#include "py/obj.h"

// What a call raised: the exception class (null when nothing was raised) and the message.
struct test_raised {
    const ko_obj_type_t *type = nullptr;
    std::string msg;
};

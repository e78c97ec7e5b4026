// Shared set-up of the bus tests: an interpreter instance (heap, Python stack) and the port heap,
// and a helper that runs a call and reports the exception it raised.
#pragma once

#include <functional>
#include <string>

#include "py/obj.h"

namespace bustest {

// "" when fn returned normally, else "TypeName: message" (or "OSError: N") of what it raised.
std::string raised(const std::function<void()> &fn);

}  // namespace bustest

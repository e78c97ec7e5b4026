// Controls of the test stand-ins: a heap that can be switched off or told to fail, and a print
// sink that collects into a string.
#pragma once

#include <string>

#include "py/print.h"

struct test_heap_t {
    bool possible = true;      // gc_alloc_possible()
    bool fail_all = false;     // every allocation returns null
    bool fail_realloc = false;
    int fail_nth = 0;          // the allocation (counting from 1) that fails; 0 = none
    int allocs = 0;
};
extern test_heap_t test_heap;

struct string_print_t {
    std::string out;
    ko_print_t print{this, [](void *self, const char *s, size_t n) {
                         static_cast<string_print_t *>(self)->out.append(s, n);
                     }};
};

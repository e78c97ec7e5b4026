// Test stand-ins for the front-end tests: heap, exceptions, numbers and objects reduced to what
// the lexer and parser touch, plus helpers that run a lexer or parser and catch what it raises.
#pragma once

#include <string>
#include <vector>

#include "py/lexer.h"
#include "py/parse.h"
#include "py/print.h"

// What a raise in the front end left behind.
struct raised_t {
    bool raised = false;
    std::string type;     // class name, e.g. "SyntaxError"
    std::string message;  // decompressed message text
    qstr file = 0;
    size_t line = 0;
};

// The stand-in for a long integer: numbers outside the small-int range.
struct fake_long_t {
    ko_obj_base_t base;
    long long value;
};
// The stand-in for a complex number.
struct fake_complex_t {
    ko_obj_base_t base;
    float real, imag;
};

// Fresh interpreter state: qstr pools, optimisation level 0, heap accounting reset.
void frontend_reset();
// Live allocations of the stand-in heap (to check that everything is given back).
long frontend_live_blocks();

// Runs fn under a handler; reports what it raised, if anything.
raised_t frontend_catch(void (*fn)(void *), void *ctx);

ko_lexer_t *lexer_for(const std::string &src);

// Text of a value as Python's repr would give it (for the stand-in types only).
std::string obj_repr(ko_obj_t o);

struct string_print_t {
    std::string out;
    ko_print_t print{this, [](void *self, const char *s, size_t n) {
                         static_cast<string_print_t *>(self)->out.append(s, n);
                     }};
};

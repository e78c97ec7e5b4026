// Test doubles and fixture for the object core: a real heap over a test buffer, raise helpers
// that throw a C++ exception carrying the class and text, and stand-ins for the built-in types.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "py/map.h"
#include "py/obj.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/state.h"
#include "py/vstr.h"
#include "tests/unit/common/raise_doubles.h"  // what the raise helpers throw


// Heap of `kHeapBytes`, fresh interned-string pools, no automatic collection (so a test
// decides when one runs), background callbacks counted.
class CoreTest : public ::testing::Test {
   protected:
    static constexpr size_t kHeapBytes = 256 * 1024;
    void SetUp() override;
    void TearDown() override;

   private:
    uint8_t *buffer_ = nullptr;
};

// A print sink that collects into a std::string.
struct StringPrint {
    std::string out;
    ko_print_t print{this, [](void *d, const char *s, size_t n) {
                         static_cast<StringPrint *>(d)->out.append(s, n);
                     }};
};

// Fake heap objects used as "other" values in comparisons and map keys: they hash to `hash`.
struct test_obj_t {
    ko_obj_base_t base;
    int hash;
};
extern const ko_obj_type_t test_type_hashable;

// Console output captured by the platform sink double.
extern std::string test_console;
extern int test_background_runs;
// Makes the nth heap allocation from now fail (1 = the next); 0 disarms.
void test_fail_nth_alloc(size_t nth);

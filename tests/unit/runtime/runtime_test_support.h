// Test doubles and fixture for the argument services: a real heap and interned strings, raise
// helpers that throw a C++ exception carrying the class and text, and stand-in types.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "py/obj.h"

#include "tests/unit/common/raise_doubles.h"

using raised_t = test_raised;

// Runs f() and reports what it raised.
template <typename F>
raised_t ko_test_catch(F &&f) {
    try {
        f();
    } catch (const raised_t &r) {
        return r;
    }
    return raised_t{};
}

// A heap object type with no slots, for the exact-type validators.
extern const ko_obj_type_t test_type_thing;
ko_obj_t test_new_thing();

class RuntimeTest : public ::testing::Test {
   protected:
    static constexpr size_t kHeapBytes = 128 * 1024;
    void SetUp() override;
    void TearDown() override;

   private:
    uint8_t *heap_ = nullptr;
};

// The bus tests' environment: one interpreter instance and the port heap for the whole binary.
#include "tests/unit/buses/bus_test_env.h"

#include <gtest/gtest.h>

#include "py/gc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/vstr.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"

namespace {

// Starts one interpreter on static memory before the first test runs, and turns an exception
// raised in a callback into text the tests can compare. The heap and Python stack are handed over
// before ko_init.
alignas(8) char heap[256 * 1024];
alignas(8) char pystack[16 * 1024];

class BusEnv : public ::testing::Environment {
  public:
    void SetUp() override {
        port_init();
        port_heap_init();
        ko_stack_ctrl_init();
        ko_stack_set_limit(200 * 1024);
        gc_init(heap, heap + sizeof heap);
        ko_pystack_init(pystack, pystack + sizeof pystack);
        ko_init();
    }
};
// Registration happens during static initialisation, ahead of main; googletest takes ownership of
// the object and deletes it.
const auto *const env = ::testing::AddGlobalTestEnvironment(new BusEnv);

}  // namespace

namespace bustest {

std::string raised(const std::function<void()> &fn) {
    nlr_buf_t nlr;
    // A raise from fn lands here a second time with a nonzero value, skipping nlr_pop and leaving
    // the exception in nlr.ret_val.
    if (nlr_push(&nlr) == 0) {
        fn();
        nlr_pop();
        return "";
    }
    ko_obj_t exc = KO_OBJ_FROM_PTR(nlr.ret_val);
    vstr_t vstr;
    ko_print_t print;
    vstr_init_print(&vstr, 16, &print);
    ko_obj_print_helper(&print, exc, PRINT_EXC);
    return std::string(vstr.buf, vstr.len);
}

}  // namespace bustest

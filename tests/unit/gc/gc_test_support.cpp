// Test doubles for the heap: the state record, the port heap, the finaliser call, the raise
// helpers used by m_malloc_fail and the safe-mode reset; plus the heap fixture.

#include "tests/unit/gc/gc_test_support.h"

#include <pthread.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "py/message.h"
#include "py/objexcept.h"
#include "supervisor/port_heap.h"

// The state record's interned-string chain starts here; the heap never follows it.
const qstr_pool_t ko_qstr_const_pool{};
ko_state_ctx_t ko_state_ctx;

const ko_obj_type_t ko_type_MemoryError{};

namespace fake_port {
size_t largest_free = 0;
int live_blocks = 0;
size_t last_size = 0;
}  // namespace fake_port

// The limit applies to each request and does not shrink as blocks are handed out: with 8192 set,
// two requests of 8192 can both pass while 8193 fails. The size is recorded before the check, so a
// test can see refused requests too.
void *port_malloc(size_t size, bool) {
    fake_port::last_size = size;
    if (size > fake_port::largest_free) {
        return nullptr;
    }
    void *p = std::malloc(size);
    if (p != nullptr) {
        // Counting only successful allocations keeps the counter balanced with port_free, which
        // skips null.
        ++fake_port::live_blocks;
    }
    return p;
}

void port_free(void *p) {
    if (p != nullptr) {
        --fake_port::live_blocks;
        std::free(p);
    }
}

size_t port_heap_get_largest_free_size() { return fake_port::largest_free; }

std::function<void(void *)> test_finaliser;

void gc_call_finaliser(void *obj) {
    if (test_finaliser) {
        test_finaliser(obj);
    }
}

enum safe_mode_t : uint8_t {};
[[noreturn]] void reset_into_safe_mode(safe_mode_t reason) { throw test_safe_mode_reset{reason}; }

void ko_raise_msg(const ko_obj_type_t *type, ko_rom_error_text_t msg) {
    EXPECT_EQ(type, &ko_type_MemoryError);
    if (msg == KO_ERROR_TEXT("memory allocation failed, heap is locked")) {
        throw test_memory_error("memory allocation failed, heap is locked");
    }
    throw test_memory_error("unexpected message");
}

void ko_raise_msg_varg(const ko_obj_type_t *type, ko_rom_error_text_t fmt, ...) {
    EXPECT_EQ(type, &ko_type_MemoryError);
    if (fmt != KO_ERROR_TEXT("memory allocation failed, allocating %u bytes")) {
        throw test_memory_error("unexpected message");
    }
    va_list ap;
    va_start(ap, fmt);
    char text[96];
    std::vsnprintf(text, sizeof text, "memory allocation failed, allocating %u bytes", ap);
    va_end(ap);
    throw test_memory_error(text);
}

// Zeroing the state record first drops whatever the previous test left, so gc_init starts from
// nothing. A largest block of 0 refuses any growth until a test raises it. The roots are
// registered last, once the heap exists.
void HeapTest::SetUp() {
    std::memset((void *)&ko_state_ctx, 0, sizeof ko_state_ctx);
    fake_port::largest_free = 0;
    fake_port::live_blocks = 0;
    test_finaliser = nullptr;
    gc_test_fail_nth_alloc(0);
    buffer_ = (uint8_t *)std::aligned_alloc(16, heap_bytes_);
    gc_init(buffer_, buffer_ + heap_bytes_);
    ASSERT_TRUE(gc_register_roots(roots, kRoots));
}

// The finaliser hook goes first because tests install lambdas that capture locals of a test body
// that has already returned. The buffer is freed last, after the heap has let go of it.
void HeapTest::TearDown() {
    test_finaliser = nullptr;
    gc_deinit();
    gc_unregister_roots(roots);
    EXPECT_FALSE(gc_alloc_possible());
    EXPECT_EQ(fake_port::live_blocks, 0) << "an added area was not given back";
    std::free(buffer_);
    buffer_ = nullptr;
}

void test_enable_stack_scan() {
    pthread_attr_t attr;
    void *base;
    size_t size;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &base, &size);
    pthread_attr_destroy(&attr);
    // pthread_attr_getstack gives the lowest address, so the end a downward-growing stack starts
    // from is base plus size. Call this after SetUp, which zeroes the field.
    ko_state_ctx.thread.stack_top = (char *)base + size;
}

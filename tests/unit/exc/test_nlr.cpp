// Non-local return: jumps across nested frames keep the push point's callee-saved state, nested
// handlers re-raise outward, jump callbacks run innermost first and only for abandoned frames.
#include <gtest/gtest.h>

#include <vector>

#include "py/nlr.h"
#include "py/state.h"

namespace {

struct NlrTest : ::testing::Test {
    void SetUp() override {
        ko_state_ctx.thread.nlr_top = nullptr;
        ko_state_ctx.thread.nlr_jump_callback_top = nullptr;
        ko_state_ctx.thread.pystack_cur = nullptr;
    }
    void TearDown() override {
        EXPECT_EQ(ko_state_ctx.thread.nlr_top, nullptr) << "a buffer was left linked";
        EXPECT_EQ(ko_state_ctx.thread.nlr_jump_callback_top, nullptr);
    }
};

int marker;

// Keeps many values live in callee-saved registers so that a wrong restore shows up.
__attribute__((noinline)) int deep(int depth, int a, int b) {
    if (depth < 0) {
        return a;
    }
    if (depth == 0) {
        nlr_jump(&marker);
    }
    // Wrapping arithmetic: the values only need to differ per frame, and signed overflow is UB.
    int x = (int)((unsigned)a * 3u + (unsigned)b);
    int y = (int)((unsigned)b * 5u - (unsigned)a);
    int r = deep(depth - 1, x ^ depth, (int)((unsigned)y + (unsigned)depth));
    return (int)((unsigned)r + (unsigned)x + (unsigned)y);
}

TEST_F(NlrTest, JumpFromDeepFrameReturnsNonzeroWithValueAndState) {
    volatile int before = 1234;
    int a = 7, b = 11, c = 13, d = 17;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        deep(50, a, b);
        nlr_pop();
        FAIL() << "the jump did not happen";
    } else {
        EXPECT_EQ(nlr.ret_val, &marker);
    }
    EXPECT_EQ(before, 1234);
    EXPECT_EQ(a + b + c + d, 48);
}

TEST_F(NlrTest, PushWithoutJumpReturnsZeroAndPopUnlinks) {
    nlr_buf_t outer, inner;
    ASSERT_EQ(nlr_push(&outer), 0u);
    ASSERT_EQ(nlr_push(&inner), 0u);
    EXPECT_EQ(nlr_get_top(), &inner);
    EXPECT_EQ(inner.prev, &outer);
    nlr_pop();
    EXPECT_EQ(nlr_get_top(), &outer);
    nlr_pop();
}

__attribute__((noinline)) void catch_and_reraise(int *seen) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        deep(5, 1, 2);
        nlr_pop();
    } else {
        ++*seen;
        nlr_jump(nlr.ret_val);
    }
}

TEST_F(NlrTest, InnerHandlerReraisesToOuter) {
    int seen = 0;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        catch_and_reraise(&seen);
        nlr_pop();
        FAIL();
    }
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(nlr.ret_val, &marker);
}

TEST_F(NlrTest, JumpRestoresPythonStackPoint) {
    uint8_t area[64];
    ko_state_ctx.thread.pystack_cur = area + 8;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ko_state_ctx.thread.pystack_cur = area + 40;
        nlr_jump(&marker);
    }
    EXPECT_EQ(ko_state_ctx.thread.pystack_cur, area + 8);
    ko_state_ctx.thread.pystack_cur = nullptr;
}

struct logged_cb_t {
    nlr_jump_callback_node_t node;  // first, so the node's address is the record's
    std::vector<int> *log;
    int id;
};

void log_cb(void *ctx) {
    logged_cb_t *cb = static_cast<logged_cb_t *>(ctx);
    cb->log->push_back(cb->id);
}

__attribute__((noinline)) void register_and_jump(std::vector<int> *log, int depth) {
    logged_cb_t cb = {{}, log, depth};
    nlr_push_jump_callback(&cb.node, log_cb);
    if (depth == 3) {
        nlr_jump(&marker);
    }
    if (depth > 3) {
        return;
    }
    register_and_jump(log, depth + 1);
    nlr_pop_jump_callback(false);
}

TEST_F(NlrTest, JumpRunsCallbacksOfAbandonedFramesInnermostFirst) {
    std::vector<int> log;
    logged_cb_t outer_cb = {{}, &log, 100};
    nlr_push_jump_callback(&outer_cb.node, log_cb);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        register_and_jump(&log, 1);
        nlr_pop();
    }
    EXPECT_EQ(log, (std::vector<int>{3, 2, 1}));
    // Registered before the buffer: still linked, not run.
    EXPECT_EQ(nlr_get_jump_callback_top(), &outer_cb.node);
    nlr_pop_jump_callback(true);
    EXPECT_EQ(log, (std::vector<int>{3, 2, 1, 100}));
}

TEST_F(NlrTest, PopJumpCallbackRunsOnlyWhenAsked) {
    std::vector<int> log;
    logged_cb_t a = {{}, &log, 1};
    logged_cb_t b = {{}, &log, 2};
    nlr_push_jump_callback(&a.node, log_cb);
    nlr_push_jump_callback(&b.node, log_cb);
    nlr_pop_jump_callback(false);
    EXPECT_TRUE(log.empty());
    nlr_pop_jump_callback(true);
    EXPECT_EQ(log, (std::vector<int>{1}));
}

// A callback that raises while a jump unwinds sends its exception to the same handler and the
// remaining callbacks still run.
void raising_cb(void *ctx) {
    log_cb(ctx);
    static int second;
    nlr_jump(&second);
}

__attribute__((noinline)) void two_callbacks(std::vector<int> *log) {
    logged_cb_t quiet = {{}, log, 1};
    nlr_push_jump_callback(&quiet.node, log_cb);
    logged_cb_t loud = {{}, log, 2};
    nlr_push_jump_callback(&loud.node, raising_cb);
    nlr_jump(&marker);
}

TEST_F(NlrTest, RaisingCallbackRedirectsToSameHandler) {
    std::vector<int> log;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        two_callbacks(&log);
        nlr_pop();
    }
    EXPECT_EQ(log, (std::vector<int>{2, 1}));
    EXPECT_NE(nlr.ret_val, &marker);
}

}  // namespace

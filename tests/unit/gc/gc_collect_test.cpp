// Collection tests: what keeps a block alive (roots, exact start pointers, scanned contents),
// long chains and wide fan-outs past the mark stack, and the state, Python-stack and machine-stack roots.

#include <cstring>
#include <vector>

#include "tests/unit/gc/gc_test_support.h"

namespace {

// One node fills exactly one 16-byte block. The link is the first word, and the padding stays zero
// from allocation.
struct node_t {
    node_t *next;
    uint32_t value;
    uint32_t pad[2];
};
// Holds only where pointers are 4 bytes; the chain and fan-out tests count on one block per node.
static_assert(sizeof(node_t) == 16);

using GcCollect = HeapTest;

TEST_F(GcCollect, OnlyExactStartPointersKeepBlocksAlive) {
    struct {
        const char *what;
        size_t offset;
        bool kept;
    } cases[] = {
        {"start", 0, true},
        {"unaligned inside the head", 4, false},
        {"second block", 16, false},
        {"last byte", 47, false},
    };
    for (auto c : cases) {
        uint8_t *p = (uint8_t *)gc_alloc(48, 0);
        // The block spans three 16-byte blocks, so offset 16 is a valid block address but not the
        // head, and 47 is the last byte. Only the address of the head may mark it.
        roots[0] = p + c.offset;
        gc_collect();
        EXPECT_EQ(alive(p), c.kept) << c.what;
        // Without the root even the first row's block must go. The local p does not keep it, since
        // the machine stack is scanned only once a test enables it.
        roots[0] = nullptr;
        gc_collect();
        EXPECT_FALSE(alive(p)) << c.what;
    }
}

TEST_F(GcCollect, UnscannedBlocksDoNotKeepTheirTargets) {
    void *scanned = gc_alloc(32, 0);
    void *raw = gc_alloc(32, GC_ALLOC_FLAG_DO_NOT_COLLECT);
    void *via_scanned = gc_alloc(16, 0);
    void *via_raw = gc_alloc(16, 0);
    ((void **)scanned)[5] = via_scanned;  // a word in the tail block counts too
    ((void **)raw)[0] = via_raw;
    // Both parents are rooted and both survive: the flag affects what a block keeps alive, not
    // whether it lives itself.
    roots[0] = scanned;
    roots[1] = raw;
    gc_collect();
    EXPECT_TRUE(alive(scanned));
    EXPECT_TRUE(alive(raw));
    EXPECT_TRUE(alive(via_scanned));
    EXPECT_FALSE(alive(via_raw));
}

TEST_F(GcCollect, FreedGarbageIsReusedAndLiveDataIntact) {
    node_t *keep = (node_t *)gc_alloc(sizeof(node_t), 0);
    keep->value = 77;
    roots[0] = keep;
    // The results are dropped, so all 200 blocks are garbage and only the 16 bytes of keep may
    // remain in use.
    for (int i = 0; i < 200; ++i) {
        gc_alloc(16, 0);
    }
    gc_info_t before;
    gc_info(&before);
    gc_collect();
    gc_info_t after;
    gc_info(&after);
    EXPECT_EQ(after.used, 16u);
    EXPECT_LT(after.used, before.used);
    EXPECT_EQ(keep->value, 77u);
    EXPECT_EQ(ko_state_ctx.thread.gc_lock_depth, 0) << "the collection lock is released";
}

// Builds a singly linked list; returns its head.
node_t *make_chain(size_t n, bool reverse_addresses) {
    // The list is built without any root, so the heap must have room for all n nodes without a
    // collection. n must be at least 1, as the head is read from the array.
    std::vector<node_t *> nodes(n);
    for (size_t i = 0; i < n; ++i) {
        nodes[i] = (node_t *)gc_alloc(sizeof(node_t), 0);
        nodes[i]->value = (uint32_t)i;
    }
    for (size_t i = 0; i + 1 < n; ++i) {
        // For n = 4 the reversed links run 3 to 2, 2 to 1, 1 to 0, so the head is the node
        // allocated last. The final node's next is null because memory arrives zeroed.
        if (reverse_addresses) {
            nodes[n - 1 - i]->next = nodes[n - 2 - i];
        } else {
            nodes[i]->next = nodes[i + 1];
        }
    }
    node_t *head = reverse_addresses ? nodes[n - 1] : nodes[0];
    // Wipes the pointers before the vector's memory is released, so that no stale copies stay
    // behind.
    nodes.assign(n, nullptr);
    return head;
}

TEST_F(GcCollect, LongChainsSurviveInEitherAddressOrder) {
    for (bool reverse : {false, true}) {
        node_t *head = make_chain(500, reverse);
        roots[0] = head;
        gc_collect();
        size_t n = 0;
        // The walk checks each node before following its link, and the count shows that the chain
        // was not cut short.
        for (node_t *p = head; p != nullptr; p = p->next) {
            ASSERT_TRUE(alive(p));
            ++n;
        }
        EXPECT_EQ(n, 500u);
        roots[0] = nullptr;
        gc_collect();
        EXPECT_FALSE(alive(head));
    }
}

// A table of many children, each owning a grandchild: tracing the table pushes more children
// than the mark stack holds, so the grandchildren of the dropped ones are only found by the rescan.
TEST_F(GcCollect, WideFanOutPastTheMarkStackLosesNothing) {
    constexpr size_t kChildren = 3 * KO_GC_STACK_SIZE;
    // Runs with the table allocated before and after its children, so the rescan must find dropped
    // blocks on either side of it.
    for (bool children_first : {false, true}) {
        std::vector<node_t *> kids(kChildren);
        node_t **table = nullptr;
        if (!children_first) {
            table = (node_t **)gc_alloc(kChildren * sizeof(node_t *), 0);
        }
        for (size_t i = 0; i < kChildren; ++i) {
            kids[i] = (node_t *)gc_alloc(sizeof(node_t), 0);
            kids[i]->next = (node_t *)gc_alloc(sizeof(node_t), 0);
            kids[i]->next->value = (uint32_t)i;
        }
        if (children_first) {
            table = (node_t **)gc_alloc(kChildren * sizeof(node_t *), 0);
        }
        // From here the table holds the only references the collector can follow to the children,
        // and each child the only one to its grandchild.
        std::memcpy(table, kids.data(), kChildren * sizeof(node_t *));
        kids.assign(kChildren, nullptr);
        roots[0] = table;
        gc_collect();
        for (size_t i = 0; i < kChildren; ++i) {
            ASSERT_TRUE(alive(table[i])) << i;
            ASSERT_TRUE(alive(table[i]->next)) << i;
            // An unchanged value shows that the grandchild was neither freed nor overwritten.
            ASSERT_EQ(table[i]->next->value, i);
        }
        // The overflow flag must be cleared once the rescan has finished, or it would carry into
        // the next collection.
        EXPECT_EQ(ko_state_ctx.mem.gc_stack_overflow, 0);
        roots[0] = nullptr;
        gc_collect();
        gc_info_t info;
        gc_info(&info);
        // With the root gone, nothing may stay marked from the previous collection.
        EXPECT_EQ(info.used, 0u);
    }
}

// A table wider than the mark stack whose entries own grandchildren, and whose last entry is a
// comb (each node owns the next and a side block) deeper than the stack: tracing parks partly
// traced blocks, overflows in the comb, and still finds every block.
TEST_F(GcCollect, WideTableAndDeepCombLoseNothing) {
    constexpr size_t kWide = KO_GC_STACK_SIZE - 4;
    constexpr size_t kDepth = KO_GC_STACK_SIZE - 20;
    auto block = [](uintptr_t tag) {
        void **b = (void **)gc_alloc(16, 0);
        b[2] = (void *)(tag * 2 + 1);  // odd: never a candidate
        return b;
    };
    void **outer = (void **)gc_alloc(kWide * sizeof(void *), 0);
    roots[0] = outer;
    for (size_t i = 0; i + 1 < kWide; ++i) {
        void **leaf = block(i);
        leaf[0] = block(1000 + i);
        outer[i] = leaf;
    }
    void **node = block(2000);
    outer[kWide - 1] = node;
    for (size_t d = 1; d < kDepth; ++d) {
        void **next = block(2000 + d);
        node[1] = block(3000 + d);
        node[0] = next;
        node = next;
    }
    for (int round = 0; round < 2; ++round) {
        gc_collect();
        ASSERT_TRUE(alive(outer));
        for (size_t i = 0; i + 1 < kWide; ++i) {
            void **leaf = (void **)outer[i];
            ASSERT_TRUE(alive(leaf)) << i;
            ASSERT_TRUE(alive(leaf[0])) << i;
            ASSERT_EQ(((void **)leaf[0])[2], (void *)((1000 + i) * 2 + 1)) << i;
        }
        size_t depth = 0;
        for (void **n = (void **)outer[kWide - 1]; n != nullptr; n = (void **)n[0], ++depth) {
            ASSERT_TRUE(alive(n)) << depth;
            ASSERT_EQ(n[2], (void *)((2000 + depth) * 2 + 1)) << depth;
            if (n[1] != nullptr) {
                ASSERT_TRUE(alive(n[1])) << depth;
                ASSERT_EQ(((void **)n[1])[2], (void *)((3000 + depth + 1) * 2 + 1)) << depth;
            }
        }
        EXPECT_EQ(depth, kDepth);
        EXPECT_EQ(ko_state_ctx.mem.gc_stack_overflow, 0);
    }
    roots[0] = nullptr;
    gc_collect();
    gc_info_t info;
    gc_info(&info);
    EXPECT_EQ(info.used, 0u);
}

TEST_F(GcCollect, StateRootSectionAndPythonStackAreRoots) {
    void *in_locals = gc_alloc(16, 0);
    void *in_vm = gc_alloc(16, 0);
    void *on_pystack = gc_alloc(16, 0);
    void *above_pystack = gc_alloc(16, 0);
    void *after_section = gc_alloc(16, 0);
    // These fields lie inside the state's root section, so they need no entry in roots.
    ko_state_ctx.thread.dict_locals = (ko_obj_dict_t *)in_locals;
    ko_state_ctx.vm.cwd_path = (char *)in_vm;
    // Past the root section and past the four mount-table words that follow its end.
    ko_state_ctx.vm.ko_optimise_value = (unsigned)(uintptr_t)after_section;
    alignas(8) void *pystack[8] = {};
    pystack[1] = on_pystack;
    pystack[3] = above_pystack;
    ko_state_ctx.thread.pystack_start = (uint8_t *)pystack;
    // The stack in use ends before index 2. Slot 1 is scanned, while slot 3 lies in the unused
    // part below pystack_end and must be ignored.
    ko_state_ctx.thread.pystack_cur = (uint8_t *)&pystack[2];
    ko_state_ctx.thread.pystack_end = (uint8_t *)&pystack[8];
    gc_collect();
    EXPECT_TRUE(alive(in_locals));
    EXPECT_TRUE(alive(in_vm));
    EXPECT_TRUE(alive(on_pystack));
    EXPECT_FALSE(alive(above_pystack)) << "only the Python stack in use is scanned";
    EXPECT_FALSE(alive(after_section));
    // Clear the roots before returning, since the array pystack points into ends with this test.
    std::memset(&ko_state_ctx.thread.dict_locals, 0, sizeof(void *));
    ko_state_ctx.vm.cwd_path = nullptr;
    ko_state_ctx.thread.pystack_start = ko_state_ctx.thread.pystack_cur = nullptr;
}

// A pointer held only in a local variable (on the stack or in a register) survives.
__attribute__((noinline)) void *hold_in_locals_and_collect(void *p) {
    // volatile forces the pointer to be stored in this frame and read back for the return, so a
    // copy exists during the collection.
    void *volatile local = p;
    gc_collect();
    return local;
}

TEST_F(GcCollect, MachineStackAndRegistersAreRoots) {
    test_enable_stack_scan();
    void *p = gc_alloc(16, 0);
    // Applying the same mask twice restores p. Between the two steps this frame holds only the
    // masked value, so survival depends on the callee's copy.
    uintptr_t hidden = (uintptr_t)p ^ 0x5A5A5A50u;  // no plain copy of p in this frame
    p = nullptr;
    void *back = hold_in_locals_and_collect((void *)(hidden ^ 0x5A5A5A50u));
    EXPECT_TRUE(alive(back));
    // Ends the stack setup so that later collections do not scan from this test's frames.
    ko_state_ctx.thread.stack_top = nullptr;
}

TEST_F(GcCollect, CollectionStepsMarkFromGivenRoots) {
    void *a = gc_alloc(16, 0);
    void *b = gc_alloc(16, 0);
    void *c = gc_alloc(16, 0);
    // The second word is the address just past c, not its start, so c must not survive through it.
    void *words[2] = {a, (uint8_t *)c + 16};
    // The steps must run in this order: start takes the lock, the root calls mark, and end frees
    // what is unmarked and releases the lock.
    gc_collect_start();
    gc_collect_root(words, 2);
    gc_collect_ptr(b);
    EXPECT_TRUE(gc_is_locked());
    // Refused although the heap has free blocks, because a block handed out between marking and
    // freeing would be unmarked.
    EXPECT_EQ(gc_alloc(16, 0), nullptr) << "no allocation during a collection";
    gc_collect_end();
    EXPECT_FALSE(gc_is_locked());
    EXPECT_TRUE(alive(a));
    EXPECT_TRUE(alive(b));
    EXPECT_FALSE(alive(c));
}

}  // namespace

// Finaliser tests: which objects are finalised and when, finalisers that allocate, free or
// collect, resurrection by a finaliser, and the end-of-run sweep.

#include <cstring>
#include <vector>

#include "tests/unit/gc/gc_test_support.h"

namespace {

// A finalisable test object: the type word, then three payload words.
struct obj_t {
    void *type;
    void *ref;
    uint32_t value;
    uint32_t pad;
};
static_assert(sizeof(obj_t) == 16);

obj_t *new_obj(uint32_t value, bool finaliser = true) {
    obj_t *o = (obj_t *)gc_alloc(sizeof(obj_t), finaliser ? GC_ALLOC_FLAG_HAS_FINALISER : 0);
    o->type = kFakeType;
    o->value = value;
    return o;
}

class GcFinaliser : public HeapTest {
protected:
    std::vector<void *> finalised;
    void SetUp() override {
        HeapTest::SetUp();
        test_finaliser = [this](void *o) { finalised.push_back(o); };
    }
    int times_finalised(void *o) const {
        int n = 0;
        for (void *f : finalised) {
            n += (f == o);
        }
        return n;
    }
};

TEST_F(GcFinaliser, RunsOnceForUnreachableObjectsOnly) {
    obj_t *live = new_obj(1);
    obj_t *dead = new_obj(2);
    obj_t *plain = new_obj(3, false);
    obj_t *untyped = (obj_t *)gc_alloc(sizeof(obj_t), GC_ALLOC_FLAG_HAS_FINALISER);
    roots[0] = live;
    gc_collect();
    EXPECT_EQ(times_finalised(live), 0);
    EXPECT_EQ(times_finalised(dead), 1);
    EXPECT_EQ(times_finalised(plain), 0);
    EXPECT_EQ(times_finalised(untyped), 0) << "an object whose type was never set";
    EXPECT_FALSE(alive(plain));
    gc_collect();
    gc_collect();
    EXPECT_EQ(times_finalised(dead), 1);
    EXPECT_FALSE(alive(dead));
    EXPECT_FALSE(alive(untyped));
    EXPECT_TRUE(alive(live));
}

// Finaliser bits spread thinly over a large stretch of blocks, including the last block in use
// and objects that other objects' finalisers free first: each pending one runs exactly once, in
// block order, and a block freed meanwhile is passed over.
TEST_F(GcFinaliser, SparseFinalisersAcrossTheHeapRunInBlockOrder) {
    std::vector<obj_t *> with, victims;
    obj_t *last = nullptr;
    for (uint32_t i = 0; i < 600; ++i) {
        bool fin = i % 97 == 5 || i == 599;
        obj_t *o = new_obj(i, fin);
        if (fin) {
            with.push_back(o);
        }
        last = o;
    }
    ASSERT_EQ(with.back(), last) << "the last block in use carries a finaliser";
    // The first finaliser frees the second finalisable object before its turn comes.
    obj_t *freed_first = with[1];
    test_finaliser = [&](void *o) {
        finalised.push_back(o);
        if (o == with[0]) {
            gc_free(freed_first);
        }
    };
    gc_collect();
    std::vector<void *> expect;
    for (obj_t *o : with) {
        if (o != freed_first) {
            expect.push_back(o);
        }
    }
    EXPECT_EQ(finalised, expect);
    gc_collect();
    EXPECT_EQ(finalised, expect) << "no finaliser runs twice";
    for (obj_t *o : with) {
        EXPECT_FALSE(alive(o));
    }
}

// A finalised object and what it reaches stay intact until the following collection, so a
// finaliser may still read its object's references; one collection later they are reclaimed.
TEST_F(GcFinaliser, FinalisedObjectsAreReclaimedOneCollectionLater) {
    obj_t *dead = new_obj(5);
    obj_t *child = new_obj(6, false);
    dead->ref = child;
    gc_collect();
    ASSERT_EQ(times_finalised(dead), 1);
    EXPECT_TRUE(alive(dead));
    EXPECT_TRUE(alive(child));
    EXPECT_EQ(child->value, 6u);
    gc_collect();
    EXPECT_FALSE(alive(dead));
    EXPECT_FALSE(alive(child));
    EXPECT_EQ(times_finalised(dead), 1);
}

// Every unreachable object gets its finaliser in the same collection, even along a chain of
// finalisable objects, and sees its neighbours unfreed.
TEST_F(GcFinaliser, ChainsOfFinalisableObjectsFinaliseTogether) {
    constexpr int kN = 150;
    obj_t *prev = nullptr;
    std::vector<obj_t *> all;
    for (int i = 0; i < kN; ++i) {
        obj_t *o = new_obj((uint32_t)i);
        o->ref = prev;
        prev = o;
        all.push_back(o);
    }
    test_finaliser = [&](void *o) {
        finalised.push_back(o);
        obj_t *next = (obj_t *)((obj_t *)o)->ref;
        if (next != nullptr) {
            EXPECT_TRUE(alive(next));
            EXPECT_EQ(next->type, kFakeType);
        }
    };
    prev = nullptr;
    gc_collect();
    EXPECT_EQ(finalised.size(), (size_t)kN);
    gc_collect();
    for (obj_t *o : all) {
        EXPECT_FALSE(alive(o));
    }
}

TEST_F(GcFinaliser, ResurrectedObjectSurvivesAndIsNotFinalisedAgain) {
    void **container = (void **)gc_alloc(4 * sizeof(void *), 0);
    roots[0] = container;
    obj_t *phoenix = new_obj(42);
    obj_t *only_via_phoenix = new_obj(43, false);
    phoenix->ref = only_via_phoenix;
    test_finaliser = [&](void *o) {
        finalised.push_back(o);
        container[1] = o;  // stores self into a live container
    };
    gc_collect();
    ASSERT_EQ(times_finalised(phoenix), 1);
    // Allocate over any freed memory: the resurrected objects must not be handed out again.
    for (int i = 0; i < 300; ++i) {
        uint32_t *junk = (uint32_t *)gc_alloc(16, 0);
        if (junk == nullptr) {
            break;
        }
        std::memset(junk, 0xEE, 16);
    }
    gc_collect();
    gc_collect();
    EXPECT_TRUE(alive(phoenix));
    EXPECT_TRUE(alive(only_via_phoenix));
    EXPECT_EQ(phoenix->value, 42u);
    EXPECT_EQ(phoenix->ref, only_via_phoenix);
    EXPECT_EQ(only_via_phoenix->value, 43u);
    EXPECT_EQ(times_finalised(phoenix), 1) << "a finaliser runs at most once";
    container[1] = nullptr;
    gc_collect();
    EXPECT_FALSE(alive(phoenix));
    EXPECT_FALSE(alive(only_via_phoenix));
    EXPECT_EQ(times_finalised(phoenix), 1);
}

TEST_F(GcFinaliser, AllocationInsideAFinaliserFailsAsHeapLocked) {
    obj_t *dead = new_obj(1);
    std::string message;
    void *maybe = (void *)1;
    test_finaliser = [&](void *o) {
        finalised.push_back(o);
        maybe = m_malloc_maybe(16);
        try {
            m_malloc(16);
        } catch (const test_memory_error &e) {
            message = e.what();
        }
    };
    gc_collect();
    EXPECT_EQ(times_finalised(dead), 1);
    EXPECT_EQ(maybe, nullptr);
    EXPECT_EQ(message, "memory allocation failed, heap is locked");
    EXPECT_NE(m_malloc_maybe(16), nullptr) << "allocation works again afterwards";
}

TEST_F(GcFinaliser, FinaliserMayFreeAndCannotNestACollection) {
    obj_t *owner = new_obj(1);
    void *buffer = gc_alloc(64, GC_ALLOC_FLAG_DO_NOT_COLLECT);
    owner->ref = buffer;
    obj_t *bystander = new_obj(2);
    roots[0] = bystander;
    test_finaliser = [&](void *o) {
        finalised.push_back(o);
        gc_collect();  // e.g. gc.collect() from __del__: must not restart marking
        gc_free(((obj_t *)o)->ref);
    };
    gc_collect();
    EXPECT_EQ(times_finalised(owner), 1);
    EXPECT_FALSE(alive(buffer));
    EXPECT_TRUE(alive(bystander));
    EXPECT_EQ(bystander->value, 2u);
    EXPECT_FALSE(gc_is_locked());
}

TEST_F(GcFinaliser, SweepAllRunsEveryPendingFinaliserIncludingReachableOnes) {
    obj_t *live = new_obj(1);
    obj_t *dead = new_obj(2);
    obj_t *linked = new_obj(3);
    live->ref = linked;
    roots[0] = live;
    test_finaliser = [&](void *o) {
        finalised.push_back(o);
        // Everything is still intact while the finalisers run.
        EXPECT_EQ(((obj_t *)o)->type, kFakeType);
        if (o == live) {
            EXPECT_TRUE(alive(linked));
        }
    };
    gc_sweep_all();
    EXPECT_EQ(times_finalised(live), 1);
    EXPECT_EQ(times_finalised(dead), 1);
    EXPECT_EQ(times_finalised(linked), 1);
    gc_info_t info;
    gc_info(&info);
    EXPECT_EQ(info.used, 0u);
}

}  // namespace

// Heap benchmark: allocation rate and collection cost (collections and bytes marked per second)
// on heaps of 64 KiB and 1 MiB filled with small linked objects.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "py/gc.h"
#include "py/state.h"
#include "supervisor/port_heap.h"

// Stand-ins for the parts of the firmware the heap calls; the benchmark never grows the heap.
const qstr_pool_t ko_qstr_const_pool{};
ko_state_ctx_t ko_state_ctx;
void *port_malloc(size_t, bool) { return nullptr; }
void port_free(void *) {}
size_t port_heap_get_largest_free_size() { return 0; }
void gc_call_finaliser(void *) {}

namespace {

struct node_t {
    node_t *next;
    uint32_t payload[3];
};

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// Fills the heap with a list rooted in `root`, one node per block, until allocation fails.
size_t fill(void **root) {
    size_t n = 0;
    node_t *head = nullptr;
    while (node_t *p = (node_t *)gc_alloc(sizeof(node_t), 0)) {
        p->next = head;
        head = p;
        *root = head;
        ++n;
    }
    return n;
}

void run(size_t heap_bytes) {
    std::memset((void *)&ko_state_ctx, 0, sizeof ko_state_ctx);
    uint8_t *heap = (uint8_t *)std::aligned_alloc(16, heap_bytes);
    gc_init(heap, heap + heap_bytes);
    ko_state_ctx.mem.gc_auto_collect_enabled = 0;
    static void *root[1];
    gc_register_roots(root, 1);

    // Allocation: fill the heap, drop it, repeat.
    size_t allocs = 0;
    auto t0 = clock_type::now();
    do {
        root[0] = nullptr;
        gc_collect();
        allocs += fill(root);
    } while (seconds_since(t0) < 0.5);
    double alloc_rate = allocs / seconds_since(t0);

    // Collection of a full heap where everything is live.
    gc_info_t info;
    gc_info(&info);
    size_t collections = 0;
    t0 = clock_type::now();
    do {
        gc_collect();
        ++collections;
    } while (seconds_since(t0) < 0.5);
    double elapsed = seconds_since(t0);
    double live_rate = collections / elapsed;

    // Collection of a full heap that is all garbage (sweep cost), refilling between runs.
    size_t dead_collections = 0;
    double dead_time = 0;
    auto t1 = clock_type::now();
    do {
        root[0] = nullptr;
        auto t = clock_type::now();
        gc_collect();
        dead_time += seconds_since(t);
        ++dead_collections;
        fill(root);
    } while (seconds_since(t1) < 0.5);

    std::printf("heap %7zu B: %9.0f allocs/s | live heap (%zu B used): %8.1f collections/s, "
                "%7.1f MB marked/s | dead heap: %8.1f collections/s\n",
                heap_bytes, alloc_rate, info.used, live_rate, info.used * live_rate / 1e6,
                dead_collections / dead_time);
    gc_unregister_roots(root);
    root[0] = nullptr;
    gc_deinit();
    std::free(heap);
}

}  // namespace

int main() {
    run(64 * 1024);
    run(1024 * 1024);
    return 0;
}

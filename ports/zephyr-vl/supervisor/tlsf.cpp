// Two-level segregated-fit allocator: block headers with a back link (boundary tag), free lists per size class.
// Free blocks are coalesced with both physical neighbours at once, so no two free blocks are ever adjacent.
#include "supervisor/tlsf.h"

#include <string.h>

namespace {

// Serves allocations by rounding the request, picking a list through the bitmaps, unlinking its
// head block and cutting off the surplus. Freeing runs the other way: the block is merged with
// free neighbours and filed under its new size. All state lives in one Control record at the start
// of the caller's memory and in headers inside the pools, so that memory must outlive the
// allocator. A block's list is worked out from its size, so a free block must be unlinked before
// its size changes. There is no locking here; callers must not overlap calls on the same
// allocator.
constexpr size_t k_align_log2 = 3;
constexpr size_t k_align = size_t(1) << k_align_log2;
constexpr unsigned k_sl_log2 = 4;
constexpr unsigned k_sl_count = 1U << k_sl_log2;
// Sizes below this share first-level list 0, split linearly in steps of k_align.
constexpr unsigned k_fl_shift = k_sl_log2 + k_align_log2;
// 128 bytes. Below it each second-level list holds exactly one size, because sizes are multiples
// of 8.
constexpr size_t k_small = size_t(1) << k_fl_shift;
constexpr unsigned k_fl_max_log2 = 24;
constexpr unsigned k_fl_count = k_fl_max_log2 - k_fl_shift + 1;
// The lists must cover every size the header's pool limit allows, so the two constants have to
// change together.
static_assert(tlsf_pool_size_limit == size_t(1) << k_fl_max_log2);
static_assert(k_small / k_sl_count == k_align, "list 0 steps by the alignment");

// Sizes are multiples of 8, which leaves the low bits of the size word free for these flags.
constexpr size_t k_free_bit = 1;
constexpr size_t k_prev_free_bit = 2;
constexpr size_t k_flag_mask = k_free_bit | k_prev_free_bit;

struct Block {
    size_t size_flags;  // payload bytes | flags
    // Kept up to date whether or not the lower block is free; splitting and merging must therefore
    // fix the link in the block above.
    Block *prev_phys;   // the block just below this one in memory; null for a pool's first block
    // Free blocks keep their list links at the start of the payload.
    Block *next_free;
    // Both links are valid only while the block is free; in a used block these bytes belong to the
    // caller.
    Block *prev_free;
};

// The list links are left out, so a used block costs only the size word and the back link: 8 bytes
// with 4-byte pointers, 16 with 8-byte ones.
constexpr size_t k_header = (2 * sizeof(size_t) + k_align - 1) & ~(k_align - 1);
static_assert(k_header >= sizeof(size_t) + sizeof(Block *));
// A payload must have room for both list links once it is freed.
constexpr size_t k_min_payload = (2 * sizeof(Block *) + k_align - 1) & ~(k_align - 1);
constexpr size_t k_max_payload = tlsf_pool_size_limit - 2 * k_header;

struct Control {
    // Bit fl is set exactly when sl_bitmap[fl] is non-zero, and each bit there exactly when its
    // list has a head. Searches trust the bits without looking at the heads.
    uint32_t fl_bitmap;
    uint32_t sl_bitmap[k_fl_count];
    Block *heads[k_fl_count][k_sl_count];
    size_t max_pool_size;
    pool_t pools[4];
    unsigned pool_count;
};
static_assert(k_fl_count <= 32 && k_sl_count <= 32, "bitmaps are 32-bit words");

size_t size_of(const Block *b) { return b->size_flags & ~k_flag_mask; }
bool is_free(const Block *b) { return (b->size_flags & k_free_bit) != 0; }
bool prev_is_free(const Block *b) { return (b->size_flags & k_prev_free_bit) != 0; }
void set_size(Block *b, size_t size) { b->size_flags = size | (b->size_flags & k_flag_mask); }
void set_flag(Block *b, size_t bit, bool on) { b->size_flags = on ? (b->size_flags | bit) : (b->size_flags & ~bit); }

char *payload(Block *b) { return reinterpret_cast<char *>(b) + k_header; }
Block *from_payload(void *p) { return reinterpret_cast<Block *>(static_cast<char *>(p) - k_header); }
// Must not be called on the end marker, as nothing of the pool follows it.
Block *next_phys(Block *b) { return reinterpret_cast<Block *>(payload(b) + size_of(b)); }

// The value must not be zero, for which the builtin is undefined; callers pass at least 128.
unsigned log2_floor(size_t v) { return unsigned(31 - __builtin_clz(uint32_t(v))); }

void mapping(size_t size, unsigned *fl, unsigned *sl) {
    if (size < k_small) {
        *fl = 0;
        *sl = unsigned(size / k_align);
    } else {
        // The four bits below the top bit choose the second-level list. For 200, l is 7, 200 >> 3
        // is 25, and clearing the leading 16 gives sl 9 with fl 1.
        unsigned l = log2_floor(size);
        *sl = unsigned(size >> (l - k_sl_log2)) ^ k_sl_count;
        *fl = l - k_fl_shift + 1;
    }
}

// Rounds a request up to its list's upper bound, so every block in the list found is large enough.
size_t round_for_search(size_t size) {
    if (size >= k_small) {
        // Adds one list step less one. A request for 1000 becomes 1031 and is searched from the
        // list starting at 1024, so a free block of exactly 1000 bytes, filed under 992 to 1023,
        // is passed over in exchange for never scanning a list.
        size += (size_t(1) << (log2_floor(size) - k_sl_log2)) - 1;
    }
    return size;
}

size_t list_lower_bound(unsigned fl, unsigned sl) {
    if (fl == 0) {
        return sl * k_align;
    }
    // Inverse of mapping: fl 1 and sl 9 give 128 + 9 * 8 = 200.
    unsigned l = fl + k_fl_shift - 1;
    return (size_t(1) << l) + (size_t(sl) << (l - k_sl_log2));
}

// Zero is the refusal value, returned for empty and oversized requests; checking the limit first
// also keeps the rounding from overflowing.
size_t adjust_request(size_t bytes) {
    if (bytes == 0 || bytes > k_max_payload) {
        return 0;
    }
    size_t size = (bytes + k_align - 1) & ~(k_align - 1);
    return size < k_min_payload ? k_min_payload : size;
}

void insert(Control *c, Block *b) {
    unsigned fl, sl;
    mapping(size_of(b), &fl, &sl);
    Block *head = c->heads[fl][sl];
    b->next_free = head;
    b->prev_free = nullptr;
    if (head != nullptr) {
        head->prev_free = b;
    }
    c->heads[fl][sl] = b;
    c->fl_bitmap |= 1U << fl;
    c->sl_bitmap[fl] |= 1U << sl;
}

// Finds the list from the block's current size, so it must run before that size is altered. The
// bitmap bits are cleared once the list, and then the whole first level, is empty.
void remove(Control *c, Block *b) {
    unsigned fl, sl;
    mapping(size_of(b), &fl, &sl);
    if (b->prev_free != nullptr) {
        b->prev_free->next_free = b->next_free;
    } else {
        c->heads[fl][sl] = b->next_free;
    }
    if (b->next_free != nullptr) {
        b->next_free->prev_free = b->prev_free;
    }
    if (c->heads[fl][sl] == nullptr) {
        c->sl_bitmap[fl] &= ~(1U << sl);
        if (c->sl_bitmap[fl] == 0) {
            c->fl_bitmap &= ~(1U << fl);
        }
    }
}

Block *find_fit(Control *c, size_t size) {
    unsigned fl, sl;
    mapping(round_for_search(size), &fl, &sl);
    // Rounding a request close to the limit can reach 2^24, which maps one past the last
    // first-level list.
    if (fl >= k_fl_count) {
        return nullptr;
    }
    uint32_t sl_map = c->sl_bitmap[fl] & (~0U << sl);
    if (sl_map == 0) {
        // Any block in a higher first-level list is big enough, so the lowest non-empty one is
        // taken to waste least.
        uint32_t fl_map = fl + 1 < 32 ? c->fl_bitmap & (~0U << (fl + 1)) : 0;
        if (fl_map == 0) {
            return nullptr;
        }
        fl = unsigned(__builtin_ctz(fl_map));
        sl_map = c->sl_bitmap[fl];
    }
    sl = unsigned(__builtin_ctz(sl_map));
    return c->heads[fl][sl];
}

// Marks `b` free, merges it with free neighbours and files the result.
void release(Control *c, Block *b) {
    set_flag(b, k_free_bit, true);
    Block *next = next_phys(b);
    if (prev_is_free(b)) {
        Block *prev = b->prev_phys;
        remove(c, prev);
        // The header of the absorbed block becomes payload too, hence the extra k_header. One
        // merge on each side is enough, since free blocks never touch beforehand.
        set_size(prev, size_of(prev) + k_header + size_of(b));
        b = prev;
        next->prev_phys = b;
    }
    if (is_free(next)) {
        remove(c, next);
        set_size(b, size_of(b) + k_header + size_of(next));
        next = next_phys(b);
        next->prev_phys = b;
    }
    // The block above is in use or is the end marker here; this flag lets it find the free block
    // when it is released itself.
    set_flag(next, k_prev_free_bit, true);
    insert(c, b);
}

// Cuts the tail beyond `size` off a used block into a free block, if the tail can hold a block.
void trim(Control *c, Block *b, size_t size) {
    // With 4-byte pointers, cutting 256 bytes down to 200 leaves a free block of 48 after its
    // header. A 208-byte block stays whole, because 200 + 8 + 8 is more than it has, and the
    // caller gets the extra bytes.
    if (size_of(b) < size + k_header + k_min_payload) {
        return;
    }
    Block *rest = reinterpret_cast<Block *>(payload(b) + size);
    // Written whole, because old payload bytes lie here. Both flags start clear: the block below
    // is in use, and release sets the free bit.
    rest->size_flags = size_of(b) - size - k_header;
    rest->prev_phys = b;
    set_size(b, size);
    next_phys(rest)->prev_phys = rest;
    release(c, rest);
}

void *take(Control *c, Block *b, size_t size) {
    remove(c, b);
    set_flag(b, k_free_bit, false);
    // Has to precede trim, which sets the flag again on the upper neighbour when it splits off a
    // free tail.
    set_flag(next_phys(b), k_prev_free_bit, false);
    trim(c, b, size);
    return payload(b);
}

} // namespace

size_t tlsf_size(void) { return (sizeof(Control) + k_align - 1) & ~(k_align - 1); }

size_t tlsf_pool_overhead(void) { return 2 * k_header; }

pool_t tlsf_add_pool(tlsf_t tlsf, void *mem, size_t bytes) {
    Control *c = static_cast<Control *>(tlsf);
    uintptr_t start = (uintptr_t(mem) + k_align - 1) & ~uintptr_t(k_align - 1);
    size_t lost = size_t(start - uintptr_t(mem));
    if (bytes <= lost) {
        return nullptr;
    }
    size_t usable = (bytes - lost) & ~(k_align - 1);
    // Room is needed for the first header, the end marker and one smallest payload; at most four
    // pools are accepted.
    if (usable < 2 * k_header + k_min_payload || usable > c->max_pool_size ||
        c->pool_count == sizeof c->pools / sizeof c->pools[0]) {
        return nullptr;
    }
    Block *first = reinterpret_cast<Block *>(start);
    first->size_flags = usable - 2 * k_header;
    first->prev_phys = nullptr;
    // A zero-sized used block marks the end, so the last real block always has a next neighbour.
    Block *end = next_phys(first);
    end->size_flags = 0;
    end->prev_phys = first;
    // The end marker must be in place first, since release reads and flags the block above.
    release(c, first);
    c->pools[c->pool_count++] = first;
    return first;
}

tlsf_t tlsf_create_with_pool(void *mem, size_t bytes, size_t max_pool_size) {
    uintptr_t start = (uintptr_t(mem) + k_align - 1) & ~uintptr_t(k_align - 1);
    size_t lost = size_t(start - uintptr_t(mem)) + tlsf_size();
    if (bytes <= lost) {
        return nullptr;
    }
    Control *c = reinterpret_cast<Control *>(start);
    // Zeroed bitmaps and heads mean that every list starts empty.
    memset(c, 0, sizeof *c);
    c->max_pool_size = max_pool_size < tlsf_pool_size_limit ? max_pool_size : tlsf_pool_size_limit;
    if (tlsf_add_pool(c, reinterpret_cast<char *>(c) + tlsf_size(), bytes - lost) == nullptr) {
        return nullptr;
    }
    return c;
}

pool_t tlsf_get_pool(tlsf_t tlsf) { return static_cast<Control *>(tlsf)->pools[0]; }

void *tlsf_malloc(tlsf_t tlsf, size_t bytes) {
    Control *c = static_cast<Control *>(tlsf);
    size_t size = adjust_request(bytes);
    if (size == 0) {
        return nullptr;
    }
    Block *b = find_fit(c, size);
    return b == nullptr ? nullptr : take(c, b, size);
}

void tlsf_free(tlsf_t tlsf, void *ptr) {
    if (ptr != nullptr) {
        release(static_cast<Control *>(tlsf), from_payload(ptr));
    }
}

void *tlsf_resize(tlsf_t tlsf, void *ptr, size_t bytes) {
    Control *c = static_cast<Control *>(tlsf);
    size_t size = adjust_request(bytes);
    if (size == 0) {
        return nullptr;
    }
    Block *b = from_payload(ptr);
    size_t current = size_of(b);
    Block *next = next_phys(b);
    // Only the upper neighbour is considered, as merging downwards would move the payload. Its
    // whole size is taken first, and trim then gives back what is not needed.
    if (size > current && is_free(next) && current + k_header + size_of(next) >= size) {
        remove(c, next);
        set_size(b, current + k_header + size_of(next));
        Block *after = next_phys(b);
        after->prev_phys = b;
        set_flag(after, k_prev_free_bit, false);
        current = size_of(b);
    }
    if (size <= current) {
        trim(c, b, size);
        return ptr;
    }
    return nullptr;
}

void *tlsf_realloc(tlsf_t tlsf, void *ptr, size_t bytes) {
    if (ptr == nullptr) {
        return tlsf_malloc(tlsf, bytes);
    }
    if (bytes == 0) {
        tlsf_free(tlsf, ptr);
        return nullptr;
    }
    if (tlsf_resize(tlsf, ptr, bytes) != nullptr) {
        return ptr;
    }
    size_t current = tlsf_block_size(ptr);
    void *moved = tlsf_malloc(tlsf, bytes);
    if (moved != nullptr) {
        // Copying the full old size fits: shrinking succeeds in place, so a move happens only when
        // the new block is larger.
        memcpy(moved, ptr, current);
        tlsf_free(tlsf, ptr);
    }
    return moved;
}

size_t tlsf_block_size(void *ptr) { return ptr == nullptr ? 0 : size_of(from_payload(ptr)); }

size_t tlsf_fit_size(tlsf_t tlsf, size_t block_size) {
    (void)tlsf;
    if (block_size < k_min_payload) {
        return 0;
    }
    if (block_size > k_max_payload) {
        block_size = k_max_payload;
    }
    unsigned fl, sl;
    mapping(block_size, &fl, &sl);
    // A request is searched from the list its rounded size falls in; the lower bound of the block's own
    // list is the largest request whose search starts there.
    return list_lower_bound(fl, sl);
}

void tlsf_walk_pool(pool_t pool, tlsf_walker walker, void *user) {
    // Size zero occurs only in the end marker. The step reads the block after the callback
    // returns, so the walker must not free or resize blocks.
    for (Block *b = static_cast<Block *>(pool); size_of(b) != 0; b = next_phys(b)) {
        walker(payload(b), size_of(b), is_free(b) ? 0 : 1, user);
    }
}

// Walks the pools in memory order first, checking tags and that each free block is listed, then
// walks the lists, checking bitmaps and links.
int tlsf_check(tlsf_t tlsf) {
    Control *c = static_cast<Control *>(tlsf);
    int faults = 0;
    size_t free_in_pools = 0;
    for (unsigned p = 0; p < c->pool_count; p++) {
        Block *prev = nullptr;
        for (Block *b = static_cast<Block *>(c->pools[p]);; b = next_phys(b)) {
            faults += b->prev_phys != prev;
            faults += prev != nullptr && prev_is_free(b) != is_free(prev);
            faults += prev != nullptr && is_free(prev) && is_free(b); // missed coalescing
            faults += (size_of(b) % k_align) != 0;
            if (size_of(b) == 0) {
                faults += is_free(b);
                break;
            }
            if (is_free(b)) {
                free_in_pools++;
                unsigned fl, sl;
                mapping(size_of(b), &fl, &sl);
                bool listed = false;
                for (Block *f = c->heads[fl][sl]; f != nullptr && !listed; f = f->next_free) {
                    listed = f == b;
                }
                faults += !listed;
            }
            prev = b;
        }
    }
    size_t listed_total = 0;
    for (unsigned fl = 0; fl < k_fl_count; fl++) {
        faults += ((c->fl_bitmap >> fl) & 1U) != (c->sl_bitmap[fl] != 0);
        for (unsigned sl = 0; sl < k_sl_count; sl++) {
            Block *head = c->heads[fl][sl];
            faults += ((c->sl_bitmap[fl] >> sl) & 1U) != (head != nullptr);
            for (Block *f = head; f != nullptr; f = f->next_free) {
                unsigned ffl, fsl;
                mapping(size_of(f), &ffl, &fsl);
                faults += !is_free(f) || ffl != fl || fsl != sl;
                faults += f->next_free != nullptr && f->next_free->prev_free != f;
                listed_total++;
            }
        }
    }
    // Catches list entries that lie in no pool or are listed twice, which the first pass cannot
    // see.
    faults += listed_total != free_in_pools;
    return faults;
}

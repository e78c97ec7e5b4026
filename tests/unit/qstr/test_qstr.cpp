// Interned strings: the generated read-only pools, lookup through the pool chain, interning
// into heap chunks and pools, growth of the run-time pools and reset between runs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "py/gc.h"
#include "py/malloc.h"
#include "py/qstr.h"
#include "py/state.h"
#include "tests/unit/obj/objcore_test_support.h"

using QstrTest = CoreTest;

// Copies by the stored length instead of stopping at a zero byte, so comparing the result checks
// the length as well as the bytes.
static std::string qstr_string(qstr q) {
    size_t len;
    const char *s = qstr_data(q, &len);
    return std::string(s, len);
}

TEST_F(QstrTest, ReadOnlyPoolsCarryTheirOwnHashesAndLengths) {
    // Starts at the newer built-in pool and follows prev down to the static one.
    for (const qstr_pool_t *pool = &ko_qstr_const_pool; pool != nullptr; pool = pool->prev) {
        EXPECT_EQ(pool->alloc, 10u);
        for (size_t i = 0; i < pool->len; ++i) {
            // A string's number is its index plus the entries of all older pools: index 0 of the
            // sorted pool is number 217.
            qstr q = pool->total_prev_len + i;
            if (q == KO_QSTRnull) {
                // Hash 0 marks the null entry. No real text can match it, since a computed hash of
                // 0 is turned into 1.
                EXPECT_EQ(pool->hashes[i], 0);
                continue;
            }
            const char *s = pool->qstrs[i];
            EXPECT_EQ(pool->lengths[i], std::strlen(s)) << s;
            EXPECT_EQ(pool->hashes[i], qstr_compute_hash(s, std::strlen(s))) << s;
            // The round trip from text back to number also shows that no earlier entry hides this
            // one.
            EXPECT_EQ(qstr_find_strn(s, std::strlen(s)), q) << s;
        }
    }
    EXPECT_EQ(ko_qstr_const_pool_static.prev, nullptr);
    EXPECT_EQ(ko_qstr_const_pool.prev, &ko_qstr_const_pool_static);
    EXPECT_EQ(ko_qstr_const_pool.total_prev_len, 217u);
    EXPECT_TRUE(ko_qstr_const_pool.is_sorted);
    EXPECT_FALSE(ko_qstr_const_pool_static.is_sorted);
    // The count of built-in strings is also the first number handed out at run time.
    EXPECT_EQ(ko_qstr_const_pool.total_prev_len + ko_qstr_const_pool.len, (size_t)KO_QSTRnumber_of);
}

TEST_F(QstrTest, SortedPoolIsInByteOrder) {
    const qstr_pool_t &p = ko_qstr_const_pool;
    for (size_t i = 1; i < p.len; ++i) {
        // The binary search relies on this order. Strictly less also rules out duplicates within
        // the pool.
        EXPECT_LT(std::strcmp(p.qstrs[i - 1], p.qstrs[i]), 0) << p.qstrs[i - 1] << " / " << p.qstrs[i];
    }
}

TEST_F(QstrTest, StaticPoolHasItsFixedNumbering) {
    struct Case {
        qstr q;
        const char *text;
    };
    const Case cases[] = {
        {KO_QSTR_, ""},           {KO_QSTR___dir__, "__dir__"},
        {KO_QSTR__newline_, "\n"}, {KO_QSTR__space_, " "},
        {KO_QSTR__star_, "*"},     {KO_QSTR__slash_, "/"},
        {KO_QSTR__lt_module_gt_, "<module>"}, {KO_QSTR__, "_"},
        {KO_QSTR_ArithmeticError, "ArithmeticError"}, {KO_QSTR_kestrix, "kestrix"},
        {KO_QSTR_utf_dash_8, "utf-8"}, {KO_QSTR__lt_dictcomp_gt_, "<dictcomp>"},
        {KO_QSTR___lt__, "__lt__"}, {KO_QSTR___hash__, "__hash__"},
        {KO_QSTR___xor__, "__xor__"},
    };
    // Matches cases entry by entry, so the two lists must be edited together. 216 is the last
    // static number, as the sorted pool begins at 217.
    const size_t numbers[] = {1, 2, 3, 4, 5, 6, 7, 8, 30, 115, 161, 166, 190, 16, 216};
    static_assert(std::size(cases) == std::size(numbers));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].q, numbers[i]) << cases[i].text;
        EXPECT_EQ(qstr_string(cases[i].q), cases[i].text);
    }
    // With no bytes to mix in, the start value 5381 (0x1505) stays as it is, and its low byte is
    // 5.
    EXPECT_EQ(qstr_hash(KO_QSTR_), 5);
    // The null number reads as an empty text, although the real empty string has number 1.
    EXPECT_EQ(qstr_len(KO_QSTRnull), 0u);
    EXPECT_STREQ(qstr_str(KO_QSTRnull), "");
}

TEST_F(QstrTest, HashFollowsTheMultiplyXorRule) {
    EXPECT_EQ(qstr_compute_hash("", 0), 5);
    // 5381 * 33 ^ 'a' = 177670 -> low byte 0x06.
    EXPECT_EQ(qstr_compute_hash("a", 1), (uint8_t)((5381u * 33u) ^ 'a'));
    // A text whose 8-bit hash would be 0 gets 1: search a two-byte one.
    bool found = false;
    for (int c1 = 1; c1 < 256 && !found; ++c1) {
        for (int c2 = 1; c2 < 256 && !found; ++c2) {
            // Repeats the rule without the final replacement of 0. With c1 = 1, 177573 ^ 1 has low
            // byte 164, and 164 * 33 = 5412 has low byte 36, so c2 = 36 already gives 0.
            uint32_t h = ((5381u * 33u) ^ (uint32_t)c1) * 33u ^ (uint32_t)c2;
            if ((h & 0xFF) == 0) {
                char s[2] = {(char)c1, (char)c2};
                EXPECT_EQ(qstr_compute_hash(s, 2), 1);
                found = true;
            }
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(QstrTest, InterningBuiltInTextsGivesTheirNumbers) {
    EXPECT_EQ(qstr_from_str(""), KO_QSTR_);
    EXPECT_EQ(qstr_from_str("__dir__"), KO_QSTR___dir__);
    EXPECT_EQ(qstr_from_str("<module>"), KO_QSTR__lt_module_gt_);
    EXPECT_EQ(qstr_from_str("iterator"), KO_QSTR_iterator);
    // Built-in texts must resolve to the read-only pools without creating a chunk or a run-time
    // pool.
    EXPECT_EQ(KO_STATE_VM(qstr_last_chunk), nullptr) << "a built-in name allocated a chunk";
    EXPECT_EQ(KO_STATE_VM(last_pool), &ko_qstr_const_pool);
}

TEST_F(QstrTest, PrefixOfABuiltInNameIsItsOwnString) {
    // The comparison in the sorted pool is bounded by the length of the probe, so "app" compares
    // equal to "append" there. Only the length check keeps the two apart.
    EXPECT_EQ(qstr_find_strn("app", 3), KO_QSTRnull);
    EXPECT_EQ(qstr_find_strn("append", 3), KO_QSTRnull);
    qstr q = qstr_from_str("app");
    EXPECT_NE(q, KO_QSTR_append);
    EXPECT_EQ(qstr_string(q), "app");
    // The given length decides, not the terminator: six bytes of "appendix" are "append".
    EXPECT_EQ(qstr_find_strn("appendix", 6), KO_QSTR_append);
}

TEST_F(QstrTest, RunTimeNumbersAndPoolGrowth) {
    qstr first = qstr_from_str("velmora_new_0");
    EXPECT_EQ(first, (qstr)KO_QSTRnumber_of);
    const qstr_pool_t *pool1 = KO_STATE_VM(last_pool);
    // Twice the alloc of 10 that the built-in pools carry, which is how the first run-time pool
    // gets its size.
    EXPECT_EQ(pool1->alloc, 20u);
    EXPECT_EQ(pool1->prev, &ko_qstr_const_pool);
    for (int i = 1; i < 21; ++i) {
        std::string s = "velmora_new_" + std::to_string(i);
        EXPECT_EQ(qstr_from_str(s.c_str()), (qstr)KO_QSTRnumber_of + i);
    }
    // The 21st string opened the second run-time pool, twice as large.
    const qstr_pool_t *pool2 = KO_STATE_VM(last_pool);
    EXPECT_EQ(pool2->alloc, 40u);
    EXPECT_EQ(pool2->prev, pool1);
    // The new pool starts counting after the 20 entries of the full one, so numbers run on without
    // a gap.
    EXPECT_EQ(pool2->total_prev_len, (size_t)KO_QSTRnumber_of + 20);
    EXPECT_EQ(qstr_string(KO_QSTRnumber_of + 20), "velmora_new_20");
    for (int i = 0; i < 21; ++i) {
        std::string s = "velmora_new_" + std::to_string(i);
        // Names 0 to 19 live in the older pool and name 20 in the newer, so this lookup has to
        // walk the chain.
        EXPECT_EQ(qstr_find_strn(s.data(), s.size()), (qstr)KO_QSTRnumber_of + i);
        EXPECT_EQ(qstr_hash(KO_QSTRnumber_of + i), qstr_compute_hash(s.data(), s.size()));
        EXPECT_EQ(qstr_len(KO_QSTRnumber_of + i), s.size());
    }
}

TEST_F(QstrTest, SecondInterningAllocatesNothing) {
    qstr q = qstr_from_str("spam_eggs");
    gc_info_t before;
    gc_info(&before);
    size_t used = KO_STATE_VM(qstr_last_used);
    // Nine bytes of a longer buffer equal the first text, so the existing number must come back.
    EXPECT_EQ(qstr_from_strn("spam_eggs!", 9), q);
    gc_info_t after;
    gc_info(&after);
    // Neither the heap nor the fill level of the current chunk may move, as names are looked up
    // again and again.
    EXPECT_EQ(after.used, before.used);
    EXPECT_EQ(KO_STATE_VM(qstr_last_used), used);
}

TEST_F(QstrTest, LengthLimit) {
    // 255 is the largest length a one-byte table entry can hold, and 256 is the first that cannot
    // be stored.
    std::string s255(255, 'x');
    std::string s256(256, 'y');
    qstr q = qstr_from_strn(s255.data(), s255.size());
    EXPECT_EQ(qstr_len(q), 255u);
    EXPECT_EQ(qstr_string(q), s255);
    try {
        qstr_from_strn(s256.data(), s256.size());
        FAIL() << "no exception";
    } catch (const test_raised &e) {
        EXPECT_EQ(e.type, &ko_type_RuntimeError);
        EXPECT_EQ(e.msg, "name too long");
    }
    // A plain lookup of an overlong text reports absence; only interning raises the error.
    EXPECT_EQ(qstr_find_strn(s256.data(), s256.size()), KO_QSTRnull);
}

TEST_F(QstrTest, ResetForgetsRunTimeStrings) {
    qstr q = qstr_from_str("previous_run");
    qstr_reset();
    EXPECT_EQ(qstr_find_strn("previous_run", 12), KO_QSTRnull);
    EXPECT_EQ(qstr_from_str("this_run"), q) << "numbering restarts after the built-in pools";
    // Asked again once the number is in use by another text, when a stale entry could lead to the
    // wrong string.
    EXPECT_EQ(qstr_find_strn("previous_run", 12), KO_QSTRnull);
}

TEST_F(QstrTest, ChunksAreSharedAndGrowInPlaceWhenTheyCan) {
    qstr a = qstr_from_str("a1");
    char *chunk = KO_STATE_VM(qstr_last_chunk);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(KO_STATE_VM(qstr_last_alloc), 128u);
    qstr b = qstr_from_str("b22");
    // "a1" and its terminator take 3 bytes, so the next text starts at offset 3 of the same chunk.
    EXPECT_EQ(qstr_str(b), chunk + 3);
    // The first pool was allocated right behind the first chunk, so a long name cannot grow it
    // in place: the chunk is given up and a new one sized for the name is taken.
    std::string big(200, 'z');
    qstr c = qstr_from_strn(big.data(), big.size());
    char *chunk2 = KO_STATE_VM(qstr_last_chunk);
    EXPECT_NE(chunk2, chunk);
    // 200 characters plus the terminator. The old chunk had used 3 + 4 = 7 of its 128 bytes, so
    // 121 were left.
    EXPECT_EQ(KO_STATE_VM(qstr_last_alloc), 201u);
    // The newest chunk ends the used heap, so it grows in place.
    qstr d = qstr_from_str("tail");
    EXPECT_EQ(KO_STATE_VM(qstr_last_chunk), chunk2);
    // "tail" needs 5 bytes and the chunk was exactly full, so it grows from 201 to 206.
    EXPECT_EQ(KO_STATE_VM(qstr_last_alloc), 206u);
    // Texts in the abandoned chunk must stay readable, because their pool entries still point into
    // it.
    EXPECT_EQ(qstr_string(a), "a1");
    EXPECT_EQ(qstr_string(c), big);
    EXPECT_EQ(qstr_string(d), "tail");
}

TEST_F(QstrTest, PoolsAndChunksSurviveACollectionThroughTheRootSection) {
    // Thirty names exceed the first pool of 20, so the collection has to keep two linked run-time
    // pools alive.
    std::string names[30];
    for (int i = 0; i < 30; ++i) {
        names[i] = "kept_" + std::to_string(i);
        qstr_from_str(names[i].c_str());
    }
    gc_collect();
    // Allocate over whatever a wrong collection would have freed.
    for (int i = 0; i < 64; ++i) {
        // Any freed block that gets reused is overwritten with 0xAA, so a string lost in the
        // collection reads back wrong instead of surviving by luck.
        std::memset(m_malloc(64), 0xAA, 64);
    }
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(qstr_string(KO_QSTRnumber_of + i), names[i]);
    }
}

TEST_F(QstrTest, FailedPoolAllocationAbandonsTheChunk) {
    // Twenty names fill the first run-time pool exactly, so the next new text needs another pool.
    for (int i = 0; i < 20; ++i) {
        qstr_from_str(("fill_" + std::to_string(i)).c_str());
    }
    // The chunk has room, so the next allocation is the new pool.
    test_fail_nth_alloc(1);
    try {
        qstr_from_str("one_too_many");
        FAIL() << "no exception";
    } catch (const test_raised &e) {
        EXPECT_EQ(e.type, &ko_type_MemoryError);
        // A match at position 0 means that the message starts with this text; the size that
        // follows is left open.
        EXPECT_EQ(e.msg.rfind("memory allocation failed, allocating ", 0), 0u) << e.msg;
    }
    // The failed attempt leaves no current chunk, so the next new text has to take a fresh one.
    EXPECT_EQ(KO_STATE_VM(qstr_last_chunk), nullptr);
    EXPECT_EQ(qstr_string(KO_QSTRnumber_of + 19), "fill_19");
    // The failure used up no number: the retry gets the 21st, as if the first attempt had not
    // happened.
    EXPECT_EQ(qstr_from_str("one_too_many"), (qstr)KO_QSTRnumber_of + 20);
}

TEST_F(QstrTest, EmptyRunTimePoolIsSkippedByLookup) {
    // A pool with no entries (len 0) must not be searched as if it had a last entry.
    static qstr_pool_t *empty = (qstr_pool_t *)std::calloc(1, sizeof(qstr_pool_t) + 4 * sizeof(char *) + 8);
    empty->prev = &ko_qstr_const_pool;
    empty->total_prev_len = KO_QSTRnumber_of;
    // Marked as sorted to send the lookup down the binary search path, where len - 1 would wrap to
    // a huge upper bound for an empty pool.
    empty->is_sorted = 1;
    empty->alloc = 4;
    empty->len = 0;
    empty->hashes = (const qstr_hash_t *)&empty->qstrs[4];
    empty->lengths = empty->hashes + 4;
    KO_STATE_VM(last_pool) = empty;
    EXPECT_EQ(qstr_find_strn("zzz_absent", 10), KO_QSTRnull);
    EXPECT_EQ(qstr_find_strn("append", 6), KO_QSTR_append);
    // Takes the handmade pool out of the chain before its memory is freed.
    qstr_reset();
    std::free(empty);
}

// ---- Lookup filters and remembered numbers ----------------------------------------------------

static uint32_t hash32_of(const std::string &s) {
    // The same rule as the stored hash but with all 32 bits kept, since the filters need more than
    // the low byte. Going through unsigned char keeps bytes above 127 from being sign-extended.
    uint32_t h = 5381;
    for (unsigned char c : s) {
        h = (h * 33) ^ c;
    }
    return h;
}

// The top bits of the product pick one position in the bit array: position 70 is bit 6 of word 2.
// A clear bit proves that the text is absent, while a set bit only says that it may be there. The
// bits argument must be at least 1, as shifting a 32-bit value by 32 is undefined.
static bool filter_has(const uint32_t *words, unsigned bits, const std::string &s) {
    uint32_t pos = (hash32_of(s) * QSTR_FILTER_MUL) >> (32 - bits);
    return (words[pos >> 5] >> (pos & 31)) & 1;
}

// The lookup exactly as the pools define it: newest pool first, a sorted pool narrowed by binary
// search with a bounded string comparison, then a scan of hash, length and bytes.
static qstr plain_find(const std::string &s) {
    if (s.empty()) {
        return KO_QSTR_;
    }
    qstr_hash_t hash = qstr_compute_hash(s.data(), s.size());
    for (const qstr_pool_t *pool = KO_STATE_VM(last_pool); pool != nullptr; pool = pool->prev) {
        // With no entries, len - 1 below would wrap around.
        if (pool->len == 0) {
            continue;
        }
        size_t low = 0, high = pool->len - 1;
        if (pool->is_sorted) {
            // Narrows the range to at most two neighbours, which the scan below then checks. An
            // equal prefix moves high down, because a shorter text sorts before the longer ones
            // that begin with it. An unsorted pool skips this and is scanned whole.
            while (high - low > 1) {
                size_t mid = (low + high) / 2;
                if (std::strncmp(s.c_str(), pool->qstrs[mid], s.size()) > 0) {
                    low = mid;
                } else {
                    high = mid;
                }
            }
        }
        for (size_t i = low; i <= high; ++i) {
            // Comparing the length first keeps memcmp inside both texts.
            if (pool->hashes[i] == hash && pool->lengths[i] == s.size() &&
                std::memcmp(pool->qstrs[i], s.data(), s.size()) == 0) {
                return pool->total_prev_len + i;
            }
        }
    }
    return KO_QSTRnull;
}

TEST_F(QstrTest, EveryBuiltInTextPassesItsFilters) {
    for (const qstr_pool_t *pool = &ko_qstr_const_pool; pool != nullptr; pool = pool->prev) {
        // Entry 0 of the static pool is the null entry, which is not a text and need not pass a
        // filter.
        for (size_t i = (pool == &ko_qstr_const_pool_static ? 1 : 0); i < pool->len; ++i) {
            std::string s(pool->qstrs[i], pool->lengths[i]);
            // This filter covers both built-in pools, and the second one the static pool only. A
            // missing bit would make the lookup reject a name that exists.
            EXPECT_TRUE(filter_has(ko_qstr_const_filter, QSTR_ROM_FILTER_BITS, s)) << s;
            if (pool == &ko_qstr_const_pool_static) {
                EXPECT_TRUE(filter_has(ko_qstr_const_static_filter, QSTR_STATIC_FILTER_BITS, s)) << s;
            }
        }
    }
}

TEST_F(QstrTest, FirstByteIndexBracketsEverySortedText) {
    const qstr_pool_t &p = ko_qstr_const_pool;
    EXPECT_EQ(ko_qstr_const_first_index[0], 0u);
    // The index has 257 entries, so the texts that start with byte b lie from entry b up to, but
    // not including, entry b + 1, even for b = 255. A byte that starts no text has two equal
    // entries.
    EXPECT_EQ(ko_qstr_const_first_index[256], p.len);
    for (size_t b = 0; b < 256; ++b) {
        EXPECT_LE(ko_qstr_const_first_index[b], ko_qstr_const_first_index[b + 1]);
    }
    for (size_t i = 0; i < p.len; ++i) {
        unsigned char first = (unsigned char)p.qstrs[i][0];
        EXPECT_LE(ko_qstr_const_first_index[first], i) << p.qstrs[i];
        EXPECT_LT(i, ko_qstr_const_first_index[first + 1]) << p.qstrs[i];
    }
}

// Texts near the interned ones: each built-in and run-time text, the same with one byte changed,
// cut short, made longer, and pseudo-random texts. The filtered lookup must give exactly what the
// plain search gives, also for texts that share a hash and length with an interned one.
static void expect_lookups_agree(const std::vector<std::string> &interned, uint32_t seed) {
    // For "append" the probes are "append", "app", "appendx" and "appene", the last one from
    // flipping the lowest bit of the final byte.
    std::vector<std::string> probes;
    for (const std::string &s : interned) {
        probes.push_back(s);
        probes.push_back(s.substr(0, s.size() / 2));
        probes.push_back(s + "x");
        std::string t = s;
        if (!t.empty()) {
            t[t.size() - 1] ^= 1;
            probes.push_back(t);
        }
    }
    for (int k = 0; k < 4000; ++k) {
        // A linear congruential step. Its upper bits are used because the low bits of such a
        // generator repeat quickly.
        seed = seed * 1103515245u + 12345u;
        size_t len = 1 + (seed >> 16) % 12;
        std::string s;
        for (size_t j = 0; j < len; ++j) {
            seed = seed * 1103515245u + 12345u;
            s += (char)("abcdefghijklmnopqrstuvwxyz_ABCDE0123"[(seed >> 16) % 36]);
        }
        probes.push_back(s);
    }
    // Same hash and length as an interned text, other bytes: found by a search over two bytes.
    for (size_t n = 0; n < interned.size() && n < 40; ++n) {
        const std::string &s = interned[n];
        if (s.size() < 2) {
            continue;
        }
        qstr_hash_t want = qstr_compute_hash(s.data(), s.size());
        std::string t = s;
        bool done = false;
        for (int c = 1; c < 256 && !done; ++c) {
            // Bytes start at 1 because the bounded string comparison in plain_find would stop at
            // an embedded zero.
            t[t.size() - 2] = (char)c;
            for (int d = 1; d < 256 && !done; ++d) {
                t[t.size() - 1] = (char)d;
                if (t != s && qstr_compute_hash(t.data(), t.size()) == want) {
                    probes.push_back(t);
                    done = true;
                }
            }
        }
    }
    for (int round = 0; round < 2; ++round) {  // the second round meets the remembered numbers
        for (const std::string &p : probes) {
            ASSERT_EQ(qstr_find_strn(p.data(), p.size()), plain_find(p)) << p;
            qstr_hash_t h = 0;
            ASSERT_EQ(qstr_find_strn_hashed(p.data(), p.size(), &h), plain_find(p)) << p;
            // The hash has to be handed back on a miss as well, since the probes include texts
            // that are not interned.
            ASSERT_EQ(h, qstr_compute_hash(p.data(), p.size()));
        }
    }
}

TEST_F(QstrTest, FilteredLookupAgreesWithThePlainSearch) {
    std::vector<std::string> builtin;
    for (const qstr_pool_t *pool = &ko_qstr_const_pool; pool != nullptr; pool = pool->prev) {
        for (size_t i = 0; i < pool->len; ++i) {
            // The null entry enters as an empty text, for which the plain search answers with the
            // number of the real empty string.
            builtin.emplace_back(pool->qstrs[i], pool->lengths[i]);
        }
    }
    expect_lookups_agree(builtin, 1);
    // Run-time strings across several pools, then the same after a reset with other strings.
    std::vector<std::string> rt;
    for (int i = 0; i < 300; ++i) {
        // 7919 shares no factor with 1000, so all 300 names differ, and they arrive out of order:
        // 0, 919, 838 and so on.
        rt.push_back("rt_" + std::to_string(i * 7919 % 1000));
        qstr_from_strn(rt.back().data(), rt.back().size());
    }
    expect_lookups_agree(rt, 2);
    // Built-in texts are looked up again now that several run-time pools sit in front of them.
    expect_lookups_agree(builtin, 3);
    qstr_reset();
    std::vector<std::string> rt2;
    for (int i = 0; i < 50; ++i) {
        rt2.push_back("next_" + std::to_string(i));
        qstr_from_strn(rt2.back().data(), rt2.back().size());
    }
    // The forgotten names must be absent in both searches, even though their old numbers partly
    // belong to new texts.
    expect_lookups_agree(rt, 4);
    expect_lookups_agree(rt2, 5);
}

TEST_F(QstrTest, RememberedNumbersDoNotOutliveAReset) {
    // Found twice so the number is remembered, then the run ends and its number is given to
    // another text: the old text must not be found, the new one must.
    qstr q = qstr_from_str("remembered_text");
    EXPECT_EQ(qstr_find_strn("remembered_text", 15), q);
    EXPECT_EQ(qstr_find_strn("remembered_text", 15), q);
    qstr_reset();
    EXPECT_EQ(qstr_find_strn("remembered_text", 15), KO_QSTRnull);
    qstr r = qstr_from_str("another_one");
    // The reused number is the point of the test: a remembered entry for the old text would now
    // lead to this one.
    EXPECT_EQ(r, q);
    EXPECT_EQ(qstr_find_strn("remembered_text", 15), KO_QSTRnull);
    EXPECT_EQ(qstr_find_strn("another_one", 11), r);
    // Interned again, the old text counts as new and takes the next free number.
    EXPECT_EQ(qstr_from_str("remembered_text"), r + 1);
}

TEST_F(QstrTest, RunTimeFilterFollowsPoolsChangedBehindItsBack) {
    // Interning on top of a pool made elsewhere brings the run-time filter back in step.
    static qstr_pool_t *made = (qstr_pool_t *)std::calloc(1, sizeof(qstr_pool_t) + 4 * sizeof(char *) + 8);
    made->prev = &ko_qstr_const_pool;
    made->total_prev_len = KO_QSTRnumber_of;
    made->alloc = 4;
    // One of four slots is taken, so the next interned text goes into this pool instead of opening
    // another. The zeroed is_sorted field makes lookups scan it in plain order.
    made->len = 1;
    made->qstrs[0] = "made_elsewhere";
    qstr_hash_t *hashes = (qstr_hash_t *)&made->qstrs[4];
    hashes[0] = qstr_compute_hash("made_elsewhere", 14);
    // Index 4 is the first entry of the length table, which follows the four hashes; 14 is the
    // length of the text.
    hashes[4] = 14;
    made->hashes = hashes;
    made->lengths = hashes + 4;
    KO_STATE_VM(last_pool) = made;
    qstr q = qstr_from_str("interned_after");
    EXPECT_EQ(q, (qstr)KO_QSTRnumber_of + 1);
    // This text was never interned through the normal call, so the lookup finds it only if the
    // filter was rebuilt from the pool's contents.
    EXPECT_EQ(qstr_find_strn("made_elsewhere", 14), (qstr)KO_QSTRnumber_of);
    EXPECT_EQ(qstr_find_strn("interned_after", 14), q);
    // The chain must let go of the handmade pool before it is freed.
    qstr_reset();
    std::free(made);
}

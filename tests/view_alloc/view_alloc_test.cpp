// SPDX-License-Identifier: Apache-2.0
// Allocation failures in the live view: each allocation an open, an apply or
// a resync makes is made to fail in turn. Every failure must give
// TESK_ERR_NO_MEMORY_VIEW, leave the view as it was (or, for an open, no
// view), and leave no block behind: the blocks the library holds are
// counted, and after the view is closed none may remain.
//
// This program replaces malloc(), calloc(), realloc() and free(); calls made
// from libteskrova (found by the caller's address) are counted. Built
// without the sanitizers; skips itself under valgrind.
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "../failalloc/library_caller.h"
#include "../view/view_fixture.h"

namespace {

using tesk_test::called_from_library;

unsigned g_fail_at = 0; // the library's allocation to fail, counted from 1; 0: none
unsigned g_allocs = 0;  // the library's allocations since the count was armed
long g_live = 0;        // blocks the library allocated, not yet freed (by anyone)

// The library's live blocks: a fixed open-addressing set (the hooks must
// not allocate), tombstones marked by address 1.
constexpr size_t SLOTS = size_t{1} << 18;
void *g_slots[SLOTS];
void *const TOMB = reinterpret_cast<void *>(1);

size_t slot_of(const void *p) {
    return (reinterpret_cast<uintptr_t>(p) >> 4) * 0x9E3779B97F4A7C15ull >> 46;
}
void track(void *p) {
    if (p == nullptr)
        return;
    size_t i = slot_of(p);
    while (g_slots[i] != nullptr && g_slots[i] != TOMB)
        i = (i + 1) % SLOTS;
    g_slots[i] = p;
    ++g_live;
}
void untrack(void *p) {
    if (p == nullptr)
        return;
    for (size_t i = slot_of(p); g_slots[i] != nullptr; i = (i + 1) % SLOTS)
        if (g_slots[i] == p) {
            g_slots[i] = TOMB;
            --g_live;
            return;
        }
}

bool fails() {
    return g_fail_at != 0 && ++g_allocs == g_fail_at;
}

bool running_on_valgrind() {
    const char *preload = std::getenv("LD_PRELOAD");
    return preload != nullptr && std::strstr(preload, "vgpreload") != nullptr;
}

} // namespace

extern "C" void *malloc(size_t size) {
    if (!called_from_library(__builtin_return_address(0)))
        return __libc_malloc(size);
    if (fails())
        return nullptr;
    void *p = __libc_malloc(size);
    track(p);
    return p;
}

extern "C" void *calloc(size_t count, size_t size) {
    if (!called_from_library(__builtin_return_address(0)))
        return __libc_calloc(count, size);
    if (fails())
        return nullptr;
    void *p = __libc_calloc(count, size);
    track(p);
    return p;
}

extern "C" void *realloc(void *old, size_t size) {
    if (!called_from_library(__builtin_return_address(0)))
        return __libc_realloc(old, size);
    if (fails())
        return nullptr;
    void *p = __libc_realloc(old, size);
    if (p != nullptr) {
        untrack(old);
        track(p);
    }
    return p;
}

// Whoever frees (a library call may end in a jump to free()).
extern "C" void free(void *p) {
    untrack(p);
    __libc_free(p);
}

namespace {

using namespace view_test;

class ViewAlloc : public tesk_test::TeskTest {
  protected:
    void SetUp() override {
        if (running_on_valgrind())
            GTEST_SKIP() << "valgrind's allocator replaces the one this test hooks";
        TeskTest::SetUp();
        tesk_rova_log_cb = nullptr;
        const char *const second[] = {"b0", "b1", "b2"};
        for (uint32_t id = 1; id <= 40; ++id) {
            char name[16];
            std::snprintf(name, sizeof name, "p%u", id);
            seed({id, name, id % 5 == 0 ? 12u : 1u, 8, {id * 10, id * 10 + 1}, {{"a", id}, {second[id % 3], 1}}});
        }
    }
    void TearDown() override {
        g_fail_at = 0;
        TeskTest::TearDown();
    }
    // Changes to the store: one profile changed, one removed, one added.
    static void change_store() {
        seed({3, "three", 1, 9, {31, 77}, {{"a", 3}, {"c", 1}}});
        erase_profile(4);
        seed({41, "p41", 14, 8, {411}, {{"z", 1}}});
    }
    // Runs `call` with the k-th allocation failing, k = 1, 2, ... until it
    // succeeds; `check` judges each failure.
    template <class Call, class Check> static unsigned countdown(Call call, Check check) {
        for (unsigned k = 1;; ++k) {
            g_allocs = 0;
            g_fail_at = k;
            const tesk_rc rc = call();
            g_fail_at = 0;
            if (rc == 0)
                return k;
            EXPECT_EQ(rc, TESK_ERR_NO_MEMORY_VIEW) << "allocation " << k;
            check(k);
            if (k > 100000) {
                ADD_FAILURE() << "no end";
                return k;
            }
        }
    }
};

TEST_F(ViewAlloc, FailedOpenLeavesNothing) {
    const long base = g_live;
    tesk_view *v = nullptr;
    const unsigned n = countdown([&] { return tesk_view_open(&v); },
                                 [&](unsigned k) {
                                     EXPECT_EQ(v, nullptr) << k;
                                     EXPECT_EQ(g_live, base) << "leaked at allocation " << k;
                                 });
    EXPECT_GT(n, 40u); // every profile's block at least
    EXPECT_TRUE(view_flat(v) == store_flat());
    tesk_view_close(v);
    EXPECT_EQ(g_live, base);
}

TEST_F(ViewAlloc, FailedApplyAndResyncLeaveTheViewWhole) {
    const long base = g_live;
    tesk_view *v = nullptr;
    ASSERT_EQ(tesk_view_open(&v), 0u);
    const std::vector<Flat> before = view_flat(v);
    change_store();
    const auto unchanged = [&](unsigned k) { EXPECT_TRUE(view_flat(v) == before) << "allocation " << k; };

    const Msg m = profile_msg({3, "three"});
    EXPECT_GT(countdown([&] { return tesk_view_apply(v, m.get(), nullptr, nullptr); }, unchanged), 1u);
    // Back to the old state, for the resync to fail over the same changes.
    tesk_view_close(v);
    EXPECT_EQ(g_live, base);
    standin_reset();
    SetUp();
    ASSERT_EQ(tesk_view_open(&v), 0u);
    change_store();
    EXPECT_GT(countdown([&] { return tesk_view_resync(v, nullptr, nullptr); }, unchanged), 40u);
    EXPECT_TRUE(view_flat(v) == store_flat());
    // A list of the entries that cannot be allocated holds nothing.
    tesk_view_entry_list *l = nullptr;
    g_allocs = 0;
    g_fail_at = 1;
    EXPECT_EQ(tesk_view_entries(v, &l), TESK_ERR_NO_MEMORY_VIEW);
    g_fail_at = 0;
    EXPECT_EQ(l, nullptr);
    tesk_view_close(v);
    EXPECT_EQ(g_live, base);
}

} // namespace

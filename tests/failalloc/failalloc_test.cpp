// SPDX-License-Identifier: Apache-2.0
// Allocation failures of the blocks the library hands to callers.
//
// This program replaces malloc(), calloc() and free(). Calls made directly
// from libteskrova (found by the caller's address) are counted, and the
// k-th of them can be made to fail; every other caller is served by the C
// library. It is built only without the sanitizers, which bring their own
// allocator, and skips itself under valgrind, whose allocator takes the
// C library's place.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

#include "library_caller.h"
#include "tesk_fixture.h"

namespace {

using tesk_test::called_from_library;

bool g_armed = false;    // fail every allocation of the library
bool g_counting = false; // count the library's allocations, fail the g_fail_at-th
unsigned g_fail_at = 0;  // 0: none
unsigned g_allocs = 0;
unsigned g_failed = 0;

// Blocks the library allocated and nobody has freed yet (a fixed table: the
// hooks must not allocate).
constexpr size_t LIVE_MAX = 64;
void *g_live[LIVE_MAX];
size_t g_live_count = 0;

// True when this allocation of the library is to fail.
bool library_alloc_fails() {
    if (g_armed) {
        ++g_failed;
        return true;
    }
    ++g_allocs;
    if (g_fail_at != 0 && g_allocs == g_fail_at) {
        ++g_failed;
        return true;
    }
    return false;
}

void *track(void *p) {
    if (p != nullptr && g_live_count < LIVE_MAX)
        g_live[g_live_count++] = p;
    return p;
}

bool running_on_valgrind() {
#ifdef RUNNING_ON_VALGRIND
    if (RUNNING_ON_VALGRIND)
        return true;
#endif
    const char *preload = std::getenv("LD_PRELOAD");
    return preload != nullptr && std::strstr(preload, "vgpreload") != nullptr;
}

} // namespace

extern "C" void *malloc(size_t size) {
    if ((g_armed || g_counting) && called_from_library(__builtin_return_address(0)))
        return library_alloc_fails() ? nullptr : track(__libc_malloc(size));
    return __libc_malloc(size);
}

// The compiler may turn a malloc() and a memset() to zero into calloc().
extern "C" void *calloc(size_t count, size_t size) {
    if ((g_armed || g_counting) && called_from_library(__builtin_return_address(0)))
        return library_alloc_fails() ? nullptr : track(__libc_calloc(count, size));
    return __libc_calloc(count, size);
}

extern "C" void free(void *p) {
    for (size_t i = 0; i < g_live_count; ++i) {
        if (g_live[i] == p) {
            g_live[i] = g_live[--g_live_count];
            break;
        }
    }
    __libc_free(p);
}

namespace {

using tesk_test::TeskTest;

class FailAlloc : public TeskTest {
  protected:
    void SetUp() override {
        if (running_on_valgrind())
            GTEST_SKIP() << "valgrind's allocator replaces the one this test hooks";
        TeskTest::SetUp();
        const standin_profile p{4, "uplink", "", 1, 1, 48, 1, 0};
        ASSERT_EQ(standin_seed_profile(&p), 0);
        g_failed = 0;
    }
    void TearDown() override {
        g_armed = false;
        g_counting = false;
        g_fail_at = 0;
        TeskTest::TearDown();
    }
};

TEST_F(FailAlloc, MetadataBufferOfEveryQuery) {
    ASSERT_EQ(standin_seed_cmd_u32(4, "switchport_mode_ethernet", 2), 0);
    ASSERT_EQ(standin_seed_cmd_u32(4, "switchport_access_vlan", 10), 0);
    ASSERT_EQ(standin_seed_cmd_u32(4, "config_if_mtu", 9216), 0);
    const tesk_vlan_range ranges[1] = {{1, 10}};
    ASSERT_EQ(standin_seed_cmd_vlan_ranges(4, "switchport_trunk_allowed", 8, ranges, 1), 0);
    struct Case {
        const char *fn;
        tesk_rc (*query)(uint32_t, void **);
    } const cases[] = {
        {"tesk_get_switchport_mode", tesk_get_switchport_mode},
        {"tesk_get_switchport_access_vlan", tesk_get_switchport_access_vlan},
        {"tesk_get_config_if_mtu", tesk_get_config_if_mtu},
        {"tesk_get_trunk_allowed_vlans", tesk_get_trunk_allowed_vlans},
    };
    for (const Case &c : cases) {
        void *md = &g_failed; // a marker: the query must set it to null
        g_armed = true;
        const tesk_rc rc = c.query(4, &md);
        g_armed = false;
        EXPECT_EQ(rc, TESK_ERR_NO_MEMORY) << c.fn;
        EXPECT_EQ(md, nullptr) << c.fn;
        expect_log(TESK_LOG_ERROR, c.fn, std::string(err_to_str(TESK_ERR_NO_MEMORY)) + "\n");
    }
    EXPECT_EQ(g_failed, 4u);
}

TEST_F(FailAlloc, InterfaceList) {
    const uint32_t intfs[2] = {0x10001, 0x10002};
    ASSERT_EQ(standin_seed_profile_intfs(4, intfs, 2), 0);
    tesk_ifindex_list *marker = reinterpret_cast<tesk_ifindex_list *>(&g_failed);
    tesk_ifindex_list *list = marker;
    g_armed = true;
    const tesk_rc rc = tesk_get_profile_ifindexlist(4, &list);
    g_armed = false;
    EXPECT_EQ(rc, TESK_ERR_NO_MEMORY_LIST);
    EXPECT_EQ(list, marker); // not written
    EXPECT_EQ(g_failed, 1u);
}

TEST_F(FailAlloc, ProfileList) {
    tesk_profile_list *list = reinterpret_cast<tesk_profile_list *>(&g_failed);
    g_armed = true;
    const tesk_rc rc = tesk_get_profilelist(1, 0, &list);
    g_armed = false;
    EXPECT_EQ(rc, TESK_ERR_NO_MEMORY_LIST);
    EXPECT_EQ(list, nullptr);
    expect_log(TESK_LOG_ERROR, "tesk_get_profilelist", "Could not allocate memory for profile list\n");
    EXPECT_EQ(g_failed, 1u);
}

// ---- countdown ----------------------------------------------------------------
//
// Every allocating query, run once clean to count the library's allocations,
// then once for each k with the k-th allocation failing: the query reports
// its out-of-memory code, leaves its out-parameter as documented, and no
// block of the library stays allocated.

// A query's out-parameter, as the caller passes it: starts as a marker.
struct Out {
    void *p;
};
void *marker() {
    return &g_failed;
}

struct Countdown {
    const char *what;
    std::function<void()> seed;
    std::function<tesk_rc(Out &)> run;
    std::function<void(void *)> release;
    tesk_rc failure;            // the code when an allocation fails
    bool out_null_on_failure;   // else: not written (still the marker)
};

std::vector<Countdown> countdowns() {
    const auto md = [](tesk_rc (*q)(uint32_t, void **)) {
        return [q](Out &o) { return q(4, &o.p); };
    };
    const auto md_free = [](void *p) { tesk_free_cmd_metadata(p); };
    const auto u32 = [](const char *name, uint32_t v) {
        return [name, v] { ASSERT_EQ(standin_seed_cmd_u32(4, name, v), 0); };
    };
    const auto ranges = [](const char *name) {
        return [name] {
            const tesk_vlan_range r[2] = {{1, 10}, {20, 30}};
            ASSERT_EQ(standin_seed_cmd_vlan_ranges(4, name, 8 + 16, r, 2), 0);
        };
    };
    const auto intf_list = [](Out &o) {
        tesk_ifindex_list *l = static_cast<tesk_ifindex_list *>(o.p);
        const tesk_rc rc = tesk_get_profile_ifindexlist(4, &l);
        o.p = l;
        return rc;
    };
    const auto intf_free = [](void *p) { tesk_free_profile_ifindexlist(static_cast<tesk_ifindex_list *>(p)); };
    const auto profile_list = [](uint32_t type) {
        return [type](Out &o) {
            tesk_profile_list *l = static_cast<tesk_profile_list *>(o.p);
            const tesk_rc rc = tesk_get_profilelist(1, type, &l);
            o.p = l;
            return rc;
        };
    };
    const auto profile_free = [](void *p) { tesk_free_profilelist(static_cast<tesk_profile_list *>(p)); };
    const auto none = [] {};
    const auto cmd_list = [](bool all) {
        return [all](Out &o) {
            tesk_cmd_list *l = static_cast<tesk_cmd_list *>(o.p);
            const tesk_rc rc = all ? tesk_get_all_cmds(&l) : tesk_get_profile_cmds(4, &l);
            o.p = l;
            return rc;
        };
    };
    const auto range_cmds = [](Out &o) {
        tesk_cmd_list *l = static_cast<tesk_cmd_list *>(o.p);
        const tesk_rc rc = tesk_get_range_cmds(4, 5, &l);
        o.p = l;
        return rc;
    };
    const auto cmd_list_free = [](void *p) { tesk_free_cmd_list(static_cast<tesk_cmd_list *>(p)); };
    // More commands than the block's first room, so that it grows twice.
    const auto many_cmds = [] {
        for (uint32_t i = 0; i < 20; ++i) {
            const std::string name = "cmd_" + std::to_string(100 + i);
            ASSERT_EQ(standin_seed_cmd_u32(i % 3 == 0 ? 5 : 4, name.c_str(), i), 0);
        }
    };
    return {
        {"command list, grown", many_cmds, cmd_list(false), cmd_list_free, TESK_ERR_NO_MEMORY_LIST, false},
        {"empty command list", none, cmd_list(false), cmd_list_free, TESK_ERR_NO_MEMORY_LIST, false},
        {"every command", many_cmds, cmd_list(true), cmd_list_free, TESK_ERR_NO_MEMORY_LIST, false},
        {"commands of a range of profiles", many_cmds, range_cmds, cmd_list_free, TESK_ERR_NO_MEMORY_LIST, false},
        {"switchport mode", u32("switchport_mode_portchannel", 2), md(tesk_get_switchport_mode), md_free,
         TESK_ERR_NO_MEMORY, true},
        {"trunk allowed", ranges("switchport_trunk_allowed_pchn"), md(tesk_get_trunk_allowed_vlans), md_free,
         TESK_ERR_NO_MEMORY, true},
        {"pvlan trunk allowed", ranges("switchport_set_pvlan_trunk_allowed_vlan"),
         md(tesk_get_pvlan_trunk_allowed_vlans), md_free, TESK_ERR_NO_MEMORY, true},
        {"trunk native", u32("switchport_trunk_native_if_range", 7), md(tesk_get_trunk_native_vlans), md_free,
         TESK_ERR_NO_MEMORY, true},
        {"trunk native, zeroed buffer",
         [] {
             ASSERT_EQ(standin_seed_cmd_u32(4, "switchport_trunk_native", 7), 0);
             standin_tlv_find_no_value(1);
         },
         md(tesk_get_trunk_native_vlans), md_free, TESK_ERR_NO_MEMORY, true},
        {"access vlan", u32("switchport_access_vlan_pchn", 3), md(tesk_get_switchport_access_vlan), md_free,
         TESK_ERR_NO_MEMORY, true},
        {"pvlan trunk native", u32("switchport_set_pvlan_trunk_native_vlan", 5),
         md(tesk_get_pvlan_trunk_native_vlan), md_free, TESK_ERR_NO_MEMORY, true},
        {"mtu", u32("config_if_mtu", 1500), md(tesk_get_config_if_mtu), md_free, TESK_ERR_NO_MEMORY, true},
        {"interface list",
         [] {
             const uint32_t intfs[3] = {0x10001, 0x10002, 0x20001};
             ASSERT_EQ(standin_seed_profile_intfs(4, intfs, 3), 0);
         },
         intf_list, intf_free, TESK_ERR_NO_MEMORY_LIST, false},
        {"empty interface list", none, intf_list, intf_free, TESK_ERR_NO_MEMORY_LIST, false},
        {"profile list",
         [] {
             const standin_profile p{9, "edge", "", 1, 1, 8, 1, 0};
             ASSERT_EQ(standin_seed_profile(&p), 0);
         },
         profile_list(0), profile_free, TESK_ERR_NO_MEMORY_LIST, true},
        {"empty profile list", none, profile_list(3), profile_free, TESK_ERR_NO_MEMORY_LIST, true},
    };
}

TEST_F(FailAlloc, CountdownOverEveryAllocatingQuery) {
    for (const Countdown &c : countdowns()) {
        SCOPED_TRACE(c.what);
        // Clean: the query succeeds and hands out one block, counted.
        standin_reset();
        const standin_profile p{4, "uplink", "", 1, 1, 48, 1, 0};
        ASSERT_EQ(standin_seed_profile(&p), 0);
        c.seed();
        g_allocs = 0;
        g_counting = true;
        Out clean{marker()};
        ASSERT_EQ(c.run(clean), 0u) << tesk_test::dump_log();
        g_counting = false;
        ASSERT_NE(clean.p, marker());
        ASSERT_NE(clean.p, nullptr);
        EXPECT_EQ(g_live_count, 1u);
        c.release(clean.p);
        EXPECT_EQ(g_live_count, 0u);
        const unsigned n = g_allocs;
        ASSERT_GE(n, 1u);

        for (unsigned k = 1; k <= n; ++k) {
            SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(n));
            g_allocs = 0;
            g_fail_at = k;
            g_counting = true;
            Out out{marker()};
            const tesk_rc rc = c.run(out);
            g_counting = false;
            g_fail_at = 0;
            EXPECT_EQ(rc, c.failure);
            EXPECT_EQ(out.p, c.out_null_on_failure ? nullptr : marker());
            EXPECT_EQ(g_live_count, 0u);
        }
    }
}

} // namespace

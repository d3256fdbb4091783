// SPDX-License-Identifier: Apache-2.0
// The stand-in's C functions when the heap gives out: each answers its own
// failure and none lets an exception out into its C caller.
//
// This program replaces operator new with one served by malloc(), which the
// standard operator delete (free()) releases; while armed, every operator
// new of the process throws std::bad_alloc. It is built only without the
// sanitizers, which bring their own allocator, and is not run under
// valgrind, whose allocator takes over only part of operator new's calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "standin.h"
#include "standin_seed.h"

namespace {
bool g_armed = false;
} // namespace

// Not inlined: the compiler would otherwise pair the malloc() inside with
// the standard operator delete and warn of a mismatch.
[[gnu::noinline]] void *operator new(std::size_t size) {
    if (g_armed)
        throw std::bad_alloc();
    void *p = std::malloc(size != 0 ? size : 1);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}
[[gnu::noinline]] void *operator new[](std::size_t size) {
    return ::operator new(size);
}

namespace {

// A C function of the stand-in and the check of what it answered.
struct Case {
    const char *name;
    std::function<bool()> call_answers_failure;
};

// Texts long enough to need the heap, and never asked for before.
const char *const FRESH_NAME = "a store name that this process has not asked for before";

class StandinAlloc : public ::testing::Test {
  protected:
    void SetUp() override {
        standin_reset();
        // A replaced operator new that is not ours (valgrind's) cannot fail.
        g_armed = true;
        bool threw = false;
        try {
            void *volatile probe = ::operator new(1); // volatile: not elided
            ::operator delete(probe);
        } catch (const std::bad_alloc &) {
            threw = true;
        }
        g_armed = false;
        if (!threw)
            GTEST_SKIP() << "operator new is not this program's";
    }
    void TearDown() override { standin_reset(); }
};

TEST_F(StandinAlloc, CFunctionsAnswerAFailedAllocationWithoutThrowing) {
    static const tesk_vlan_range ranges[2] = {{1, 10}, {20, 30}};
    static const uint32_t intfs[2] = {0x10001, 0x10002};
    static const uint8_t key[200] = {'e'};
    const std::string dir = (std::filesystem::temp_directory_path() / "teskrova-alloc-store-never-opened").string();
    const std::vector<Case> cases = {
        {"halm_rova_get_name", [] { return halm_rova_get_name(7, FRESH_NAME) == nullptr; }},
        {"halm_rova_subscriber_init",
         [] {
             halm_rova_subscriber_reg reg{};
             reg.name = "a subscriber";
             const uint32_t rc = halm_rova_subscriber_init(&reg);
             return rc == 0 || rc == STANDIN_ERR_STORE; // a deque may have room already
         }},
        {"standin_store_put",
         [] {
             return standin_store_put(7, FRESH_NAME, key, sizeof key, "r", 1) == -1 &&
                    standin_store_error() == STANDIN_ERR_STORE;
         }},
        {"standin_store_count", [] { return standin_store_count(8, FRESH_NAME) == 0; }},
        {"standin_store_open",
         [&dir] {
             return standin_store_open(dir.c_str()) == -1 && standin_store_error() == STANDIN_ERR_STORE &&
                    standin_store_dir() == nullptr;
         }},
        {"standin_fail", [] { return standin_fail("rova_read", 5, 1) == -1; }},
        {"standin_seed_cmd", [] { return standin_seed_cmd(1, "config_if_shut", "shutdown", 0, nullptr, 0) == -1; }},
        {"standin_seed_cmd_u32", [] { return standin_seed_cmd_u32(1, "config_if_mtu", 9216) == -1; }},
        {"standin_seed_cmd_vlan_ranges",
         [] { return standin_seed_cmd_vlan_ranges(1, "switchport_trunk_allowed", 16, ranges, 2) == -1; }},
        {"standin_seed_profile_intfs", [] { return standin_seed_profile_intfs(1, intfs, 2) == -1; }},
        {"standin_cmd_tlvs_vlan_ranges", [] { return standin_cmd_tlvs_vlan_ranges(nullptr, 0, 16, ranges, 2) == 0; }},
        {"standin_notif_command", [] { return standin_notif_command(nullptr, 0, "mtu", "mtu 9216", 1) == 0; }},
        {"standin_notif_update_delete", [] { return standin_notif_update_delete(nullptr, 0, 4, "mtu 9216") == 0; }},
        {"standin_notif_profile",
         [] {
             const standin_profile p{4, "uplink", "to the core", 1, 1, 48, 1, 0};
             return standin_notif_profile(nullptr, 0, &p, 0, intfs, 2) == 0;
         }},
    };
    for (const Case &c : cases) {
        bool threw = false;
        bool answered = false;
        g_armed = true;
        try {
            answered = c.call_answers_failure();
        } catch (...) {
            threw = true;
        }
        g_armed = false;
        EXPECT_FALSE(threw) << c.name;
        EXPECT_TRUE(threw || answered) << c.name;
    }
}

// A batch whose commit cannot allocate fails as the store does.
TEST_F(StandinAlloc, BatchCommitThatCannotAllocateFails) {
    const uint8_t key[200] = {'e', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    ASSERT_EQ(standin_batch_begin(), 0u);
    ASSERT_EQ(standin_store_put(9, FRESH_NAME, key, sizeof key, "r", 1), 0);
    bool threw = false;
    uint32_t rc = 0;
    g_armed = true;
    try {
        rc = standin_batch_commit();
    } catch (...) {
        threw = true;
    }
    g_armed = false;
    EXPECT_FALSE(threw);
    EXPECT_EQ(rc, uint32_t{STANDIN_ERR_STORE});
}

} // namespace

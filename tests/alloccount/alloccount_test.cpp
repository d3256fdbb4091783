// SPDX-License-Identifier: Apache-2.0
// Allocations made by the library itself: every query allocates exactly the
// block it hands to the caller, and nothing else. The command lists grow
// their block while they walk: each block but the last is released again
// by the call, so that what stays is the one block handed out.
//
// This program replaces malloc(), calloc(), realloc() and free() with ones that count
// the calls made directly from libteskrova (found by the caller's address)
// and remember the last block they gave it; every call is served by the C
// library. It is built only without the sanitizers, which bring their own
// allocator.
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "library_caller.h"
#include "notif_builder.h"
#include "tesk_fixture.h"

namespace {

using tesk_test::called_from_library;

// Runs a table of library calls under a counting allocator and compares the counts with the block
// each call returns. The replaced allocation functions take the caller's return address, and
// note() or free() tallies those that lie in the library. SetUp seeds the records the queries
// read, calls() builds the table, and the test clears the counters, runs one entry and copies the
// counters before it releases the block. The whole table runs with logging off and then on. The
// counters are plain globals without locking, so the counts rely on one thread making the calls.
unsigned g_calls = 0;
// Frees of null are left out, so g_calls - g_frees is the number of blocks still held when every
// allocation succeeded.
unsigned g_frees = 0;
// Only compared, never dereferenced: the block may already have been freed.
void *g_last = nullptr;

// Passes p through unchanged, so each wrapper can return the result directly. Code added here must
// not allocate, or it would enter malloc() again.
void *note(const void *return_address, void *p) {
    if (called_from_library(return_address)) {
        ++g_calls;
        g_last = p;
    }
    return p;
}

} // namespace

// The return address has to be taken in the wrapper itself; inside note() it would be the
// wrapper's own address, and no call would count as the library's. __libc_malloc does not come
// back through this definition, so there is no recursion.
extern "C" void *malloc(size_t size) {
    return note(__builtin_return_address(0), __libc_malloc(size));
}

extern "C" void *calloc(size_t count, size_t size) {
    return note(__builtin_return_address(0), __libc_calloc(count, size));
}

// Counts as an allocation and never as a free, even when the block moves. A list grown by one
// malloc() and one realloc() would give 2 made and 0 freed, and fail the check that one block
// remains.
extern "C" void *realloc(void *p, size_t size) {
    return note(__builtin_return_address(0), __libc_realloc(p, size));
}

extern "C" void free(void *p) {
    if (p != nullptr && called_from_library(__builtin_return_address(0)))
        ++g_frees;
    __libc_free(p);
}

namespace {

using tesk_test::Payload;
using tesk_test::TeskTest;

// SetUp seeds its records under this id and the queries ask for the same one.
constexpr uint32_t PID = 4;

// One call of the library. It returns the block it was handed (null for a
// call that hands out none) and releases it.
struct Call {
    const char *name;
    // The returned block is still allocated; the test body frees it once the counters are copied.
    std::function<void *()> run;
    // Relaxes the check from exactly one allocation to more than one; the net count must be 1
    // either way.
    bool grows = false; // may allocate and release predecessors of its block
};

// The expectations record a failure but do not stop the call, so a null block still goes back to
// the test body.
void *md_query(tesk_rc (*q)(uint32_t, void **)) {
    void *md = nullptr;
    EXPECT_EQ(q(PID, &md), 0u);
    EXPECT_NE(md, nullptr);
    return md;
}

// A query that fills one out-parameter and hands out no block.
template <typename Arg, typename Out>
std::function<void *()> fills(tesk_rc (*q)(Arg, Out *), std::type_identity_t<Arg> arg) {
    // Captured by value, because the lambda runs after fills() has returned. Arg is deduced from
    // the query alone, which lets a literal such as 0x10001 convert to the query's parameter type.
    return [q, arg] {
        Out out;
        EXPECT_EQ(q(arg, &out), 0u);
        return nullptr;
    };
}

// The lambdas keep the raw message pointers, so the messages must outlive the returned table.
std::vector<Call> calls(const nubo_msg *profile_msg, const nubo_msg *cmd_msg, const nubo_msg *notice) {
    return {
        {"tesk_get_profile", fills(tesk_get_profile, PID)},
        {"tesk_get_profile_id", fills(tesk_get_profile_id, "uplink")},
        {"tesk_get_profile_by_name", fills(tesk_get_profile_by_name, "uplink")},
        {"tesk_get_profile_state", fills(tesk_get_profile_state, PID)},
        {"tesk_get_profile_max_port", fills(tesk_get_profile_max_port, PID)},
        {"tesk_get_profile_min_port", fills(tesk_get_profile_min_port, PID)},
        {"tesk_get_profile_description",
         [] {
             char d[128];
             EXPECT_EQ(tesk_get_profile_description(PID, d), 0u);
             return nullptr;
         }},
        {"tesk_get_intf", fills(tesk_get_intf, 0x10001)},
        {"tesk_get_if_profile", fills(tesk_get_if_profile, 0x10001)},
        {"tesk_get_profile_ifindexlist",
         [] {
             tesk_ifindex_list *l = nullptr;
             EXPECT_EQ(tesk_get_profile_ifindexlist(PID, &l), 0u);
             // The cast gives the lambda a void * result, which Call::run needs whatever the
             // list's type.
             return static_cast<void *>(l);
         }},
        {"tesk_get_profilelist",
         [] {
             tesk_profile_list *l = nullptr;
             EXPECT_EQ(tesk_get_profilelist(1, 0, &l), 0u);
             return static_cast<void *>(l);
         }},
        {"tesk_get_profile_cmds",
         [] {
             tesk_cmd_list *l = nullptr;
             EXPECT_EQ(tesk_get_profile_cmds(PID, &l), 0u);
             return static_cast<void *>(l);
         },
         true},
        {"tesk_get_all_cmds",
         [] {
             tesk_cmd_list *l = nullptr;
             EXPECT_EQ(tesk_get_all_cmds(&l), 0u);
             return static_cast<void *>(l);
         },
         true},
        {"tesk_get_switchport_mode", [] { return md_query(tesk_get_switchport_mode); }},
        {"tesk_get_trunk_allowed_vlans", [] { return md_query(tesk_get_trunk_allowed_vlans); }},
        {"tesk_get_pvlan_trunk_allowed_vlans", [] { return md_query(tesk_get_pvlan_trunk_allowed_vlans); }},
        {"tesk_get_trunk_native_vlans", [] { return md_query(tesk_get_trunk_native_vlans); }},
        {"tesk_get_switchport_access_vlan", [] { return md_query(tesk_get_switchport_access_vlan); }},
        {"tesk_get_pvlan_trunk_native_vlan", [] { return md_query(tesk_get_pvlan_trunk_native_vlan); }},
        {"tesk_get_config_if_mtu", [] { return md_query(tesk_get_config_if_mtu); }},
        {"tesk_get_arbo_config",
         [] {
             uint32_t f;
             EXPECT_EQ(tesk_get_arbo_config(PID, 0, &f), 0u);
             return nullptr;
         }},
        {"tesk_get_profile_shutdown_cmd", fills(tesk_get_profile_shutdown_cmd, PID)},
        {"tesk_get_metadata_size_from_tlv_len",
         [] {
             uint32_t a, b;
             tesk_get_metadata_size_from_tlv_len(4, &a, &b);
             return nullptr;
         }},
        {"profile notification",
         [profile_msg] {
             tesk_notif_iter it;
             tesk_profile_summary s;
             EXPECT_EQ(tesk_get_notif_iter(profile_msg, &it), 0u);
             EXPECT_EQ(tesk_iter_get_profile_info(&it, &s), 0u);
             uint16_t type = 0;
             char desc[128];
             int32_t n = 0;
             uint32_t u = 0;
             uint8_t st = 0;
             // Every parser is tried on each TLV and its result dropped: what matters here is that
             // none of them allocates, also when the type is not the one it reads.
             while (tesk_iter_get_next_type(&it, &type) == 0) {
                 tesk_iter_parse_profile_desc(&it, desc);
                 tesk_iter_parse_profile_max_ports(&it, &n);
                 tesk_iter_parse_profile_min_ports(&it, &n);
                 tesk_iter_parse_profile_super_profile(&it, &u);
                 tesk_iter_parse_profile_state(&it, &st);
                 tesk_iter_parse_profile_if_index(&it, &u);
             }
             return nullptr;
         }},
        {"command notification",
         [cmd_msg] {
             tesk_notif_iter it;
             tesk_cmd_info c;
             EXPECT_EQ(tesk_get_notif_iter(cmd_msg, &it), 0u);
             EXPECT_EQ(tesk_iter_get_cmd_info(&it, &c), 0u);
             return nullptr;
         }},
        {"tesk_parse_update_delete_rova_notification",
         [notice] {
             tesk_update_delete_info u{};
             EXPECT_EQ(tesk_parse_update_delete_rova_notification(notice, &u), 0u);
             return nullptr;
         }},
    };
}

class AllocCount : public TeskTest {
  protected:
    // A failed ASSERT ends the seeding, and GoogleTest then skips the test body, so no query is
    // measured against half-seeded records.
    void SetUp() override {
        TeskTest::SetUp();
        const standin_profile p{PID, "uplink", "to the core", 1, 1, 48, 1, 0};
        ASSERT_EQ(standin_seed_profile(&p), 0);
        ASSERT_EQ(standin_seed_intf(0x10001, PID), 0);
        const uint32_t intfs[2] = {0x10001, 0x10002};
        ASSERT_EQ(standin_seed_profile_intfs(PID, intfs, 2), 0);
        const tesk_vlan_range ranges[2] = {{1, 10}, {20, 30}};
        // These nine commands also make the two command lists outgrow their first block. With too
        // few of them, the check for more than one allocation would fail.
        ASSERT_EQ(standin_seed_cmd_u32(PID, "switchport_mode_portchannel", 2), 0);
        ASSERT_EQ(standin_seed_cmd_vlan_ranges(PID, "switchport_trunk_allowed_pchn", 16, ranges, 2), 0);
        ASSERT_EQ(standin_seed_cmd_vlan_ranges(PID, tesk_rova_pvlan_trunk_allowed_vlan_cmdlist[1], 16, ranges, 2), 0);
        ASSERT_EQ(standin_seed_cmd_u32(PID, "switchport_trunk_native", 7), 0);
        ASSERT_EQ(standin_seed_cmd_u32(PID, "switchport_access_vlan_if_range", 10), 0);
        ASSERT_EQ(standin_seed_cmd_u32(PID, tesk_rova_pvlan_trunk_native_vlan_cmdlist[1], 11), 0);
        ASSERT_EQ(standin_seed_cmd_u32(PID, "config_if_mtu", 9216), 0);
        ASSERT_EQ(standin_seed_cmd(PID, "arbo_service_port_config", "", 1, nullptr, 0), 0);
        ASSERT_EQ(standin_seed_cmd(PID, "config_if_shut", "shutdown", 0, nullptr, 0), 0);
    }
};

TEST_F(AllocCount, EveryCallAllocatesOnlyTheBlockItHandsOut) {
    const Payload profile = Payload()
                                .u32(TESK_TLV_PROFILE_ID, PID)
                                .text(TESK_TLV_PROFILE_NAME, "uplink")
                                .u32(TESK_TLV_PROFILE_TYPE, 1)
                                .text(40, "to the core")
                                .u32(41, 48)
                                .byte(44, 1);
    const Payload cmd =
        Payload().text(TESK_TLV_CMD_INFO_NAME, "mtu").text(TESK_TLV_CMD, "mtu 9216").u32(TESK_TLV_CMD_INFO_NUMBER, 1);
    const Payload notice = Payload().u32(TESK_TLV_PROFILE_ID, PID).text(TESK_TLV_CMD, "mtu 9216");
    // Named variables keep the messages alive through both passes, since the table holds only
    // their raw pointers.
    const auto pm = profile.msg(), cm = cmd.msg(), nm = notice.msg();

    // Both settings are run because writing a log line is a path of its own that could allocate.
    for (const bool logging : {false, true}) {
        tesk_rova_log_cb = logging ? tesk_test::capture_log : nullptr;
        for (const Call &c : calls(pm.get(), cm.get(), nm.get())) {
            // Cleared after the table is built and before each entry, so a count covers one call
            // alone.
            g_calls = 0;
            g_frees = 0;
            g_last = nullptr;
            void *block = c.run();
            // Copied before the block is freed and before any expectation runs, so neither can
            // disturb the figures.
            const unsigned made = g_calls;
            const unsigned freed = g_frees;
            void *last = g_last;
            // Entries without a block pass null here, which free() ignores.
            std::free(block);
            if (block == nullptr) {
                EXPECT_EQ(made, 0u) << c.name << (logging ? ", logging on" : "");
            } else {
                if (c.grows)
                    EXPECT_GT(made, 1u) << c.name << ": the fixture's commands make the block grow";
                else
                    EXPECT_EQ(made, 1u) << c.name << (logging ? ", logging on" : "");
                // A list that grew twice gives 3 made and 2 freed, leaving 1. The subtraction is
                // unsigned: more frees than allocations wraps to a huge number and fails as well.
                EXPECT_EQ(made - freed, 1u) << c.name << (logging ? ", logging on" : "");
                // Rules out a scratch block allocated after the result, and a result that is some
                // older block. Only the addresses are compared, as the block is already freed.
                EXPECT_EQ(last, block) << c.name;
            }
        }
    }
    // The last pass leaves the callback set; clearing it keeps logging out of whatever runs next
    // in this process.
    tesk_rova_log_cb = nullptr;
}

} // namespace

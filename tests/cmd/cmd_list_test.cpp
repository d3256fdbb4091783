// SPDX-License-Identifier: Apache-2.0
// Command lists: every command of one profile, of a range of profiles, or
// of all, in one walk.
#include <cstdio>
#include <string>
#include <vector>

#include "cmd_fixture.h"

namespace {

using cmd_test::be32;
using cmd_test::Bytes;
using cmd_test::seed_profile;

// A listed command read back through the header's accessors.
struct Listed {
    uint32_t profile_id;
    std::string name;
    std::string cmd;
    uint32_t no_form;
    std::vector<uint16_t> types;
    std::vector<Bytes> values;
};

std::vector<Listed> read_list(const tesk_cmd_list *l) {
    std::vector<Listed> out;
    EXPECT_EQ(l->reserved, 0u);
    EXPECT_GE(l->size, sizeof(tesk_cmd_list) + l->count * sizeof(tesk_cmd_entry));
    for (uint32_t i = 0; i < l->count; ++i) {
        const tesk_cmd_entry &e = l->entries[i];
        Listed x{e.profile_id, e.name, e.cmd, e.no_form, {}, {}};
        const tesk_cmd_value *v = TESK_CMD_ENTRY_VALUES(l, &e);
        for (uint32_t j = 0; j < e.value_count; ++j) {
            EXPECT_EQ(v[j].offset % 4, 0u);
            EXPECT_LE(v[j].offset + v[j].len, l->size);
            const auto *p = static_cast<const uint8_t *>(TESK_CMD_VALUE_DATA(l, &v[j]));
            x.types.push_back(v[j].type);
            x.values.emplace_back(p, p + v[j].len);
        }
        out.push_back(std::move(x));
    }
    return out;
}

// Host-order words as bytes, as a metadata buffer holds them.
Bytes host(std::initializer_list<uint32_t> words) {
    Bytes b(words.size() * 4);
    size_t at = 0;
    for (uint32_t w : words) {
        std::memcpy(b.data() + at, &w, 4);
        at += 4;
    }
    return b;
}

// A TLV area of several TLVs.
Bytes area(std::initializer_list<std::pair<uint16_t, Bytes>> tlvs) {
    Bytes a(1024, 0);
    for (const auto &[type, value] : tlvs)
        EXPECT_EQ(tlv_array_add(a.data(), 1020, type, static_cast<uint16_t>(value.size()), value.data(), 1), 0u);
    a.resize(tlv_array_size(a.data(), 1));
    return a;
}

void seed(uint32_t pid, const std::string &name, const std::string &cmd, uint32_t no_form, const Bytes &tlvs) {
    ASSERT_EQ(standin_seed_cmd(pid, name.c_str(), cmd.c_str(), no_form, tlvs.empty() ? nullptr : tlvs.data(),
                               static_cast<uint32_t>(tlvs.size())),
              0);
}

struct ListPtr {
    tesk_cmd_list *p = nullptr;
    ~ListPtr() { tesk_free_cmd_list(p); }
};

class CmdList : public tesk_test::TeskTest {};

TEST_F(CmdList, TypedAndRawCommandsOfOneProfile) {
    seed_profile(7, true);
    const tesk_vlan_range ranges[] = {{1, 10}, {20, 20}};
    ASSERT_EQ(standin_seed_cmd_vlan_ranges(7, "switchport_trunk_allowed", 24, ranges, 2), 0);
    ASSERT_EQ(standin_seed_cmd_u32(7, "switchport_mode_ethernet", 2), 0);
    seed(7, "config_if_mtu", "mtu 9000", 0, area({{TESK_TLV_CMD_U32, be32({9000})}}));
    // A raw command: a value of a type the library does not know, carried
    // as stored (odd length, padded in the block), next to a known one.
    seed(7, "storm_control_broadcast", "storm-control broadcast level 10", 0,
         area({{40, Bytes{1, 2, 3}}, {TESK_TLV_CMD_U32, be32({10})}}));
    seed(7, "arbo_service_port_config", "no arbo service-port", 1, {});
    seed(7, "shutdown", "shutdown", 0, {});

    ListPtr l;
    ASSERT_EQ(tesk_get_profile_cmds(7, &l.p), 0u);
    ASSERT_NE(l.p, nullptr);
    EXPECT_EQ(l.p->skipped, 0u);
    const auto got = read_list(l.p);
    ASSERT_EQ(got.size(), 6u);
    // Key order: by stored name.
    const char *names[] = {"arbo_service_port_config", "config_if_mtu",           "shutdown", "storm_control_broadcast",
                           "switchport_mode_ethernet", "switchport_trunk_allowed"};
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].name, names[i]);
        EXPECT_EQ(got[i].profile_id, 7u);
    }
    EXPECT_EQ(got[0].no_form, 1u);
    EXPECT_EQ(got[0].cmd, "no arbo service-port");
    EXPECT_TRUE(got[0].values.empty());
    EXPECT_EQ(got[1].cmd, "mtu 9000");
    EXPECT_EQ(got[1].types, std::vector<uint16_t>{TESK_TLV_CMD_U32});
    EXPECT_EQ(got[1].values[0], host({9000}));
    EXPECT_EQ(got[2].no_form, 0u);
    EXPECT_EQ(got[3].types, (std::vector<uint16_t>{40, TESK_TLV_CMD_U32}));
    EXPECT_EQ(got[3].values[0], (Bytes{1, 2, 3}));
    EXPECT_EQ(got[3].values[1], host({10}));
    EXPECT_EQ(got[4].values[0], host({2}));
    EXPECT_EQ(got[5].types, std::vector<uint16_t>{TESK_TLV_CMD_VLAN_RANGES});
    EXPECT_EQ(got[5].values[0], host({24, 2, 1, 10, 20, 20}));
    // The ranges read as the header's record, and format as a query's do.
    const tesk_cmd_entry &e = l.p->entries[5];
    const auto *v =
        static_cast<const tesk_vlan_range_value *>(TESK_CMD_VALUE_DATA(l.p, TESK_CMD_ENTRY_VALUES(l.p, &e)));
    char text[32];
    tesk_vlan_ranges_format(v, text, sizeof text);
    EXPECT_STREQ(text, "1-10,20");
}

// Commands of several profiles lie interleaved in key order (by name, then
// profile); one profile's list holds its own only, the whole list all of
// them in that order.
TEST_F(CmdList, SeveralProfilesInterleaved) {
    for (uint32_t pid : {3u, 1u, 2u}) {
        seed_profile(pid, true);
        ASSERT_EQ(standin_seed_cmd_u32(pid, "config_if_mtu", 1000 + pid), 0);
        seed(pid, "shutdown", pid == 2 ? "no shutdown" : "shutdown", 0, {});
    }
    seed(2, "storm_control_broadcast", "storm-control broadcast level 5", 0, area({{40, Bytes{5}}}));
    seed_profile(4, true); // stored, no commands

    ListPtr one;
    ASSERT_EQ(tesk_get_profile_cmds(2, &one.p), 0u);
    const auto two = read_list(one.p);
    ASSERT_EQ(two.size(), 3u);
    EXPECT_EQ(two[0].name, "config_if_mtu");
    EXPECT_EQ(two[0].values[0], host({1002}));
    EXPECT_EQ(two[1].cmd, "no shutdown");
    EXPECT_EQ(two[2].name, "storm_control_broadcast");

    ListPtr all;
    ASSERT_EQ(tesk_get_all_cmds(&all.p), 0u);
    const auto every = read_list(all.p);
    const std::vector<std::pair<std::string, uint32_t>> want = {
        {"config_if_mtu", 1}, {"config_if_mtu", 2}, {"config_if_mtu", 3},           {"shutdown", 1},
        {"shutdown", 2},      {"shutdown", 3},      {"storm_control_broadcast", 2},
    };
    ASSERT_EQ(every.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(every[i].name, want[i].first) << i;
        EXPECT_EQ(every[i].profile_id, want[i].second) << i;
    }

    ListPtr none;
    ASSERT_EQ(tesk_get_profile_cmds(4, &none.p), 0u);
    EXPECT_EQ(none.p->count, 0u);
    EXPECT_EQ(none.p->skipped, 0u);
    EXPECT_EQ(none.p->size, sizeof(tesk_cmd_list));
}

TEST_F(CmdList, ProfileNotStoredAndEmptyStore) {
    tesk_cmd_list *l = reinterpret_cast<tesk_cmd_list *>(cmd_test::untouched());
    EXPECT_EQ(tesk_get_profile_cmds(9, &l), ROVA_ERR_NO_KEY);
    EXPECT_EQ(l, cmd_test::untouched());
    EXPECT_EQ(standin_calls("rova_iterator_init"), 0u);
    expect_log(TESK_LOG_ERROR, "tesk_get_profile_cmds",
               "rova profile read failed for profile id 9, error 0x40480003 " +
                   std::string(err_to_str(ROVA_ERR_NO_KEY)));

    ListPtr all;
    ASSERT_EQ(tesk_get_all_cmds(&all.p), 0u); // nothing stored at all
    EXPECT_EQ(all.p->count, 0u);
    EXPECT_EQ(tesk_get_all_cmds(nullptr), TESK_ERR_INVALID_ARG);
    EXPECT_EQ(tesk_get_profile_cmds(9, nullptr), TESK_ERR_INVALID_ARG);
    EXPECT_EQ(tesk_free_cmd_list(nullptr), 0u);
}

// Records the queries would not answer with a value are not listed but
// counted; the records around them are listed whole.
TEST_F(CmdList, ShortAndGarbledRecordsAreSkipped) {
    seed_profile(5, false);
    ASSERT_EQ(standin_seed_cmd_u32(5, "a_good", 1), 0);
    cmd_test::put_cmd_record(5, "b_short", cmd_test::named_record("b_short", 303));
    // A TLV area whose array claims more bytes than the record has.
    Bytes over = cmd_test::named_record("c_over", 304);
    const uint32_t used = 4096;
    std::memcpy(over.data() + 272, &used, 4);
    cmd_test::put_cmd_record(5, "c_over", over);
    seed(5, "d_word_cut", "", 0, area({{TESK_TLV_CMD_U32, Bytes{0, 1}}}));                   // a word of 2 bytes
    seed(5, "e_ranges_cut", "", 0, area({{TESK_TLV_CMD_VLAN_RANGES, be32({16, 5, 1, 2})}})); // 5 ranges named, 1 held
    // Texts without a NUL in their fields come out cut to 127 characters.
    Bytes full(304, 'x');
    std::memset(full.data() + 256, 0, 48);
    cmd_test::put_cmd_record(5, std::string(127, 'x'), full);
    ASSERT_EQ(standin_seed_cmd_u32(5, "z_good", 2), 0);

    ListPtr l;
    ASSERT_EQ(tesk_get_profile_cmds(5, &l.p), 0u);
    EXPECT_EQ(l.p->skipped, 4u);
    const auto got = read_list(l.p);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].name, "a_good");
    EXPECT_EQ(got[1].name, std::string(127, 'x'));
    EXPECT_EQ(got[1].cmd, std::string(127, 'x'));
    EXPECT_TRUE(got[1].values.empty());
    EXPECT_EQ(got[2].name, "z_good");
    EXPECT_EQ(got[2].values[0], host({2}));
}

// A store that fails during the walk gives its code, never a list cut short;
// the end of the data (rova_getnext's own end code) is no failure.
TEST_F(CmdList, StoreFailureMidWalkIsAFailure) {
    seed_profile(6, false); // no name record: the command keys are the last keys
    for (const char *name : {"a", "b", "c", "d"})
        ASSERT_EQ(standin_seed_cmd_u32(6, name, 1), 0);

    struct Fault {
        const char *function;
        uint32_t nth;
    } faults[] = {{"rova_getnext", 2},
                  {"rova_getnext", 1},
                  {"rova_getkey", 1},
                  {"rova_iterator_init", 1},
                  {"rova_getnext", 4} /* the end, then the look after it fails */};
    for (const Fault &f : faults) {
        SCOPED_TRACE(std::string(f.function) + " " + std::to_string(f.nth));
        ASSERT_EQ(standin_fail(f.function, STANDIN_ERR_STORE, f.nth), 0);
        tesk_cmd_list *l = reinterpret_cast<tesk_cmd_list *>(cmd_test::untouched());
        const tesk_rc rc = tesk_get_profile_cmds(6, &l);
        standin_fail_clear();
        if (f.nth == 4) {
            // The fourth getnext is the one past the last key: a failing one
            // there is told from the end by the look after the last key.
            ASSERT_EQ(rc, 0u);
            EXPECT_EQ(l->count, 4u);
            tesk_free_cmd_list(l);
            continue;
        }
        EXPECT_EQ(rc, STANDIN_ERR_STORE);
        EXPECT_EQ(l, cmd_test::untouched());
    }
    // The look after the last key fails itself.
    ASSERT_EQ(standin_fail("rova_iterator_init", STANDIN_ERR_STORE, 2), 0);
    tesk_cmd_list *l = nullptr;
    EXPECT_EQ(tesk_get_all_cmds(&l), STANDIN_ERR_STORE);
    EXPECT_EQ(l, nullptr);
}

// A list larger than the block's first room grows and keeps every value.
TEST_F(CmdList, ManyCommandsGrowTheBlock) {
    seed_profile(8, true);
    const tesk_vlan_range r[] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    for (uint32_t i = 0; i < 100; ++i) {
        const std::string name = "cmd_" + std::to_string(1000 + i);
        if (i % 2 == 0)
            ASSERT_EQ(standin_seed_cmd_u32(8, name.c_str(), i), 0);
        else
            ASSERT_EQ(standin_seed_cmd_vlan_ranges(8, name.c_str(), i, r, 4), 0);
        ASSERT_EQ(standin_seed_cmd_u32(9, name.c_str(), i), 0); // another profile's, in between
    }
    ListPtr l;
    ASSERT_EQ(tesk_get_profile_cmds(8, &l.p), 0u);
    const auto got = read_list(l.p);
    ASSERT_EQ(got.size(), 100u);
    for (uint32_t i = 0; i < 100; ++i) {
        EXPECT_EQ(got[i].name, "cmd_" + std::to_string(1000 + i));
        EXPECT_EQ(got[i].values[0], i % 2 == 0 ? host({i}) : host({i, 4, 1, 2, 3, 4, 5, 6, 7, 8}));
    }
}

// One profile's list seeks to its keys within each group of command keys
// (stored name and the number after it): it holds exactly the entries of
// the whole list that are that profile's, in the same order, whatever the
// groups look like: several numbers per name, bytes after the kind letter
// set, keys shorter than 200 bytes, containers on both sides of the
// profile, the first and last possible containers.
TEST_F(CmdList, OneProfileSeekAgreesWithTheWholeWalk) {
    const uint32_t pids[] = {0, 1, 2, 3, 4, 5, 0xffffffffu};
    for (uint32_t pid : pids)
        seed_profile(pid, true);
    for (uint32_t i = 0; i < 400; ++i) {
        uint8_t key[200] = {'g'};
        char name[8];
        std::snprintf(name, sizeof name, "n%u", i * 7 % 13);
        std::memcpy(key + 8, name, std::strlen(name));
        const Bytes number = be32({1 + (i % 5 == 0 ? 1u : 0u) + (i % 11 == 0 ? 0x100u : 0u)});
        std::memcpy(key + 136, number.data(), 4);
        const Bytes container = be32({pids[i * 3 % 7]});
        std::memcpy(key + 140, container.data(), 4);
        key[150] = static_cast<uint8_t>(i % 4); // keys of one profile that differ after the container
        if (i % 17 == 0)
            key[3] = 1; // sorts after every key with byte 3 zero
        const uint32_t key_len = i % 23 == 0 ? 150 : 200; // short keys are passed over
        const Bytes tlvs = cmd_test::tlv_area(TESK_TLV_CMD_U32, be32({i}));
        Bytes rec(1024);
        rec.resize(standin_cmd_record(rec.data(), static_cast<uint32_t>(rec.size()), name, "c", 0, tlvs.data(),
                                      static_cast<uint32_t>(tlvs.size())));
        if (i % 29 == 0)
            rec.resize(100); // too short: skipped
        ASSERT_EQ(standin_put(key, key_len, rec.data(), static_cast<uint32_t>(rec.size())), 0);
    }
    ListPtr all;
    ASSERT_EQ(tesk_get_all_cmds(&all.p), 0u);
    const auto every = read_list(all.p);
    uint32_t skipped = 0;
    size_t listed = 0;
    for (uint32_t pid : pids) {
        SCOPED_TRACE(pid);
        ListPtr one;
        ASSERT_EQ(tesk_get_profile_cmds(pid, &one.p), 0u);
        const auto got = read_list(one.p);
        std::vector<Listed> want;
        for (const Listed &x : every)
            if (x.profile_id == pid)
                want.push_back(x);
        ASSERT_EQ(got.size(), want.size());
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].name, want[k].name);
            EXPECT_EQ(got[k].values, want[k].values);
        }
        skipped += one.p->skipped;
        listed += got.size();
    }
    EXPECT_EQ(listed, every.size());
    EXPECT_EQ(skipped, all.p->skipped);
    EXPECT_GT(all.p->skipped, 0u);
}

// ---- ranges of profiles ------------------------------------------------------

class CmdRange : public tesk_test::EitherStoreTest {
  protected:
    // Commands of several stored names for profiles 0, 2, 3, 9, 0xffffffff
    // and for ids no profile has (1, 5, 0xfffffffe), the profiles' keys
    // interleaved in every group; a too-short record among them.
    static void seed_groups() {
        for (uint32_t pid : {0u, 2u, 3u, 9u, 0xffffffffu})
            seed_profile(pid, true);
        const uint32_t containers[] = {0, 1, 2, 3, 5, 9, 0xfffffffeu, 0xffffffffu};
        for (const char *name : {"a_mtu", "m_mode", "z_native"})
            for (uint32_t c : containers)
                if ((c + name[0]) % 3 != 0) { // not every profile in every group
                    ASSERT_EQ(standin_seed_cmd_u32(c, name, c ^ 0x5a5a), 0);
                }
        cmd_test::put_cmd_record(3, "m_short", cmd_test::named_record("m_short", 100));
    }
};

// Consecutive ranges that cover every id list each command of the whole
// walk exactly once, in the whole walk's order within each range, stored
// profile or not, and their skipped counts add up to the whole walk's.
TEST_P(CmdRange, RangesThatCoverEveryIdListTheWholeWalk) {
    seed_groups();
    ListPtr all;
    ASSERT_EQ(tesk_get_all_cmds(&all.p), 0u);
    const auto every = read_list(all.p);
    ASSERT_GT(every.size(), 10u);
    ASSERT_EQ(all.p->skipped, 1u);

    using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;
    const Ranges cuts[] = {
        {{0, 0xffffffffu}},
        {{0, 0}, {1, 1}, {2, 4}, {5, 8}, {9, 0xfffffffdu}, {0xfffffffeu, 0xffffffffu}},
        {{0, 2}, {3, 3}, {4, 0xfffffffeu}, {0xffffffffu, 0xffffffffu}},
        {{0, 1}, {2, 0xffffffffu}},
    };
    for (const Ranges &ranges : cuts) {
        SCOPED_TRACE(ranges.size());
        uint32_t skipped = 0;
        size_t listed = 0;
        for (const auto &[first, last] : ranges) {
            ListPtr part;
            ASSERT_EQ(tesk_get_range_cmds(first, last, &part.p), 0u);
            const auto got = read_list(part.p);
            std::vector<Listed> want;
            for (const Listed &x : every)
                if (x.profile_id >= first && x.profile_id <= last)
                    want.push_back(x);
            ASSERT_EQ(got.size(), want.size()) << first << "-" << last;
            for (size_t k = 0; k < got.size(); ++k) {
                EXPECT_EQ(got[k].profile_id, want[k].profile_id);
                EXPECT_EQ(got[k].name, want[k].name);
                EXPECT_EQ(got[k].values, want[k].values);
            }
            skipped += part.p->skipped;
            listed += got.size();
        }
        EXPECT_EQ(listed, every.size());
        EXPECT_EQ(skipped, all.p->skipped);
    }
    // An empty store, and a range no command falls in: empty lists.
    ListPtr none;
    ASSERT_EQ(tesk_get_range_cmds(10, 1000, &none.p), 0u);
    EXPECT_EQ(none.p->count, 0u);
    EXPECT_EQ(none.p->size, sizeof(tesk_cmd_list));
}

TEST_P(CmdRange, RefusedArguments) {
    tesk_cmd_list *l = reinterpret_cast<tesk_cmd_list *>(cmd_test::untouched());
    EXPECT_EQ(tesk_get_range_cmds(5, 4, &l), TESK_ERR_INVALID_ARG);
    EXPECT_EQ(l, cmd_test::untouched());
    expect_log(TESK_LOG_ERROR, "tesk_get_range_cmds", "Profile range 5 to 4 is empty\n");
    EXPECT_EQ(tesk_get_range_cmds(0, 1, nullptr), TESK_ERR_INVALID_ARG);
    EXPECT_EQ(standin_calls("rova_iterator_init"), 0u);
}

// A store call that fails anywhere in the walk (a step inside a run of the
// range's keys, a seek into a group or past it) is the walk's code, the
// out-parameter untouched: never a shorter list.
TEST_P(CmdRange, StoreFailureMidWalkIsAFailure) {
    seed_groups(); // named profiles: the walk ends at a key of another kind, not the data's end
    standin_calls_reset();
    ListPtr clean;
    ASSERT_EQ(tesk_get_range_cmds(2, 3, &clean.p), 0u);
    const uint32_t inits = standin_calls("rova_iterator_init");
    const uint32_t steps = standin_calls("rova_getnext");
    ASSERT_GT(inits, 2u); // it seeks
    ASSERT_GT(steps, 0u);
    for (const char *function : {"rova_iterator_init", "rova_getkey", "rova_getnext"}) {
        const uint32_t calls = std::string(function) == "rova_getnext" ? steps : inits;
        for (uint32_t nth = 1; nth <= calls; ++nth) {
            SCOPED_TRACE(std::string(function) + " " + std::to_string(nth));
            ASSERT_EQ(standin_fail(function, STANDIN_ERR_STORE, nth), 0);
            tesk_cmd_list *l = reinterpret_cast<tesk_cmd_list *>(cmd_test::untouched());
            const tesk_rc rc = tesk_get_range_cmds(2, 3, &l);
            standin_fail_clear();
            EXPECT_EQ(rc, STANDIN_ERR_STORE);
            EXPECT_EQ(l, cmd_test::untouched());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, CmdRange, ::testing::Values(false, true), tesk_test::store_name);

} // namespace

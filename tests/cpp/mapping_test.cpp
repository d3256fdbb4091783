// SPDX-License-Identifier: Apache-2.0
// Every typed query tells a stored answer, "absent" and a failure apart, by
// the one rule teskrova.hpp states at its top.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "tesk_fixture.h"
#include "teskrova.hpp"

namespace {

using tesk_test::TeskTest;

constexpr uint32_t PID = 7;
constexpr uint32_t IF = 0x30005;
constexpr uint32_t FAULT = 0x40480077;

// A typed answer reduced to what the table compares.
struct Outcome {
    char state; // 'v' a value, 'a' absent, 'f' failed
    tesk_rc rc;
    std::string text;
};

std::string str(uint32_t v) {
    return std::to_string(v);
}
std::string str(const teskrova::vlan_ranges &v) {
    return v.str();
}
std::string str(teskrova::shutdown_state s) {
    return s == teskrova::shutdown_state::shutdown ? "shutdown" : "no shutdown";
}
std::string str(teskrova::arbo_state s) {
    return s == teskrova::arbo_state::set ? "set" : "no form";
}
std::string str(const tesk_profile_info &p) {
    return std::string(teskrova::text(p.name)) + "/" + str(p.profile_id);
}
std::string str(const tesk_intf_info &i) {
    return "bound to " + str(i.profile_id);
}
std::string str(const teskrova::setting_value &v) {
    return std::visit([](const auto &x) { return str(x); }, v);
}

template <typename T> Outcome outcome(const teskrova::result<T> &r) {
    // Exactly one of the three states holds.
    EXPECT_EQ(int{r.has_value()} + int{r.absent()} + int{r.failed()}, 1);
    EXPECT_EQ(r.rc() != 0, r.failed());
    if (r.failed())
        return {'f', r.rc(), ""};
    return r.absent() ? Outcome{'a', 0, ""} : Outcome{'v', 0, str(*r)};
}
// A list answers "none" by being empty.
Outcome outcome(const teskrova::result<teskrova::interface_list> &r) {
    if (!r)
        return {'f', r.rc(), ""};
    std::string t;
    for (uint32_t i : *r) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%s%x", t.empty() ? "" : ",", i);
        t += hex;
    }
    return {r->empty() ? 'a' : 'v', 0, t};
}

void seed_profile() {
    const standin_profile p{PID, "p", "d", 1, 1, 8, 1, 0};
    ASSERT_EQ(standin_seed_profile(&p), 0);
}
void seed_u32(const char *name, uint32_t v) {
    seed_profile();
    ASSERT_EQ(standin_seed_cmd_u32(PID, name, v), 0);
}
void seed_ranges(const char *name) {
    seed_profile();
    const tesk_vlan_range r[] = {{1, 10}, {20, 20}};
    ASSERT_EQ(standin_seed_cmd_vlan_ranges(PID, name, 24, r, 2), 0);
}
void seed_cmd(const char *name, const char *cmd, uint32_t no_form) {
    seed_profile();
    ASSERT_EQ(standin_seed_cmd(PID, name, cmd, no_form, nullptr, 0), 0);
}

// One row per command family: its accessor and what is stored for it.
struct FamilyRow {
    teskrova::family family;
    std::function<void()> seed_stored;
    std::function<Outcome()> accessor;
    std::string stored; // the answer as text
};

// Every family of the table, under the rule for "absent": a stored
// setting is a value; a stored profile without the setting and a profile
// that is not stored are both absent; a failing platform call is a
// failure. Both through the family's accessor and through setting().
TEST_F(TeskTest, EveryFamilyStoredAbsentTwiceAndFailed) {
    using teskrova::family;
    const FamilyRow rows[] = {
        {family::switchport_mode, [] { seed_u32("switchport_mode_portchannel", 2); },
         [] { return outcome(teskrova::switchport_mode(PID)); }, "2"},
        {family::trunk_allowed_vlans, [] { seed_ranges("switchport_trunk_allowed_pchn"); },
         [] { return outcome(teskrova::trunk_allowed_vlans(PID)); }, "1-10,20"},
        {family::trunk_native_vlan, [] { seed_u32("switchport_trunk_native", 99); },
         [] { return outcome(teskrova::trunk_native_vlan(PID)); }, "99"},
        {family::access_vlan, [] { seed_u32("switchport_access_vlan_if_range", 42); },
         [] { return outcome(teskrova::access_vlan(PID)); }, "42"},
        {family::pvlan_trunk_allowed_vlans, [] { seed_ranges("switchport_set_pvlan_trunk_allowed_vlan"); },
         [] { return outcome(teskrova::pvlan_trunk_allowed_vlans(PID)); }, "1-10,20"},
        {family::pvlan_trunk_native_vlan, [] { seed_u32("switchport_set_pvlan_trunk_native_vlan", 5); },
         [] { return outcome(teskrova::pvlan_trunk_native_vlan(PID)); }, "5"},
        {family::mtu, [] { seed_u32("config_if_mtu", 9216); }, [] { return outcome(teskrova::mtu(PID)); }, "9216"},
        {family::shutdown, [] { seed_cmd("config_if_shut", "no shutdown", 0); },
         [] { return outcome(teskrova::shutdown(PID)); }, "no shutdown"},
        {family::arbo_service_port, [] { seed_cmd("arbo_service_port_config", "", 1); },
         [] { return outcome(teskrova::arbo_service_port(PID)); }, "no form"},
    };
    ASSERT_EQ(std::size(rows), std::size(teskrova::families));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const FamilyRow &row = rows[i];
        const teskrova::family_info &info = teskrova::families[i];
        ASSERT_EQ(row.family, info.id);
        SCOPED_TRACE(std::string(info.name));
        EXPECT_EQ(teskrova::family_named(info.name), info.id);
        EXPECT_EQ(&teskrova::describe(info.id), &info);
        const auto generic = [&] { return outcome(teskrova::setting(info.id, PID)); };

        struct Case {
            const char *what;
            std::function<void()> seed;
            const char *fault;
            char state;
            tesk_rc rc;
        } cases[] = {
            {"stored", row.seed_stored, nullptr, 'v', 0},
            {"profile stored, setting not", seed_profile, nullptr, 'a', 0},
            {"profile not stored", [] {}, nullptr, 'a', 0},
            {"store failure", row.seed_stored, "rova_iterator_init", 'f', FAULT},
            {"profile read failure", row.seed_stored, "rova_read", 'f', FAULT},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            for (const auto &call : {row.accessor, std::function<Outcome()>(generic)}) {
                standin_reset();
                c.seed();
                if (c.fault != nullptr) {
                    ASSERT_EQ(standin_fail(c.fault, FAULT, 1), 0);
                }
                const Outcome o = call();
                EXPECT_EQ(o.state, c.state) << o.rc;
                EXPECT_EQ(o.rc, c.rc);
                EXPECT_EQ(o.text, c.state == 'v' ? row.stored : "");
            }
        }
    }
}

struct Row {
    const char *what;
    std::function<void()> seed_stored; // the answer is stored
    std::function<Outcome()> call;
    std::string stored; // the answer as text
    const char *fault;  // a platform call the query fails on
};

// The lookups of profiles and interfaces: stored, not stored (absent), failed.
TEST_F(TeskTest, LookupsStoredAbsentAndFailed) {
    const Row rows[] = {
        {"profile by id", seed_profile, [] { return outcome(teskrova::profile(PID)); }, "p/7", "rova_read"},
        {"profile by name", seed_profile, [] { return outcome(teskrova::profile(std::string_view("p"))); }, "p/7",
         "rova_read"},
        {"profile id", seed_profile, [] { return outcome(teskrova::profile_id("p")); }, "7", "rova_read"},
        {"interface", [] { ASSERT_EQ(standin_seed_intf(IF, PID), 0); }, [] { return outcome(teskrova::interface(IF)); },
         "bound to 7", "rova_read"},
        {"interface profile", [] { ASSERT_EQ(standin_seed_intf(IF, PID), 0); },
         [] { return outcome(teskrova::interface_profile(IF)); }, "7", "rova_read"},
        {"interfaces",
         [] {
             seed_profile();
             const uint32_t ifs[] = {IF, 0x30006};
             ASSERT_EQ(standin_seed_profile_intfs(PID, ifs, 2), 0);
         },
         [] { return outcome(teskrova::interfaces(PID)); }, "30005,30006", "rova_read"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        standin_reset();
        row.seed_stored();
        Outcome o = row.call();
        EXPECT_EQ(o.state, 'v') << o.rc;
        EXPECT_EQ(o.text, row.stored);

        standin_reset();
        o = row.call();
        EXPECT_EQ(o.state, 'a') << o.rc;

        standin_reset();
        row.seed_stored();
        ASSERT_EQ(standin_fail(row.fault, FAULT, 1), 0);
        o = row.call();
        EXPECT_EQ(o.state, 'f');
        EXPECT_EQ(o.rc, FAULT);
    }
}

// The texts of shutdown that are neither form, and the positive arbo form.
TEST_F(TeskTest, ShutdownAndArboForms) {
    seed_cmd("config_if_shut", "shut it", 0);
    EXPECT_TRUE(teskrova::shutdown(PID).absent());
    standin_reset();
    seed_cmd("config_if_shut", "shutdown", 0);
    EXPECT_EQ(teskrova::shutdown(PID).value_or(teskrova::shutdown_state::no_shutdown),
              teskrova::shutdown_state::shutdown);
    standin_reset();
    seed_cmd("arbo_service_port_config", "", 0);
    EXPECT_EQ(*teskrova::arbo_service_port(PID), teskrova::arbo_state::set);
}

// A command stored without a value: its buffer holds no TLV, which is no
// value rather than a failure.
TEST_F(TeskTest, NativeVlanStoredWithoutValueIsNoValue) {
    seed_u32("switchport_trunk_native", 5);
    standin_tlv_find_no_value(1);
    const auto v = teskrova::trunk_native_vlan(PID);
    standin_tlv_find_no_value(0);
    EXPECT_TRUE(v.absent()) << v.text();
    EXPECT_EQ(v.value_or(0), 0u);
}

// A record whose value TLV is not of the query's type: the C call reports
// the TLV library's code, and so does the typed query.
TEST_F(TeskTest, StoredValueOfWrongTypeIsFailure) {
    seed_profile();
    const tesk_vlan_range r[] = {{1, 2}};
    ASSERT_EQ(standin_seed_cmd_vlan_ranges(PID, "config_if_mtu", 16, r, 1), 0);
    const auto m = teskrova::mtu(PID);
    EXPECT_TRUE(m.failed());
    EXPECT_EQ(m.rc(), STANDIN_ERR_TLV_NOT_FOUND);
}

// Names the C calls could not be given as they are.
TEST_F(TeskTest, NamesThatNameNoProfile) {
    seed_profile();
    const std::string long_name(200, 'p');
    const char embedded[] = {'p', '\0', 'x'};
    for (const std::string_view name : {std::string_view(long_name), std::string_view(embedded, 3)}) {
        EXPECT_TRUE(teskrova::profile(name).absent());
        EXPECT_TRUE(teskrova::profile_id(name).absent());
    }
    // A view into a longer text ends where the view does.
    const std::string text = "pq";
    const auto p = teskrova::profile(std::string_view(text).substr(0, 1));
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->profile_id, PID);
}

} // namespace

size_t cpp_use_everything(const nubo_msg *msg); // built with exceptions off

namespace {

// Every call on an empty store, through code built with exceptions off.
TEST_F(TeskTest, BuiltWithoutExceptions) {
    const std::unique_ptr<nubo_msg, decltype(&standin_msg_free)> msg(standin_msg_new("\0\0\0\0", 4), &standin_msg_free);
    // Five lookups, nine settings and one command list answer "absent",
    // the whole command list is empty, the empty notice decodes; the
    // headers and the profile decode fail, the kind is unknown.
    EXPECT_EQ(cpp_use_everything(msg.get()), 17u);
}

TEST(ResultText, CodesHaveTheirText) {
    const auto fail = teskrova::result<uint32_t>::failure(TESK_ERR_INVALID_ARG);
    EXPECT_FALSE(fail);
    EXPECT_TRUE(fail.failed());
    EXPECT_FALSE(fail.absent());
    EXPECT_EQ(fail.rc(), TESK_ERR_INVALID_ARG);
    EXPECT_NE(std::string(fail.text()).find("TESK_ERR_INVALID_ARG"), std::string::npos);
    const teskrova::result<int> ok(3);
    EXPECT_EQ(ok.rc(), 0u);
    EXPECT_EQ(ok.value_or(4), 3);
    EXPECT_EQ(teskrova::result<int>::failure(TESK_ERR_TLV).value_or(4), 4);
    const teskrova::result<int> none = teskrova::absent;
    EXPECT_TRUE(none.absent());
    EXPECT_FALSE(none.failed());
    EXPECT_EQ(none.rc(), 0u);
    EXPECT_EQ(none.value_or(5), 5);
    EXPECT_FALSE(none.optional().has_value());
}

} // namespace

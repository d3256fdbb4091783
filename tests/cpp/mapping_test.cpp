// SPDX-License-Identifier: Apache-2.0
// Every typed query tells a stored answer, "not stored" and a failure apart,
// each the way its C call reports it.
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
    bool ok;
    tesk_rc rc;
    bool has;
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

template <typename T> Outcome outcome(const teskrova::lookup<T> &r) {
    if (!r)
        return {false, r.rc(), false, ""};
    return {true, 0, r->has_value(), r->has_value() ? str(**r) : ""};
}
// A list answers "none" by being empty.
Outcome outcome(const teskrova::result<teskrova::interface_list> &r) {
    if (!r)
        return {false, r.rc(), false, ""};
    std::string t;
    for (uint32_t i : *r) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%s%x", t.empty() ? "" : ",", i);
        t += hex;
    }
    return {true, 0, !r->empty(), t};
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

struct Row {
    const char *what;
    std::function<void()> seed_stored; // the answer is stored
    std::function<void()> seed_bare;   // its profile is, the answer is not
    std::function<Outcome()> call;
    std::string stored;         // the answer as text
    bool empty_without_profile; // nothing stored at all: empty, not a failure
    const char *fault;          // a platform call the query fails on
};

TEST_F(TeskTest, StoredNotStoredAndFailureForEveryQuery) {
    auto nothing = [] {};
    const Row rows[] = {
        {"profile by id", seed_profile, nothing, [] { return outcome(teskrova::profile(PID)); }, "p/7", true,
         "rova_read"},
        {"profile by name", seed_profile, nothing, [] { return outcome(teskrova::profile(std::string_view("p"))); },
         "p/7", true, "rova_read"},
        {"profile id", seed_profile, nothing, [] { return outcome(teskrova::profile_id("p")); }, "7", true,
         "rova_read"},
        {"interface", [] { ASSERT_EQ(standin_seed_intf(IF, PID), 0); }, nothing,
         [] { return outcome(teskrova::interface(IF)); }, "bound to 7", true, "rova_read"},
        {"interface profile", [] { ASSERT_EQ(standin_seed_intf(IF, PID), 0); }, nothing,
         [] { return outcome(teskrova::interface_profile(IF)); }, "7", true, "rova_read"},
        {"interfaces",
         [] {
             seed_profile();
             const uint32_t ifs[] = {IF, 0x30006};
             ASSERT_EQ(standin_seed_profile_intfs(PID, ifs, 2), 0);
         },
         seed_profile, [] { return outcome(teskrova::interfaces(PID)); }, "30005,30006", true, "rova_read"},
        {"switchport mode", [] { seed_u32("switchport_mode_portchannel", 2); }, seed_profile,
         [] { return outcome(teskrova::switchport_mode(PID)); }, "2", false, "rova_iterator_init"},
        {"trunk allowed", [] { seed_ranges("switchport_trunk_allowed_pchn"); }, seed_profile,
         [] { return outcome(teskrova::trunk_allowed_vlans(PID)); }, "1-10,20", false, "rova_iterator_init"},
        {"pvlan trunk allowed", [] { seed_ranges("switchport_set_pvlan_trunk_allowed_vlan"); }, seed_profile,
         [] { return outcome(teskrova::pvlan_trunk_allowed_vlans(PID)); }, "1-10,20", false, "rova_iterator_init"},
        {"trunk native", [] { seed_u32("switchport_trunk_native", 99); }, seed_profile,
         [] { return outcome(teskrova::trunk_native_vlan(PID)); }, "99", false, "rova_iterator_init"},
        {"access vlan", [] { seed_u32("switchport_access_vlan_if_range", 42); }, seed_profile,
         [] { return outcome(teskrova::access_vlan(PID)); }, "42", false, "rova_iterator_init"},
        {"pvlan trunk native", [] { seed_u32("switchport_set_pvlan_trunk_native_vlan", 5); }, seed_profile,
         [] { return outcome(teskrova::pvlan_trunk_native_vlan(PID)); }, "5", false, "rova_iterator_init"},
        {"mtu", [] { seed_u32("config_if_mtu", 9216); }, seed_profile, [] { return outcome(teskrova::mtu(PID)); },
         "9216", false, "rova_iterator_init"},
        {"shutdown", [] { seed_cmd("config_if_shut", "shutdown", 0); }, seed_profile,
         [] { return outcome(teskrova::shutdown(PID)); }, "shutdown", false, "rova_iterator_init"},
        {"no shutdown", [] { seed_cmd("config_if_shut", "no shutdown", 0); },
         [] { seed_cmd("config_if_shut", "shut it", 0); }, [] { return outcome(teskrova::shutdown(PID)); },
         "no shutdown", false, "rova_iterator_init"},
        {"arbo set", [] { seed_cmd("arbo_service_port_config", "", 0); }, seed_profile,
         [] { return outcome(teskrova::arbo(PID)); }, "set", false, "rova_iterator_init"},
        {"arbo no form", [] { seed_cmd("arbo_service_port_config", "", 1); }, seed_profile,
         [] { return outcome(teskrova::arbo(PID)); }, "no form", false, "rova_iterator_init"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        standin_reset();
        row.seed_stored();
        Outcome o = row.call();
        EXPECT_TRUE(o.ok) << o.rc;
        EXPECT_TRUE(o.has);
        EXPECT_EQ(o.text, row.stored);

        standin_reset();
        row.seed_bare();
        o = row.call();
        EXPECT_TRUE(o.ok) << o.rc;
        EXPECT_FALSE(o.has) << o.text;

        standin_reset();
        o = row.call();
        EXPECT_EQ(o.ok, row.empty_without_profile);
        EXPECT_FALSE(o.has);
        if (!row.empty_without_profile) {
            EXPECT_EQ(o.rc, ROVA_ERR_NO_KEY);
        }

        standin_reset();
        row.seed_stored();
        ASSERT_EQ(standin_fail(row.fault, FAULT, 1), 0);
        o = row.call();
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.rc, FAULT);
    }
}

// A command stored without a value: its buffer holds no TLV, which is no
// value rather than a failure.
TEST_F(TeskTest, NativeVlanStoredWithoutValueIsNoValue) {
    seed_u32("switchport_trunk_native", 5);
    standin_tlv_find_no_value(1);
    const auto v = teskrova::trunk_native_vlan(PID);
    standin_tlv_find_no_value(0);
    ASSERT_TRUE(v) << v.text();
    EXPECT_FALSE(v->has_value());
}

// A record whose value TLV is not of the query's type: the C call reports
// the TLV library's code, and so does the typed query.
TEST_F(TeskTest, StoredValueOfWrongTypeIsFailure) {
    seed_profile();
    const tesk_vlan_range r[] = {{1, 2}};
    ASSERT_EQ(standin_seed_cmd_vlan_ranges(PID, "config_if_mtu", 16, r, 1), 0);
    const auto m = teskrova::mtu(PID);
    EXPECT_FALSE(m);
    EXPECT_EQ(m.rc(), STANDIN_ERR_TLV_NOT_FOUND);
}

// Names the C calls could not be given as they are.
TEST_F(TeskTest, NamesThatNameNoProfile) {
    seed_profile();
    const std::string long_name(200, 'p');
    const char embedded[] = {'p', '\0', 'x'};
    for (const std::string_view name : {std::string_view(long_name), std::string_view(embedded, 3)}) {
        const auto p = teskrova::profile(name);
        ASSERT_TRUE(p);
        EXPECT_FALSE(p->has_value());
        const auto id = teskrova::profile_id(name);
        ASSERT_TRUE(id);
        EXPECT_FALSE(id->has_value());
    }
    // A view into a longer text ends where the view does.
    const std::string text = "pq";
    const auto p = teskrova::profile(std::string_view(text).substr(0, 1));
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->has_value());
    EXPECT_EQ((*p)->profile_id, PID);
}

} // namespace

size_t cpp_use_everything(const nubo_msg *msg); // built with exceptions off

namespace {

// Every call on an empty store, through code built with exceptions off.
TEST_F(TeskTest, BuiltWithoutExceptions) {
    const std::unique_ptr<nubo_msg, decltype(&standin_msg_free)> msg(standin_msg_new("\0\0\0\0", 4), &standin_msg_free);
    // Five lookups answer "not stored", the empty notice decodes; the rest
    // fail for the missing profile or find nothing.
    EXPECT_EQ(cpp_use_everything(msg.get()), 6u);
}

TEST(ResultText, CodesHaveTheirText) {
    const auto fail = teskrova::lookup<uint32_t>::failure(TESK_ERR_INVALID_ARG);
    EXPECT_FALSE(fail);
    EXPECT_EQ(fail.rc(), TESK_ERR_INVALID_ARG);
    EXPECT_NE(std::string(fail.text()).find("TESK_ERR_INVALID_ARG"), std::string::npos);
    const teskrova::result<int> ok(3);
    EXPECT_EQ(ok.rc(), 0u);
    EXPECT_EQ(ok.value_or(4), 3);
    EXPECT_EQ(teskrova::result<int>::failure(TESK_ERR_TLV).value_or(4), 4);
}

} // namespace

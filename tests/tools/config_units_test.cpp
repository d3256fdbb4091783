// SPDX-License-Identifier: Apache-2.0
// The tools' building blocks in one process: VLAN lists, interface names,
// the configuration reader's messages, and records that libteskrova reads
// back as the configuration says.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "config.h"
#include "image.h"
#include "standin.h"
#include "standin_seed.h"
#include "teskrova.h"
#include "text_forms.h"

using namespace teskrova_tools;

namespace {

// Gives a list a spelling of its own, so the tests below don't check parse_vlan_list against
// format_vlan_list alone. Both bounds are written even when equal: VLAN 5 becomes "[5,5]", and an
// empty list becomes "".
std::string ranges_text(const std::vector<tesk_vlan_range> &r) {
    std::string s;
    for (const auto &x : r)
        s.append("[").append(std::to_string(x.lower)).append(",").append(std::to_string(x.upper)).append("]");
    return s;
}

// Each accepted text is parsed, compared as ranges, written back by format_vlan_list and parsed
// once more. The second parse is compared as ranges, not as text, because spacing such as " 1 - 3
// , 7 " need not survive.
TEST(VlanList, ParsesAndRefusesAsWritten) {
    struct Case {
        const char *text;
        const char *ranges; // null: refused
        const char *error;  // the message when refused
    };
    // The refusals fall into distinct kinds. A number that parses but lies outside 1-4094 is told
    // apart from text that is no number or range at all, and 99999999999, too large for 32 bits,
    // counts as the latter. An empty text is a valid empty list, while an empty element between
    // commas is refused.
    const Case table[] = {
        {"1-10,100-200", "[1,10][100,200]", nullptr},
        {"5", "[5,5]", nullptr},
        {" 1 - 3 , 7 ", "[1,3][7,7]", nullptr},
        {"", "", nullptr},
        {"1,4094", "[1,1][4094,4094]", nullptr},
        {"10-5", nullptr, "\"10-5\" is not a range"},
        {"0", nullptr, "\"0\" is outside the VLANs 1-4094"},
        {"1-4095", nullptr, "\"1-4095\" is outside the VLANs 1-4094"},
        {"1,,2", nullptr, "\"1,,2\" has an empty element"},
        {"1-", nullptr, "\"1-\" is not a VLAN or a range of VLANs"},
        {"a-b", nullptr, "\"a-b\" is not a VLAN or a range of VLANs"},
        {"-3", nullptr, "\"-3\" is not a VLAN or a range of VLANs"},
        {"99999999999", nullptr, "\"99999999999\" is not a VLAN or a range of VLANs"},
        {"1-2-3", nullptr, "\"1-2-3\" is not a VLAN or a range of VLANs"},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.text);
        std::string error;
        const auto r = parse_vlan_list(c.text, error);
        // This tests the pointer, not the text: the row for the empty list has ranges "" and must
        // go to the other branch.
        if (c.ranges == nullptr) {
            EXPECT_FALSE(r.has_value());
            EXPECT_EQ(error, c.error);
        } else {
            // ASSERT is needed here, since reading *r from an empty optional is undefined. It also
            // ends the test, so the rows after a failing one don't run.
            ASSERT_TRUE(r.has_value()) << error;
            EXPECT_EQ(ranges_text(*r), c.ranges);
            // Written back, the list reads the same.
            const auto again = parse_vlan_list(format_vlan_list(*r), error);
            ASSERT_TRUE(again.has_value());
            EXPECT_EQ(ranges_text(*again), c.ranges);
        }
    }
}

TEST(InterfaceNames, BothWays) {
    struct Case {
        const char *name;
        // Wider than the 32-bit index on purpose: eth65535/65535 is the valid index 0xFFFFFFFF,
        // which a 32-bit field could not tell from -1.
        int64_t index; // -1: refused
    };
    // The first number fills the upper 16 bits of the index and the second the lower 16, so eth1/2
    // is 1 * 65536 + 2 = 0x10002. That is why 65535 is the largest number accepted and eth65536/1
    // is refused.
    const Case table[] = {{"eth1/2", 0x10002}, {"eth0/0", 0}, {"eth65535/65535", 0xFFFFFFFF},
                          {"eth65536/1", -1},  {"eth1", -1},  {"ge1/2", -1},
                          {"eth1/2/3", -1},    {"eth/2", -1}, {"eth1/-2", -1}};
    for (const Case &c : table) {
        SCOPED_TRACE(c.name);
        const auto idx = parse_interface_name(c.name);
        // A refused name has no index to format back, so the row ends here.
        if (c.index < 0) {
            EXPECT_FALSE(idx.has_value());
            continue;
        }
        ASSERT_TRUE(idx.has_value());
        EXPECT_EQ(*idx, static_cast<uint32_t>(c.index));
        EXPECT_EQ(format_interface_name(*idx), c.name);
    }
}

// The reader names the place of each fault.
TEST(ConfigReader, NamesThePlaceOfEachFault) {
    // place is the path of the faulty value, or a line and column when the text is not JSON. A
    // null message means that only the place is compared.
    struct Case {
        const char *json;
        const char *place;
        const char *message;
    };
    const Case table[] = {
        {R"({"profiles":[{"id":1,"name":"a"},{"id":2,"name":"b"},{"id":3,"name":"c","trunk_allowed_vlans":"10-5"}]})",
         "profiles[2].trunk_allowed_vlans", "\"10-5\" is not a range"},
        {R"({"profiles":[{"id":1,"name":"a","access_vlan":4095}]})", "profiles[0].access_vlan",
         "4095 is outside the VLANs 1-4094"},
        {R"({"profiles":[{"id":1,"name":"a","mtu":"9000"}]})", "profiles[0].mtu", "expected a number, got a text"},
        {R"({"profiles":[{"id":-1,"name":"a"}]})", "profiles[0].id", "-1 is below 0"},
        {R"({"profiles":[{"id":1.5,"name":"a"}]})", "profiles[0].id", "1.5 is not a whole number"},
        {R"({"profiles":[{"id":1,"name":"a","state":256}]})", "profiles[0].state", "256 is outside 0-255"},
        {R"({"profiles":[{"id":1,"name":"a","colour":1}]})", "profiles[0].colour", "unknown key"},
        {R"({"profiles":[{"id":1,"name":"a"},{"id":1,"name":"b"}]})", "profiles[1].id",
         "1 is already the id of profiles[0]"},
        {R"({"profiles":[{"id":1,"name":"a"},{"id":2,"name":"a"}]})", "profiles[1].name",
         "\"a\" is already the name of profiles[0]"},
        {R"({"profiles":[{"id":1,"name":"a","interfaces":["eth1/2"]},{"id":2,"name":"b","interfaces":[65538]}]})",
         "profiles[1].interfaces[0]", "eth1/2 is already bound at profiles[0].interfaces[0]"},
        {R"({"profiles":[{"id":1,"name":"a","interfaces":["eth1"]}]})", "profiles[0].interfaces[0]",
         "\"eth1\" is not an interface name such as \"eth1/2\""},
        {R"({"profiles":[{"id":1,"name":""}]})", "profiles[0].name", "empty text"},
        {R"({"profiles":[{"id":1}]})", "profiles[0].name", "missing"},
        {R"({"profiles":[{"id":1,"name":"a","switchport_mode":"hybrid"}]})", "profiles[0].switchport_mode",
         "\"hybrid\" is not a switchport mode (access, trunk or a number)"},
        {R"({"profiles":[{"id":1,"name":"a","shutdown":"yes"}]})", "profiles[0].shutdown",
         "expected true or false, got a text"},
        {R"({"profiles":[{"id":1,"name":"a","mtu":1500,"commands":[{"name":"config_if_mtu","value":1}]}]})",
         "profiles[0].commands[0].name", "stored name \"config_if_mtu\" is already written by profiles[0].mtu"},
        {R"({"profiles":[{"id":1,"name":"a","commands":[{"name":"x","value":true}]}]})",
         "profiles[0].commands[0].value", "expected a number or a VLAN list, got true or false"},
        {R"({"profiles":[{"id":1,"name":"a","commands":[{"command":"x"}]}]})", "profiles[0].commands[0].name",
         "missing"},
        {R"({"profiles":[{"id":1,"name":"a","mtu":1,"mtu":2}]})", "profiles[0].mtu", "key written twice in one object"},
        {R"({"profile":[]})", "profile", "unknown key"},
        {R"({})", "profiles", "missing: the file is the whole desired state (write [] for none)"},
        {"{\"profiles\": [\n  {\"id\": 1,,}\n]}", "line 2, column 12", nullptr},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.json);
        Config cfg;
        const auto problems = parse_config(c.json, cfg);
        // The failure message below reads problems[0], so an empty list has to stop the test here.
        ASSERT_FALSE(problems.empty());
        // The expected problem may stand anywhere in the list. Others beside it don't fail the
        // row, so a document with several faults can still be used.
        bool found = false;
        for (const Problem &p : problems)
            if (p.place == c.place && (c.message == nullptr || p.message == c.message))
                found = true;
        EXPECT_TRUE(found) << "first problem: " << problems[0].place << ": " << problems[0].message;
    }
    // More ranges than one value holds.
    {
        std::string list;
        for (int i = 1; i <= 4094; ++i)
            list += std::to_string(i) + ",";
        // The right side is built before the append, so the list ends up three times as long, plus
        // one: 3 * 4094 + 1 = 12283 elements. The closing "1" follows the last comma, which would
        // otherwise leave an empty element and cause a different error.
        list += list + list + "1";
        Config c;
        const auto p =
            parse_config(R"({"profiles":[{"id":1,"name":"a","commands":[{"name":"x","value":")" + list + "\"}]}]}", c);
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].place, "profiles[0].commands[0].value");
        EXPECT_EQ(p[0].message, "12283 ranges, at most 8190 fit in one value");
    }
    // A long text.
    Config cfg;
    // 128 bytes is the shortest description that must be refused.
    const std::string long_desc =
        R"({"profiles":[{"id":1,"name":"a","description":")" + std::string(128, 'd') + "\"}]}";
    const auto problems = parse_config(long_desc, cfg);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].place, "profiles[0].description");
    EXPECT_EQ(problems[0].message, "text of 128 bytes, at most 127 fit");
}

// The tests below rely on details of this text. Profile 10 has two raw commands besides its typed
// keys, and profile 11 comes last, has no interfaces and has exactly six settings stored as
// commands. Interfaces and switchport modes appear both by name and by number, so both spellings
// are read. Changing a key here changes the counts and the notification list expected further
// down.
const char *const FULL = R"({"profiles": [
  {"id": 10, "name": "uplink", "description": "to the core", "type": 1, "state": 1,
   "min_port": 1, "max_port": 48, "aux": 5,
   "switchport_mode": "trunk", "trunk_allowed_vlans": "1-10,100-200", "trunk_native_vlan": 20,
   "mtu": 9216, "shutdown": false, "arbo_service_port": false,
   "interfaces": ["eth1/1", 65538],
   "commands": [{"name": "storm_control", "command": "storm-control broadcast level 10", "value": 10},
                {"name": "switchport_trunk_allowed_pchn", "command": "x", "no_form": true, "value": "7"}]},
  {"id": 11, "name": "hosts", "type": 9, "switchport_mode": 1, "access_vlan": 100,
   "pvlan_trunk_allowed_vlans": "300-310", "pvlan_trunk_native_vlan": 300, "shutdown": true,
   "arbo_service_port": true}
]})";

class Records : public ::testing::Test {
  protected:
    // The records go in through standin_put directly, not through a Plan, so the Plan tests don't
    // depend on the code they check. Keys and values are passed with their lengths, as bytes. A
    // fatal failure here keeps the test body from running.
    void SetUp() override {
        standin_reset();
        ASSERT_TRUE(parse_config(FULL, cfg_).empty());
        for (const auto &[k, v] : encode(cfg_))
            ASSERT_EQ(standin_put(k.data(), static_cast<uint32_t>(k.size()), v.data(), static_cast<uint32_t>(v.size())),
                      0);
    }
    // The store outlives a single test within this process, so it is emptied again for whatever
    // runs next.
    void TearDown() override { standin_reset(); }

    // Runs one of the library's metadata queries for a profile, takes the number out and frees the
    // metadata. The checks are EXPECT because ASSERT works only in functions returning void; after
    // a failure the caller still gets a value to compare.
    static uint32_t u32(tesk_rc (*q)(uint32_t, void **), uint32_t id) {
        void *md = nullptr;
        uint32_t v = 0;
        EXPECT_EQ(q(id, &md), 0u);
        EXPECT_EQ(tesk_cmd_metadata_u32(md, &v), 0u);
        tesk_free_cmd_metadata(md);
        return v;
    }
    // The same pattern for a VLAN list. The ranges are turned into text in buf before the metadata
    // is freed, so the returned string depends on neither. The 128 bytes are ample for the short
    // lists in FULL.
    static std::string ranges(tesk_rc (*q)(uint32_t, void **), uint32_t id) {
        void *md = nullptr;
        const tesk_vlan_range_value *r = nullptr;
        size_t len = 0;
        EXPECT_EQ(q(id, &md), 0u);
        EXPECT_EQ(tesk_cmd_metadata_vlan_ranges(md, &r, &len), 0u);
        char buf[128] = "";
        tesk_vlan_ranges_format(r, buf, sizeof buf);
        tesk_free_cmd_metadata(md);
        return buf;
    }

    // Tests that need a different configuration edit a copy, so this one keeps describing what
    // SetUp stored.
    Config cfg_;
};

// What the encoders write is what the library reads.
TEST_F(Records, LibraryReadsWhatTheConfigurationSays) {
    tesk_profile_info info;
    ASSERT_EQ(tesk_get_profile_by_name("uplink", &info), 0u);
    EXPECT_EQ(info.profile_id, 10u);
    EXPECT_STREQ(info.description, "to the core");
    EXPECT_EQ(info.state, 1);
    EXPECT_EQ(info.min_port, 1u);
    EXPECT_EQ(info.max_port, 48u);
    EXPECT_EQ(info.aux, 5u);
    // The text "trunk" is stored as 2; profile 11 gives its mode as the number 1, which is
    // "access".
    EXPECT_EQ(u32(tesk_get_switchport_mode, 10), 2u);
    EXPECT_EQ(ranges(tesk_get_trunk_allowed_vlans, 10), "1-10,100-200");
    EXPECT_EQ(u32(tesk_get_trunk_native_vlans, 10), 20u);
    EXPECT_EQ(u32(tesk_get_config_if_mtu, 10), 9216u);
    // Starting at 9 keeps a call that never writes flag from passing for the expected 0.
    uint32_t shut = 9, flag = 9;
    EXPECT_EQ(tesk_get_profile_shutdown_cmd(10, &shut), 0u);
    EXPECT_EQ(shut, TESK_SHUT_NO_SHUTDOWN);
    EXPECT_EQ(tesk_get_arbo_config(10, 0, &flag), 0u);
    EXPECT_EQ(flag, 0u);

    EXPECT_EQ(u32(tesk_get_switchport_mode, 11), 1u);
    EXPECT_EQ(u32(tesk_get_switchport_access_vlan, 11), 100u);
    EXPECT_EQ(ranges(tesk_get_pvlan_trunk_allowed_vlans, 11), "300-310");
    EXPECT_EQ(u32(tesk_get_pvlan_trunk_native_vlan, 11), 300u);
    EXPECT_EQ(tesk_get_profile_shutdown_cmd(11, &shut), 0u);
    EXPECT_EQ(shut, TESK_SHUT_SHUTDOWN);
    // For a profile with the setting on, the return code carries the answer, so flag is not looked
    // at.
    EXPECT_EQ(tesk_get_arbo_config(11, 0, &flag), TESK_ERR_ARBO_SET);

    tesk_ifindex_list *list = nullptr;
    ASSERT_EQ(tesk_get_profile_ifindexlist(10, &list), 0u);
    // The count is asserted before the entries are indexed. The order is that of the
    // configuration, and 65538 comes back as 0x10002.
    ASSERT_EQ(list->count, 2u);
    EXPECT_EQ(list->if_index[0], 0x10001u);
    EXPECT_EQ(list->if_index[1], 0x10002u);
    tesk_free_profile_ifindexlist(list);
    // The reverse lookup, from interface to profile, must agree with the list just read.
    uint32_t bound = 0;
    EXPECT_EQ(tesk_get_if_profile(0x10002, &bound), 0u);
    EXPECT_EQ(bound, 10u);

    // A type-9 profile is listed with a filter of 1.
    tesk_profile_list *plist = nullptr;
    ASSERT_EQ(tesk_get_profilelist(1, 1, &plist), 0u);
    EXPECT_EQ(plist->count, 2u);
    tesk_free_profilelist(plist);
}

// The store holding a configuration, and that configuration written out
// and read again, make no change.
TEST_F(Records, WrittenOutAndReadAgainNothingChanges) {
    // A Plan compares a configuration with the store, so a size of 0 means the two already match.
    // The same measure serves for the copy read back from JSON, which avoids comparing Config
    // objects field by field.
    Plan same(cfg_);
    ASSERT_EQ(same.make(), 0u);
    EXPECT_EQ(same.size(), 0u);
    const auto j = to_json(cfg_);
    Config again;
    ASSERT_TRUE(parse_config(j.dump(), again).empty());
    Plan none(again);
    ASSERT_EQ(none.make(), 0u);
    EXPECT_EQ(none.size(), 0u);
    // The raw commands stay raw; the typed ones come back as typed keys.
    EXPECT_EQ(j["profiles"][0]["commands"].size(), 2u);
    EXPECT_EQ(j["profiles"][0]["trunk_allowed_vlans"], "1-10,100-200");
    // FULL wrote this mode as the number 1; the output uses the name.
    EXPECT_EQ(j["profiles"][1]["switchport_mode"], "access");
}

// Changes and their notifications: only what differs.
TEST_F(Records, ChangesAndNotificationsCoverExactlyWhatDiffers) {
    Config edited = cfg_;
    edited.profiles[0].description = "to the new core";                     // profile record
    // The typed settings sit in this list too, so its first entry is not storm_control from FULL
    // but the command "no arbo service-port", as the expected notices show.
    edited.profiles[0].commands.erase(edited.profiles[0].commands.begin()); // first by name
    edited.profiles.pop_back();                                             // profile 11 gone
    Plan plan(edited);
    ASSERT_EQ(plan.make(), 0u);
    size_t deletes = 0, updates = 0;
    // Whatever is not a delete counts as an update, so an unexpected addition would also break the
    // count of 1.
    for (size_t i = 0; i < plan.size(); ++i)
        (plan.change(i).op == Change::Delete ? deletes : updates) += 1;
    EXPECT_EQ(updates, 1u); // the profile record of 10
    // 11: profile, name, 6 commands; 10: one command.
    EXPECT_EQ(deletes, 1u + 1u + 6u + 1u);
    std::vector<Notification> notes;
    plan.notifications([&](const Notification &n) { notes.push_back(n); });
    std::vector<std::string> what;
    for (const auto &n : notes)
        what.push_back(n.what);
    // Ten changes give nine notifications, because the profile and name records of 11 share the
    // final notice. A changed profile record is announced as a whole profile, while a removed
    // command is announced by its stored text. Order matters here: the vectors are compared
    // element by element.
    const std::vector<std::string> expect = {
        "profile 10 \"uplink\"",
        "notice 10 \"no arbo service-port\"",
        "notice 11 \"arbo service-port\"",
        "notice 11 \"shutdown\"",
        "notice 11 \"switchport access vlan 100\"",
        "notice 11 \"switchport mode access\"",
        "notice 11 \"switchport private-vlan trunk allowed vlan 300-310\"",
        "notice 11 \"switchport private-vlan trunk native vlan 300\"",
        "notice 11 (profile deleted)", // the profile itself, after its commands
    };
    EXPECT_EQ(what, expect);
}

} // namespace

namespace {

// The record encoders answer with their record's size and write only into
// a buffer that holds it; 0 for a record that cannot exist.
TEST(Encoders, SizeFirstThenBytes) {
    const tesk_vlan_range two[] = {{1, 10}, {20, 30}};
    const uint32_t ifs[] = {0x10001, 0x10002, 0x10003};
    struct Case {
        const char *what;
        // Wraps encoders with different arguments into one form taking only a buffer and its size,
        // so that one loop can check them all.
        std::function<uint32_t(void *, uint32_t)> encode;
        uint32_t size; // 0: impossible
    };
    // Sizes are written as sums where they have parts: three interfaces add 3 * 4 = 12 bytes to
    // the 20 of an empty list, and the 24 in the ranges area are two 4-byte words plus two ranges
    // of 8 bytes. A null list is fine with a count of 0 but impossible with 1. The row with 9000
    // ranges passes an array of only two, so the encoder has to refuse by the count before it
    // reads the ranges.
    const Case table[] = {
        {"interface list", [&](void *b, uint32_t n) { return standin_intf_list_record(b, n, ifs, 3); }, 20 + 12},
        {"empty interface list", [&](void *b, uint32_t n) { return standin_intf_list_record(b, n, nullptr, 0); }, 20},
        {"null list", [&](void *b, uint32_t n) { return standin_intf_list_record(b, n, nullptr, 1); }, 0},
        {"command, no value",
         [&](void *b, uint32_t n) { return standin_cmd_record(b, n, "config_if_shut", "shutdown", 0, nullptr, 0); },
         304},
        {"command, long area",
         [&](void *b, uint32_t n) {
             static const std::vector<unsigned char> area(100, 0);
             return standin_cmd_record(b, n, "x", "", 0, area.data(), 100);
         },
         372},
        {"u32 area", [&](void *b, uint32_t n) { return standin_cmd_tlvs_u32(b, n, 7); }, 4 + 4 + 4},
        {"ranges area", [&](void *b, uint32_t n) { return standin_cmd_tlvs_vlan_ranges(b, n, 16, two, 2); },
         4 + 4 + 24},
        {"ranges too many for a TLV",
         [&](void *b, uint32_t n) { return standin_cmd_tlvs_vlan_ranges(b, n, 0, two, 9000); }, 0},
        {"notice", [&](void *b, uint32_t n) { return standin_notif_update_delete(b, n, 1, "mtu 9000"); },
         4 + 8 + 4 + 12},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.what);
        // A null buffer of size 0 asks only for the size; an impossible record answers 0 already
        // here.
        EXPECT_EQ(c.encode(nullptr, 0), c.size);
        if (c.size == 0)
            continue;
        // One byte longer than the record and filled with 0xEE, so both a partial write and a
        // write past the end show up.
        std::vector<unsigned char> buf(c.size + 1, 0xEE);
        // One byte short: the answer is still the full size needed, which is how a caller learns
        // that nothing was written.
        EXPECT_EQ(c.encode(buf.data(), c.size - 1), c.size);
        EXPECT_EQ(buf, std::vector<unsigned char>(c.size + 1, 0xEE)); // too small: untouched
        EXPECT_EQ(c.encode(buf.data(), c.size), c.size);
        EXPECT_EQ(buf[c.size], 0xEE); // nothing past the record
    }
    // The value inside the ranges area, in network order.
    std::vector<unsigned char> area(32);
    ASSERT_EQ(standin_cmd_tlvs_vlan_ranges(area.data(), 32, 16, two, 2), 32u);
    // The words are the 16 passed as an argument, the number of ranges, then the lower and upper
    // bound of each range. They start at offset 8 of the 32-byte area, after its first two 4-byte
    // parts.
    const unsigned char value[] = {0, 0, 0, 16, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 10, 0, 0, 0, 20, 0, 0, 0, 30};
    EXPECT_EQ(std::memcmp(area.data() + 8, value, sizeof value), 0);
}

} // namespace

// SPDX-License-Identifier: Apache-2.0
// The exported command lists drive what the private-VLAN queries probe.
#include <string>

#include "cmd_fixture.h"

namespace {

using cmd_test::Buffer;
using cmd_test::untouched;

constexpr uint32_t PID = 40;

struct ListQuery {
    const char *id;
    tesk_rc (*query)(uint32_t, void **);
    // The exported array itself, not a copy, so a write through this pointer changes what the next
    // query reads.
    const char **list;
    // Differs from the entry name because the wrapper hands its list to a shared scan, which logs
    // under its own name.
    std::string fn; // the name the scan's messages carry
    uint16_t type;
    std::string entry;         // the wrapper's name
    std::string wrapper_trace; // its first trace
};

// GoogleTest finds this by argument-dependent lookup and prints the id for a failing parameter
// instead of the raw bytes of the struct.
void PrintTo(const ListQuery &q, std::ostream *os) {
    *os << q.id;
}

const ListQuery LIST_QUERIES[] = {
    {"PvlanTrunkAllowed", tesk_get_pvlan_trunk_allowed_vlans, tesk_rova_pvlan_trunk_allowed_vlan_cmdlist,
     "tesk_get_vlan_range", TESK_TLV_CMD_VLAN_RANGES, "tesk_get_pvlan_trunk_allowed_vlans",
     "Wrapper function for tesk_get_vlan_range, with cmdlist [tesk_rova_pvlan_trunk_allowed_vlan_cmdlist]\n"},
    {"PvlanTrunkNative", tesk_get_pvlan_trunk_native_vlan, tesk_rova_pvlan_trunk_native_vlan_cmdlist,
     "tesk_get_single_vlan", TESK_TLV_CMD_U32, "tesk_get_pvlan_trunk_native_vlan",
     "Wrapper function for tesk_get_single_vlan, with cmdlist [tesk_rova_pvlan_trunk_native_vlan_cmdlist]\n"},
};

// Each test may rewrite the exported list; it is put back afterwards.
class ExportedList : public tesk_test::TeskTest, public ::testing::WithParamInterface<ListQuery> {
  protected:
    const ListQuery &q() const { return GetParam(); }
    // Slots of a list: the label shown in messages, one stored name to probe, and the null that
    // ends it. Only the pointers are saved, as the tests replace pointers and never edit the
    // strings.
    const char *saved[3] = {};
    void SetUp() override {
        TeskTest::SetUp();
        std::copy(q().list, q().list + 3, saved);
        cmd_test::seed_profile(PID, true);
    }
    void TearDown() override {
        // The lists are global to the process, so a rewritten one left behind would change what
        // later tests probe.
        std::copy(saved, saved + 3, q().list);
        TeskTest::TearDown();
    }
    // A value fit for the query's type, in big-endian words: the single word 7, or a ranges record
    // of size 16 (two header words and one pair, 8 + 8) with count 1 and the range 7 to 8.
    cmd_test::Bytes value() const {
        return q().type == TESK_TLV_CMD_U32 ? cmd_test::be32({7}) : cmd_test::be32({16, 1, 7, 8});
    }
};

TEST_P(ExportedList, HoldsItsLabelAndOneStoredName) {
    const bool allowed = q().type == TESK_TLV_CMD_VLAN_RANGES;
    EXPECT_STREQ(q().list[0],
                 allowed ? "switchport private-vlan trunk allowed vlan" : "switchport private-vlan trunk native vlan");
    EXPECT_STREQ(q().list[1],
                 allowed ? "switchport_set_pvlan_trunk_allowed_vlan" : "switchport_set_pvlan_trunk_native_vlan");
    EXPECT_EQ(q().list[2], nullptr);
}

TEST_P(ExportedList, TheWrapperTracesItsListThenRunsTheQuery) {
    Buffer b;
    // No command is seeded, and a query that finds nothing still returns 0.
    ASSERT_EQ(q().query(PID, &b.p), 0u);
    const auto &lines = tesk_test::log_lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].fn, q().entry);
    EXPECT_EQ(lines[0].body, q().wrapper_trace);
    EXPECT_EQ(lines[1].fn, q().fn);
    EXPECT_EQ(lines[1].body, "In " + q().fn + ".\n");
}

TEST_P(ExportedList, AChangedListChangesWhatIsProbed) {
    cmd_test::seed_cmd_tlv(PID, "my_pvlan_cmd", q().type, value());
    cmd_test::seed_cmd_tlv(PID, saved[1], q().type, value());
    q().list[0] = "my label";
    q().list[1] = "my_pvlan_cmd";
    Buffer b;
    ASSERT_EQ(q().query(PID, &b.p), 0u);
    ASSERT_NE(b.p, untouched());
    // The first word is the value 7 for the native query, but the record's size field, 16, for the
    // allowed one.
    EXPECT_EQ(cmd_test::read_buffer(b.p).words()[0], q().type == TESK_TLV_CMD_U32 ? 7u : 16u);
    EXPECT_EQ(standin_calls("rova_iterator_init"), 1u);
    expect_log(TESK_LOG_TRACE, q().fn, "Found [my label] command.\n");
    expect_log(TESK_LOG_TRACE, q().fn, "Successfully added tlv for [my label]\n");
}

TEST_P(ExportedList, AListOfOnlyItsLabelMakesNoProbe) {
    cmd_test::seed_cmd_tlv(PID, saved[1], q().type, value());
    // Ends the list right after its label. The record seeded above stays in the store, so the miss
    // comes from the list alone.
    q().list[1] = nullptr;
    Buffer b;
    EXPECT_EQ(q().query(PID, &b.p), 0u);
    // The return code is 0 here too; only the unwritten out pointer tells a miss from a hit.
    EXPECT_EQ(b.p, untouched());
    EXPECT_EQ(standin_calls("rova_iterator_init"), 0u);
    expect_log(TESK_LOG_TRACE, q().fn, "Going to early_exit\n");
    expect_log(TESK_LOG_TRACE, q().fn, "Could not find tlv for [" + std::string(saved[0]) + "]\n");
}

// A name the 128-byte name buffer cannot hold is probed cut to 127
// characters; the advance does not know the cut name and leaves it, so the
// scan ends after one probe per listed name instead of probing forever.
TEST_P(ExportedList, ANameTooLongForTheBufferEndsTheScan) {
    const std::string long_name(200, 'n');
    q().list[1] = long_name.c_str();
    Buffer b;
    EXPECT_EQ(q().query(PID, &b.p), 0u);
    EXPECT_EQ(b.p, untouched());
    EXPECT_EQ(standin_calls("rova_iterator_init"), 1u);
}

TEST_P(ExportedList, ANullLabelIsShownEmpty) {
    // The label serves the messages only, while the name in slot 1 is still probed and, with
    // nothing seeded, not found.
    q().list[0] = nullptr;
    Buffer b;
    EXPECT_EQ(q().query(PID, &b.p), 0u);
    expect_log(TESK_LOG_TRACE, q().fn, "Could not find tlv for []\n");
}

// The id ends each test's name, as in Lists/ExportedList.ANullLabelIsShownEmpty/PvlanTrunkNative,
// so it must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Lists, ExportedList, ::testing::ValuesIn(LIST_QUERIES),
                         [](const ::testing::TestParamInfo<ListQuery> &i) { return std::string(i.param.id); });

} // namespace

// SPDX-License-Identifier: Apache-2.0
// Values in the metadata buffer: the VLAN range conversion, the size rule
// and values too large for the 16-bit sizes it keeps.
#include <ostream>
#include <string>

#include "cmd_fixture.h"

namespace {

using cmd_test::Buffer;
using cmd_test::Bytes;
using cmd_test::untouched;

// Follows stored values into the caller's metadata buffer and checks them word by word. Range
// values are seeded big-endian, fetched through the trunk allowed query and compared in host
// order. The size rule is then called directly at lengths around the 16-bit limit, and the MTU
// query is run with values of those same lengths to show what the wrapped sizes lead to.
constexpr uint32_t PID = 40;
constexpr const char *TRUNK = "tesk_get_trunk_allowed_vlans";

class Ranges : public tesk_test::TeskTest {
  protected:
    void SetUp() override {
        TeskTest::SetUp();
        // Passing false leaves out the profile's name record, so nothing follows the command keys.
        cmd_test::seed_profile(PID, false);
    }
};

TEST_F(Ranges, EveryNumberReachesTheCallerInHostOrder) {
    const tesk_vlan_range ranges[] = {{1, 10}, {20, 30}};
    ASSERT_EQ(standin_seed_cmd_vlan_ranges(PID, "switchport_trunk_allowed_if_range", 16, ranges, 2), 0);
    Buffer b;
    ASSERT_EQ(tesk_get_trunk_allowed_vlans(PID, &b.p), 0u);
    const cmd_test::Tlv t = cmd_test::read_buffer(b.p);
    EXPECT_EQ(t.count, 1u);
    EXPECT_EQ(t.type, TESK_TLV_CMD_VLAN_RANGES);
    EXPECT_EQ(t.len, 24u);
    // The stored size word 16 arrives as seeded; it is not replaced by the TLV length, which is 8
    // + 2 * 8 = 24.
    EXPECT_EQ(t.words(), (std::vector<uint32_t>{16, 2, 1, 10, 20, 30}));
    expect_log(TESK_LOG_TRACE, TRUNK, "Size: 16; Range-count: 2\n");
    expect_log(TESK_LOG_TRACE, TRUNK, "Lower int: 1; Upper int: 10\n");
    expect_log(TESK_LOG_TRACE, TRUNK, "Lower int: 20; Upper int: 30\n");
    expect_log(TESK_LOG_TRACE, TRUNK, "Found switchport trunk allowed vlan command. Retrieving vlans from rova now.\n");
}

TEST_F(Ranges, NoRangesLeavesSizeAndCount) {
    // Four different bytes make a missed byte swap visible: 0x01020304 is 16909060, while swapped
    // it would be 67305985.
    ASSERT_EQ(standin_seed_cmd_vlan_ranges(PID, "switchport_trunk_allowed", 0x01020304, nullptr, 0), 0);
    Buffer b;
    ASSERT_EQ(tesk_get_trunk_allowed_vlans(PID, &b.p), 0u);
    EXPECT_EQ(cmd_test::read_buffer(b.p).words(), (std::vector<uint32_t>{0x01020304, 0}));
    expect_log(TESK_LOG_TRACE, TRUNK, "Size: 16909060; Range-count: 0\n");
    // No range may be traced at all, whatever its numbers, so the lines are searched by prefix
    // instead of by exact text.
    for (const auto &l : tesk_test::log_lines())
        EXPECT_EQ(l.body.rfind("Lower int", 0), std::string::npos) << l.text;
}

TEST_F(Ranges, BytesAfterTheLastRangeAreCarriedUnchanged) {
    Bytes v = cmd_test::be32({16, 1, 5, 6});
    // Three bytes make the value 19 long, not a multiple of 4. words() yields just the four whole
    // words, so the tail is compared separately.
    v.insert(v.end(), {0xde, 0xad, 0xbe});
    cmd_test::seed_cmd_tlv(PID, "switchport_trunk_allowed", TESK_TLV_CMD_VLAN_RANGES, v);
    Buffer b;
    ASSERT_EQ(tesk_get_trunk_allowed_vlans(PID, &b.p), 0u);
    const cmd_test::Tlv t = cmd_test::read_buffer(b.p);
    ASSERT_EQ(t.len, 19u);
    EXPECT_EQ(t.words(), (std::vector<uint32_t>{16, 1, 5, 6}));
    EXPECT_EQ(Bytes(t.value.begin() + 16, t.value.end()), (Bytes{0xde, 0xad, 0xbe}));
}

// ---- the size rule ------------------------------------------------------------

struct SizeCase {
    uint16_t len;
    // Wider than the 16 bits of the rule's parts, because the sum can reach 65536.
    uint32_t tlv_size;
    uint32_t total;
};

// GoogleTest would otherwise print the case's bytes, padding included.
void PrintTo(const SizeCase &c, std::ostream *os) {
    *os << "len " << c.len;
}

class SizeRule : public tesk_test::TeskTest, public ::testing::WithParamInterface<SizeCase> {};

// With the stand-in's tlv_data_size (rounding up to 4): 4 + size(len + 1),
// both 16-bit, then 4 more. From 65532 on the 16-bit sizes wrap.
TEST_P(SizeRule, KeepsSixteenBits) {
    const SizeCase c = GetParam();
    uint32_t tlv_size = 0, total = 0;
    tesk_get_metadata_size_from_tlv_len(c.len, &tlv_size, &total);
    EXPECT_EQ(tlv_size, c.tlv_size);
    EXPECT_EQ(total, c.total);
    expect_log(TESK_LOG_TRACE, "tesk_get_metadata_size_from_tlv_len",
               "Total metadata size: " + std::to_string(c.total) + "\n");
}

// Length 24 gives 4 + 28 = 32 and a total of 36. Length 65531 is the last that holds: 65532 is
// already a multiple of 4, so the sum is 65536. At 65532 the rounding of 65533 reaches 65536 and
// wraps to 0, leaving 4 and 8; at 65535 the + 1 itself wraps.
INSTANTIATE_TEST_SUITE_P(Lengths, SizeRule,
                         ::testing::Values(SizeCase{0, 8, 12}, SizeCase{3, 8, 12}, SizeCase{4, 12, 16},
                                           SizeCase{24, 32, 36}, SizeCase{65531, 65536, 65540}, SizeCase{65532, 4, 8},
                                           SizeCase{65535, 4, 8}));

TEST(SizeRuleArguments, NullSizePointersAreRefused) {
    tesk_test::clear_log();
    // There is no fixture here, so the test installs the log capture itself and must remove it at
    // the end.
    tesk_rova_log_cb = tesk_test::capture_log;
    uint32_t x = 77;
    tesk_get_metadata_size_from_tlv_len(4, nullptr, &x);
    tesk_get_metadata_size_from_tlv_len(4, &x, nullptr);
    // In each call x was the valid pointer, so 77 shows that one null argument keeps the other
    // output from being written.
    EXPECT_EQ(x, 77u);
    EXPECT_EQ(tesk_test::count_log(TESK_LOG_ERROR, "tesk_get_metadata_size_from_tlv_len",
                                   "NULL pointer passed for tlv_size_p"),
              1u);
    EXPECT_EQ(
        tesk_test::count_log(TESK_LOG_ERROR, "tesk_get_metadata_size_from_tlv_len", "NULL pointer passed for total_p"),
        1u);
    tesk_rova_log_cb = nullptr;
}

TEST(FreeCmdMetadata, AcceptsNull) {
    tesk_test::clear_log();
    // Set before the call, since the trace line is the only visible effect of freeing null besides
    // the return code.
    tesk_rova_log_cb = tesk_test::capture_log;
    EXPECT_EQ(tesk_free_cmd_metadata(nullptr), 0u);
    EXPECT_EQ(tesk_test::count_log(TESK_LOG_TRACE, "tesk_free_cmd_metadata", "In tesk_free_cmd_metadata\n"), 1u);
    tesk_rova_log_cb = nullptr;
}

// ---- values the 16-bit sizes cannot hold ----------------------------------------

class LargeValue : public tesk_test::TeskTest, public ::testing::WithParamInterface<uint16_t> {};

// Where the 16-bit size rule leaves less room than the value needs, the
// query refuses before it allocates; below that the whole value arrives.
TEST_P(LargeValue, IsRefusedWhereTheSizesWrap) {
    const uint16_t len = GetParam();
    cmd_test::seed_profile(PID, false);
    // The filler makes lost or altered bytes visible behind the number; the first four bytes are
    // overwritten with 1500, which the query converts.
    Bytes v(len, 0xab);
    const Bytes word = cmd_test::be32({1500});
    std::copy(word.begin(), word.end(), v.begin());
    cmd_test::seed_cmd_tlv(PID, "config_if_mtu", TESK_TLV_CMD_U32, v);

    Buffer b;
    const tesk_rc rc = tesk_get_config_if_mtu(PID, &b.p);
    if (len >= 65532) {
        EXPECT_EQ(rc, TESK_ERR_NO_MEMORY);
        // A failure after allocation sets the caller's pointer to null, so the marker still being
        // there shows that no buffer was made. For 65532 the rule offers a total of 8 bytes.
        EXPECT_EQ(b.p, untouched());
        expect_log(TESK_LOG_ERROR, "tesk_get_config_if_mtu", "Could not add tlv for mtu\n");
        return;
    }
    ASSERT_EQ(rc, 0u);
    const cmd_test::Tlv t = cmd_test::read_buffer(b.p);
    ASSERT_EQ(t.len, len);
    EXPECT_EQ(t.words()[0], 1500u);
    // The last filler byte proves that the value was copied to its end.
    EXPECT_EQ(t.value.back(), 0xab);
}

INSTANTIATE_TEST_SUITE_P(Lengths, LargeValue, ::testing::Values(uint16_t{65531}, uint16_t{65532}, uint16_t{65535}));

} // namespace

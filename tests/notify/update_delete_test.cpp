// SPDX-License-Identifier: Apache-2.0
// Update/delete notices decoded in one call.
#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "notif_builder.h"
#include "tesk_fixture.h"

namespace {

using tesk_test::Payload;
using tesk_test::TeskTest;

constexpr const char *FN = "tesk_parse_update_delete_rova_notification";
constexpr const char *FN_NOTICE = "tesk_decode_update_delete_notification";
constexpr uint32_t ID = TESK_NOTICE_HAS_PROFILE_ID;
constexpr uint32_t CMD = TESK_NOTICE_HAS_CMD;

struct NoticeCase {
    const char *label;
    std::function<void(Payload &)> build;
    uint32_t fail_nth; // the tlv_array_get_next call that fails, 0 for none
    tesk_rc rc;
    uint32_t profile_id; // what the record holds afterwards
    const char *cmd;
    const char *error; // the level-3 message, or null
    uint32_t present;  // the fields tesk_decode_update_delete_notification() reports
};
void PrintTo(const NoticeCase &c, std::ostream *os) {
    *os << c.label;
}

class Notice : public TeskTest, public ::testing::WithParamInterface<NoticeCase> {
  protected:
    // The case's message, with its fault armed.
    static tesk_test::MsgPtr message(const NoticeCase &c) {
        Payload p;
        c.build(p);
        if (c.fail_nth != 0) {
            EXPECT_EQ(standin_fail("tlv_array_get_next", 0x40490001u, c.fail_nth), 0);
        }
        return p.msg();
    }
};

// The record starts as {0xdeadbeef, "before"}: a field whose TLV is not met
// keeps it.
TEST_P(Notice, Decodes) {
    const NoticeCase &c = GetParam();
    auto msg = message(c);
    tesk_update_delete_info u;
    std::memset(&u, 0x5a, sizeof u);
    u.profile_id = 0xdeadbeef;
    std::strcpy(u.cmd, "before");

    EXPECT_EQ(tesk_parse_update_delete_rova_notification(msg.get(), &u), c.rc);
    EXPECT_EQ(u.profile_id, c.profile_id);
    EXPECT_STREQ(u.cmd, c.cmd);
    if (c.error != nullptr) {
        expect_log(TESK_LOG_ERROR, FN, c.error);
    } else {
        for (const auto &l : tesk_test::log_lines())
            EXPECT_NE(l.level, TESK_LOG_ERROR) << l.text;
    }
}

// The same notices through the decoder that says what they carried: a field
// it does not report is zero or empty, one it reports holds what the other
// decoder wrote, and the outcome and the refusal are the same.
TEST_P(Notice, SaysWhatTheNoticeCarried) {
    const NoticeCase &c = GetParam();
    auto msg = message(c);
    tesk_update_delete_notice n;
    std::memset(&n, 0x5a, sizeof n);

    EXPECT_EQ(tesk_decode_update_delete_notification(msg.get(), &n), c.rc);
    EXPECT_EQ(n.present, c.present);
    EXPECT_EQ(n.profile_id, (c.present & ID) != 0 ? c.profile_id : 0u);
    EXPECT_STREQ(n.cmd, (c.present & CMD) != 0 ? c.cmd : "");
    if (c.error != nullptr)
        expect_log(TESK_LOG_ERROR, FN_NOTICE, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Notice,
    ::testing::Values(
        NoticeCase{"CmdThenId", [](Payload &p) { p.text(15, "shutdown").u32(5, 9); }, 0, 0, 9, "shutdown", nullptr, ID | CMD},
        NoticeCase{"OnlyId", [](Payload &p) { p.u32(5, 9); }, 0, 0, 9, "before", nullptr, ID},
        // An identifier of 0 is carried all the same: only `present` tells it from none.
        NoticeCase{"IdZero", [](Payload &p) { p.u32(5, 0); }, 0, 0, 0, "before", nullptr, ID},
        NoticeCase{"LaterIdWins", [](Payload &p) { p.u32(5, 9).u32(5, 10); }, 0, 0, 10, "before", nullptr, ID},
        NoticeCase{"OtherTypesPassedOver", [](Payload &p) { p.u32(6, 1).text(4, "x").u32(5, 9).text(14, "y"); }, 0, 0,
                   9, "before", nullptr, ID},
        NoticeCase{"Empty", [](Payload &) {}, 0, 0, 0xdeadbeef, "before", nullptr, 0},
        NoticeCase{"CmdCutAtItsValue", [](Payload &p) { p.chars(15, "mtu 9000").u32(5, 9); }, 0, 0, 9, "mtu 9000",
                   nullptr, ID | CMD},
        NoticeCase{"CmdCutAt127", [](Payload &p) { p.text(15, std::string(200, 'c')); }, 0, 0, 0xdeadbeef,
                   "ccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc"
                   "cccccccccccccccccccccccccccccccc",
                   nullptr, CMD},
        NoticeCase{"ThirdTlvUnreadable", [](Payload &p) { p.u32(5, 9).text(15, "shutdown").u32(5, 10); }, 3,
                   TESK_ERR_TLV, 9, "shutdown", "TLV error ! \n", ID | CMD},
        NoticeCase{"ShortIdAfterCmd",
                   [](Payload &p) {
                       const unsigned char two[2] = {0, 7};
                       p.text(15, "shutdown").bytes(5, two, 2).text(15, "later");
                   },
                   0, TESK_ERR_BAD_MESSAGE, 0xdeadbeef, "shutdown",
                   "profile id TLV of 2 bytes is shorter than the 4 bytes expected", CMD}),
    [](const ::testing::TestParamInfo<NoticeCase> &i) { return std::string(i.param.label); });

TEST_F(Notice, TracesWhatItFinds) {
    Payload p;
    // Type 40 is unknown to the decoder but still counts among the 3 TLVs of the trace line.
    p.text(15, "shutdown").u32(5, 9).u32(40, 1);
    auto msg = p.msg();
    tesk_update_delete_info u{};
    ASSERT_EQ(tesk_parse_update_delete_rova_notification(msg.get(), &u), 0u);
    expect_log(TESK_LOG_TRACE, FN, "Number of TLVS: 3, Total size: " + std::to_string(p.size()) + "\n");
    expect_log(TESK_LOG_TRACE, FN, "found profile id ! \n");
    expect_log(TESK_LOG_TRACE, FN, "found cmd! \n");
}

TEST_F(Notice, NullArgumentsAreRefused) {
    Payload p;
    p.u32(5, 9);
    auto msg = p.msg();
    tesk_update_delete_info u{};
    EXPECT_EQ(tesk_parse_update_delete_rova_notification(nullptr, &u), TESK_ERR_INVALID_ARG);
    EXPECT_EQ(tesk_parse_update_delete_rova_notification(msg.get(), nullptr), TESK_ERR_INVALID_ARG);
    // The message carries id 9, so a 0 here shows that nothing was decoded into the record.
    EXPECT_EQ(u.profile_id, 0u);
    // Both arguments are checked before the payload is looked at, even when the message itself is
    // valid.
    EXPECT_EQ(standin_calls("nubo_payload_size"), 0u);
    expect_log(TESK_LOG_ERROR, FN, "NULL pointer passed for msg");
    expect_log(TESK_LOG_ERROR, FN, "NULL pointer passed for update_p");
}

} // namespace

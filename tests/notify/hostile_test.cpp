// SPDX-License-Identifier: Apache-2.0
// Notifications a hostile or broken publisher could send, and a TLV library
// that answers a step without its value: the decoders refuse them cleanly and
// spend time linear in the message.
#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

#include "notif_builder.h"
#include "tesk_fixture.h"

namespace {

using tesk_test::MsgPtr;
using tesk_test::Payload;
using tesk_test::TeskTest;

constexpr const char *UPDATE_FN = "tesk_parse_update_delete_rova_notification";
constexpr const char *ITER_FN = "tesk_get_notif_iter";

// A TLV array of `n` TLVs of type 7 and no value (4 bytes each), then the
// message carrying it.
MsgPtr many_tlvs(uint32_t n) {
    std::vector<unsigned char> buf(4 + size_t{n} * 4, 0);
    const uint32_t used = n * 4;
    std::memcpy(buf.data(), &used, 4);
    for (uint32_t i = 0; i < n; ++i) {
        const uint16_t type = 7;
        std::memcpy(buf.data() + 4 + size_t{i} * 4, &type, 2);
    }
    return Payload::raw_msg(buf.data(), static_cast<uint32_t>(buf.size()));
}

std::string too_many(const char *what, uint32_t n) {
    return "message of " + std::to_string(n) + " TLVs is more than the 65535 TLVs " + what;
}

class Hostile : public TeskTest {};

// The update/delete decoder counts the TLVs once, not once per step.
TEST_F(Hostile, UpdateDeleteCountsTheTlvsOnce) {
    Payload p;
    for (int i = 0; i < 50; ++i)
        p.u32(30, static_cast<uint32_t>(i));
    p.u32(TESK_TLV_PROFILE_ID, 9);
    auto msg = p.msg();
    tesk_update_delete_info u{};
    for (bool logging : {true, false}) {
        tesk_rova_log_cb = logging ? tesk_test::capture_log : nullptr;
        standin_calls_reset();
        ASSERT_EQ(tesk_parse_update_delete_rova_notification(msg.get(), &u), 0u);
        EXPECT_EQ(u.profile_id, 9u);
        // One count serves the payload trace, the count check and the decode.
        EXPECT_EQ(standin_calls("tlv_array_count"), 1u);
        EXPECT_EQ(standin_calls("tlv_array_get_next"), 51u);
    }
}

// A count that does not fit the iterator's 16 bits is refused, not wrapped;
// 65,535 TLVs still open and decode.
TEST_F(Hostile, TlvCountsAbove65535AreRefused) {
    for (uint32_t n : {65536u, 65538u, 70000u}) {
        tesk_test::clear_log();
        auto msg = many_tlvs(n);
        tesk_notif_iter it;
        std::memset(&it, 0x5a, sizeof it);
        const tesk_notif_iter before = it;
        EXPECT_EQ(tesk_get_notif_iter(msg.get(), &it), TESK_ERR_BAD_MESSAGE) << n;
        EXPECT_EQ(std::memcmp(&it, &before, sizeof it), 0) << n;
        expect_log(TESK_LOG_ERROR, ITER_FN, too_many("an iterator can walk", n));

        tesk_update_delete_info u;
        std::memset(&u, 0x5a, sizeof u);
        const tesk_update_delete_info u_before = u;
        EXPECT_EQ(tesk_parse_update_delete_rova_notification(msg.get(), &u), TESK_ERR_BAD_MESSAGE) << n;
        EXPECT_EQ(std::memcmp(&u, &u_before, sizeof u), 0) << n;
        expect_log(TESK_LOG_ERROR, UPDATE_FN, too_many("a notification may hold", n));
    }

    tesk_test::clear_log();
    auto msg = many_tlvs(65535);
    tesk_notif_iter it;
    ASSERT_EQ(tesk_get_notif_iter(msg.get(), &it), 0u);
    EXPECT_EQ(it.count, 65535u);
    tesk_update_delete_info u{};
    EXPECT_EQ(tesk_parse_update_delete_rova_notification(msg.get(), &u), 0u);
}

// A step that answers 0 without a value is a failed step for every decoder.
TEST_F(Hostile, StepWithoutValueIsAFailedStep) {
    Payload prof;
    prof.u32(TESK_TLV_PROFILE_ID, 3).text(TESK_TLV_PROFILE_NAME, "p").u32(TESK_TLV_PROFILE_TYPE, 1);
    Payload cmd;
    cmd.text(TESK_TLV_CMD_INFO_NAME, "n").text(TESK_TLV_CMD, "c").u32(TESK_TLV_CMD_INFO_NUMBER, 2);
    auto prof_msg = prof.msg();
    auto cmd_msg = cmd.msg();
    tesk_notif_iter it;
    ASSERT_EQ(tesk_get_notif_iter(prof_msg.get(), &it), 0u);
    tesk_notif_iter cmd_it;
    ASSERT_EQ(tesk_get_notif_iter(cmd_msg.get(), &cmd_it), 0u);
    standin_tlv_get_next_no_value(1);

    tesk_profile_summary summary;
    EXPECT_EQ(tesk_iter_get_profile_info(&it, &summary), TESK_ERR_TLV);
    EXPECT_EQ(summary.profile_id, 0u);
    EXPECT_EQ(it.index, 0u);
    tesk_cmd_info info;
    EXPECT_EQ(tesk_iter_get_cmd_info(&cmd_it, &info), TESK_ERR_TLV);
    EXPECT_STREQ(info.name, "");
    EXPECT_EQ(cmd_it.index, 0u);

    uint16_t type = 0;
    EXPECT_EQ(tesk_iter_get_next_type(&it, &type), TESK_ERR_TLV);
    EXPECT_EQ(it.value_len, 0u);
    int32_t max_port = -1;
    EXPECT_NE(tesk_iter_parse_profile_max_ports(&it, &max_port), 0u);
    EXPECT_EQ(max_port, -1);

    // The one-call decoder reads the header as tesk_iter_get_profile_info()
    // does: the same failed step, the same code.
    tesk_profile_notification whole;
    EXPECT_EQ(tesk_decode_profile_notification(prof_msg.get(), &whole), TESK_ERR_TLV);
    EXPECT_EQ(whole.header.profile_id, 0u);

    tesk_update_delete_info u{};
    u.profile_id = 77;
    EXPECT_EQ(tesk_parse_update_delete_rova_notification(prof_msg.get(), &u), TESK_ERR_TLV);
    EXPECT_EQ(u.profile_id, 77u);
    expect_log(TESK_LOG_ERROR, UPDATE_FN, "TLV error ! \n");
    const std::string tlv_text = err_to_str(TESK_ERR_TLV);
    expect_log(TESK_LOG_ERROR, "tesk_iter_get_profile_info", "tlv_array_get_next failed 420c009c " + tlv_text);
    expect_log(TESK_LOG_ERROR, "tesk_decode_profile_notification", "tlv_array_get_next failed 420c009c " + tlv_text);
    expect_log(TESK_LOG_ERROR, "tesk_iter_get_cmd_info", "tlv_array_get_next failed 0x420c009c " + tlv_text);
    expect_log(TESK_LOG_ERROR, "tesk_iter_get_next_type",
               "tlv_array_get_next failed with reason420c009c " + tlv_text);
}

} // namespace

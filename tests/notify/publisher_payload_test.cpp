// SPDX-License-Identifier: Apache-2.0
// The stand-in's publisher-side payloads, decoded by the library: the two
// are written apart, so each checks the other's reading of the layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "standin.h"
#include "standin_seed.h"
#include "teskrova.h"

namespace {

using MsgPtr = std::unique_ptr<nubo_msg, decltype(&standin_msg_free)>;

// Builds with an encoder twice, as a caller does: size first, then bytes.
template <typename F> std::vector<unsigned char> build(F f) {
    // A null buffer of size 0 asks for the size alone. The encoders answer 0 to a request they
    // cannot meet, so 0 is a failure here.
    const uint32_t n = f(nullptr, 0);
    EXPECT_NE(n, 0u);
    std::vector<unsigned char> buf(n, 0xEE);
    // The encoder answers the needed size on this call too, so both answers must be equal.
    EXPECT_EQ(f(buf.data(), n), n);
    return buf;
}

// The returned pointer owns the message and frees it with standin_msg_free(). In this file the
// payload vector outlives the message made from it.
MsgPtr msg_of(const std::vector<unsigned char> &payload) {
    return MsgPtr(standin_msg_new(payload.data(), static_cast<uint32_t>(payload.size())), &standin_msg_free);
}

// Everything a profile notification carries, as decoded.
struct Decoded {
    tesk_profile_summary head{};
    std::string description;
    // The -1 here and in `state` marks a TLV that was never met, which a decoded 0 could not be
    // told from: one case below does send 0 ports.
    int32_t max_ports = -1, min_ports = -1;
    uint32_t super = 0;
    int state = -1;
    std::vector<uint32_t> ifs;
    std::vector<uint16_t> unknown;
};

Decoded decode_profile(const std::vector<unsigned char> &payload) {
    Decoded d;
    MsgPtr msg = msg_of(payload);
    tesk_notif_iter it;
    EXPECT_EQ(tesk_get_notif_iter(msg.get(), &it), 0u);
    // Takes the header TLVs off the iterator, so the loop below starts at the first attribute.
    EXPECT_EQ(tesk_iter_get_profile_info(&it, &d.head), 0u);
    uint16_t type = 0;
    tesk_rc rc;
    // Stops at any non-zero code; the check after the loop tells the regular end, TESK_ERR_TLV,
    // from a real error.
    while ((rc = tesk_iter_get_next_type(&it, &type)) == 0) {
        // Declared inside the loop, so a value of one TLV cannot carry over into the next.
        char text[TESK_NAME_SIZE];
        uint8_t state = 0;
        uint32_t word = 0;
        switch (type) {
        case STANDIN_NOTIF_DESCRIPTION:
            EXPECT_EQ(tesk_iter_parse_profile_desc(&it, text), 0u);
            d.description = text;
            break;
        case STANDIN_NOTIF_MAX_PORTS:
            EXPECT_EQ(tesk_iter_parse_profile_max_ports(&it, &d.max_ports), 0u);
            break;
        case STANDIN_NOTIF_MIN_PORTS:
            EXPECT_EQ(tesk_iter_parse_profile_min_ports(&it, &d.min_ports), 0u);
            break;
        case STANDIN_NOTIF_SUPER_PROFILE:
            EXPECT_EQ(tesk_iter_parse_profile_super_profile(&it, &d.super), 0u);
            break;
        case STANDIN_NOTIF_STATE:
            EXPECT_EQ(tesk_iter_parse_profile_state(&it, &state), 0u);
            d.state = state;
            break;
        case STANDIN_NOTIF_IF_INDEX:
            EXPECT_EQ(tesk_iter_parse_profile_if_index(&it, &word), 0u);
            d.ifs.push_back(word);
            break;
        default:
            // Collected rather than failed at once; the caller expects the list to be empty.
            d.unknown.push_back(type);
        }
    }
    EXPECT_EQ(rc, TESK_ERR_TLV);
    return d;
}

TEST(PublisherPayload, ProfileNotificationsDecodeFieldForField) {
    // The cases keep bare pointers into this string, so it has to be declared before them and
    // outlive them.
    const std::string long_text(200, 'd');
    struct Case {
        const char *what;
        standin_profile p;
        uint32_t super;
        std::vector<uint32_t> ifs;
        std::string name, description; // as decoded
    };
    // Null texts are expected back as empty strings, and texts of 200 characters as their first
    // 127.
    const std::vector<Case> cases = {
        {"full", {10, "uplink", "to the core", 1, 1, 48, 2, 7}, 3, {0x10002, 0x30005}, "uplink", "to the core"},
        {"no super profile, no interfaces", {11, "hosts", "", 9, 0, 0, 0, 0}, 0, {}, "hosts", ""},
        {"null texts", {12, nullptr, nullptr, 12, 255, 1, 1, 0}, 0, {0x10001}, "", ""},
        {"long texts are cut to 127",
         {13, long_text.c_str(), long_text.c_str(), 2, 1, 4, 4, 0},
         0,
         {},
         long_text.substr(0, 127),
         long_text.substr(0, 127)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // build() calls this twice, first for the size and then for the bytes, so it must give the
        // same answer both times.
        const auto payload = build([&](void *b, uint32_t n) {
            return standin_notif_profile(b, n, &c.p, c.super, c.ifs.data(), static_cast<uint32_t>(c.ifs.size()));
        });
        const Decoded d = decode_profile(payload);
        EXPECT_EQ(d.head.profile_id, c.p.profile_id);
        EXPECT_EQ(d.head.name, c.name);
        EXPECT_EQ(d.head.type, c.p.type);
        EXPECT_EQ(d.description, c.description);
        EXPECT_EQ(d.max_ports, static_cast<int32_t>(c.p.max_port));
        EXPECT_EQ(d.min_ports, static_cast<int32_t>(c.p.min_port));
        // A super profile of 0 means none, and the decoder's default is also 0. The TLV count in
        // SizeIsExactAndShortBuffersStayUntouched shows that no such TLV is sent.
        EXPECT_EQ(d.super, c.super);
        EXPECT_EQ(d.state, c.p.state);
        EXPECT_EQ(d.ifs, c.ifs);
        EXPECT_TRUE(d.unknown.empty());
    }
}

TEST(PublisherPayload, NoticesAndCommandNotificationsDecode) {
    struct Case {
        uint32_t profile_id;
        const char *cmd;
        std::string expect;
    };
    // 300 characters, of which both kinds of notification give back the first 127.
    const std::string long_cmd(300, 'c');
    const std::vector<Case> cases = {
        {10, "switchport trunk native vlan 20", "switchport trunk native vlan 20"},
        {0xFFFFFFFFu, "", ""},
        {7, nullptr, ""},
        {8, long_cmd.c_str(), long_cmd.substr(0, 127)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expect);
        const auto payload =
            build([&](void *b, uint32_t n) { return standin_notif_update_delete(b, n, c.profile_id, c.cmd); });
        MsgPtr msg = msg_of(payload);
        tesk_update_delete_info info;
        // The pattern makes the empty and null commands count: if no command were written, the
        // text would start with 0x55 instead of being "".
        std::memset(&info, 0x55, sizeof info);
        ASSERT_EQ(tesk_parse_update_delete_rova_notification(msg.get(), &info), 0u);
        EXPECT_EQ(info.profile_id, c.profile_id);
        EXPECT_EQ(std::string(info.cmd), c.expect);

        // The same text as a command notification.
        const auto cmd_payload =
            build([&](void *b, uint32_t n) { return standin_notif_command(b, n, "mtu", c.cmd, c.profile_id); });
        MsgPtr cmd_msg = msg_of(cmd_payload);
        tesk_notif_iter it;
        tesk_cmd_info ci;
        // Must hold before the next step, and that one before `ci` is read, since neither record
        // is initialized here.
        ASSERT_EQ(tesk_get_notif_iter(cmd_msg.get(), &it), 0u);
        ASSERT_EQ(tesk_iter_get_cmd_info(&it, &ci), 0u);
        EXPECT_STREQ(ci.name, "mtu");
        EXPECT_EQ(std::string(ci.cmd), c.expect);
        EXPECT_EQ(ci.number, c.profile_id);
    }
}

// The size answer is exact: one byte less writes nothing, and what it
// writes is the whole array as the TLV library sizes it.
TEST(PublisherPayload, SizeIsExactAndShortBuffersStayUntouched) {
    const standin_profile p{1, "a", "b", 1, 1, 1, 1, 0};
    const uint32_t ifs[] = {0x10001};
    const uint32_t n = standin_notif_profile(nullptr, 0, &p, 0, ifs, 1);
    std::vector<unsigned char> buf(n, 0xEE);
    // The answer is still the full size, so a caller with a short buffer learns how much it needs.
    EXPECT_EQ(standin_notif_profile(buf.data(), n - 1, &p, 0, ifs, 1), n);
    EXPECT_EQ(buf, std::vector<unsigned char>(n, 0xEE));
    EXPECT_EQ(standin_notif_profile(buf.data(), n, &p, 0, ifs, 1), n);
    EXPECT_EQ(tlv_array_size(buf.data(), 1), n);
    // The 8 are 3 header TLVs, 4 for description, both port numbers and state, and 1 interface; a
    // super profile would make it 9.
    EXPECT_EQ(tlv_array_count(buf.data(), 1), 8u); // no super profile
    // Impossible requests.
    EXPECT_EQ(standin_notif_profile(nullptr, 0, nullptr, 0, nullptr, 0), 0u);
    // A null interface list is refused when its count is 2, whereas a count of 0 is a valid
    // request for no interfaces.
    EXPECT_EQ(standin_notif_profile(nullptr, 0, &p, 0, nullptr, 2), 0u);
}

} // namespace

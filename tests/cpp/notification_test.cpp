// SPDX-License-Identifier: Apache-2.0
// The notification view: a range-for over a received message's TLVs with
// typed decoders, on good and on malformed payloads.
#include <string>
#include <string_view>
#include <vector>

#include "notif_builder.h"
#include "tesk_fixture.h"
#include "teskrova.hpp"

namespace {

using tesk_test::Payload;
using tesk_test::TeskTest;

// The code injected into the platform's TLV iterator; the tests expect to get this same value back
// from the walk.
constexpr uint32_t FAULT = 0x40490077;

// Starts a payload with the three TLVs that profile_header() reads, in the order it needs:
// identifier, name, type. Callers chain their own attributes after them.
Payload profile_header(Payload p = Payload()) {
    return p.u32(TESK_NOTIF_TLV_PROFILE_ID, 7)
        .text(TESK_NOTIF_TLV_PROFILE_NAME, "uplink")
        .u32(TESK_NOTIF_TLV_PROFILE_TYPE, 1);
}

// What a subscriber makes of each attribute.
std::string decode(const teskrova::tlv &t) {
    // Generic because the decoders return results of different value types. A failed result
    // becomes text with its code, so a refusal shows up in a list comparison instead of being
    // dereferenced.
    auto num = [](const auto &r) { return r ? std::to_string(*r) : std::string("error ") + std::to_string(r.rc()); };
    switch (t.type()) {
    case TESK_NOTIF_TLV_DESCRIPTION: {
        const auto d = t.description();
        return d ? "description " + std::string(d->view()) : "error";
    }
    case TESK_NOTIF_TLV_MAX_PORTS:
        return "max " + num(t.max_ports());
    case TESK_NOTIF_TLV_MIN_PORTS:
        return "min " + num(t.min_ports());
    case TESK_NOTIF_TLV_SUPER_PROFILE:
        return "super " + num(t.super_profile());
    case TESK_NOTIF_TLV_STATE:
        return "state " + num(t.state());
    case TESK_NOTIF_TLV_IF_INDEX:
        return "if " + num(t.if_index());
    // An attribute without a decoder here is still listed, by type and size, so that a walk's
    // expected list has an entry for it.
    default:
        return "type " + std::to_string(t.type()) + " of " + std::to_string(t.bytes().size()) + " bytes";
    }
}

// Walks `n` and gives the walk's end status in `status`.
std::vector<std::string> walk(const teskrova::notification &n, tesk_rc &status) {
    std::vector<std::string> seen;
    // The TLVs are turned into strings of their own during the loop, so the list stays usable
    // after the message is gone.
    for (const teskrova::tlv &t : n.tlvs(status))
        seen.push_back(decode(t));
    return seen;
}
// For messages expected to be well formed: a nonzero end status fails the test, but the entries
// seen so far are still returned for comparison.
std::vector<std::string> walk(const teskrova::notification &n) {
    tesk_rc status = 0;
    auto seen = walk(n, status);
    EXPECT_EQ(status, 0u);
    return seen;
}

TEST_F(TeskTest, ProfileNotificationWalksAndDecodes) {
    // The index is stored in wire form and if_index() has to turn it back: 0x30005 is 196613, the
    // "if 196613" expected below.
    const uint32_t wire = ifidx_to_wire(0x30005);
    // The highest one-byte value shows that the state is read as unsigned: "state 255", not a
    // negative number.
    const uint8_t state = 0xff;
    const Payload p = profile_header()
                          .text(TESK_NOTIF_TLV_DESCRIPTION, "to the core")
                          .u32(TESK_NOTIF_TLV_MAX_PORTS, 64)
                          .u32(TESK_NOTIF_TLV_MIN_PORTS, 2)
                          .u32(TESK_NOTIF_TLV_SUPER_PROFILE, 300)
                          .bytes(TESK_NOTIF_TLV_STATE, &state, 1)
                          .bytes(TESK_NOTIF_TLV_IF_INDEX, &wire, 4)
                          .u32(99, 0);
    const auto msg = p.msg();
    auto n = teskrova::notification::open(msg.get());
    ASSERT_TRUE(n) << n.text();
    // Reading the header moves the position past its three TLVs. It must come before walk(), or
    // the list would begin with the identifier, name and type.
    const auto head = n->profile_header();
    ASSERT_TRUE(head) << head.text();
    EXPECT_EQ(head->profile_id, 7u);
    EXPECT_EQ(teskrova::text(head->name), "uplink");
    EXPECT_EQ(head->type, 1u);

    const std::vector<std::string> want = {
        "description to the core", "max 64", "min 2", "super 300", "state 255", "if 196613", "type 99 of 4 bytes"};
    EXPECT_EQ(walk(*n), want);
    // Each walk starts where the header left the position.
    EXPECT_EQ(walk(*n), want);
    // The one-call decoder and the kind agree with the walk.
    EXPECT_EQ(teskrova::kind(msg.get()), teskrova::notif_kind::profile);
    // Type 99 has no field in the decoded profile, so it is counted in passed_over rather than
    // making the message fail.
    const auto whole = teskrova::decode_profile(msg.get());
    ASSERT_TRUE(whole) << whole.text();
    EXPECT_EQ(whole->max_ports, 64);
    EXPECT_EQ(whole->if_index_count, 1u);
    EXPECT_EQ(whole->passed_over, 1u);
}

// A decoder refuses a TLV of another attribute and a value too short for it.
TEST_F(TeskTest, DecodersRefuseWrongTypeAndShortValue) {
    // Two bytes, where the port counts are otherwise written as 32-bit values, so min_ports() must
    // refuse it although the type matches.
    const uint16_t two = 0;
    const Payload p = profile_header()
                          .u32(TESK_NOTIF_TLV_MAX_PORTS, 64)
                          .bytes(TESK_NOTIF_TLV_MIN_PORTS, &two, 2)
                          .bytes(TESK_NOTIF_TLV_STATE, nullptr, 0);
    const auto msg = p.msg();
    auto n = teskrova::notification::open(msg.get());
    ASSERT_TRUE(n);
    ASSERT_TRUE(n->profile_header());
    // The TLVs are kept past the loop. They refer to the message, so msg has to outlive them.
    std::vector<teskrova::tlv> tlvs;
    for (const teskrova::tlv &t : *n)
        tlvs.push_back(t);
    ASSERT_EQ(tlvs.size(), 3u);
    const tesk_rc BAD = TESK_ERR_BAD_MESSAGE;
    // The one decoder that fits the type answers; the five others tried on the same TLV refuse it.
    EXPECT_EQ(*tlvs[0].max_ports(), 64);
    EXPECT_EQ(tlvs[0].min_ports().rc(), BAD);
    EXPECT_EQ(tlvs[0].description().rc(), BAD);
    EXPECT_EQ(tlvs[0].super_profile().rc(), BAD);
    EXPECT_EQ(tlvs[0].if_index().rc(), BAD);
    EXPECT_EQ(tlvs[0].state().rc(), BAD);
    EXPECT_EQ(tlvs[1].min_ports().rc(), BAD);
    EXPECT_EQ(tlvs[2].state().rc(), BAD);
    // The raw bytes stay available when the decoder refuses: an empty value is an empty span, not
    // an error.
    EXPECT_TRUE(tlvs[2].bytes().empty());
}

// Malformed messages, each refused where the C call refuses it.
TEST_F(TeskTest, MalformedNotifications) {
    // A message and the codes expected from opening it and from reading each header. The two
    // header codes are compared only if open() succeeds, so rows that fail to open carry 0 there.
    struct Case {
        const char *what;
        tesk_test::MsgPtr msg;
        tesk_rc open_rc;
        tesk_rc profile_rc;
        tesk_rc command_rc;
    };
    const unsigned char three[3] = {};
    Case cases[] = {
        {"3-byte payload", Payload::raw_msg(three, 3), TESK_ERR_BAD_MESSAGE, 0, 0},
        {"two TLVs", Payload().u32(5, 1).text(4, "x").msg(), 0, TESK_ERR_BAD_MESSAGE, TESK_ERR_BAD_MESSAGE},
        {"name of another type and length", Payload().u32(5, 1).text(9, "x").u32(6, 1).msg(), 0, TESK_ERR_BAD_MESSAGE,
         TESK_ERR_BAD_MESSAGE},
        {"short identifier", Payload().bytes(5, "ab", 2).text(4, "x").u32(6, 1).msg(), 0, TESK_ERR_BAD_MESSAGE,
         TESK_ERR_BAD_MESSAGE},
        {"command header out of order", Payload().text(15, "c").text(14, "n").u32(16, 1).msg(), 0, TESK_ERR_BAD_MESSAGE,
         TESK_ERR_BAD_MESSAGE},
        {"array larger than its payload", Payload().u32(5, 1).text(4, "x").u32(6, 1).msg(2), TESK_ERR_BAD_MESSAGE, 0,
         0},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto n = teskrova::notification::open(c.msg.get());
        EXPECT_EQ(n.rc(), c.open_rc);
        // A failed result holds no notification, so the header calls below must not be reached.
        if (!n)
            continue;
        EXPECT_EQ(n->profile_header().rc(), c.profile_rc);
        EXPECT_EQ(n->command_header().rc(), c.command_rc);
    }
    // A null message is a caller's mistake and has its own code, distinct from that of a malformed
    // payload.
    EXPECT_EQ(teskrova::notification::open(nullptr).rc(), TESK_ERR_INVALID_ARG);
}

// A TLV that cannot be read ends the walk with the platform's code.
TEST_F(TeskTest, WalkStopsAtUnreadableTlv) {
    const Payload p = profile_header().u32(TESK_NOTIF_TLV_MAX_PORTS, 1).u32(TESK_NOTIF_TLV_MIN_PORTS, 2);
    const auto msg = p.msg();
    auto n = teskrova::notification::open(msg.get());
    ASSERT_TRUE(n);
    ASSERT_TRUE(n->profile_header());
    // Armed after the header is read, so that the count begins with the walk: the first read gives
    // "max 1", the second fails with FAULT.
    ASSERT_EQ(standin_fail("tlv_array_get_next", FAULT, 2), 0);
    tesk_rc status = 0;
    EXPECT_EQ(walk(*n, status), std::vector<std::string>{"max 1"});
    EXPECT_EQ(status, FAULT);
    // The fault is used up by one failure. The next walk starts again at the same place, sees both
    // TLVs and overwrites the old status with 0.
    EXPECT_EQ(walk(*n, status).size(), 2u);
    EXPECT_EQ(status, 0u);

    // The status lives in the iterator, not in the range: a walk over a
    // notification that was moved from, or over a temporary, keeps its own.
    ASSERT_EQ(standin_fail("tlv_array_get_next", FAULT, 2), 0);
    // The iterator is taken before the move below and used after it, so it must not point back
    // into n. It yields one TLV, then the failed read makes it equal to the sentinel while rc()
    // keeps the code.
    auto it = n->begin();
    teskrova::notification moved = std::move(*n);
    size_t steps = 0;
    for (; it != std::default_sentinel; ++it)
        ++steps;
    EXPECT_EQ(steps, 1u);
    EXPECT_EQ(it.rc(), FAULT);
    steps = 0;
    // Before C++23 the temporary result is destroyed before the loop body first runs, so the range
    // must carry its own position. The message itself is still held by msg.
    for (const teskrova::tlv &t : teskrova::notification::open(msg.get())->tlvs(status))
        steps += t.type() != 0;
    EXPECT_EQ(steps, 5u); // from the start: the header TLVs too
    EXPECT_EQ(status, 0u);
    // Walks advance a copy of the position. The notification still stands at 3, just past the
    // header TLVs, and the move carried that over.
    EXPECT_EQ(moved.c_iter().index, 3u);
}

// A middle TLV handed out without a value is a failed step, never the end
// of the walk: the walk stops on it and says so.
TEST_F(TeskTest, WalkFailsOnAMiddleTlvWithoutAValue) {
    const Payload p = profile_header()
                          .u32(TESK_NOTIF_TLV_MAX_PORTS, 1)
                          .u32(TESK_NOTIF_TLV_MIN_PORTS, 2)
                          .u32(TESK_NOTIF_TLV_SUPER_PROFILE, 3);
    const auto msg = p.msg();
    auto n = teskrova::notification::open(msg.get());
    ASSERT_TRUE(n);
    ASSERT_TRUE(n->profile_header());
    standin_tlv_get_next_no_value_at(2);
    tesk_rc status = 0;
    EXPECT_EQ(walk(*n, status), std::vector<std::string>{"max 1"});
    EXPECT_EQ(status, TESK_ERR_TLV);
    EXPECT_EQ(walk(*n, status), (std::vector<std::string>{"max 1", "min 2", "super 3"}));
    EXPECT_EQ(status, 0u);
}

// The log handler gets every line on the calling thread; a call from it is
// refused, and the call that logs carries on.
TEST_F(TeskTest, LogHandlerAndItsRefusedCalls) {
    std::vector<std::string> lines;
    tesk_rc nested = 0;
    auto handler = [&](uint32_t level, std::string_view text) {
        lines.push_back(std::to_string(level) + " " + std::string(text));
        if (nested == 0)
            nested = teskrova::profile(7).rc();
    };
    ASSERT_EQ(teskrova::set_log(handler), 0u);
    EXPECT_EQ(teskrova::notification::open(nullptr).rc(), TESK_ERR_INVALID_ARG);
    EXPECT_EQ(teskrova::clear_log(), 0u);
    EXPECT_EQ(nested, TESK_ERR_BUSY);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("3 tesk_get_notif_iter(", 0), 0u) << lines[1];
    // Nothing reached the process-wide channel meanwhile; once the handler
    // is gone, it gets the messages again.
    EXPECT_TRUE(tesk_test::log_lines().empty()) << tesk_test::dump_log();
    EXPECT_EQ(teskrova::notification::open(nullptr).rc(), TESK_ERR_INVALID_ARG);
    EXPECT_EQ(tesk_test::count_log(TESK_LOG_ERROR, "tesk_get_notif_iter", "NULL pointer passed for msg or inter"), 1u);
    EXPECT_EQ(lines.size(), 2u);
}

TEST_F(TeskTest, CommandNotificationAndUpdateDelete) {
    const Payload c = Payload()
                          .text(TESK_NOTIF_TLV_CMD_INFO_NAME, "switchport_access_vlan")
                          .text(TESK_NOTIF_TLV_CMD, "switchport access vlan 5")
                          .u32(TESK_NOTIF_TLV_CMD_INFO_NUMBER, 3)
                          .u32(25, 5);
    const auto msg = c.msg();
    auto n = teskrova::notification::open(msg.get());
    ASSERT_TRUE(n);
    const auto head = n->command_header();
    ASSERT_TRUE(head) << head.text();
    EXPECT_EQ(teskrova::text(head->name), "switchport_access_vlan");
    EXPECT_EQ(teskrova::text(head->cmd), "switchport access vlan 5");
    EXPECT_EQ(head->number, 3u);
    EXPECT_EQ(walk(*n), std::vector<std::string>{"type 25 of 4 bytes"});

    const auto notice = Payload().u32(99, 1).u32(TESK_NOTIF_TLV_PROFILE_ID, 12).msg();
    const auto u = teskrova::update_delete(notice.get());
    ASSERT_TRUE(u);
    EXPECT_EQ(u->profile_id, 12u);
    EXPECT_EQ(teskrova::text(u->cmd), ""); // absent: empty, not the caller's bytes
    const auto carried = teskrova::update_delete_notice(notice.get());
    ASSERT_TRUE(carried);
    EXPECT_EQ(carried->present, TESK_NOTICE_HAS_PROFILE_ID);
    EXPECT_EQ(carried->profile_id, 12u);
    EXPECT_EQ(teskrova::update_delete(Payload::raw_msg("ab", 2).get()).rc(), TESK_ERR_BAD_MESSAGE);
    EXPECT_EQ(teskrova::kind(msg.get()), teskrova::notif_kind::command);
    EXPECT_EQ(teskrova::kind(notice.get()), teskrova::notif_kind::update_delete);
    EXPECT_EQ(teskrova::kind(Payload::raw_msg("ab", 2).get()), teskrova::notif_kind::unknown);
    EXPECT_EQ(teskrova::kind(nullptr), teskrova::notif_kind::unknown);
    EXPECT_EQ(teskrova::decode_profile(msg.get()).rc(), TESK_ERR_BAD_MESSAGE);
}

} // namespace

// SPDX-License-Identifier: Apache-2.0
// The kind of a notification, and that the decoder a kind names takes the
// message while the others' verdicts do not mislead.
#include <cstring>
#include <functional>
#include <string>

#include "notif_builder.h"
#include "tesk_fixture.h"

namespace {

using tesk_test::Payload;
using tesk_test::TeskTest;

// Checks how tesk_get_notif_kind() sorts messages into profile, command, update/delete or unknown.
// A table of payloads gives the expected kind, and decoder_takes() then runs the decoder of that
// kind on the same message to confirm that the two agree. Payloads that cannot be read or match no
// kind still return 0, with the unknown kind; an error code is expected for null arguments.
// Malformed payloads and failing platform steps are tested apart from the table.
class Kind : public TeskTest {};

const std::string NAME128(128, 'n'); // a name field of 128 bytes plus its NUL: 129

struct Case {
    const char *what;
    std::function<void(Payload &)> build;
    uint32_t kind;
};

// True when the decoder of `kind` decodes `msg`.
bool decoder_takes(uint32_t kind, const nubo_msg *msg) {
    tesk_notif_iter it{};
    if (kind == TESK_NOTIF_KIND_PROFILE) {
        tesk_profile_summary s;
        tesk_profile_notification whole;
        // The order matters: the iterator has to be open before the header decoder uses it, and &&
        // stops at the first failure. The one-call decoder must accept the message too.
        return tesk_get_notif_iter(msg, &it) == 0 && tesk_iter_get_profile_info(&it, &s) == 0 &&
               tesk_decode_profile_notification(msg, &whole) == 0;
    }
    if (kind == TESK_NOTIF_KIND_COMMAND) {
        tesk_cmd_info c;
        return tesk_get_notif_iter(msg, &it) == 0 && tesk_iter_get_cmd_info(&it, &c) == 0;
    }
    // Reached for every other kind, TESK_NOTIF_KIND_UNKNOWN included, so callers have to leave
    // that one out themselves.
    tesk_update_delete_info u{};
    return tesk_parse_update_delete_rova_notification(msg, &u) == 0;
}

TEST_F(Kind, TellsTheThreeKindsAndGarbledHeadersApart) {
    // Without a valid header of either sort, a four-byte type 5 or a type 15 TLV makes the message
    // an update/delete notice. So a command number of 2 bytes falls back to update/delete through
    // its type 15, while a 3-byte profile id, with no type 15 beside it, ends as unknown. Types 14
    // and 16 without a 15 do not count either.
    const Case cases[] = {
        {"profile", [](Payload &p) { p.u32(5, 7).text(4, "uplink").u32(6, 3).u32(8, 48); }, TESK_NOTIF_KIND_PROFILE},
        {"profile header of other types, taken by length",
         [](Payload &p) {
             const unsigned char five[5] = {0, 0, 0, 7, 0};
             p.bytes(40, five, 5).text(41, NAME128).bytes(42, five, 5);
         },
         TESK_NOTIF_KIND_PROFILE},
        {"profile of its header alone", [](Payload &p) { p.u32(5, 7).text(4, "x").u32(6, 1); },
         TESK_NOTIF_KIND_PROFILE},
        {"command", [](Payload &p) { p.text(14, "mtu").text(15, "mtu 9000").u32(16, 1).u32(25, 9000); },
         TESK_NOTIF_KIND_COMMAND},
        {"update/delete: profile and command", [](Payload &p) { p.u32(5, 7).text(15, "no shutdown"); },
         TESK_NOTIF_KIND_UPDATE_DELETE},
        {"update/delete: command first", [](Payload &p) { p.text(15, "mtu").u32(5, 7); },
         TESK_NOTIF_KIND_UPDATE_DELETE},
        {"update/delete: profile alone", [](Payload &p) { p.u32(5, 7); }, TESK_NOTIF_KIND_UPDATE_DELETE},
        {"update/delete: three TLVs, no header", [](Payload &p) { p.u32(5, 7).u32(9, 1).text(15, "x"); },
         TESK_NOTIF_KIND_UPDATE_DELETE},
        // Garbled: a header one TLV short, a number cut short, types out of
        // order, nothing a decoder reads.
        {"profile header of two TLVs", [](Payload &p) { p.u32(7, 7).text(4, "uplink"); }, TESK_NOTIF_KIND_UNKNOWN},
        {"profile id of 3 bytes", [](Payload &p) { p.bytes(5, "\0\0\7", 3).text(4, "uplink").u32(6, 3); },
         TESK_NOTIF_KIND_UNKNOWN},
        {"command number of 2 bytes", [](Payload &p) { p.text(14, "mtu").text(15, "mtu 9000").bytes(16, "\0\1", 2); },
         TESK_NOTIF_KIND_UPDATE_DELETE}, // not a command, but its type-15 TLV makes it a notice
        {"command header out of order", [](Payload &p) { p.text(15, "mtu").text(14, "mtu").u32(16, 1); },
         TESK_NOTIF_KIND_UPDATE_DELETE},
        {"command header without its command", [](Payload &p) { p.text(14, "mtu").u32(16, 1).u32(9, 1); },
         TESK_NOTIF_KIND_UNKNOWN},
        {"no TLV of a kind", [](Payload &p) { p.u32(9, 1).u32(10, 2).u32(11, 3).u32(12, 4); }, TESK_NOTIF_KIND_UNKNOWN},
        {"empty array", [](Payload &) {}, TESK_NOTIF_KIND_UNKNOWN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Payload p;
        c.build(p);
        const auto msg = p.msg();
        // Starts at a value no row expects, so a call that returns 0 without writing the kind is
        // caught.
        uint32_t kind = 99;
        ASSERT_EQ(tesk_get_notif_kind(msg.get(), &kind), 0u);
        EXPECT_EQ(kind, c.kind);
        if (kind != TESK_NOTIF_KIND_UNKNOWN) {
            EXPECT_TRUE(decoder_takes(kind, msg.get()));
        }
    }
}

// The mislabel the kind prevents: the update/delete decoder takes a profile
// notification without a complaint.
TEST_F(Kind, ProfileNotificationIsNotANotice) {
    Payload p;
    p.u32(5, 7).text(4, "uplink").u32(6, 3);
    const auto msg = p.msg();
    // The type 5 TLV is enough for this decoder, so its success says nothing about the kind.
    EXPECT_TRUE(decoder_takes(TESK_NOTIF_KIND_UPDATE_DELETE, msg.get()));
    uint32_t kind = 0;
    ASSERT_EQ(tesk_get_notif_kind(msg.get(), &kind), 0u);
    EXPECT_EQ(kind, TESK_NOTIF_KIND_PROFILE);
}

TEST_F(Kind, RefusedPayloadsAndFailingStepsAreUnknown) {
    Payload p;
    p.u32(5, 7).text(4, "uplink").u32(6, 3);
    uint32_t kind = 99;
    const unsigned char three[3] = {};
    // The temporary message lives until the end of the full expression, so get() stays valid
    // during the call.
    ASSERT_EQ(tesk_get_notif_kind(Payload::raw_msg(three, 3).get(), &kind), 0u); // shorter than 4 bytes
    EXPECT_EQ(kind, TESK_NOTIF_KIND_UNKNOWN);
    expect_log(TESK_LOG_ERROR, "tesk_get_notif_kind", "NUBO message is less then expected minimum payload size");
    // Reset, as the unknown left by the first call would hide a second call that writes nothing.
    kind = 99;
    ASSERT_EQ(tesk_get_notif_kind(p.msg(1).get(), &kind), 0u); // array larger than the payload
    EXPECT_EQ(kind, TESK_NOTIF_KIND_UNKNOWN);

    const auto msg = p.msg();
    standin_fail("tlv_array_get_next", STANDIN_ERR_TLV_END, 2);
    ASSERT_EQ(tesk_get_notif_kind(msg.get(), &kind), 0u);
    EXPECT_EQ(kind, TESK_NOTIF_KIND_UNKNOWN);
    standin_tlv_get_next_no_value(1);
    ASSERT_EQ(tesk_get_notif_kind(msg.get(), &kind), 0u);
    EXPECT_EQ(kind, TESK_NOTIF_KIND_UNKNOWN);
    standin_tlv_get_next_no_value(0);
    // With the switch off the same message is a profile again, so the unknown results came from
    // the failing steps and no state was kept.
    ASSERT_EQ(tesk_get_notif_kind(msg.get(), &kind), 0u);
    EXPECT_EQ(kind, TESK_NOTIF_KIND_PROFILE);
}

TEST_F(Kind, NullArguments) {
    Payload p;
    p.u32(5, 7);
    uint32_t kind = 99;
    EXPECT_EQ(tesk_get_notif_kind(nullptr, &kind), TESK_ERR_INVALID_ARG);
    EXPECT_EQ(kind, 99u);
    EXPECT_EQ(tesk_get_notif_kind(p.msg().get(), nullptr), TESK_ERR_INVALID_ARG);
}

} // namespace

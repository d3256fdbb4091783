// SPDX-License-Identifier: Apache-2.0
// The one-call profile notification decoder against the iterator and its
// attribute parsers: on every payload of the table both give the same
// result code and, on success, the same values.
#include <arpa/inet.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "notif_builder.h"
#include "tesk_fixture.h"

namespace {

using tesk_test::MsgPtr;
using tesk_test::Payload;

// The notification decoded TLV by TLV, as a subscriber does it with the
// iterator: the header, then each TLV with the parser of its type.
tesk_rc decode_per_tlv(const nubo_msg *msg, tesk_profile_notification *d) {
    // Clears the record first, so counters start at 0 and a field whose TLV never comes reads as
    // 0. The test compares the whole struct with memcmp, so bytes left unset here would show up as
    // a difference between the decoders.
    std::memset(d, 0, sizeof *d);
    tesk_notif_iter it;
    tesk_rc rc = tesk_get_notif_iter(msg, &it);
    if (rc != 0)
        return rc;
    // Has to come before the loop: it takes the three header TLVs off the iterator. Left in place,
    // they would land in the default branch and raise passed_over.
    rc = tesk_iter_get_profile_info(&it, &d->header);
    if (rc != 0)
        return rc;
    for (;;) {
        uint16_t type = 0;
        rc = tesk_iter_get_next_type(&it, &type);
        // Running out of TLVs is reported as TESK_ERR_TLV, so this code is the normal end of the
        // walk and becomes 0. Other non-zero codes go back to the caller as they are.
        if (rc == TESK_ERR_TLV)
            return 0;
        if (rc != 0)
            return rc;
        uint32_t ifx = 0;
        switch (type) {
        case TESK_NOTIF_TLV_DESCRIPTION:
            // The present bit is set even if the parser fails. That does no harm, since the check
            // after the switch returns the error and the test compares no values of a refused
            // message.
            rc = tesk_iter_parse_profile_desc(&it, d->description);
            d->present |= TESK_NOTIF_HAS_DESCRIPTION;
            break;
        case TESK_NOTIF_TLV_MAX_PORTS:
            rc = tesk_iter_parse_profile_max_ports(&it, &d->max_ports);
            d->present |= TESK_NOTIF_HAS_MAX_PORTS;
            break;
        case TESK_NOTIF_TLV_MIN_PORTS:
            rc = tesk_iter_parse_profile_min_ports(&it, &d->min_ports);
            d->present |= TESK_NOTIF_HAS_MIN_PORTS;
            break;
        case TESK_NOTIF_TLV_SUPER_PROFILE:
            rc = tesk_iter_parse_profile_super_profile(&it, &d->super_profile);
            d->present |= TESK_NOTIF_HAS_SUPER_PROFILE;
            break;
        case TESK_NOTIF_TLV_STATE:
            rc = tesk_iter_parse_profile_state(&it, &d->state);
            d->present |= TESK_NOTIF_HAS_STATE;
            break;
        case TESK_NOTIF_TLV_IF_INDEX:
            rc = tesk_iter_parse_profile_if_index(&it, &ifx);
            // Indexes past the bound are dropped but counted: with TESK_NOTIF_MAX_IF_INDEXES + 6
            // of these TLVs the array fills up and if_index_cut ends at 6. No present bit is set
            // for interfaces; if_index_count tells whether there are any.
            if (d->if_index_count < TESK_NOTIF_MAX_IF_INDEXES)
                d->if_index[d->if_index_count++] = ifx;
            else
                ++d->if_index_cut;
            break;
        default:
            // Nothing is parsed here; the next call of tesk_iter_get_next_type() moves on past the
            // unknown TLV.
            ++d->passed_over;
            break;
        }
        if (rc != 0)
            return rc;
    }
}

// Takes and returns the payload by value, so callers can chain more TLVs onto the result without
// sharing a buffer.
Payload header(Payload p = Payload()) {
    return p.u32(TESK_NOTIF_TLV_PROFILE_ID, 17)
        .text(TESK_NOTIF_TLV_PROFILE_NAME, "uplink")
        .u32(TESK_NOTIF_TLV_PROFILE_TYPE, 1);
}

// Holds 13 TLVs: 3 of the header, 5 single attributes and 5 interfaces. FailingStepReturnsItsCode
// picks its step numbers from this count, so a TLV added or removed here moves what those steps
// hit.
Payload full() {
    Payload p = header()
                    .text(TESK_NOTIF_TLV_DESCRIPTION, "to the core")
                    .u32(TESK_NOTIF_TLV_MAX_PORTS, 48)
                    .u32(TESK_NOTIF_TLV_MIN_PORTS, 1)
                    .u32(TESK_NOTIF_TLV_SUPER_PROFILE, 3)
                    .byte(TESK_NOTIF_TLV_STATE, 1);
    for (uint32_t i = 0; i < 5; ++i)
        p.u32(TESK_NOTIF_TLV_IF_INDEX, 0x10001 + i);
    return p;
}

// The message is made by a function, so it is built when the case runs and is owned by the loop
// that runs it. The extra checks in `more` run on success and may be left out.
struct Case {
    const char *what;
    std::function<MsgPtr()> msg;
    tesk_rc rc; // expected of both decoders
    std::function<void(const tesk_profile_notification &)> more = nullptr;
};

// A cut of 1 leaves the array's own size one byte larger than the payload that carries it.
MsgPtr of(const Payload &p, uint32_t cut = 0) {
    return p.msg(cut);
}

// Longer than the 127 characters a description keeps, so it has to be cut.
const std::string LONG(200, 'd');

std::vector<Case> cases() {
    std::vector<Case> c;
    c.push_back({"every attribute", [] { return of(full()); }, 0,
                 [](const tesk_profile_notification &d) {
                     EXPECT_EQ(d.header.profile_id, 17u);
                     EXPECT_STREQ(d.header.name, "uplink");
                     EXPECT_STREQ(d.description, "to the core");
                     EXPECT_EQ(d.max_ports, 48);
                     EXPECT_EQ(d.min_ports, 1);
                     EXPECT_EQ(d.super_profile, 3u);
                     EXPECT_EQ(d.state, 1u);
                     ASSERT_EQ(d.if_index_count, 5u);
                     EXPECT_EQ(d.if_index[4], 0x10005u);
                     EXPECT_EQ(d.present, 0x1fu);
                 }});
    c.push_back({"header only", [] { return of(header()); }, 0,
                 [](const tesk_profile_notification &d) { EXPECT_EQ(d.present, 0u); }});
    // None of the types 90 to 92 belongs to the header, yet it is accepted because the lengths
    // fit. The number is read from the first four of the five bytes, 0 0 0 9, which gives 9; the
    // fifth is ignored.
    c.push_back({"header TLVs taken by length",
                 [] {
                     char name[129] = "by length";
                     const uint8_t five[5] = {0, 0, 0, 9, 0};
                     return of(Payload().bytes(90, five, 5).bytes(91, name, 129).bytes(92, five, 5));
                 },
                 0, [](const tesk_profile_notification &d) { EXPECT_EQ(d.header.profile_id, 9u); }});
    // Type 8 is the known one of the three and sets max_ports to 4, which shows that the walk goes
    // on after the two unknown TLVs.
    c.push_back({"unknown types passed over", [] { return of(header().u32(99, 1).text(98, "x").u32(8, 4)); }, 0,
                 [](const tesk_profile_notification &d) {
                     EXPECT_EQ(d.passed_over, 2u);
                     EXPECT_EQ(d.max_ports, 4);
                 }});
    c.push_back({"a later TLV overwrites",
                 [] { return of(header().u32(TESK_NOTIF_TLV_MAX_PORTS, 1).u32(TESK_NOTIF_TLV_MAX_PORTS, 2)); }, 0,
                 [](const tesk_profile_notification &d) { EXPECT_EQ(d.max_ports, 2); }});
    // The value has 200 characters and no NUL; the first 127 are kept and the decoder has to add
    // the terminator itself.
    c.push_back(
        {"description without NUL cut to 127", [] { return of(header().chars(TESK_NOTIF_TLV_DESCRIPTION, LONG)); }, 0,
         [](const tesk_profile_notification &d) { EXPECT_EQ(std::string(d.description), LONG.substr(0, 127)); }});
    c.push_back({"empty description", [] { return of(header().bytes(TESK_NOTIF_TLV_DESCRIPTION, nullptr, 0)); }, 0,
                 [](const tesk_profile_notification &d) { EXPECT_STREQ(d.description, ""); }});
    // Each value equals its position, so the last slot must hold TESK_NOTIF_MAX_IF_INDEXES - 1:
    // the first ones are kept and the 6 later ones only counted. All these TLVs must fit into the
    // 4096-byte buffer of Payload.
    c.push_back({"interfaces beyond the bound are counted",
                 [] {
                     Payload p = header();
                     for (uint32_t i = 0; i < TESK_NOTIF_MAX_IF_INDEXES + 6; ++i)
                         p.u32(TESK_NOTIF_TLV_IF_INDEX, i);
                     return of(p);
                 },
                 0,
                 [](const tesk_profile_notification &d) {
                     EXPECT_EQ(d.if_index_count, TESK_NOTIF_MAX_IF_INDEXES);
                     EXPECT_EQ(d.if_index_cut, 6u);
                     EXPECT_EQ(d.if_index[TESK_NOTIF_MAX_IF_INDEXES - 1], TESK_NOTIF_MAX_IF_INDEXES - 1);
                 }});
    // Malformed.
    c.push_back({"two TLVs", [] { return of(Payload().u32(5, 1).text(4, "x")); }, TESK_ERR_BAD_MESSAGE});
    // An empty array passes the size check of the opener; the refusal comes from the missing
    // header.
    c.push_back({"no TLV", [] { return of(Payload()); }, TESK_ERR_BAD_MESSAGE});
    c.push_back({"payload under 4 bytes", [] { return Payload::raw_msg("abc", 3); }, TESK_ERR_BAD_MESSAGE});
    // The whole array is built, then the payload is made one byte shorter than the size the array
    // states.
    c.push_back({"array longer than the payload", [] { return of(full(), 1); }, TESK_ERR_BAD_MESSAGE});
    c.push_back({"short profile id",
                 [] {
                     const uint8_t three[3] = {0, 0, 1};
                     return of(Payload().bytes(5, three, 3).text(4, "x").u32(6, 1));
                 },
                 TESK_ERR_BAD_MESSAGE});
    // The counterpart of the case taken by length: "x" with its NUL is 2 bytes, so neither the
    // type nor the length marks it as a name.
    c.push_back({"name of another type and length", [] { return of(Payload().u32(5, 1).text(77, "x").u32(6, 1)); },
                 TESK_ERR_BAD_MESSAGE});
    c.push_back({"short type", [] { return of(Payload().u32(5, 1).text(4, "x").byte(6, 1)); }, TESK_ERR_BAD_MESSAGE});
    // The lambda copies `type`, since it runs only after this loop and cases() itself have ended.
    for (uint16_t type :
         {TESK_NOTIF_TLV_MAX_PORTS, TESK_NOTIF_TLV_MIN_PORTS, TESK_NOTIF_TLV_SUPER_PROFILE, TESK_NOTIF_TLV_IF_INDEX})
        c.push_back({"short 32-bit attribute",
                     [type] {
                         const uint8_t two[2] = {1, 2};
                         return of(header().bytes(type, two, 2));
                     },
                     TESK_ERR_BAD_MESSAGE});
    // Unlike a description, which may be empty, a state needs at least its one byte.
    c.push_back(
        {"empty state", [] { return of(header().bytes(TESK_NOTIF_TLV_STATE, nullptr, 0)); }, TESK_ERR_BAD_MESSAGE});
    return c;
}

class ProfileNotification : public tesk_test::TeskTest {};

TEST_F(ProfileNotification, AgreesWithThePerTlvDecoders) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.what);
        const MsgPtr msg = c.msg();
        ASSERT_NE(msg, nullptr);
        tesk_profile_notification one, ref;
        // The pattern makes a field the one-call decoder forgets to set differ from `ref`, which
        // decode_per_tlv() clears itself.
        std::memset(&one, 0x5a, sizeof one);
        EXPECT_EQ(decode_per_tlv(msg.get(), &ref), c.rc);
        EXPECT_EQ(tesk_decode_profile_notification(msg.get(), &one), c.rc);
        // After a refusal just the result codes have to agree; what the records hold is not
        // compared.
        if (c.rc != 0)
            continue;
        // Compared on its own first, so that a difference in the header is reported as such before
        // the whole record is.
        EXPECT_EQ(std::memcmp(&one.header, &ref.header, sizeof one.header), 0);
        EXPECT_EQ(std::memcmp(&one, &ref, sizeof one), 0);
        if (c.more)
            c.more(one);
    }
}

// A failing step of the TLV library ends the walk with its code, as it ends
// the iterator's walk.
TEST_F(ProfileNotification, FailingStepReturnsItsCode) {
    const MsgPtr msg = full().msg();
    // Counting one step per TLV of full(), steps 1 and 2 fall into the header, 5 into the single
    // attributes and 13 on the last interface.
    for (uint32_t nth : {1u, 2u, 5u, 13u}) {
        SCOPED_TRACE(nth);
        tesk_profile_notification d;
        ASSERT_EQ(standin_fail("tlv_array_get_next", 0x7001, nth), 0);
        EXPECT_EQ(tesk_decode_profile_notification(msg.get(), &d), 0x7001u);
        // Keeps a planned failure from reaching into the next round.
        standin_fail_clear();
    }
}

TEST_F(ProfileNotification, NullArguments) {
    tesk_profile_notification d;
    const MsgPtr msg = full().msg();
    EXPECT_EQ(tesk_decode_profile_notification(nullptr, &d), TESK_ERR_INVALID_ARG);
    EXPECT_EQ(tesk_decode_profile_notification(msg.get(), nullptr), TESK_ERR_INVALID_ARG);
    // Both calls log the same text, hence the count of 2.
    expect_log(TESK_LOG_ERROR, "tesk_decode_profile_notification", "NULL pointer passed for msg or out", 2);
}

} // namespace

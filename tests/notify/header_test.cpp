// SPDX-License-Identifier: Apache-2.0
// Header decoders of profile and command notifications.
#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "notif_builder.h"
#include "tesk_fixture.h"

namespace {

using tesk_test::Payload;
using tesk_test::TeskTest;

// The tests build notifications as arrays of type-length-value entries (TLVs) with Payload, open
// an iterator on them and decode the three leading TLVs into a profile or command record. Between
// them they check the return code, the bytes of the record, where the iterator stands and what was
// logged. The Header fixture owns message and iterator, and open() has to run before a decoder or
// next_type(). The parameterized fixtures derive from it, and BothDecoders puts the two decoders
// through the same tests.
constexpr const char *PROFILE_FN = "tesk_iter_get_profile_info";
constexpr const char *CMD_FN = "tesk_iter_get_cmd_info";

// Zeroes the whole struct, so padding also matches when two summaries are compared with memcmp.
// The name is copied with its NUL and without a bound, so it has to fit s.name; the longest passed
// here has 127 characters, 128 bytes.
tesk_profile_summary summary(uint32_t id, const std::string &name, uint32_t type) {
    tesk_profile_summary s;
    std::memset(&s, 0, sizeof s);
    s.profile_id = id;
    std::memcpy(s.name, name.c_str(), name.size() + 1);
    s.type = type;
    return s;
}

class Header : public TeskTest {
  protected:
    // Opens `p` into it_ (keeping the message alive).
    void open(const Payload &p) {
        // it_ points into the payload of msg_, so the message is stored first and has to stay
        // until the last use of it_. Opening a second message replaces the first, and it_ is
        // usable again only after the next line succeeds.
        msg_ = p.msg();
        ASSERT_EQ(tesk_get_notif_iter(msg_.get(), &it_), 0u);
    }
    uint16_t next_type() {
        uint16_t type = 0;
        EXPECT_EQ(tesk_iter_get_next_type(&it_, &type), 0u);
        return type;
    }
    tesk_test::MsgPtr msg_{nullptr, &standin_msg_free};
    tesk_notif_iter it_{};
};

TEST_F(Header, ProfileOfExactlyThreeTlvs) {
    Payload p;
    p.u32(5, 77).text(4, "uplink").u32(6, 3);
    open(p);
    tesk_profile_summary s;
    // The 0x5a fill exposes bytes the decoder leaves unwritten: the memcmp below covers the whole
    // struct, and a buffer that began as zeros would hide a missing reset.
    std::memset(&s, 0x5a, sizeof s);

    ASSERT_EQ(tesk_iter_get_profile_info(&it_, &s), 0u);
    const tesk_profile_summary want = summary(77, "uplink", 3);
    EXPECT_EQ(std::memcmp(&s, &want, sizeof s), 0); // bytes after the name's NUL are zero
    EXPECT_EQ(it_.index, 3u);
    uint16_t type = 0;
    EXPECT_EQ(tesk_iter_get_next_type(&it_, &type), TESK_ERR_TLV);
    expect_log(TESK_LOG_TRACE, PROFILE_FN, "Entered");
    expect_log(TESK_LOG_TRACE, PROFILE_FN, "TLV type 4, length 7\n");
    expect_log(TESK_LOG_TRACE, PROFILE_FN, "Successfully parsed profile_info(77, uplink, 3)");
}

// Profile header TLVs are accepted by their type or, of another type, by
// their length; a value too short for its number is refused.
struct ProfileCase {
    const char *label;
    std::function<void(Payload &)> build;
    tesk_rc rc;
    const char *message; // level-3 message, or null
    // Compared byte for byte on refusal too, so it holds what was decoded before the refused TLV
    // and zeros for the rest.
    tesk_profile_summary want;
};
void PrintTo(const ProfileCase &c, std::ostream *os) {
    *os << c.label;
}

class ProfileHeader : public Header, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(ProfileHeader, AcceptsOrRefuses) {
    const ProfileCase &c = GetParam();
    Payload p;
    c.build(p);
    p.u32(40, 1); // an attribute after the header
    open(p);
    const tesk_notif_iter before = it_;
    tesk_profile_summary s;
    std::memset(&s, 0x5a, sizeof s);

    EXPECT_EQ(tesk_iter_get_profile_info(&it_, &s), c.rc);
    EXPECT_EQ(std::memcmp(&s, &c.want, sizeof s), 0)
        << s.profile_id << " '" << std::string(s.name, strnlen(s.name, sizeof s.name)) << "' " << s.type;
    if (c.rc == 0) {
        EXPECT_EQ(it_.index, 3u);
        EXPECT_EQ(next_type(), 40u);
    } else {
        EXPECT_EQ(std::memcmp(&it_, &before, sizeof it_), 0);
        expect_log(TESK_LOG_ERROR, PROFILE_FN, c.message);
    }
}

// With all 5 bytes the value passes by length under types 7 and 8, and the first four, read
// big-endian, give 9. Cut to 3 or 2 bytes it is too short for a number even under the right type,
// 5 or 6.
const unsigned char ID5[5] = {0, 0, 0, 9, 0xee}; // 9 and a spare byte
// text() adds a NUL, so the TLV is 129 bytes long and is taken as a name under type 9; the record
// keeps 127 characters.
const std::string NAME128(128, 'n');

// Refused rows show how far decoding got: a bad id leaves everything zero, a bad name leaves id 9
// alone, a bad type leaves id 9 and name a. The two id rows under type 7 carry the same number,
// but 5 bytes are accepted and 4 are not. The last lambda turns labels into test names, so they
// must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileHeader,
    ::testing::Values(
        ProfileCase{"IdByLength", [](Payload &p) { p.bytes(7, ID5, 5).text(4, "a").u32(6, 1); }, 0, nullptr,
                    summary(9, "a", 1)},
        ProfileCase{"IdOfOtherTypeAndLength", [](Payload &p) { p.u32(7, 9).text(4, "a").u32(6, 1); },
                    TESK_ERR_BAD_MESSAGE, "tlv size of profile_id is less then expected", summary(0, "", 0)},
        ProfileCase{"IdTooShort", [](Payload &p) { p.bytes(5, ID5, 3).text(4, "a").u32(6, 1); }, TESK_ERR_BAD_MESSAGE,
                    "tlv size of profile_id is less then expected", summary(0, "", 0)},
        ProfileCase{"NameByLength129", [](Payload &p) { p.u32(5, 9).text(9, NAME128).u32(6, 1); }, 0, nullptr,
                    summary(9, NAME128.substr(0, 127), 1)},
        ProfileCase{"NameOfOtherTypeAndLength",
                    [](Payload &p) { p.u32(5, 9).chars(9, std::string(20, 'x')).u32(6, 1); }, TESK_ERR_BAD_MESSAGE,
                    "tlv size of profile name is less then expected", summary(9, "", 0)},
        ProfileCase{"EmptyName", [](Payload &p) { p.u32(5, 9).chars(4, "").u32(6, 1); }, 0, nullptr, summary(9, "", 1)},
        ProfileCase{"TypeByLength", [](Payload &p) { p.u32(5, 9).text(4, "a").bytes(8, ID5, 5); }, 0, nullptr,
                    summary(9, "a", 9)},
        ProfileCase{"TypeTooShort", [](Payload &p) { p.u32(5, 9).text(4, "a").bytes(6, ID5, 2); }, TESK_ERR_BAD_MESSAGE,
                    "tlv size of profile type is less then expected", summary(9, "a", 0)}),
    [](const ::testing::TestParamInfo<ProfileCase> &i) { return std::string(i.param.label); });

// Texts are cut at 127 characters, and at the value's end when they hold no
// NUL (here the next TLV's bytes follow the name directly).
TEST_F(Header, ProfileNameIsCutAtItsLimitAndAtItsValue) {
    tesk_profile_summary s;
    Payload p;
    p.u32(5, 1).text(4, std::string(200, 'q')).u32(6, 1);
    open(p);
    ASSERT_EQ(tesk_iter_get_profile_info(&it_, &s), 0u);
    EXPECT_EQ(std::string(s.name), std::string(127, 'q'));

    Payload q;
    q.u32(5, 1).chars(4, "abcdefgh").u32(6, 1);
    // Reopening drops the first message. The name now has to end by its TLV length of 8, as no NUL
    // marks it.
    open(q);
    ASSERT_EQ(tesk_iter_get_profile_info(&it_, &s), 0u);
    EXPECT_STREQ(s.name, "abcdefgh");
}

TEST_F(Header, CommandHeader) {
    Payload p;
    p.text(14, "switchport").chars(15, "switchport mode trunk").u32(16, 42).u32(40, 1);
    open(p);
    tesk_cmd_info c;
    // The name has 10 characters, so the check of its last byte below can pass only if the decoder
    // cleared the fill beyond the copied text.
    std::memset(&c, 0x5a, sizeof c);

    ASSERT_EQ(tesk_iter_get_cmd_info(&it_, &c), 0u);
    EXPECT_STREQ(c.name, "switchport");
    EXPECT_STREQ(c.cmd, "switchport mode trunk"); // no NUL in the message: cut at the value's end
    EXPECT_EQ(c.number, 42u);
    EXPECT_EQ(c.name[sizeof c.name - 1], 0); // zeroed before the copy
    EXPECT_EQ(it_.index, 3u);
    EXPECT_EQ(next_type(), 40u);
    expect_log(TESK_LOG_TRACE, CMD_FN, "Entered tesk_iter_get_cmd_info\n");
    expect_log(TESK_LOG_TRACE, CMD_FN, "Successfully parsed cmd_info(switchport, switchport mode trunk, 42)\n");
}

// Command header TLVs are taken by type only, in order; the number needs
// four bytes.
struct CmdCase {
    const char *label;
    std::function<void(Payload &)> build;
    const char *name; // what is decoded before the refusal
    const char *cmd;
};
void PrintTo(const CmdCase &c, std::ostream *os) {
    *os << c.label;
}

class CmdHeader : public Header, public ::testing::WithParamInterface<CmdCase> {};

TEST_P(CmdHeader, RefusedAsUnexpected) {
    const CmdCase &c = GetParam();
    Payload p;
    c.build(p);
    open(p);
    const tesk_notif_iter before = it_;
    tesk_cmd_info info;
    std::memset(&info, 0x5a, sizeof info);

    EXPECT_EQ(tesk_iter_get_cmd_info(&it_, &info), TESK_ERR_BAD_MESSAGE);
    EXPECT_STREQ(info.name, c.name);
    EXPECT_STREQ(info.cmd, c.cmd);
    EXPECT_EQ(info.number, 0u);
    EXPECT_EQ(std::memcmp(&it_, &before, sizeof it_), 0);
    expect_log(TESK_LOG_ERROR, CMD_FN, "Unexpected tlv\n");
}

// SwappedTexts fails at the first TLV, type 15 where 14 is due, so both texts stay empty.
// WrongThird has a full four-byte number but under type 17, and length does not make up for the
// type as it can for profiles. ShortNumber has the right type 16 with two bytes. The last two keep
// n and c.
INSTANTIATE_TEST_SUITE_P(
    Cases, CmdHeader,
    ::testing::Values(CmdCase{"SwappedTexts", [](Payload &p) { p.text(15, "c").text(14, "n").u32(16, 1); }, "", ""},
                      CmdCase{"WrongThird", [](Payload &p) { p.text(14, "n").text(15, "c").u32(17, 1); }, "n", "c"},
                      CmdCase{"ShortNumber",
                              [](Payload &p) {
                                  const unsigned char two[2] = {0, 1};
                                  p.text(14, "n").text(15, "c").bytes(16, two, 2);
                              },
                              "n", "c"}),
    [](const ::testing::TestParamInfo<CmdCase> &i) { return std::string(i.param.label); });

// What both decoders share: a message with fewer than three TLVs, a failed
// read of a header TLV, and decoding again after a walk.
struct Decoder {
    const char *label;
    const char *fn;
    const char *next_failure; // format of a failed tlv_array_get_next, up to the code
    std::function<void(Payload &)> header;
    tesk_rc (*decode)(tesk_notif_iter *, void *record);
    // Has to be the size of the type that decode casts its void pointer to, since it sets both the
    // buffer length and the compared range.
    size_t record_size;
};
void PrintTo(const Decoder &d, std::ostream *os) {
    *os << d.label;
}

class BothDecoders : public Header, public ::testing::WithParamInterface<Decoder> {};

TEST_P(BothDecoders, TwoTlvsAreTooFew) {
    const Decoder &d = GetParam();
    Payload p;
    // These are profile types, yet the command decoder gets them too and must still log the count
    // message: the count is checked before any type.
    p.u32(5, 1).text(4, "a");
    open(p);
    std::vector<unsigned char> record(d.record_size, 0x5a);
    EXPECT_EQ(d.decode(&it_, record.data()), TESK_ERR_BAD_MESSAGE);
    EXPECT_EQ(record, std::vector<unsigned char>(d.record_size, 0));
    expect_log(TESK_LOG_ERROR, d.fn, "message contains less number of TLVs the expected");
}

TEST_P(BothDecoders, FailedReadReturnsThePlatformCode) {
    const Decoder &d = GetParam();
    Payload p;
    d.header(p);
    open(p);
    const tesk_notif_iter before = it_;
    std::vector<unsigned char> record(d.record_size, 0x5a);
    const uint32_t code = 0x40490077u;
    ASSERT_EQ(standin_fail("tlv_array_get_next", code, 2), 0);

    // The platform's code comes back unchanged, not turned into TESK_ERR_BAD_MESSAGE. Unlike a
    // failed tesk_iter_get_next_type(), which uses up an index, a failed decode leaves the
    // iterator as it was.
    EXPECT_EQ(d.decode(&it_, record.data()), code);
    EXPECT_EQ(std::memcmp(&it_, &before, sizeof it_), 0);
    expect_log(TESK_LOG_ERROR, d.fn, std::string(d.next_failure) + "40490077 " + err_to_str(code));
}

TEST_P(BothDecoders, NullArgumentsAreRefused) {
    const Decoder &d = GetParam();
    Payload p;
    d.header(p);
    open(p);
    std::vector<unsigned char> record(d.record_size, 0x5a);
    EXPECT_EQ(d.decode(nullptr, record.data()), TESK_ERR_INVALID_ARG);
    // The fill survives, so the arguments are checked before the record is cleared.
    EXPECT_EQ(record, std::vector<unsigned char>(d.record_size, 0x5a));
    EXPECT_EQ(d.decode(&it_, nullptr), TESK_ERR_INVALID_ARG);
    const std::string record_name = std::string(d.fn) == PROFILE_FN ? "profile_info_p" : "cmd_info_p";
    expect_log(TESK_LOG_ERROR, d.fn, "NULL pointer passed for either iter_p or " + record_name, 2);
}

// The decoders start again at the first TLV wherever the iterator stands,
// and leave it after the third.
TEST_P(BothDecoders, DecodeAgainAfterAWalk) {
    const Decoder &d = GetParam();
    Payload p;
    d.header(p);
    p.u32(40, 1).u32(41, 2);
    open(p);
    std::vector<unsigned char> first(d.record_size), again(d.record_size);
    ASSERT_EQ(d.decode(&it_, first.data()), 0u);
    EXPECT_EQ(next_type(), 40u);
    EXPECT_EQ(next_type(), 41u);

    // The walk left the index at 5; decoding again takes it back to 3 and the position to the
    // fourth TLV, so type 40 is read a second time.
    ASSERT_EQ(d.decode(&it_, again.data()), 0u);
    EXPECT_EQ(again, first);
    EXPECT_EQ(it_.index, 3u);
    EXPECT_EQ(next_type(), 40u);
}

// The two failure formats differ: the command decoder puts 0x before the code, the profile decoder
// does not. The decode lambdas capture nothing, which lets them convert to plain function
// pointers.
INSTANTIATE_TEST_SUITE_P(Decoders, BothDecoders,
                         ::testing::Values(Decoder{"Profile", PROFILE_FN, "tlv_array_get_next failed ",
                                                   [](Payload &p) { p.u32(5, 77).text(4, "uplink").u32(6, 3); },
                                                   [](tesk_notif_iter *i, void *r) {
                                                       return tesk_iter_get_profile_info(
                                                           i, static_cast<tesk_profile_summary *>(r));
                                                   },
                                                   sizeof(tesk_profile_summary)},
                                           Decoder{"Command", CMD_FN, "tlv_array_get_next failed 0x",
                                                   [](Payload &p) { p.text(14, "n").text(15, "shutdown").u32(16, 7); },
                                                   [](tesk_notif_iter *i, void *r) {
                                                       return tesk_iter_get_cmd_info(i,
                                                                                     static_cast<tesk_cmd_info *>(r));
                                                   },
                                                   sizeof(tesk_cmd_info)}),
                         [](const ::testing::TestParamInfo<Decoder> &i) { return std::string(i.param.label); });

} // namespace

// SPDX-License-Identifier: Apache-2.0
// Attribute parsers: each decodes the value of the iterator's current TLV.
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "notif_builder.h"
#include "tesk_fixture.h"

namespace {

using tesk_test::Payload;
using tesk_test::TeskTest;

struct Parser {
    const char *fn;
    const char *out_name;
    uint16_t width; // 0: any length (the description)
    tesk_rc (*parse)(tesk_notif_iter *, void *out);
    std::vector<unsigned char> value; // as the publisher sends it
    std::vector<unsigned char> out;   // what lands in the caller's variable
    std::string trace;
};
void PrintTo(const Parser &p, std::ostream *os) {
    *os << p.fn;
}

template <typename T, tesk_rc (*F)(tesk_notif_iter *, T *)> tesk_rc call(tesk_notif_iter *i, void *out) {
    return F(i, static_cast<T *>(out));
}

std::vector<unsigned char> host32(uint32_t v) {
    std::vector<unsigned char> b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

std::vector<unsigned char> text(const std::string &s) {
    return {s.c_str(), s.c_str() + s.size() + 1};
}

const Parser PARSERS[] = {
    {"tesk_iter_parse_profile_desc", "desc_p", 0, call<char, tesk_iter_parse_profile_desc>, text("to the core"),
     text("to the core"), "Description: to the core"},
    {"tesk_iter_parse_profile_max_ports", "max_port_p", 4, call<int32_t, tesk_iter_parse_profile_max_ports>,
     tesk_test::be32_bytes(48), host32(48), "max port=48"},
    {"tesk_iter_parse_profile_min_ports", "min_port_p", 4, call<int32_t, tesk_iter_parse_profile_min_ports>,
     tesk_test::be32_bytes(2), host32(2), "min port=2"},
    {"tesk_iter_parse_profile_super_profile", "super_pid_p", 4, call<uint32_t, tesk_iter_parse_profile_super_profile>,
     tesk_test::be32_bytes(300), host32(300), "super profile_id = 300"},
    // A state byte is taken as it is, not converted.
    {"tesk_iter_parse_profile_state",
     "state_p",
     1,
     call<uint8_t, tesk_iter_parse_profile_state>,
     {0xff},
     {0xff},
     "state=255"},
    // The stand-in's wire form of eth3/5 (0x30005).
    {"tesk_iter_parse_profile_if_index", "if_index_;", 4, call<uint32_t, tesk_iter_parse_profile_if_index>,
     host32(ifidx_to_wire(0x30005)), host32(0x30005), "if_index=30005"},
};

class Attr : public TeskTest {
  protected:
    // Opens `p` into it_ and steps to its first TLV.
    void open_and_step(const Payload &p) {
        msg_ = p.msg();
        ASSERT_EQ(tesk_get_notif_iter(msg_.get(), &it_), 0u);
        uint16_t type = 0;
        ASSERT_EQ(tesk_iter_get_next_type(&it_, &type), 0u);
    }
    tesk_test::MsgPtr msg_{nullptr, &standin_msg_free};
    tesk_notif_iter it_{};
};

class EachParser : public Attr, public ::testing::WithParamInterface<Parser> {
  protected:
    // The caller's variable, a patterned 128-byte buffer.
    std::vector<unsigned char> out_ = std::vector<unsigned char>(128, 0x5a);
};

// The value is decoded by the parser's width and conversion; only the
// variable's own bytes are written; a second call decodes the same value.
TEST_P(EachParser, DecodesTheCurrentValueTwice) {
    const Parser &c = GetParam();
    Payload p;
    p.bytes(40, c.value.data(), static_cast<uint16_t>(c.value.size())).u32(41, 0x01020304);
    open_and_step(p);
    const tesk_notif_iter before = it_;

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(c.parse(&it_, out_.data()), 0u);
        EXPECT_EQ(std::vector<unsigned char>(out_.begin(), out_.begin() + c.out.size()), c.out);
        EXPECT_EQ(out_[c.out.size()], 0x5a);
    }
    EXPECT_EQ(std::memcmp(&it_, &before, sizeof it_), 0);
    expect_log(TESK_LOG_TRACE, c.fn, "Enter", 2);
    expect_log(TESK_LOG_TRACE, c.fn, c.trace, 2);
}

TEST_P(EachParser, NullArgumentsAreRefused) {
    const Parser &c = GetParam();
    Payload p;
    p.bytes(40, c.value.data(), static_cast<uint16_t>(c.value.size()));
    open_and_step(p);

    EXPECT_EQ(c.parse(nullptr, out_.data()), TESK_ERR_INVALID_ARG);
    EXPECT_EQ(out_, std::vector<unsigned char>(128, 0x5a));
    EXPECT_EQ(c.parse(&it_, nullptr), TESK_ERR_INVALID_ARG);
    expect_log(TESK_LOG_ERROR, c.fn, std::string("NULL pointer passed for either iter_p or ") + c.out_name, 2);
    expect_log(TESK_LOG_TRACE, c.fn, "Enter", 2);
}

// A value shorter than the width is refused and nothing is written; the
// description has no width and decodes an empty value as "".
TEST_P(EachParser, ShortValueIsRefused) {
    const Parser &c = GetParam();
    Payload p;
    const uint16_t len = c.width == 0 ? 0 : static_cast<uint16_t>(c.width - 1);
    p.bytes(40, c.value.data(), len).u32(41, 0x01020304); // the next TLV's bytes follow the value
    open_and_step(p);

    if (c.width == 0) {
        EXPECT_EQ(c.parse(&it_, out_.data()), 0u);
        EXPECT_EQ(out_[0], 0);
        EXPECT_EQ(out_[1], 0x5a);
        return;
    }
    EXPECT_EQ(c.parse(&it_, out_.data()), TESK_ERR_BAD_MESSAGE);
    EXPECT_EQ(out_, std::vector<unsigned char>(128, 0x5a));
    expect_log(TESK_LOG_ERROR, c.fn,
               "TLV value of " + std::to_string(len) + " bytes is shorter than the " + std::to_string(c.width) +
                   " bytes expected");
}

// An iterator opened but not stepped has no current value: opening clears
// value_len, so a parser reads nothing, even where `value` still addresses
// a message that is gone.
TEST_P(EachParser, NothingIsReadBeforeTheFirstStep) {
    const Parser &c = GetParam();
    Payload old;
    old.u32(40, 1);
    open_and_step(old);
    msg_.reset(); // it_.value now dangles

    Payload p;
    p.bytes(40, c.value.data(), static_cast<uint16_t>(c.value.size()));
    auto msg = p.msg();
    ASSERT_EQ(tesk_get_notif_iter(msg.get(), &it_), 0u);

    const tesk_rc rc = c.parse(&it_, out_.data());
    if (c.width == 0) {
        EXPECT_EQ(rc, 0u);
        EXPECT_EQ(out_[0], 0);
    } else {
        EXPECT_EQ(rc, TESK_ERR_BAD_MESSAGE);
        EXPECT_EQ(out_, std::vector<unsigned char>(128, 0x5a));
    }
}

INSTANTIATE_TEST_SUITE_P(Parsers, EachParser, ::testing::ValuesIn(PARSERS),
                         [](const ::testing::TestParamInfo<Parser> &i) {
                             return std::string(i.param.fn).substr(sizeof "tesk_iter_parse_profile_" - 1);
                         });

TEST_F(Attr, DescriptionIsCutAtItsLimitAndAtItsValue) {
    char desc[128];
    Payload p;
    p.text(40, std::string(200, 'd'));
    open_and_step(p);
    ASSERT_EQ(tesk_iter_parse_profile_desc(&it_, desc), 0u);
    EXPECT_EQ(std::string(desc), std::string(127, 'd'));

    // No NUL, and the next TLV's bytes directly after the value.
    Payload q;
    q.chars(40, "abcdefgh").u32(41, 0x41414141);
    open_and_step(q);
    ASSERT_EQ(tesk_iter_parse_profile_desc(&it_, desc), 0u);
    EXPECT_STREQ(desc, "abcdefgh");
}

} // namespace

// SPDX-License-Identifier: Apache-2.0
// The notification iterator: opening, counting, stepping, the end of a walk
// and a failed step.
#include <cstring>
#include <string>
#include <vector>

#include "notif_builder.h"
#include "tesk_fixture.h"

namespace {

using tesk_test::Payload;
using tesk_test::TeskTest;

// Checks the iterator step by step: tesk_get_notif_iter() opens it on a message, and
// tesk_iter_get_next_type() then hands out one type per call and leaves the value's address and
// length in the iterator. The tests watch index, count, value and value_len in the caller's own
// struct, along with the captured log. The message has to outlive the iterator, which points into
// its payload. A walk ends when index reaches count, even if a failed step used up one of the
// places.
class NotifIter : public TeskTest {
  protected:
    // Five TLVs: a profile header and two attributes.
    static Payload five() {
        Payload p;
        p.u32(5, 77).text(4, "uplink").u32(6, 3).u32(40, 48).byte(41, 0xff);
        return p;
    }
    // The comparison adds 1 for each error-level line captured since the log was last cleared.
    size_t errors() const {
        size_t n = 0;
        for (const auto &l : tesk_test::log_lines())
            n += l.level == TESK_LOG_ERROR;
        return n;
    }
};

TEST_F(NotifIter, WalkHandsOutEveryTlvThenEnds) {
    const Payload p = five();
    auto msg = p.msg();
    tesk_notif_iter it;
    // A non-zero fill makes it visible which fields opening writes; value keeps the fill and must
    // not be read while value_len is 0.
    std::memset(&it, 0xa5, sizeof it);
    void *const untouched_value = it.value;

    ASSERT_EQ(tesk_get_notif_iter(msg.get(), &it), 0u);
    EXPECT_EQ(it.payload, halm_rova_msg_payload_get(msg.get()));
    EXPECT_EQ(it.cursor, 0u);
    EXPECT_EQ(it.count, 5u);
    EXPECT_EQ(it.index, 0u);
    EXPECT_EQ(it.value, untouched_value); // opening does not set the value
    EXPECT_EQ(it.value_len, 0u);          // ... and marks it as none
    expect_log(TESK_LOG_TRACE, "tesk_get_notif_iter",
               "Number of TLVS: 5, Total size: " + std::to_string(p.size()) + "\n");
    expect_log(TESK_LOG_TRACE, "tesk_get_notif_iter", "Success");

    // The rows mirror five() in order and have to change with it. Numbers are big-endian, text
    // counts its NUL (7 for uplink), and byte() gives a one-byte value.
    const struct {
        uint16_t type;
        uint16_t len;
        std::vector<unsigned char> value;
    } want[] = {{5, 4, tesk_test::be32_bytes(77)},
                {4, 7, {'u', 'p', 'l', 'i', 'n', 'k', 0}},
                {6, 4, tesk_test::be32_bytes(3)},
                {40, 4, tesk_test::be32_bytes(48)},
                {41, 1, {0xff}}};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        uint16_t type = 0;
        ASSERT_EQ(tesk_iter_get_next_type(&it, &type), 0u);
        EXPECT_EQ(type, want[i].type);
        EXPECT_EQ(it.index, i + 1);
        // ASSERT stops here on a wrong length, before memcmp could read past either value.
        ASSERT_EQ(it.value_len, want[i].len);
        EXPECT_EQ(std::memcmp(it.value, want[i].value.data(), want[i].len), 0);
    }
    expect_log(TESK_LOG_TRACE, "tesk_iter_get_next_type", "Successful returning type 40");

    // The end: TESK_ERR_TLV, silently, and nothing changes, however often.
    const tesk_notif_iter at_end = it;
    tesk_test::clear_log();
    for (int i = 0; i < 2; ++i) {
        uint16_t type = 0xbeef;
        EXPECT_EQ(tesk_iter_get_next_type(&it, &type), TESK_ERR_TLV);
        EXPECT_EQ(type, 0xbeef);
    }
    EXPECT_EQ(std::memcmp(&it, &at_end, sizeof it), 0);
    EXPECT_EQ(errors(), 0u) << tesk_test::dump_log();
}

TEST_F(NotifIter, EmptyArrayOpensWithNoTlv) {
    // Only the array's four-byte length field, here 0, with no TLV after it.
    const unsigned char empty[4] = {};
    auto msg = Payload::raw_msg(empty, sizeof empty);
    tesk_notif_iter it;
    ASSERT_EQ(tesk_get_notif_iter(msg.get(), &it), 0u);
    EXPECT_EQ(it.count, 0u);
    uint16_t type = 0;
    EXPECT_EQ(tesk_iter_get_next_type(&it, &type), TESK_ERR_TLV);
    EXPECT_EQ(it.index, 0u);
    EXPECT_EQ(errors(), 0u) << tesk_test::dump_log();
}

TEST_F(NotifIter, NullArgumentsAreRefused) {
    auto msg = five().msg();
    tesk_notif_iter it;
    std::memset(&it, 0xa5, sizeof it);
    const tesk_notif_iter before = it;
    uint16_t type = 0;

    EXPECT_EQ(tesk_get_notif_iter(nullptr, &it), TESK_ERR_INVALID_ARG);
    EXPECT_EQ(tesk_get_notif_iter(msg.get(), nullptr), TESK_ERR_INVALID_ARG);
    EXPECT_EQ(std::memcmp(&it, &before, sizeof it), 0);
    expect_log(TESK_LOG_ERROR, "tesk_get_notif_iter", "NULL pointer passed for msg or inter", 2);

    ASSERT_EQ(tesk_get_notif_iter(msg.get(), &it), 0u);
    EXPECT_EQ(tesk_iter_get_next_type(nullptr, &type), TESK_ERR_INVALID_ARG);
    EXPECT_EQ(tesk_iter_get_next_type(&it, nullptr), TESK_ERR_INVALID_ARG);
    // A refused step uses up nothing, unlike a step the platform fails.
    EXPECT_EQ(it.index, 0u);
    expect_log(TESK_LOG_ERROR, "tesk_iter_get_next_type", "NULL pointer passed for either iter_p or type_p", 2);
    // Entered is logged before the arguments are checked, so both refused calls leave a trace
    // line.
    expect_log(TESK_LOG_TRACE, "tesk_iter_get_next_type", "Entered", 2);
}

// A failed step returns the platform's code and still uses up a step: the
// value stays that of the last TLV handed out, and the walk then ends one
// TLV early because the platform did not advance its position.
TEST_F(NotifIter, FailedStepAdvancesIndexAndKeepsValue) {
    Payload p;
    p.u32(40, 1).u32(41, 2).u32(42, 3);
    auto msg = p.msg();
    tesk_notif_iter it;
    ASSERT_EQ(tesk_get_notif_iter(msg.get(), &it), 0u);
    uint16_t type = 0;
    ASSERT_EQ(tesk_iter_get_next_type(&it, &type), 0u);
    void *const first_value = it.value;

    const uint32_t code = 0x4049abcdu;
    ASSERT_EQ(standin_fail("tlv_array_get_next", code, 1), 0);
    EXPECT_EQ(tesk_iter_get_next_type(&it, &type), code);
    EXPECT_EQ(it.index, 2u);
    EXPECT_EQ(it.value, first_value);
    EXPECT_EQ(it.value_len, 4u);
    expect_log(TESK_LOG_ERROR, "tesk_iter_get_next_type",
               std::string("tlv_array_get_next failed with reason4049abcd ") + err_to_str(code));

    // Index went from 1 to 2 on the failure, but the platform still stands before type 41, so this
    // call returns 41 and raises index to 3. That equals the count of 3, and type 42 is never
    // handed out.
    ASSERT_EQ(tesk_iter_get_next_type(&it, &type), 0u);
    EXPECT_EQ(type, 41u);
    EXPECT_EQ(it.index, 3u);
    EXPECT_EQ(tesk_iter_get_next_type(&it, &type), TESK_ERR_TLV);
}

// tesk_iter_next() ends a walk with TESK_ITER_END, silently, and answers a
// middle TLV handed out without a value with a failure (TESK_ERR_TLV, as
// tesk_iter_get_next_type(), whose end is the same code): the walk goes on
// after it only if the caller wants it to.
TEST_F(NotifIter, NextTellsTheEndFromAFailedStep) {
    const Payload p = five();
    auto msg = p.msg();
    tesk_notif_iter it;
    std::memset(&it, 0, sizeof it); // compared bytewise below, padding too
    ASSERT_EQ(tesk_get_notif_iter(msg.get(), &it), 0u);
    uint16_t type = 0;
    std::vector<uint16_t> types;
    standin_tlv_get_next_no_value_at(3);
    tesk_rc rc = 0;
    while ((rc = tesk_iter_next(&it, &type)) == 0)
        types.push_back(type);
    EXPECT_EQ(rc, TESK_ERR_TLV);
    EXPECT_EQ(types, (std::vector<uint16_t>{5, 4}));
    EXPECT_EQ(it.index, 3u);
    expect_log(TESK_LOG_ERROR, "tesk_iter_next",
               std::string("tlv_array_get_next failed with reason420c009c ") + err_to_str(TESK_ERR_TLV));

    // The rest of the walk, then its end, however often it is asked.
    while ((rc = tesk_iter_next(&it, &type)) == 0)
        types.push_back(type);
    EXPECT_EQ(types, (std::vector<uint16_t>{5, 4, 40, 41}));
    const tesk_notif_iter at_end = it;
    tesk_test::clear_log();
    EXPECT_EQ(rc, TESK_ITER_END);
    EXPECT_EQ(tesk_iter_next(&it, &type), TESK_ITER_END);
    EXPECT_EQ(std::memcmp(&it, &at_end, sizeof it), 0);
    EXPECT_EQ(errors(), 0u) << tesk_test::dump_log();

    // An empty array ends at once; a null argument is refused as before.
    const unsigned char empty[4] = {};
    auto none = Payload::raw_msg(empty, sizeof empty);
    ASSERT_EQ(tesk_get_notif_iter(none.get(), &it), 0u);
    EXPECT_EQ(tesk_iter_next(&it, &type), TESK_ITER_END);
    EXPECT_EQ(tesk_iter_next(nullptr, &type), TESK_ERR_INVALID_ARG);
    EXPECT_EQ(tesk_iter_next(&it, nullptr), TESK_ERR_INVALID_ARG);
}

} // namespace

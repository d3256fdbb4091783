// SPDX-License-Identifier: Apache-2.0
// The checks both openers of a received message make before anything reads
// its TLV array: tesk_get_notif_iter() and
// tesk_parse_update_delete_rova_notification().
#include <cstring>
#include <ostream>
#include <string>

#include "notif_builder.h"
#include "tesk_fixture.h"

namespace {

using tesk_test::Payload;
using tesk_test::TeskTest;

struct Opener {
    const char *label;
    const char *fn;
    // Opens the message into a record that must stay as it was on a refusal.
    tesk_rc (*open)(const nubo_msg *msg, void *record);
    size_t record_size;
};
void PrintTo(const Opener &o, std::ostream *os) {
    *os << o.label;
}

const Opener OPENERS[] = {
    {"Iterator", "tesk_get_notif_iter",
     [](const nubo_msg *m, void *r) { return tesk_get_notif_iter(m, static_cast<tesk_notif_iter *>(r)); },
     sizeof(tesk_notif_iter)},
    {"UpdateDelete", "tesk_parse_update_delete_rova_notification",
     [](const nubo_msg *m, void *r) {
         return tesk_parse_update_delete_rova_notification(m, static_cast<tesk_update_delete_info *>(r));
     },
     sizeof(tesk_update_delete_info)},
};

class PayloadCheck : public TeskTest, public ::testing::WithParamInterface<Opener> {
  protected:
    // Opens `msg` into a patterned record; expects the refusal and that the
    // record is untouched.
    void expect_refused(const nubo_msg *msg, const std::string &message) {
        const Opener o = GetParam();
        std::vector<unsigned char> record(o.record_size, 0xa5);
        const std::vector<unsigned char> before = record;
        EXPECT_EQ(o.open(msg, record.data()), TESK_ERR_BAD_MESSAGE);
        EXPECT_EQ(record, before);
        expect_log(TESK_LOG_ERROR, o.fn, message);
    }
};

TEST_P(PayloadCheck, ThreeBytesAreTooShortFourAreEnough) {
    const unsigned char bytes[4] = {};
    expect_refused(Payload::raw_msg(bytes, 3).get(), "NUBO message is less then expected minimum payload size");
    EXPECT_EQ(standin_calls("tlv_array_size"), 0u); // nothing read the array

    std::vector<unsigned char> record(GetParam().record_size, 0);
    EXPECT_EQ(GetParam().open(Payload::raw_msg(bytes, 4).get(), record.data()), 0u);
}

// The TLV functions take no length: an array that claims more bytes than
// the payload holds would have them read past the payload's end.
TEST_P(PayloadCheck, ArrayLargerThanThePayloadIsRefused) {
    Payload p;
    p.u32(5, 77).text(15, "shutdown");
    const uint32_t size = p.size();
    expect_refused(p.msg(1).get(), "TLV array of " + std::to_string(size) + " bytes does not fit the payload of " +
                                       std::to_string(size - 1) + " bytes");
    // Only the array's size was asked: no TLV was counted or read.
    EXPECT_EQ(standin_calls("tlv_array_count"), 0u);
    EXPECT_EQ(standin_calls("tlv_array_get_next"), 0u);

    // A payload with bytes to spare after the array is fine.
    std::vector<unsigned char> roomy(size + 8, 0);
    std::memcpy(roomy.data(), p.data(), size);
    std::vector<unsigned char> record(GetParam().record_size, 0);
    EXPECT_EQ(GetParam().open(Payload::raw_msg(roomy.data(), size + 8).get(), record.data()), 0u);
}

INSTANTIATE_TEST_SUITE_P(Openers, PayloadCheck, ::testing::ValuesIn(OPENERS),
                         [](const ::testing::TestParamInfo<Opener> &i) { return std::string(i.param.label); });

} // namespace

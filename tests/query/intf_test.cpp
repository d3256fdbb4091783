// SPDX-License-Identifier: Apache-2.0
// An interface's record (tesk_get_intf) and its bound profile
// (tesk_get_if_profile).
#include <arpa/inet.h>

#include <cstring>
#include <string>

#include "tesk_fixture.h"

namespace {

using tesk_test::TeskTest;

// Stores interface records and checks what tesk_get_intf() and tesk_get_if_profile() return and
// log. The first points its caller at one shared record that the next call overwrites, so results
// must be read before calling again and are not released; the second fills the caller's own
// integer. Tests that look at the single fields or at short records store raw bytes with
// put_record(), the others seed just an interface and its profile.
constexpr uint32_t ETH1_5 = 0x00010005u; // "eth1/5" in the stand-in's naming
constexpr uint32_t ETH2_7 = 0x00020007u;

class Intf : public TeskTest {
  protected:
    // A 36-byte record with every field distinct, cut to `len` bytes.
    static void put_record(uint32_t if_index, uint32_t len = sizeof(tesk_rova_intf)) {
        tesk_rova_intf rec;
        rec.if_index = ifidx_to_wire(if_index);
        rec.field_1 = htonl(0x11111111u);
        rec.profile_id = htonl(42);
        rec.field_3 = htonl(0x33333333u);
        rec.field_4 = htonl(0x44444444u);
        // Gives the bytes 0xa0 to 0xaf, so a shifted or partly copied tail shows up at its first
        // wrong byte.
        for (uint8_t i = 0; i < sizeof rec.tail; ++i)
            rec.tail[i] = static_cast<uint8_t>(0xa0 + i);
        uint8_t key[200];
        standin_key_intf(key, if_index);
        // A failed assertion here leaves only this helper, not the calling test. `len` must not
        // exceed the size of rec.
        ASSERT_EQ(standin_put(key, sizeof key, &rec, len), 0);
    }
};

TEST_F(Intf, ConvertsEveryFieldAndCopiesTheTail) {
    put_record(ETH1_5);
    tesk_intf_info *intf = nullptr;
    ASSERT_EQ(tesk_get_intf(ETH1_5, &intf), 0u);
    ASSERT_NE(intf, nullptr);
    EXPECT_EQ(intf->if_index, ETH1_5);
    EXPECT_EQ(intf->field_1, 0x11111111u);
    EXPECT_EQ(intf->profile_id, 42u);
    EXPECT_EQ(intf->field_3, 0x33333333u);
    EXPECT_EQ(intf->field_4, 0x44444444u);
    for (uint8_t i = 0; i < sizeof intf->tail; ++i)
        EXPECT_EQ(intf->tail[i], 0xa0 + i) << "tail byte " << int{i};
    expect_log(TESK_LOG_TRACE, "tesk_get_intf", "Reading 0x10005 eth1/5");
}

TEST_F(Intf, OneRecordServesEveryCallAndAFailedCallClearsIt) {
    ASSERT_EQ(standin_seed_intf(ETH1_5, 10), 0);
    ASSERT_EQ(standin_seed_intf(ETH2_7, 20), 0);
    tesk_intf_info *first = nullptr;
    tesk_intf_info *second = nullptr;
    ASSERT_EQ(tesk_get_intf(ETH1_5, &first), 0u);
    ASSERT_EQ(tesk_get_intf(ETH2_7, &second), 0u);
    // Both pointers name the same record, so `first` now shows profile 20 instead of the 10 it was
    // fetched with.
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->profile_id, 20u);

    tesk_intf_info *third = nullptr;
    // No record exists for this index. The failed call nulls the caller's pointer and also wipes
    // the shared record, so the older pointer `first` reads as zeros below.
    EXPECT_EQ(tesk_get_intf(0x00090009u, &third), ROVA_ERR_NO_KEY);
    EXPECT_EQ(third, nullptr);
    const tesk_intf_info zero{};
    EXPECT_EQ(std::memcmp(first, &zero, sizeof zero), 0);
    // Silent failure: no level-3 line.
    for (const tesk_test::LogLine &l : tesk_test::log_lines())
        EXPECT_EQ(l.level, TESK_LOG_TRACE) << l.text;
}

TEST_F(Intf, ShortRecordReadsItsMissingBytesAsZero) {
    put_record(ETH1_5, 10); // if_index, field_1 and half of profile_id
    tesk_intf_info *intf = nullptr;
    // A record cut inside a field is still a success. 42 is stored as the bytes 00 00 00 2a and
    // only the first two survive, so profile_id reads as 0.
    ASSERT_EQ(tesk_get_intf(ETH1_5, &intf), 0u);
    EXPECT_EQ(intf->if_index, ETH1_5);
    EXPECT_EQ(intf->field_1, 0x11111111u);
    EXPECT_EQ(intf->profile_id, 0u); // 42 sits in the lost low half
    EXPECT_EQ(intf->field_4, 0u);
    EXPECT_EQ(intf->tail[15], 0u);
}

TEST_F(Intf, NullIntfPointerIsRefusedBeforeAnyRead) {
    EXPECT_EQ(tesk_get_intf(ETH1_5, nullptr), TESK_ERR_INVALID_ARG);
    EXPECT_EQ(standin_calls("rova_read"), 0u);
    expect_log(TESK_LOG_ERROR, "tesk_get_intf", "NULL pointer passed for intf_pp");
}

TEST_F(Intf, BoundProfileOfAnInterface) {
    ASSERT_EQ(standin_seed_intf(ETH1_5, 77), 0);
    uint32_t id = 0;
    ASSERT_EQ(tesk_get_if_profile(ETH1_5, &id), 0u);
    EXPECT_EQ(id, 77u);
    expect_log(TESK_LOG_TRACE, "tesk_get_if_profile", "Reading rova to get profile-id by ifindex '0x10005'");
    expect_log(TESK_LOG_TRACE, "tesk_get_if_profile", "profile-id by ifindex is: '77'");
}

TEST_F(Intf, BoundProfileFailuresLeaveTheOutParameter) {
    uint32_t id = 5;
    // Unlike tesk_get_intf(), this query refuses a null pointer without logging anything.
    EXPECT_EQ(tesk_get_if_profile(ETH1_5, nullptr), TESK_ERR_INVALID_ARG);
    EXPECT_EQ(standin_calls("rova_read"), 0u);
    EXPECT_TRUE(tesk_test::log_lines().empty()) << tesk_test::dump_log();

    // Nothing is seeded, so the read finds no key; the code is returned and `id` keeps its 5.
    EXPECT_EQ(tesk_get_if_profile(ETH1_5, &id), ROVA_ERR_NO_KEY);
    EXPECT_EQ(id, 5u);
    // Traced at level 1, with the code as a signed decimal.
    expect_log(TESK_LOG_TRACE, "tesk_get_if_profile", "errcode '" + std::to_string(int32_t{0x40480003}) + "'");
}

// The caller's record holds what tesk_get_intf() hands out, short records
// included; neither it nor tesk_get_if_profile() touches the library's
// record, and a failed read leaves the caller's record as it was.
TEST_F(Intf, CallersRecordBesideTheLibrarysRecord) {
    put_record(ETH1_5);
    put_record(ETH2_7, 10);
    for (const uint32_t if_index : {ETH1_5, ETH2_7}) {
        SCOPED_TRACE(if_index);
        tesk_intf_info *shared = nullptr;
        ASSERT_EQ(tesk_get_intf(if_index, &shared), 0u);
        const tesk_intf_info want = *shared;
        tesk_intf_info mine;
        std::memset(&mine, 0x5a, sizeof mine);
        ASSERT_EQ(tesk_get_intf_r(if_index, &mine), 0u);
        EXPECT_EQ(std::memcmp(&mine, &want, sizeof mine), 0);
    }
    expect_log(TESK_LOG_TRACE, "tesk_get_intf_r", "Reading 0x10005 eth1/5");

    tesk_intf_info *shared = nullptr;
    ASSERT_EQ(tesk_get_intf(ETH1_5, &shared), 0u);
    const tesk_intf_info before = *shared;
    tesk_intf_info mine;
    std::memset(&mine, 0x5a, sizeof mine);
    const tesk_intf_info untouched = mine;
    EXPECT_EQ(tesk_get_intf_r(0x00090009u, &mine), ROVA_ERR_NO_KEY);
    EXPECT_EQ(std::memcmp(&mine, &untouched, sizeof mine), 0);
    uint32_t id = 0;
    ASSERT_EQ(tesk_get_intf_r(ETH2_7, &mine), 0u);
    ASSERT_EQ(tesk_get_if_profile(ETH2_7, &id), 0u);
    EXPECT_EQ(tesk_get_if_profile(0x00090009u, &id), ROVA_ERR_NO_KEY);
    EXPECT_EQ(std::memcmp(shared, &before, sizeof before), 0);

    EXPECT_EQ(tesk_get_intf_r(ETH1_5, nullptr), TESK_ERR_INVALID_ARG);
    expect_log(TESK_LOG_ERROR, "tesk_get_intf_r", "NULL pointer passed for intf_p");
}

} // namespace

// SPDX-License-Identifier: Apache-2.0
// tesk_get_profile(): the profile read, its conversion and its failures.
#include <cstring>
#include <string>

#include "tesk_fixture.h"

namespace {

using tesk_test::TeskTest;

class GetProfile : public TeskTest {
  protected:
    // Max port 48 and min port 2 differ, so a conversion that swapped the two would show.
    static standin_profile sample(uint32_t id, uint32_t type) {
        return standin_profile{id, "uplink", "to the core", type, 1, 48, 2, 0xa0b0c0d0u};
    }
};

TEST_F(GetProfile, ReadsEveryFieldInHostOrder) {
    const standin_profile p = sample(7, 3);
    ASSERT_EQ(standin_seed_profile(&p), 0);
    tesk_profile_info info;
    // A byte the call does not write keeps 0x5a, which the loops below would find behind the
    // texts.
    std::memset(&info, 0x5a, sizeof info);

    ASSERT_EQ(tesk_get_profile(7, &info), 0u);
    EXPECT_EQ(info.profile_id, 7u);
    EXPECT_EQ(info.type, 3u);
    EXPECT_STREQ(info.name, "uplink");
    EXPECT_STREQ(info.description, "to the core");
    EXPECT_EQ(info.max_port, 48u);
    EXPECT_EQ(info.min_port, 2u);
    EXPECT_EQ(info.aux, 0xa0b0c0d0u);
    EXPECT_EQ(info.state, 1u);
    // The record was cleared before the fill: nothing of the pattern is left.
    for (size_t i = std::strlen(info.name); i < sizeof info.name; ++i)
        ASSERT_EQ(info.name[i], 0) << "name byte " << i;
    for (size_t i = std::strlen(info.description); i < sizeof info.description; ++i)
        ASSERT_EQ(info.description[i], 0) << "description byte " << i;

    expect_log(TESK_LOG_TRACE, "tesk_get_profile", "Reading rova for profile 7");
    expect_log(TESK_LOG_TRACE, "tesk_get_profile", "tesk_get_profile Successful");
}

// One row of the type conversion: the value in the record and the value the caller must see.
struct TypeCase {
    uint32_t stored;
    uint32_t visible;
};

class ProfileType : public GetProfile, public ::testing::WithParamInterface<TypeCase> {};

// The trace carries the converted value, so a stored 12 must log 10, and its text ends in a
// newline.
TEST_P(ProfileType, ConvertedAndTraced) {
    const TypeCase c = GetParam();
    const standin_profile p = sample(8, c.stored);
    ASSERT_EQ(standin_seed_profile(&p), 0);
    tesk_profile_info info;
    ASSERT_EQ(tesk_get_profile(8, &info), 0u);
    EXPECT_EQ(info.type, c.visible);
    expect_log(TESK_LOG_TRACE, "tesk_conv_profile_rova_type_2_profile_type",
               "Profile type set to " + std::to_string(c.visible) + "\n");
}

// 12 becomes 10, 14 becomes 11 and 9 becomes 1. The other rows, up to 0xffffffff, pass through
// unchanged and are no error.
INSTANTIATE_TEST_SUITE_P(Table, ProfileType,
                         ::testing::Values(TypeCase{12, 10}, TypeCase{14, 11}, TypeCase{9, 1}, TypeCase{10, 10},
                                           TypeCase{1, 1}, TypeCase{0, 0}, TypeCase{0xffffffffu, 0xffffffffu}));

TEST_F(GetProfile, NullRecordIsRefusedBeforeAnyRead) {
    EXPECT_EQ(tesk_get_profile(7, nullptr), TESK_ERR_INVALID_ARG);
    EXPECT_EQ(standin_calls("rova_read"), 0u);
    expect_log(TESK_LOG_ERROR, "tesk_get_profile", "NULL pointer passed for profile_info_p");
}

TEST_F(GetProfile, FailedReadLeavesTheRecordAndReturnsTheStoreCode) {
    tesk_profile_info info;
    std::memset(&info, 0x5a, sizeof info);
    tesk_profile_info before = info;

    // Nothing is seeded under 404, so the code comes from the lookup itself; the log prints it in
    // hex without a prefix.
    EXPECT_EQ(tesk_get_profile(404, &info), ROVA_ERR_NO_KEY);
    EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
    expect_log(TESK_LOG_ERROR, "tesk_get_profile",
               std::string("rova profile read failed for profile id 404, error 40480003 ") +
                   err_to_str(ROVA_ERR_NO_KEY));

    // Profile 5 exists this time, so the failure comes from the injected 0x40480099, which must
    // come back as it is and not as ROVA_ERR_NO_KEY.
    const standin_profile p = sample(5, 1);
    ASSERT_EQ(standin_seed_profile(&p), 0);
    standin_fail("rova_read", 0x40480099u, 1);
    EXPECT_EQ(tesk_get_profile(5, &info), 0x40480099u);
    EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
}

TEST_F(GetProfile, EmptyRecordIsNoRecord) {
    const standin_profile p = sample(5, 1);
    ASSERT_EQ(standin_seed_profile(&p), 0);
    // The key is that of the seeded profile, so the put below replaces its record.
    uint8_t key[200];
    standin_key_profile(key, 5);
    ASSERT_EQ(standin_put(key, sizeof key, nullptr, 0), 0); // an empty record
    tesk_profile_info info;
    std::memset(&info, 0x5a, sizeof info);
    const tesk_profile_info before = info;
    // An empty record does not even hold the identifier.
    EXPECT_EQ(tesk_get_profile(5, &info), ROVA_ERR_NO_KEY);
    EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
}

TEST_F(GetProfile, ShortRecordReadsItsMissingBytesAsZero) {
    tesk_rova_profile rec;
    const standin_profile p = sample(6, 12);
    standin_profile_record(&rec, &p);
    uint8_t key[200];
    standin_key_profile(key, 6);
    // 262 bytes: id, name, description and half of max_port.
    ASSERT_EQ(standin_put(key, sizeof key, &rec, 262), 0);

    tesk_profile_info info;
    ASSERT_EQ(tesk_get_profile(6, &info), 0u);
    EXPECT_EQ(info.profile_id, 6u);
    EXPECT_STREQ(info.name, "uplink");
    EXPECT_STREQ(info.description, "to the core");
    EXPECT_EQ(info.max_port, 0u); // 48 is in the lost low half
    // The type lies beyond byte 262, so the stored 12 is lost: it reads as 0, which converts to 0
    // and not to 10.
    EXPECT_EQ(info.type, 0u);
    EXPECT_EQ(info.min_port, 0u);
    EXPECT_EQ(info.state, 0u);
}

TEST_F(GetProfile, UnterminatedTextsAreCutTo127Characters) {
    tesk_rova_profile rec;
    const standin_profile p = sample(9, 1);
    standin_profile_record(&rec, &p);
    // Both fields are filled to their last byte, so the copy has to give up one character for its
    // own NUL.
    std::memset(rec.name, 'N', sizeof rec.name);
    std::memset(rec.description, 'D', sizeof rec.description);
    uint8_t key[200];
    standin_key_profile(key, 9);
    ASSERT_EQ(standin_put(key, sizeof key, &rec, sizeof rec), 0);

    tesk_profile_info info;
    ASSERT_EQ(tesk_get_profile(9, &info), 0u);
    EXPECT_EQ(std::string(info.name), std::string(127, 'N'));
    EXPECT_EQ(std::string(info.description), std::string(127, 'D'));
}

} // namespace

// SPDX-License-Identifier: Apache-2.0
// Lookups by name: tesk_get_profile_id() and tesk_get_profile_by_name().
#include <cstring>
#include <string>

#include "tesk_fixture.h"

namespace {

using tesk_test::TeskTest;

// Seeds profiles and raw name records into a test store, looks them up by name, and checks the
// return code, the caller's output and the log. A lookup by name takes two steps: the name record
// yields an identifier, then the profile stored under that identifier is read. Failure tests
// preset the output with a marker (5, or bytes of 0x5a), so that a write on a failed path shows.
constexpr const char *ID_FN = "tesk_get_profile_id";
constexpr const char *BY_NAME_FN = "tesk_get_profile_by_name";

class ProfileLookup : public TeskTest {
  protected:
    // The fixed values come back in the by-name test as state 3, max_port 24, min_port 2 and aux
    // 77. ASSERT_EQ returns from this helper only, so the calling test goes on after a failed
    // seed.
    void seed(uint32_t id, const char *name, uint32_t type = 1) {
        const standin_profile p{id, name, "edge ports", type, 3, 24, 2, 77};
        ASSERT_EQ(standin_seed_profile(&p), 0);
    }
    // Replaces the name record of `name` by `len` bytes of `bytes`.
    static void put_name_record(const char *name, const void *bytes, uint32_t len) {
        // The whole 200-byte buffer is stored as the key, not just the part that the name fills.
        uint8_t key[200];
        standin_key_profile_name(key, name);
        ASSERT_EQ(standin_put(key, sizeof key, bytes, len), 0);
    }
};

TEST_F(ProfileLookup, ResolvesANameToItsIdentifier) {
    seed(31, "uplink");
    uint32_t id = 0;
    ASSERT_EQ(tesk_get_profile_id("uplink", &id), 0u);
    EXPECT_EQ(id, 31u);
    expect_log(TESK_LOG_TRACE, ID_FN, "Reading rova to get profile-id by name uplink");
    expect_log(TESK_LOG_TRACE, ID_FN, "tesk_get_profile_id success uplink => profile-id 31");
}

TEST_F(ProfileLookup, LongNameIsLookedUpByItsFirst127Characters) {
    const std::string stored(200, 'a');
    seed(32, stored.c_str()); // the publisher's name key holds 127 characters
    // Differs from the stored name only from character 128 on, so both are cut to the same key and
    // the lookup finds 32.
    std::string asked = std::string(127, 'a') + "DIFFERENT TAIL";
    uint32_t id = 0;
    ASSERT_EQ(tesk_get_profile_id(asked.c_str(), &id), 0u);
    EXPECT_EQ(id, 32u);
    id = 0;
    ASSERT_EQ(tesk_get_profile_id(std::string(127, 'a').c_str(), &id), 0u);
    EXPECT_EQ(id, 32u);
    // One character fewer is another name.
    EXPECT_EQ(tesk_get_profile_id(std::string(126, 'a').c_str(), &id), ROVA_ERR_NO_KEY);
}

TEST_F(ProfileLookup, NullArgumentsAreRefusedBeforeAnyRead) {
    uint32_t id = 5;
    tesk_profile_info info;
    EXPECT_EQ(tesk_get_profile_id(nullptr, &id), TESK_ERR_INVALID_ARG);
    EXPECT_EQ(tesk_get_profile_id("uplink", nullptr), TESK_ERR_INVALID_ARG);
    EXPECT_EQ(tesk_get_profile_by_name(nullptr, &info), TESK_ERR_INVALID_ARG);
    EXPECT_EQ(tesk_get_profile_by_name("uplink", nullptr), TESK_ERR_INVALID_ARG);
    EXPECT_EQ(id, 5u);
    EXPECT_EQ(standin_calls("rova_read"), 0u);
    expect_log(TESK_LOG_ERROR, ID_FN, "NULL pointer passed for name or profile_id_p", 2);
    expect_log(TESK_LOG_ERROR, BY_NAME_FN, "NULL pointer passed for name or profile_info_p", 2);
}

TEST_F(ProfileLookup, UnknownNameIsLoggedOnceByIdAndTwiceByName) {
    const std::string no_key = err_to_str(ROVA_ERR_NO_KEY);
    uint32_t id = 5;
    EXPECT_EQ(tesk_get_profile_id("ghost", &id), ROVA_ERR_NO_KEY);
    EXPECT_EQ(id, 5u);
    expect_log(TESK_LOG_ERROR, ID_FN, "ROVA read failed for profile with name ghost,errcode 40480003 " + no_key);
    EXPECT_EQ(tesk_test::log_lines().size(), 2u) << tesk_test::dump_log(); // entry trace and the failure

    // Both halves expect the same ID_FN line; without clearing, the one from the first half would
    // still be there for the second check.
    tesk_test::clear_log();
    tesk_profile_info info;
    std::memset(&info, 0x5a, sizeof info);
    const tesk_profile_info before = info;
    EXPECT_EQ(tesk_get_profile_by_name("ghost", &info), ROVA_ERR_NO_KEY);
    EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
    expect_log(TESK_LOG_ERROR, ID_FN, "ROVA read failed for profile with name ghost,errcode 40480003 " + no_key);
    // The by-name call resolves the identifier first, so its own error comes on top of the one
    // logged by that step.
    expect_log(TESK_LOG_ERROR, BY_NAME_FN, "get_profile_id failed for ghost error 40480003 " + no_key);
}

TEST_F(ProfileLookup, StoreFailureIsPassedThrough) {
    seed(31, "uplink");
    // The name exists, so only the injected fault can make this read fail. Its code must come back
    // as it is, not turned into ROVA_ERR_NO_KEY.
    standin_fail("rova_read", 0x40480077u, 1);
    uint32_t id = 5;
    EXPECT_EQ(tesk_get_profile_id("uplink", &id), 0x40480077u);
    EXPECT_EQ(id, 5u);
}

// A name record too short to hold the identifier counts as no record.
struct NameRecordCase {
    uint32_t len;
    tesk_rc rc;
};

void PrintTo(const NameRecordCase &c, std::ostream *os) {
    *os << c.len << " bytes";
}

class NameRecordLength : public ProfileLookup, public ::testing::WithParamInterface<NameRecordCase> {};

TEST_P(NameRecordLength, ShortRecordIsNoRecord) {
    const NameRecordCase c = GetParam();
    // The identifier is the first four bytes, high byte first: 0, 0, 0, 44 gives 44. The nines are
    // surplus and must not change the result when all 12 bytes are stored.
    const uint8_t rec[12] = {0, 0, 0, 44, 9, 9, 9, 9, 9, 9, 9, 9};
    put_name_record("short", c.len != 0 ? rec : nullptr, c.len);
    uint32_t id = 5;
    EXPECT_EQ(tesk_get_profile_id("short", &id), c.rc);
    if (c.rc == 0) {
        EXPECT_EQ(id, 44u);
    } else {
        EXPECT_EQ(id, 5u);
        expect_log(TESK_LOG_ERROR, ID_FN, "NULL value read from rova for profile short");
    }
}

// Lengths 3 and 4 lie on either side of the limit: three bytes give no identifier, four give 44.
// Length 0 is a record that exists but is empty, 12 one with surplus bytes.
INSTANTIATE_TEST_SUITE_P(Lengths, NameRecordLength,
                         ::testing::Values(NameRecordCase{0, ROVA_ERR_NO_KEY}, NameRecordCase{3, ROVA_ERR_NO_KEY},
                                           NameRecordCase{4, 0}, NameRecordCase{12, 0}));

TEST_F(ProfileLookup, ByNameFillsWithoutClearingFirst) {
    seed(40, "servers", 9);
    tesk_profile_info info;
    std::memset(&info, 0x5a, sizeof info);

    ASSERT_EQ(tesk_get_profile_by_name("servers", &info), 0u);
    EXPECT_EQ(info.profile_id, 40u);
    EXPECT_EQ(info.type, 1u); // stored 9, as callers see it
    EXPECT_STREQ(info.name, "servers");
    EXPECT_STREQ(info.description, "edge ports");
    EXPECT_EQ(info.state, 3u);
    EXPECT_EQ(info.max_port, 24u);
    EXPECT_EQ(info.min_port, 2u);
    EXPECT_EQ(info.aux, 77u);
    // Bytes after the terminators keep the caller's pattern.
    EXPECT_EQ(info.name[sizeof "servers"], 0x5a);
    EXPECT_EQ(info.name[127], 0x5a);
    // sizeof counts the terminator: "edge ports" takes 11 bytes, so index 11 is the first one the
    // call must leave alone.
    EXPECT_EQ(info.description[sizeof "edge ports"], 0x5a);
    expect_log(TESK_LOG_TRACE, BY_NAME_FN, "Getting profile id associated with servers");
    expect_log(TESK_LOG_TRACE, BY_NAME_FN, "Getting profile_info for 40 id");
    expect_log(TESK_LOG_TRACE, "tesk_conv_profile_rova_type_2_profile_type", "Profile type set to 1\n");
    expect_log(TESK_LOG_TRACE, BY_NAME_FN, "tesk_get_profile_by_name Successful");
}

TEST_F(ProfileLookup, ByNameOfAMissingProfileReturnsTheReadCodeSilently) {
    // A name record pointing at an identifier with no profile record.
    const uint8_t rec[12] = {0, 0, 0, 99};
    // Decodes to identifier 99, which is not seeded: the name step succeeds and the profile read
    // then fails.
    put_name_record("orphan", rec, sizeof rec);
    tesk_profile_info info;
    std::memset(&info, 0x5a, sizeof info);
    const tesk_profile_info before = info;

    EXPECT_EQ(tesk_get_profile_by_name("orphan", &info), ROVA_ERR_NO_KEY);
    EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
    for (const tesk_test::LogLine &l : tesk_test::log_lines())
        EXPECT_NE(l.level, TESK_LOG_ERROR) << l.text;
}

} // namespace

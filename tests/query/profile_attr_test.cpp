// SPDX-License-Identifier: Apache-2.0
// Single attributes by identifier: state, max/min port, description.
#include <cstring>
#include <functional>
#include <string>

#include "tesk_fixture.h"

namespace {

using tesk_test::TeskTest;

// One attribute query, called with a real or a null out-parameter; `value`
// renders what it wrote.
struct AttrCase {
    // Also the function name expected in the log, and the source of the test instance's name.
    const char *fn;
    const char *entry;     // entry trace for profile 12
    const char *null_msg;  // level-3 message for a null out-parameter
    const char *success;   // success trace for the seeded profile 12
    std::string expected;  // the value rendered
    std::string untouched; // the pattern an unwritten out-parameter shows
    // Takes the identifier, whether to pass a null out-parameter, and where to put the rendered
    // value; returns the query's own code.
    std::function<tesk_rc(int32_t, bool, std::string *)> call;
};

// Out-parameters start as a pattern, so that an untouched one is visible.
tesk_rc call_state(int32_t id, bool null_out, std::string *value) {
    // Renders as 238 when the query writes nothing. The pattern has to differ from the seeded
    // value, or an untouched variable would pass for a result.
    uint8_t v = 0xee;
    const tesk_rc rc = tesk_get_profile_state(id, null_out ? nullptr : &v);
    *value = std::to_string(v);
    return rc;
}
tesk_rc call_max(int32_t id, bool null_out, std::string *value) {
    // Renders as 4008636142 when left untouched.
    uint32_t v = 0xeeeeeeeeu;
    const tesk_rc rc = tesk_get_profile_max_port(id, null_out ? nullptr : &v);
    *value = std::to_string(v);
    return rc;
}
tesk_rc call_min(int32_t id, bool null_out, std::string *value) {
    uint32_t v = 0xeeeeeeeeu;
    const tesk_rc rc = tesk_get_profile_min_port(id, null_out ? nullptr : &v);
    *value = std::to_string(v);
    return rc;
}
tesk_rc call_desc(int32_t id, bool null_out, std::string *value) {
    char v[128];
    std::memset(v, 'e', sizeof v);
    // The terminator makes an untouched buffer a valid string of 127 'e' characters, which is what
    // the table expects.
    v[127] = '\0';
    const tesk_rc rc = tesk_get_profile_description(id, null_out ? nullptr : v);
    *value = v;
    return rc;
}

// The success traces and expected values repeat what ProfileAttr::SetUp() stores for profile 12;
// change both together.
const AttrCase CASES[] = {
    {"tesk_get_profile_state", "Getting profile 12 status from rova", "NULL pointer passed for state_p",
     "tesk_get_profile_state Successful state 201", "201", "238", call_state},
    {"tesk_get_profile_max_port", "Getting profile info for 12", "NULL pointer passed for max_port_p",
     "Got max_port= 48 for profile 12", "48", "4008636142", call_max},
    {"tesk_get_profile_min_port", "Getting profile info for 12", "NULL pointer passed for min_port_p",
     "Got min_port= 4 for profile 12", "4", "4008636142", call_min},
    {"tesk_get_profile_description", "Getting profile info for 12", "NULL pointer passed for description",
     "Got desc=core links for profile 12", "core links", std::string(127, 'e'), call_desc},
};

void PrintTo(const AttrCase &c, std::ostream *os) {
    *os << c.fn;
}

class ProfileAttr : public TeskTest, public ::testing::WithParamInterface<AttrCase> {
  protected:
    void SetUp() override {
        TeskTest::SetUp();
        // Each attribute has its own value, so a query that reads the wrong field fails. State 201
        // is above 127: read as a signed byte it would show as -55.
        const standin_profile p{12, "core", "core links", 1, 201, 48, 4, 0};
        ASSERT_EQ(standin_seed_profile(&p), 0);
    }
};

TEST_P(ProfileAttr, ReadsTheFieldInHostOrder) {
    const AttrCase &c = GetParam();
    std::string value;
    ASSERT_EQ(c.call(12, false, &value), 0u);
    EXPECT_EQ(value, c.expected);
    expect_log(TESK_LOG_TRACE, c.fn, c.entry);
    expect_log(TESK_LOG_TRACE, c.fn, c.success);
}

TEST_P(ProfileAttr, NullOutIsRefusedAfterTheEntryTrace) {
    const AttrCase &c = GetParam();
    std::string value;
    EXPECT_EQ(c.call(12, true, &value), TESK_ERR_INVALID_ARG);
    // The pointer is checked after the entry trace but before the store is touched.
    EXPECT_EQ(standin_calls("rova_read"), 0u);
    ASSERT_EQ(tesk_test::log_lines().size(), 2u) << tesk_test::dump_log();
    EXPECT_EQ(tesk_test::log_lines()[0].level, TESK_LOG_TRACE);
    EXPECT_EQ(tesk_test::log_lines()[0].body, c.entry);
    EXPECT_EQ(tesk_test::log_lines()[1].level, TESK_LOG_ERROR);
    EXPECT_EQ(tesk_test::log_lines()[1].body, c.null_msg);
}

TEST_P(ProfileAttr, StoreFailureIsSilentAndLeavesTheOutParameter) {
    const AttrCase &c = GetParam();
    std::string value;
    // Profile 404 was never stored, so this is the missing-key failure; the next call fails on a
    // profile that does exist.
    EXPECT_EQ(c.call(404, false, &value), ROVA_ERR_NO_KEY);
    EXPECT_EQ(value, c.untouched);
    // The 1 counts from here, not from the start of the test: the read for 404 has already
    // happened, and the next one fails.
    standin_fail("rova_read", 0x40480077u, 1);
    EXPECT_EQ(c.call(12, false, &value), 0x40480077u);
    EXPECT_EQ(value, c.untouched);
    // The entry traces only: nothing at level 3, no success trace.
    EXPECT_EQ(tesk_test::log_lines().size(), 2u) << tesk_test::dump_log();
    for (const tesk_test::LogLine &l : tesk_test::log_lines())
        EXPECT_EQ(l.level, TESK_LOG_TRACE) << l.text;
}

// Adding 5 skips "tesk_", so the first instance is named get_profile_state. Googletest accepts
// only letters, digits and underscores in these names.
INSTANTIATE_TEST_SUITE_P(Queries, ProfileAttr, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<AttrCase> &i) { return std::string(i.param.fn + 5); });

class Description : public TeskTest {};

TEST_F(Description, BufferIsClearedAndAnUnterminatedTextCutTo127) {
    tesk_rova_profile rec;
    const standin_profile p{13, "x", "", 1, 0, 0, 0, 0};
    standin_profile_record(&rec, &p);
    // Overwrites the valid description up to its last byte, so the stored text has no NUL and the
    // query must supply one.
    std::memset(rec.description, 'D', sizeof rec.description);
    uint8_t key[200];
    standin_key_profile(key, 13);
    ASSERT_EQ(standin_put(key, sizeof key, &rec, sizeof rec), 0);
    char desc[128];
    // Non-zero bytes beforehand, so that a missing terminator or an uncleared rest cannot pass by
    // luck.
    std::memset(desc, 0x5a, sizeof desc);
    ASSERT_EQ(tesk_get_profile_description(13, desc), 0u);
    EXPECT_EQ(std::string(desc), std::string(127, 'D'));

    const standin_profile shorter{14, "y", "short", 1, 0, 0, 0, 0};
    ASSERT_EQ(standin_seed_profile(&shorter), 0);
    // Filled again because the first call left its own text in the buffer.
    std::memset(desc, 0x5a, sizeof desc);
    ASSERT_EQ(tesk_get_profile_description(14, desc), 0u);
    EXPECT_STREQ(desc, "short");
    // sizeof "short" is 6 with its NUL, so bytes 6 to 127 are checked: the query has to zero the
    // whole buffer, not just end the string.
    for (size_t i = sizeof "short"; i < sizeof desc; ++i)
        ASSERT_EQ(desc[i], 0) << "byte " << i;
}

} // namespace

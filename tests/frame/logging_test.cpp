// SPDX-License-Identifier: Apache-2.0
// The logging channel: nothing is formatted without a callback, long
// messages are cut, the store name is fetched for every store call.
#include <cstring>
#include <string>

#include "tesk_fixture.h"

namespace {

using tesk_test::TeskTest;

class Logging : public TeskTest {};

TEST_F(Logging, NothingIsFormattedWithoutACallback) {
    tesk_rova_log_cb = nullptr;
    std::memset(tesk_rova_print_buf, 'x', sizeof tesk_rova_print_buf);
    tesk_profile_info info;
    EXPECT_EQ(tesk_get_profile(5, &info), ROVA_ERR_NO_KEY); // failure message skipped
    EXPECT_EQ(tesk_get_profile(5, nullptr), TESK_ERR_INVALID_ARG);
    EXPECT_EQ(tesk_rova_subscriber_init(1, 0, nullptr, nullptr), TESK_ERR_INVALID_ARG);
    standin_fail("halm_rova_subscriber_init", 0x99u, 1);
    EXPECT_EQ(tesk_rova_subscriber_init(1, 0, "portd", nullptr), 0x99u);
    EXPECT_EQ(standin_calls("err_to_str"), 0u);
    for (char c : tesk_rova_print_buf)
        ASSERT_EQ(c, 'x');
}

TEST_F(Logging, LongMessageIsCutAtTheBufferAndStillDelivered) {
    const std::string name(600, 'n');
    ASSERT_EQ(tesk_rova_subscriber_init(1, 0, name.c_str(), tesk_test::capture_log), 0u);
    ASSERT_FALSE(tesk_test::log_lines().empty());
    const tesk_test::LogLine &first = tesk_test::log_lines().front();
    EXPECT_EQ(first.fn, "tesk_rova_subscriber_init");
    EXPECT_EQ(first.text.size(), sizeof tesk_rova_print_buf - 1);
    EXPECT_EQ(first.body.rfind("initializing subscriber with uuid 1, name nnn", 0), 0u);
}

TEST_F(Logging, StoreNameFollowsTheCurrentContext) {
    // The profile lives only in context 3's store.
    tesk_rova_profile rec;
    const standin_profile p{21, "ctx3", "", 1, 1, 4, 1, 0};
    standin_profile_record(&rec, &p);
    uint8_t key[200];
    standin_key_profile(key, 21);
    ASSERT_EQ(standin_store_put(3, "tesk_rova", key, sizeof key, &rec, sizeof rec), 0);

    tesk_profile_info info;
    EXPECT_EQ(tesk_get_profile(21, &info), ROVA_ERR_NO_KEY);
    standin_set_context(0x10003u); // only the low 16 bits name the context
    EXPECT_EQ(tesk_get_profile(21, &info), 0u);
    EXPECT_STREQ(info.name, "ctx3");
    standin_set_context(0);
    EXPECT_EQ(tesk_get_profile(21, &info), ROVA_ERR_NO_KEY);
    // One lookup of the store name for each of the three reads.
    EXPECT_EQ(standin_calls("halm_rova_get_name"), 3u);
    EXPECT_EQ(standin_calls("context_id_get"), 3u);
}

} // namespace

// SPDX-License-Identifier: Apache-2.0
// Load-time publisher registration and subscriber registration.
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <string>

#include "tesk_fixture.h"

namespace {

using tesk_test::TeskTest;

class Registration : public TeskTest {};

TEST_F(Registration, LoadTimeRegistrationDescribesTheStore) {
    // The library registered while it was being loaded, before main().
    ASSERT_EQ(tesk_pblr_lib_init_done, 1);
    ASSERT_EQ(standin_publisher_count(), 1u);
    const standin_publisher_record *r = standin_publisher_at(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->reg.version, 1u);
    // A bit set in any of the reserved words survives the OR, so one comparison covers them
    // together.
    EXPECT_EQ(r->reg.reserved[0] | r->reg.reserved[1] | r->reg.reserved[2], 0u);
    ASSERT_TRUE(r->has_store);
    EXPECT_STREQ(r->store_name, "tesk_rova");
    EXPECT_EQ(r->store.id_count, 15u);
    EXPECT_EQ(r->store.base_id, 0x25402u);
    EXPECT_EQ(r->store.reserved[0] | r->store.reserved[1] | r->store.reserved[2] | r->store.reserved[3], 0u);
    // The identifiers start at base_id + 1 and are not one run: ten from 0x25403 to 0x2540c, then
    // five from 0x25415 to 0x25419.
    const uint32_t ids[15] = {0x25403, 0x25404, 0x25405, 0x25406, 0x25407, 0x25408, 0x25409, 0x2540a,
                              0x2540b, 0x2540c, 0x25415, 0x25416, 0x25417, 0x25418, 0x25419};
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(r->ids[i], ids[i]) << "identifier " << i;
}

// tesk_pblr_lib_init_done is already 1 here, so the call must return early and leave the publisher
// count at 1.
TEST_F(Registration, SecondRunDoesNotCallThePlatform) {
    tesk_rova_lib_init();
    EXPECT_EQ(standin_calls("halm_rova_publisher_lib_init"), 0u);
    EXPECT_EQ(standin_publisher_count(), 1u);
}

// The statement runs in a child process, so the cleared flag, the injected failure and the
// redirected output do not reach the other tests. The closing .+ demands some error text after the
// code.
TEST_F(Registration, RefusedRegistrationPrintsOneLineAndAborts) {
    EXPECT_DEATH(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO); // the line goes to stdout; show it to the death test
            tesk_pblr_lib_init_done = 0;
            standin_fail("halm_rova_publisher_lib_init", 0x40480003u, 1);
            tesk_rova_lib_init();
        },
        "libteskrova init: halm_rova_publisher_lib_init faile\\[40480003\\] .+");
}

// One identifier argument and the registration it must produce.
struct SubscriberCase {
    uint32_t ident;
    uint32_t flags;
    uint32_t id_count;
    bool has_list;
};

// GoogleTest would otherwise print the case's bytes, padding included.
void PrintTo(const SubscriberCase &c, std::ostream *os) {
    *os << "ident " << c.ident;
}

class SubscriberRecord : public TeskTest, public ::testing::WithParamInterface<SubscriberCase> {};

TEST_P(SubscriberRecord, FilledFromTheArguments) {
    const SubscriberCase c = GetParam();
    ASSERT_EQ(tesk_rova_subscriber_init(-42, c.ident, "portd", tesk_test::capture_log), 0u);
    ASSERT_EQ(standin_subscriber_count(), 1u);
    // The uuid is signed: -42 must reach the record and the log with its sign.
    const standin_subscriber_record *r = standin_subscriber_at(0);
    EXPECT_EQ(r->reg.flags, c.flags);
    EXPECT_STREQ(r->name, "portd");
    EXPECT_EQ(r->reg.uuid, -42);
    EXPECT_EQ(r->reg.id_count, c.id_count);
    EXPECT_EQ(r->reg.ids != nullptr, c.has_list);
    // Without a list there is no first identifier to compare.
    if (c.has_list) {
        EXPECT_EQ(r->ids[0], c.ident);
    }
    EXPECT_EQ(r->reg.ident, c.ident);
    EXPECT_EQ(r->reg.reserved, 0u);
    expect_log(TESK_LOG_TRACE, "tesk_rova_subscriber_init", "initializing subscriber with uuid -42, name portd");
    expect_log(TESK_LOG_TRACE, "tesk_rova_subscriber_init", "halm_rova_subscriber_init Successful");
}

// Zero alone is special: it gives flags 7 and no list. 9 and 0xffffffff both give flags 3 and a
// list of one, so the largest value is an ordinary identifier.
INSTANTIATE_TEST_SUITE_P(Ident, SubscriberRecord,
                         ::testing::Values(SubscriberCase{0, 7, 0, false}, SubscriberCase{9, 3, 1, true},
                                           SubscriberCase{0xffffffffu, 3, 1, true}));

TEST_F(Registration, NullNameInstallsTheCallbackThenRefuses) {
    // Starting from null proves that the refused call itself installed the callback, which is how
    // the error about the name can still be delivered.
    tesk_rova_log_cb = nullptr;
    EXPECT_EQ(tesk_rova_subscriber_init(1, 1, nullptr, tesk_test::capture_log), TESK_ERR_INVALID_ARG);
    EXPECT_EQ(tesk_rova_log_cb, &tesk_test::capture_log);
    EXPECT_EQ(standin_calls("halm_rova_subscriber_init"), 0u);
    expect_log(TESK_LOG_ERROR, "tesk_rova_subscriber_init", "subscriber initialization failed, name is NULL");
}

TEST_F(Registration, PlatformFailureIsReturnedAndLogged) {
    standin_fail("halm_rova_subscriber_init", 0x1234u, 1);
    EXPECT_EQ(tesk_rova_subscriber_init(1, 0, "portd", tesk_test::capture_log), 0x1234u);
    // The status is printed in hex without a prefix, so 0x1234 appears as 1234.
    const std::string body = std::string("halm_rova_subscriber_init failed status 1234 ") + err_to_str(0x1234u);
    expect_log(TESK_LOG_ERROR, "tesk_rova_subscriber_init", body);
}

TEST_F(Registration, NullCallbackRemovesTheOneInstalled) {
    ASSERT_EQ(tesk_rova_subscriber_init(1, 0, "portd", nullptr), 0u);
    EXPECT_EQ(tesk_rova_log_cb, nullptr);
    // Lines logged before this point must not count; the failed read of profile 77 would log an
    // error if a callback were still set.
    tesk_test::clear_log();
    tesk_profile_info info;
    EXPECT_NE(tesk_get_profile(77, &info), 0u);
    EXPECT_TRUE(tesk_test::log_lines().empty());
}

} // namespace

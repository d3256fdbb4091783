// SPDX-License-Identifier: Apache-2.0
// Careless callers and broken records at the profile and interface queries:
// names without a NUL and profile records too short to hold their
// identifier.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tesk_fixture.h"

namespace {

using tesk_test::TeskTest;

class Hostile : public TeskTest {};

// A 128-byte name without a NUL, its own heap block: the lookup keys on its
// first 127 characters, and so do its messages.
TEST_F(Hostile, NameWithoutNulIsLoggedAsTheLookupReadsIt) {
    const std::string a127(127, 'a');
    const standin_profile p{5, a127.c_str(), "", 1, 1, 8, 1, 0};
    ASSERT_EQ(standin_seed_profile(&p), 0);
    auto name = std::make_unique<char[]>(TESK_NAME_SIZE);
    std::memset(name.get(), 'a', TESK_NAME_SIZE);

    tesk_profile_info info;
    ASSERT_EQ(tesk_get_profile_by_name(name.get(), &info), 0u);
    EXPECT_EQ(info.profile_id, 5u);
    expect_log(TESK_LOG_TRACE, "tesk_get_profile_by_name", "Getting profile id associated with " + a127);
    expect_log(TESK_LOG_TRACE, "tesk_get_profile_id", "Reading rova to get profile-id by name " + a127);
    expect_log(TESK_LOG_TRACE, "tesk_get_profile_id", "tesk_get_profile_id success " + a127 + " => profile-id 5");

    // Not stored: the failure messages are bounded alike.
    std::memset(name.get(), 'b', TESK_NAME_SIZE);
    tesk_test::clear_log();
    EXPECT_NE(tesk_get_profile_by_name(name.get(), &info), 0u);
    for (const auto &l : tesk_test::log_lines())
        EXPECT_EQ(l.body.find(std::string(128, 'b')), std::string::npos) << l.text;
    EXPECT_EQ(tesk_test::log_lines().size(), 4u) << tesk_test::dump_log();
}

// A profile record of 0 to 3 bytes cannot hold its identifier: it is no
// record, for the profile read and for both walks of the list; 4 bytes are
// enough.
TEST_F(Hostile, ProfileRecordTooShortForItsIdIsNoRecord) {
    const standin_profile good{2, "good", "", 1, 1, 8, 1, 0};
    tesk_rova_profile full;
    standin_profile_record(&full, &good);
    for (uint32_t len = 0; len <= 4; ++len) {
        SCOPED_TRACE(len);
        standin_reset();
        tesk_test::clear_log();
        ASSERT_EQ(standin_seed_profile(&good), 0);
        uint8_t key[200];
        standin_key_profile(key, 5);
        ASSERT_EQ(standin_put(key, sizeof key, len != 0 ? &full : nullptr, len), 0);
        const bool refused = len < 4;

        tesk_profile_info info;
        std::memset(&info, 0x5a, sizeof info);
        EXPECT_EQ(tesk_get_profile(5, &info), refused ? ROVA_ERR_NO_KEY : 0u);
        EXPECT_EQ(info.profile_id, refused ? 0x5a5a5a5au : 2u);
        if (refused)
            expect_log(TESK_LOG_ERROR, "tesk_get_profile",
                       std::string("rova profile read failed for profile id 5, error 40480003 ") +
                           err_to_str(ROVA_ERR_NO_KEY));
        uint8_t state = 0x77;
        EXPECT_EQ(tesk_get_profile_state(5, &state), refused ? ROVA_ERR_NO_KEY : 0u);
        EXPECT_EQ(state, refused ? 0x77 : 0);

        tesk_profile_list *list = nullptr;
        ASSERT_EQ(tesk_get_profilelist(1, 0, &list), 0u);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->count, refused ? 1u : 2u);
        EXPECT_EQ(list->members[0].profile_id, 2u);
        tesk_free_profilelist(list);
    }
}

} // namespace

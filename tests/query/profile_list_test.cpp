// SPDX-License-Identifier: Apache-2.0
// Filtered profile lists: tesk_get_profilelist() and its release.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tesk_fixture.h"

namespace {

using tesk_test::TeskTest;

constexpr const char *FN = "tesk_get_profilelist";
constexpr uint32_t STORE_FAULT = 0x40480077u;

// (identifier, type) of every member, in list order.
using Members = std::vector<std::pair<uint32_t, uint32_t>>;

// A list pointer the caller had before the call; never dereferenced.
tesk_profile_list *sentinel() {
    static uint32_t marker;
    return reinterpret_cast<tesk_profile_list *>(&marker);
}

class ProfileList : public TeskTest {
  protected:
    void TearDown() override {
        tesk_free_profilelist(list_);
        TeskTest::TearDown();
    }
    static void seed(uint32_t id, uint32_t type, const char *name = "p") {
        const standin_profile p{id, name, "", type, 1, 8, 1, 0};
        ASSERT_EQ(standin_seed_profile(&p), 0);
    }
    // Profiles of stored types 1, 9, 12, 14 and 3 (by identifier 1 to 5),
    // and a key of a later kind after them.
    static void seed_mixed() {
        seed(1, 1, "one");
        seed(2, 9, "nine");
        seed(3, 12, "twelve");
        seed(4, 14, "fourteen");
        seed(5, 3, "three");
        ASSERT_EQ(standin_seed_intf(0x00010001u, 1), 0);
    }
    Members members() const {
        Members m;
        if (list_ != nullptr)
            for (uint32_t i = 0; i < list_->count; ++i)
                m.emplace_back(list_->members[i].profile_id, list_->members[i].type);
        return m;
    }
    tesk_profile_list *list_ = nullptr;
};

struct FilterCase {
    uint32_t profile_type;
    Members expected;
};

void PrintTo(const FilterCase &c, std::ostream *os) {
    *os << "type " << c.profile_type;
}

class ProfileListFilter : public ProfileList, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(ProfileListFilter, SelectsByStoredTypeAndListsItUnchanged) {
    const FilterCase &c = GetParam();
    seed_mixed();
    ASSERT_EQ(tesk_get_profilelist(1, c.profile_type, &list_), 0u);
    ASSERT_NE(list_, nullptr);
    EXPECT_EQ(members(), c.expected);
    expect_log(TESK_LOG_TRACE, FN, "Number of profiles: " + std::to_string(c.expected.size()) + "\n");
    expect_log(TESK_LOG_TRACE, FN, "No profiles of the given type\n", c.expected.empty() ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Types, ProfileListFilter,
                         ::testing::Values(FilterCase{0, {{1, 1}, {2, 9}, {5, 3}}}, FilterCase{1, {{1, 1}, {2, 9}}},
                                           FilterCase{9, {{2, 9}}}, FilterCase{3, {{5, 3}}}, FilterCase{12, {}},
                                           FilterCase{14, {}}, FilterCase{7, {}}));

TEST_F(ProfileList, MembersCarryIdentifierAndNameCutTo127) {
    const std::string long_name(200, 'L');
    seed(6, 1, long_name.c_str());
    seed(7, 9, "edge");
    ASSERT_EQ(tesk_get_profilelist(1, 1, &list_), 0u);
    ASSERT_EQ(list_->count, 2u);
    EXPECT_EQ(list_->members[0].profile_id, 6u);
    EXPECT_EQ(std::string(list_->members[0].name), std::string(127, 'L'));
    EXPECT_STREQ(list_->members[1].name, "edge");
    expect_log(TESK_LOG_TRACE, "tesk_rova_populate_profile_list_member", "Successfully populated profile list member\n", 2);
    expect_log(TESK_LOG_TRACE, "tesk_profile_types_match",
               "In tesk_profile_types_match. profile_type: 1; temp_profile_type: 9\n", 2);
    expect_log(TESK_LOG_TRACE, "tesk_profile_types_match", "Returning true\n", 4);
    expect_log(TESK_LOG_TRACE, FN, "Done");
}

TEST_F(ProfileList, FilterNeedsItsValidBit) {
    seed(1, 1);
    tesk_profile_list *out = sentinel();
    for (uint32_t flags : {0u, 2u}) {
        EXPECT_EQ(tesk_get_profilelist(flags, 0, &out), TESK_ERR_BAD_FILTER) << flags;
        EXPECT_EQ(out, sentinel());
    }
    expect_log(TESK_LOG_ERROR, FN, "Invalid profile filter param.\n", 2);
    EXPECT_EQ(standin_calls("rova_iterator_init"), 0u);
    // The filter is tested before the out-parameter.
    EXPECT_EQ(tesk_get_profilelist(0, 0, nullptr), TESK_ERR_BAD_FILTER);

    ASSERT_EQ(tesk_get_profilelist(3, 0, &list_), 0u); // other bits are not looked at
    EXPECT_EQ(members(), (Members{{1, 1}}));
}

TEST_F(ProfileList, NullListPointerIsRefusedBeforeTheWalk) {
    EXPECT_EQ(tesk_get_profilelist(1, 0, nullptr), TESK_ERR_INVALID_ARG);
    EXPECT_EQ(standin_calls("rova_iterator_init"), 0u);
    expect_log(TESK_LOG_ERROR, FN, "NULL pointer passed for list_p");
}

TEST_F(ProfileList, EmptyStoreGivesAnEmptyBlock) {
    ASSERT_EQ(tesk_get_profilelist(1, 0, &list_), 0u);
    ASSERT_NE(list_, nullptr);
    EXPECT_EQ(list_->count, 0u);
    expect_log(TESK_LOG_TRACE, FN, "No profiles of the given type\n");
    // Only keys of other kinds: the same.
    ASSERT_EQ(tesk_free_profilelist(list_), 0u);
    list_ = nullptr;
    ASSERT_EQ(standin_seed_intf(0x00010001u, 1), 0);
    ASSERT_EQ(tesk_get_profilelist(1, 0, &list_), 0u);
    EXPECT_EQ(list_->count, 0u);
    expect_log(TESK_LOG_TRACE, FN, "Keys of next type retrieved\n");
}

TEST_F(ProfileList, WalkEndsAtTheFirstKeyOfAnotherKind) {
    seed_mixed(); // 5 profile keys, then 'f', 'h' and more keys
    ASSERT_EQ(tesk_get_profilelist(1, 0, &list_), 0u);
    EXPECT_EQ(list_->count, 3u);
    // Each walk: one step per profile key onto the next key; nothing past the 'f' key.
    EXPECT_EQ(standin_calls("rova_iterator_init"), 2u);
    EXPECT_EQ(standin_calls("rova_getnext"), 2u * 5u);
    expect_log(TESK_LOG_TRACE, FN, "Keys of next type retrieved\n", 2);
    expect_log(TESK_LOG_TRACE, FN, "Type of profile in the db: 12\n", 2);
}

TEST_F(ProfileList, FreeOfNullIsAccepted) {
    EXPECT_EQ(tesk_free_profilelist(nullptr), 0u);
}

TEST_F(ProfileList, CountingIteratorFailureLeavesTheListPointer) {
    seed_mixed();
    standin_fail("rova_iterator_init", STORE_FAULT, 1);
    tesk_profile_list *out = sentinel();
    EXPECT_EQ(tesk_get_profilelist(1, 0, &out), STORE_FAULT);
    EXPECT_EQ(out, sentinel());
    expect_log(TESK_LOG_ERROR, FN, "Could not initialise rova iterator\n");
}

TEST_F(ProfileList, FillingIteratorFailureReleasesTheBlock) {
    seed_mixed();
    standin_fail("rova_iterator_init", STORE_FAULT, 2);
    tesk_profile_list *out = sentinel();
    // A block left behind would be a leak that LeakSanitizer reports.
    EXPECT_EQ(tesk_get_profilelist(1, 0, &out), STORE_FAULT);
    EXPECT_EQ(out, nullptr);
    expect_log(TESK_LOG_ERROR, FN, "Could not initialise rova iterator\n");
}

// The store seen differently by the two walks: a failing step ends a walk
// early, as a store that lost or gained profiles between the walks would.
TEST_F(ProfileList, FillingWalkFindingFewerLowersTheCount) {
    seed_mixed();
    // The counting walk steps 5 times; the filling walk's first step fails.
    standin_fail("rova_getnext", STORE_FAULT, 6);
    ASSERT_EQ(tesk_get_profilelist(1, 0, &list_), 0u);
    EXPECT_EQ(members(), (Members{{1, 1}}));
}

TEST_F(ProfileList, FillingWalkFindingMoreWritesOnlyTheCounted) {
    seed_mixed();
    // The counting walk ends after profiles 1 and 2; the filling walk finds 3.
    standin_fail("rova_getnext", STORE_FAULT, 2);
    ASSERT_EQ(tesk_get_profilelist(1, 0, &list_), 0u);
    // A member written past the block would be an AddressSanitizer report.
    EXPECT_EQ(members(), (Members{{1, 1}, {2, 9}}));
}

// Positions the store hands out incompletely at the first position.
struct OmitCase {
    const char *name;
    uint32_t omit;
    Members expected;
};

void PrintTo(const OmitCase &c, std::ostream *os) {
    *os << c.name;
}

class ProfileListPosition : public ProfileList, public ::testing::WithParamInterface<OmitCase> {};

TEST_P(ProfileListPosition, IncompleteFirstPosition) {
    const OmitCase &c = GetParam();
    seed_mixed();
    standin_getkey_omit(c.omit);
    ASSERT_EQ(tesk_get_profilelist(1, 0, &list_), 0u);
    EXPECT_EQ(members(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Omissions, ProfileListPosition,
                         ::testing::Values(OmitCase{"NoKey", STANDIN_OMIT_KEY, {}},
                                           OmitCase{"NoRecord", STANDIN_OMIT_REC, {}},
                                           OmitCase{"KeyWithoutData", STANDIN_OMIT_KEY_DATA, {{2, 9}, {5, 3}}},
                                           OmitCase{"RecordWithoutData", STANDIN_OMIT_REC_DATA, {{2, 9}, {5, 3}}}),
                         [](const ::testing::TestParamInfo<OmitCase> &i) { return std::string(i.param.name); });

// Every stored profile, the hidden types with their stored type, and a
// failed step a failure (the list block as tesk_get_profilelist() makes it).
TEST_F(ProfileList, AllProfilesListsTheHiddenTypesAndFailsOnAFailedStep) {
    seed_mixed();
    ASSERT_EQ(tesk_get_all_profiles(&list_), 0u);
    EXPECT_EQ(members(), (Members{{1, 1}, {2, 9}, {3, 12}, {4, 14}, {5, 3}}));
    EXPECT_STREQ(list_->members[2].name, "twelve");
    tesk_free_profilelist(list_);
    list_ = nullptr;

    for (const uint32_t nth : {1u, 3u}) { // the first step, a later one
        SCOPED_TRACE(nth);
        ASSERT_EQ(standin_fail("rova_getnext", STORE_FAULT, nth), 0);
        tesk_profile_list *l = sentinel();
        EXPECT_EQ(tesk_get_all_profiles(&l), STORE_FAULT);
        standin_fail_clear();
        EXPECT_EQ(l, sentinel());
    }
    EXPECT_EQ(tesk_get_all_profiles(nullptr), TESK_ERR_INVALID_ARG);
}

// One walk: a profile stored for the whole call is listed whatever is added
// meanwhile (here profile 2, added once the walk has passed profile 1), and
// a list grown past its first block keeps every member in order.
TEST_F(ProfileList, AllProfilesListsEveryProfileStoredThroughTheCall) {
    seed(1, 1);
    seed(3, 1);
    seed(5, 1);
    ASSERT_EQ(standin_on_call("rova_getnext", 1, [](void *) { seed(2, 9); }, nullptr), 0);
    ASSERT_EQ(tesk_get_all_profiles(&list_), 0u);
    Members m = members();
    std::erase(m, std::pair<uint32_t, uint32_t>{2, 9}); // seen or not: it came during the walk
    EXPECT_EQ(m, (Members{{1, 1}, {3, 1}, {5, 1}}));
    tesk_free_profilelist(list_);
    list_ = nullptr;

    Members many;
    for (uint32_t id = 1; id <= 100; ++id) {
        seed(id, id % 7 + 1);
        many.emplace_back(id, id % 7 + 1);
    }
    ASSERT_EQ(tesk_get_all_profiles(&list_), 0u);
    EXPECT_EQ(members(), many);
}

// Each list's block starts at the size of the last list made: a list much
// longer than the last one grows past it, a much shorter one is cut to
// size, and every member is whole either way (the name up to its NUL, the
// rest of its field zero).
TEST_F(ProfileList, AllProfilesAfterALongerOrShorterList) {
    const auto name_of = [](uint32_t id) {
        char text[16];
        std::snprintf(text, sizeof text, "p%u", id);
        return std::string(text);
    };
    const auto expect_whole = [&](uint32_t first, uint32_t count) {
        ASSERT_EQ(tesk_get_all_profiles(&list_), 0u);
        ASSERT_EQ(list_->count, count);
        for (uint32_t i = 0; i < count; ++i) {
            const tesk_profile_summary &m = list_->members[i];
            ASSERT_EQ(m.profile_id, first + i);
            ASSERT_EQ(std::string(m.name), name_of(first + i));
            const std::string rest(m.name + std::strlen(m.name), m.name + sizeof m.name);
            ASSERT_EQ(rest, std::string(sizeof m.name - std::strlen(m.name), '\0')) << i;
        }
        tesk_free_profilelist(list_);
        list_ = nullptr;
    };
    for (uint32_t id = 1; id <= 20; ++id)
        seed(id, 1, name_of(id).c_str());
    expect_whole(1, 20);
    for (uint32_t id = 21; id <= 300; ++id)
        seed(id, 1, name_of(id).c_str());
    expect_whole(1, 300);
    for (uint32_t id = 1; id <= 297; ++id) {
        uint8_t key[200];
        standin_key_profile(key, id);
        ASSERT_EQ(standin_delete(key, sizeof key), 0);
    }
    expect_whole(298, 3);
}

// A profile key handed out without its record fails the call: a dump must
// not lose a stored profile unsaid.
TEST_F(ProfileList, AllProfilesFailsOnAKeyWithoutItsRecord) {
    seed_mixed();
    for (const uint32_t omit : {STANDIN_OMIT_REC, STANDIN_OMIT_REC_DATA}) {
        SCOPED_TRACE(omit);
        standin_getkey_omit(omit);
        tesk_profile_list *l = sentinel();
        EXPECT_EQ(tesk_get_all_profiles(&l), ROVA_ERR_NO_KEY);
        EXPECT_EQ(l, sentinel());
    }
    standin_getkey_omit(0);
}

// A failed step is told from the end among keys that share their first 16
// bytes (the walk keeps only those and counts the keys in a row that begin
// with them): here profile 2's key and two longer-tailed keys after it, the
// last keys of the store. Only the step past the last of them is the end.
TEST_F(ProfileList, AllProfilesTellsAFailedStepFromTheEndAmongKeysOfOneHead) {
    seed(1, 1, "");
    seed(2, 1, "");
    for (const uint32_t id : {20u, 21u}) {
        uint8_t key[200];
        standin_key_profile(key, 2);
        key[199] = static_cast<uint8_t>(id); // after profile 2's key, the same head
        const standin_profile p{id, "", "", 1, 1, 8, 1, 0};
        tesk_rova_profile rec;
        standin_profile_record(&rec, &p);
        ASSERT_EQ(standin_put(key, sizeof key, &rec, sizeof rec), 0);
    }
    const Members all{{1, 1}, {2, 1}, {20, 1}, {21, 1}};
    struct Case {
        uint32_t nth; // the failing rova_getnext: the step from the nth key
        tesk_rc rc;
    } cases[] = {{1, STORE_FAULT}, {2, STORE_FAULT}, {3, STORE_FAULT}, {4, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nth);
        ASSERT_EQ(standin_fail("rova_getnext", STORE_FAULT, c.nth), 0);
        tesk_profile_list *l = sentinel();
        EXPECT_EQ(tesk_get_all_profiles(&l), c.rc);
        standin_fail_clear();
        if (c.rc != 0) {
            EXPECT_EQ(l, sentinel());
            continue;
        }
        list_ = l;
        EXPECT_EQ(members(), all);
        tesk_free_profilelist(list_);
        list_ = nullptr;
    }
    // The look for the key stepped from fails itself.
    ASSERT_EQ(standin_fail("rova_getnext", STORE_FAULT, 4), 0);
    ASSERT_EQ(standin_fail("rova_iterator_init", STORE_FAULT, 2), 0);
    tesk_profile_list *l = sentinel();
    EXPECT_EQ(tesk_get_all_profiles(&l), STORE_FAULT);
    EXPECT_EQ(l, sentinel());
}

// Names around the 8-byte steps of the copy, bytes above 0x7f, the 127
// character cut and a record that ends inside its name: each member holds
// the name up to its NUL and zeros after it, in both list calls.
TEST_F(ProfileList, MemberNamesAreCutAtTheirNulAndPaddedWithZeros) {
    const std::string high = "\x80\x81\xff\x01\x7f\xfe\x80\x80\x01";
    const std::string names[] = {"",
                                 "a",
                                 std::string(7, 'x'),
                                 std::string(8, 'x'),
                                 std::string(9, 'x'),
                                 std::string(16, 'y'),
                                 high,
                                 std::string(126, 'z'),
                                 std::string(127, 'z'),
                                 std::string(200, 'L')};
    uint32_t id = 1;
    for (const std::string &n : names)
        seed(id++, 1, n.c_str());
    // A record of 12 bytes: its identifier and 8 name bytes without a NUL
    // (its type, cut off, reads as 0).
    uint8_t key[200];
    standin_key_profile(key, id);
    uint8_t rec[12] = {0, 0, 0, static_cast<uint8_t>(id), 's', 'h', 'o', 'r', 't', 'n', 'a', 'm'};
    ASSERT_EQ(standin_put(key, sizeof key, rec, sizeof rec), 0);

    for (const bool all : {true, false}) {
        SCOPED_TRACE(all);
        ASSERT_EQ(all ? tesk_get_all_profiles(&list_) : tesk_get_profilelist(1, 0, &list_), 0u);
        ASSERT_EQ(list_->count, std::size(names) + 1);
        for (uint32_t i = 0; i < list_->count; ++i) {
            const tesk_profile_summary &m = list_->members[i];
            const std::string want = i < std::size(names) ? names[i].substr(0, 127) : "shortnam";
            EXPECT_EQ(m.profile_id, i + 1);
            EXPECT_EQ(std::string(m.name), want) << i;
            const std::string rest(m.name + want.size(), m.name + sizeof m.name);
            EXPECT_EQ(rest, std::string(sizeof m.name - want.size(), '\0')) << i;
        }
        tesk_free_profilelist(list_);
        list_ = nullptr;
    }
}

} // namespace

// SPDX-License-Identifier: Apache-2.0
// The interfaces bound to a profile: tesk_get_profile_ifindexlist() and its
// release.
#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

#include "tesk_fixture.h"

namespace {

using tesk_test::TeskTest;

constexpr const char *FN = "tesk_get_profile_ifindexlist";

class IntfList : public TeskTest {
  protected:
    void TearDown() override {
        tesk_free_profile_ifindexlist(list_);
        TeskTest::TearDown();
    }
    // Gives an empty vector for a null list too, so a test must assert that list_ is not null
    // before it takes an empty result for an empty list.
    std::vector<uint32_t> entries() const {
        return list_ != nullptr ? std::vector<uint32_t>(list_->if_index, list_->if_index + list_->count)
                                : std::vector<uint32_t>{};
    }
    tesk_ifindex_list *list_ = nullptr;
};

TEST_F(IntfList, KeepsTheStoredOrderInHostForm) {
    // Neither ascending nor descending, so a query that sorted its result would fail here.
    const uint32_t ifs[] = {0x00030001u, 0x00010002u, 0x00020003u};
    ASSERT_EQ(standin_seed_profile_intfs(8, ifs, 3), 0);
    ASSERT_EQ(tesk_get_profile_ifindexlist(8, &list_), 0u);
    ASSERT_NE(list_, nullptr);
    EXPECT_EQ(entries(), std::vector<uint32_t>(ifs, ifs + 3));

    expect_log(TESK_LOG_TRACE, FN, "Getting interface list associated with profile 8");
    // Two level-3 lines although nothing failed.
    expect_log(TESK_LOG_ERROR, FN, std::string("return value is ") + err_to_str(0));
    expect_log(TESK_LOG_ERROR, FN, "NUmber of interfaces is 3");
    // The index is printed in hex without prefix or leading zeros: 0x00030001 becomes 30001.
    expect_log(TESK_LOG_TRACE, FN, "Adding 30001 eth3/1 into ifindex list");
    expect_log(TESK_LOG_TRACE, FN, "Adding 10002 eth1/2 into ifindex list");
    expect_log(TESK_LOG_TRACE, FN, "Done");
}

TEST_F(IntfList, NoStoredListIsAnEmptyList) {
    ASSERT_EQ(tesk_get_profile_ifindexlist(9, &list_), 0u);
    ASSERT_NE(list_, nullptr);
    EXPECT_EQ(list_->count, 0u);
    // The missing key is logged with its own code but not returned: the caller gets 0 and a block
    // with count 0, which still has to be released.
    expect_log(TESK_LOG_ERROR, FN, std::string("return value is ") + err_to_str(ROVA_ERR_NO_KEY));
    EXPECT_EQ(tesk_test::count_log(TESK_LOG_ERROR, FN, "NUmber of interfaces is 0"), 0u);
}

TEST_F(IntfList, StoreFailureIsLoggedAndReturned) {
    // Profile 8 has no stored list here. Without the injected code the read would report a missing
    // key, which the query turns into success.
    standin_fail("rova_read", 0x40480077u, 1);
    static uint32_t marker; // the caller's pointer before the call; never dereferenced
    tesk_ifindex_list *const before = reinterpret_cast<tesk_ifindex_list *>(&marker);
    tesk_ifindex_list *out = before;
    EXPECT_EQ(tesk_get_profile_ifindexlist(8, &out), 0x40480077u);
    EXPECT_EQ(out, before);
    expect_log(TESK_LOG_ERROR, FN, std::string("return value is ") + err_to_str(0x40480077u));
    expect_log(TESK_LOG_ERROR, FN, "Returning out because of error in ROVA READ");
}

TEST_F(IntfList, NullOutIsRefusedAfterTheEntryTrace) {
    EXPECT_EQ(tesk_get_profile_ifindexlist(8, nullptr), TESK_ERR_INVALID_ARG);
    EXPECT_EQ(standin_calls("rova_read"), 0u);
    // Asserted, not expected, because the two lines are indexed next.
    ASSERT_EQ(tesk_test::log_lines().size(), 2u) << tesk_test::dump_log();
    EXPECT_EQ(tesk_test::log_lines()[0].body, "Getting interface list associated with profile 8");
    EXPECT_EQ(tesk_test::log_lines()[1].body, "NULL pointer passed for if_index_list_pp");
}

TEST_F(IntfList, FreeOfNullIsAccepted) {
    // TearDown() relies on this whenever a test leaves list_ null.
    EXPECT_EQ(tesk_free_profile_ifindexlist(nullptr), 0u);
}

// A stored list whose count claims more entries than its record holds: the
// list gets the entries that are there. The store hands out exactly `len`
// bytes, so a read past them is an AddressSanitizer report.
struct CountCase {
    const char *name;
    uint32_t stored_count;
    uint32_t len; // record bytes
    // The smaller of stored_count and the whole 4-byte entries after the 20-byte header: 31 bytes
    // leave 11, so 2 entries even if 3 are counted.
    uint32_t listed;
};

void PrintTo(const CountCase &c, std::ostream *os) {
    *os << c.name;
}

class IntfListCount : public IntfList, public ::testing::WithParamInterface<CountCase> {};

TEST_P(IntfListCount, CountIsCutToTheRecord) {
    const CountCase c = GetParam();
    // At least 24 bytes, so that the count and the first entry can be written even when len is 0
    // or 3. Only the first len bytes are stored.
    std::vector<uint8_t> rec(c.len > 24 ? c.len : 24, 0);
    const uint32_t count_be = htonl(c.stored_count);
    std::memcpy(rec.data(), &count_be, 4);
    for (uint32_t i = 0; 20 + 4 * i + 4 <= rec.size(); ++i) {
        const uint32_t wire = ifidx_to_wire(0x00010000u + i);
        std::memcpy(rec.data() + 20 + 4 * i, &wire, 4);
    }
    uint8_t key[200];
    standin_key_profile_intfs(key, 8);
    // A length of 0 stores the key with an empty record. That is not a missing key: the count line
    // is then logged, with 0.
    ASSERT_EQ(standin_put(key, sizeof key, c.len != 0 ? rec.data() : nullptr, c.len), 0);

    ASSERT_EQ(tesk_get_profile_ifindexlist(8, &list_), 0u);
    ASSERT_NE(list_, nullptr);
    ASSERT_EQ(list_->count, c.listed);
    for (uint32_t i = 0; i < c.listed; ++i)
        EXPECT_EQ(list_->if_index[i], 0x00010000u + i);
    // The log shows the count after the cut, not the stored one: 2 for a count of 5 in 28 bytes.
    expect_log(TESK_LOG_ERROR, FN, "NUmber of interfaces is " + std::to_string(c.listed));
}

// CountNearWrap guards the size arithmetic: in 32 bits, 20 + 4 * 0xffffffff wraps to 16, which
// would seem to fit the 24-byte record.
INSTANTIATE_TEST_SUITE_P(Records, IntfListCount,
                         ::testing::Values(CountCase{"Empty", 0, 0, 0}, CountCase{"UnderFourBytes", 0xffffffffu, 3, 0},
                                           CountCase{"HeaderOnly", 5, 20, 0},
                                           CountCase{"FewerEntriesThanCounted", 5, 28, 2},
                                           CountCase{"PartialLastEntry", 3, 31, 2},
                                           CountCase{"CountNearWrap", 0xffffffffu, 24, 1},
                                           CountCase{"FewerCountedThanStored", 1, 32, 1}),
                         [](const ::testing::TestParamInfo<CountCase> &i) { return std::string(i.param.name); });

} // namespace

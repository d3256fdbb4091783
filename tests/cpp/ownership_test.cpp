// SPDX-License-Identifier: Apache-2.0
// The owners of the blocks the library hands out: moves hand the block on,
// each block is released once (ASan reports a leak or a double release).
#include <type_traits>
#include <utility>

#include "tesk_fixture.h"
#include "teskrova.hpp"

namespace {

using tesk_test::TeskTest;

// True for a type that moves without throwing and cannot be copied. A copy would leave two owners,
// each releasing the same block.
template <typename T>
constexpr bool move_only_v = !std::is_copy_constructible_v<T> && !std::is_copy_assignable_v<T> &&
                             std::is_nothrow_move_constructible_v<T> && std::is_nothrow_move_assignable_v<T>;
static_assert(move_only_v<teskrova::metadata>);
static_assert(move_only_v<teskrova::profile_list>);
static_assert(move_only_v<teskrova::interface_list>);
static_assert(move_only_v<teskrova::vlan_ranges>);
// The wrapper must not bring copying back: a copied result would duplicate the owner inside it.
static_assert(!std::is_copy_constructible_v<teskrova::result<teskrova::profile_list>>);

// Seeds profiles 3, 5 and 9, each with an MTU of 1500 plus its identifier, so a value such as 1503
// tells whose block is held. Only profile 5 also gets interfaces and VLAN ranges.
class Ownership : public TeskTest {
  protected:
    void SetUp() override {
        TeskTest::SetUp();
        for (uint32_t id : {3u, 5u, 9u}) {
            const standin_profile p{id, id == 3 ? "three" : (id == 5 ? "five" : "nine"), nullptr, 1, 1, 8, 1, 0};
            ASSERT_EQ(standin_seed_profile(&p), 0);
            ASSERT_EQ(standin_seed_cmd_u32(id, "config_if_mtu", 1500 + id), 0);
        }
        const uint32_t ifs[] = {0x30001, 0x30002};
        ASSERT_EQ(standin_seed_profile_intfs(5, ifs, 2), 0);
        const tesk_vlan_range r[] = {{1, 10}, {30, 40}};
        ASSERT_EQ(standin_seed_cmd_vlan_ranges(5, "switchport_trunk_allowed", 24, r, 2), 0);
    }

    // Fetches a block through the C call and hands it to an owner. The checks are EXPECT because
    // gtest's ASSERT macros return without a value and cannot be used in a function that returns
    // one.
    static teskrova::metadata mtu_buffer(uint32_t id) {
        void *md = nullptr;
        EXPECT_EQ(tesk_get_config_if_mtu(id, &md), 0u);
        EXPECT_NE(md, nullptr);
        return teskrova::metadata(md);
    }
};

TEST_F(Ownership, MetadataMovesReleasesOnce) {
    teskrova::metadata a = mtu_buffer(3);
    void *const pa = a.get();
    teskrova::metadata b(std::move(a));
    // The moved-from owner must be null, or both destructors would release the block.
    EXPECT_EQ(a.get(), nullptr);
    EXPECT_EQ(b.get(), pa);
    EXPECT_EQ(*b.u32(), 1503u);

    // Assigning over an owner releases what it held.
    teskrova::metadata c = mtu_buffer(5);
    c = std::move(b);
    EXPECT_EQ(c.get(), pa);
    EXPECT_EQ(b.get(), nullptr);
    // A self-move must keep the block; releasing first and taking over afterwards would lose it.
    teskrova::metadata &same = c;
    c = std::move(same);
    EXPECT_EQ(c.get(), pa);

    // Given up, the block is the caller's to release.
    void *raw = c.release();
    EXPECT_FALSE(c);
    EXPECT_EQ(tesk_free_cmd_metadata(raw), 0u);

    // The temporary gives up its block before it is destroyed, so c becomes the only owner.
    c.reset(mtu_buffer(9).release());
    EXPECT_EQ(*c.u32(), 1509u);
    c.reset();
    EXPECT_FALSE(c);
    // Reading from an empty owner gives an error code rather than touching a null block.
    EXPECT_EQ(c.u32().rc(), TESK_ERR_INVALID_ARG);
}

TEST_F(Ownership, ProfileListIsARange) {
    auto r = teskrova::profiles();
    ASSERT_TRUE(r) << r.text();
    teskrova::profile_list list = std::move(*r);
    // Must stop the test on a mismatch: the loop below writes one slot of ids per element and has
    // room for three.
    ASSERT_EQ(list.size(), 3u);
    uint32_t ids[3] = {};
    size_t n = 0;
    for (const tesk_profile_summary &p : list)
        ids[n++] = p.profile_id;
    EXPECT_EQ(ids[0], 3u);
    EXPECT_EQ(ids[1], 5u);
    EXPECT_EQ(ids[2], 9u);
    const std::span<const tesk_profile_summary> s = list;
    EXPECT_EQ(s.size(), 3u);
    EXPECT_EQ(teskrova::text(s[1].name), "five");
    EXPECT_EQ(&list[2], list.data() + 2);

    teskrova::profile_list moved(std::move(list));
    EXPECT_TRUE(list.empty());
    // A moved-from list is an empty range, so looping over it does nothing.
    EXPECT_EQ(list.begin(), list.end());
    EXPECT_EQ(moved.size(), 3u);
    // The move hands over the block itself, so a span taken earlier still points at the live
    // elements.
    EXPECT_EQ(moved.span().data(), s.data());
}

TEST_F(Ownership, InterfaceListIsARange) {
    auto a = teskrova::interfaces(5);
    auto b = teskrova::interfaces(3); // no stored list: empty, still a block
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->empty());
    // The bool conversion tells whether a block is held, not whether it has elements; an empty
    // list still has one to release.
    EXPECT_TRUE(static_cast<bool>(*b));
    ASSERT_EQ(a->size(), 2u);
    EXPECT_EQ((*a)[0], 0x30001u);
    EXPECT_EQ(a->span().back(), 0x30002u);
    *b = std::move(*a); // releases b's empty list
    EXPECT_EQ(b->size(), 2u);
    EXPECT_EQ(a->size(), 0u);
}

TEST_F(Ownership, VlanRangesKeepTheirBufferThroughMoves) {
    auto r = teskrova::trunk_allowed_vlans(5);
    ASSERT_TRUE(r) << r.text();
    teskrova::vlan_ranges v = std::move(*r);
    // Taken before two more moves; the ranges must still be at this address afterwards, since they
    // lie inside the block that is handed on.
    const tesk_vlan_range *first = v.begin();
    std::optional<teskrova::vlan_ranges> held;
    held.emplace(std::move(v));
    const std::span<const tesk_vlan_range> s = *held;
    EXPECT_EQ(s.data(), first);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[1].lower, 30u);
    EXPECT_EQ(s[1].upper, 40u);
    EXPECT_EQ(held->value().size, 24u);
    EXPECT_EQ(held->value_len(), 24u);
    EXPECT_EQ(held->str(), "1-10,30-40");
    char small[5];
    // Returns the length of the full text, 10 for "1-10,30-40", even when it does not fit. Five
    // bytes hold four characters and the terminator, so the buffer gets "1-10".
    EXPECT_EQ(held->format(small, sizeof small), 10u);
    EXPECT_STREQ(small, "1-10");
    // Releases the block, so s and first must not be used after this.
    held.reset();
}

// A command list owns its block through moves; its commands and values are
// views into it.
TEST_F(Ownership, CommandListIsARangeOverItsBlock) {
    // Seeded with the no form set and without values, which l[1] must report below.
    ASSERT_EQ(standin_seed_cmd(5, "storm_control_broadcast", "storm-control broadcast level 10", 1, nullptr, 0), 0);
    auto cmds = teskrova::commands(5);
    ASSERT_TRUE(cmds) << cmds.text();
    teskrova::command_list l = std::move(*cmds);
    EXPECT_EQ(cmds->get(), nullptr);
    ASSERT_EQ(l.size(), 3u); // the fixture's mtu and ranges, and the raw command, in name order
    std::vector<std::string> names;
    for (const teskrova::command c : l)
        names.emplace_back(c.name());
    EXPECT_EQ(names,
              (std::vector<std::string>{"config_if_mtu", "storm_control_broadcast", "switchport_trunk_allowed"}));
    EXPECT_TRUE(l[1].no_form());
    EXPECT_EQ(l[1].cmd(), "storm-control broadcast level 10");
    EXPECT_EQ(l[1].value_count(), 0u);
    const auto ranges = l[2].find(TESK_TLV_CMD_VLAN_RANGES);
    ASSERT_TRUE(ranges);
    EXPECT_EQ(ranges->ranges()->str(), "1-10,30-40");
    // A value of another type is refused, not reinterpreted as a number.
    EXPECT_FALSE(ranges->u32());
    EXPECT_EQ(*l[0].value(0).u32(), 1505u);
    // A profile that does not exist is reported as absent.
    EXPECT_TRUE(teskrova::commands(77).absent()); // no such profile
}

} // namespace

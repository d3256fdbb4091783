// SPDX-License-Identifier: Apache-2.0
// teskrova::view and teskrova::follower over the in-memory stand-in: held
// entries outlive changes and the view, changes carry both sides, and the
// follower resyncs on every gap its channel tells (ASan reports a hold
// released twice or never).
#include <deque>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tesk_fixture.h"
#include "teskrova.hpp"

namespace {

using tesk_test::TeskTest;
namespace tk = teskrova;

static_assert(std::is_copy_constructible_v<tk::view_entry>);
static_assert(!std::is_copy_constructible_v<tk::view> && std::is_nothrow_move_constructible_v<tk::view>);

void seed(uint32_t id, const char *name, const char *description) {
    const standin_profile p{id, name, description, 1, 1, 8, 1, 0};
    ASSERT_EQ(standin_seed_profile(&p), 0);
}

nubo_msg *notice(uint32_t id) {
    char buf[512];
    const uint32_t n = standin_notif_update_delete(buf, sizeof buf, id, "");
    return standin_msg_new(buf, n);
}

class View : public TeskTest {
  protected:
    void SetUp() override {
        TeskTest::SetUp();
        seed(3, "three", "old");
        seed(5, "five", "kept");
        const uint32_t ifs[] = {0x30001};
        ASSERT_EQ(standin_seed_profile_intfs(5, ifs, 1), 0);
        ASSERT_EQ(standin_seed_cmd_u32(5, "config_if_mtu", 9216), 0);
    }
};

TEST_F(View, LookupsHoldEntriesThatOutliveChangesAndTheView) {
    auto v = tk::view::open();
    ASSERT_TRUE(v.has_value()) << v.text();
    EXPECT_EQ(v->size(), 2u);
    auto five = v->get(5);
    ASSERT_TRUE(five.has_value());
    EXPECT_EQ(v->get("five")->profile_id(), 5u);
    EXPECT_EQ(v->by_if_index(0x30001)->name(), "five");
    EXPECT_TRUE(v->get(4).absent());
    EXPECT_TRUE(v->get(std::string(200, 'x')).absent()); // no stored name is that long
    ASSERT_EQ(five->interfaces().size(), 1u);
    ASSERT_EQ(five->commands().size(), 1u);
    EXPECT_EQ((*five->commands().begin()).name(), "config_if_mtu");
    EXPECT_EQ((*five->commands().begin()).value(0).u32(), 9216u);

    seed(3, "three", "new");
    const tk::view_entry old3 = *v->get(3);
    nubo_msg *msg = notice(3);
    auto changes = v->apply(msg);
    standin_msg_free(msg);
    ASSERT_TRUE(changes.has_value());
    ASSERT_EQ(changes->size(), 1u);
    const tk::view_change &c = (*changes)[0];
    EXPECT_EQ(c.kind, tk::change_kind::changed);
    EXPECT_EQ(c.parts, TESK_VIEW_PART_ATTRIBUTES);
    EXPECT_EQ(tk::text(c.old_entry.info().description), "old");
    EXPECT_EQ(tk::text(c.new_entry.info().description), "new");
    EXPECT_EQ(tk::text(old3.info().description), "old"); // a held entry stays as it was

    std::vector<uint32_t> ids;
    const auto all = v->entries(); // kept: the walk's entries are the list's
    for (const tk::view_entry_ref e : *all)
        ids.push_back(e.profile_id());
    EXPECT_EQ(ids, (std::vector<uint32_t>{3, 5}));

    tk::view_entry kept = *five; // a copy is one more hold
    v = tk::view::open();        // the first view closes
    EXPECT_EQ(kept.name(), "five");
    EXPECT_EQ(five->name(), "five");
}

// A channel whose messages and gap counts the test sets.
struct FakeChannel {
    static inline std::deque<nubo_msg *> queue;
    static inline uint32_t missed_next = 0, missed_last = 0, behind_now = 0;
    static inline std::vector<std::string> calls;

    static nubo_msg *receive(int) {
        if (queue.empty())
            return nullptr;
        nubo_msg *m = queue.front();
        queue.pop_front();
        missed_last = std::exchange(missed_next, 0);
        return m;
    }
    static uint32_t missed() { return missed_last; }
    static uint32_t behind() { return behind_now; }
    static void catch_up() {
        calls.push_back("catch_up");
        behind_now = 0;
    }
    static tk::channel get() { return {receive, standin_msg_free, missed, behind, catch_up}; }
};

TEST_F(View, FollowerResyncsOnEveryGapItsChannelTells) {
    auto v = tk::view::open();
    ASSERT_TRUE(v.has_value());
    tk::follower f(*v, FakeChannel::get());
    std::vector<std::string> seen;
    const auto step = [&]() -> const char * {
        const auto r = f.step(0, [&](const tk::view_change &c) {
            seen.push_back(std::to_string(c.profile_id).append(1, c.kind == tk::change_kind::removed ? '-' : '+'));
        });
        if (r.failed())
            return "failed";
        return r.value() == tk::follow_step::idle ? "idle" : r.value() == tk::follow_step::applied ? "applied" : "resynced";
    };
    struct Case {
        const char *what;
        uint32_t store_change;   // a profile seeded before the step (0: none)
        bool message;            // a notice of it queued
        uint32_t missed, behind; // what the channel tells
        const char *step;        // what the step did
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        {"nothing", 0, false, 0, 0, "idle", {}},
        {"a notice", 7, true, 0, 0, "applied", {"7+"}},
        {"a duplicate", 0, true, 0, 0, "applied", {}},
        {"missed before a message", 8, true, 1, 0, "resynced", {"8+"}},
        {"behind with the queue dry", 9, false, 0, 3, "resynced", {"9+"}},
    };
    uint32_t last = 7;
    for (const Case &k : cases) {
        if (k.store_change != 0) {
            const std::string name = std::to_string(k.store_change);
            seed(k.store_change, name.c_str(), "");
            last = k.store_change;
        }
        if (k.message)
            FakeChannel::queue.push_back(notice(last));
        FakeChannel::missed_next = k.missed;
        FakeChannel::behind_now = k.behind;
        seen.clear();
        FakeChannel::calls.clear();
        EXPECT_STREQ(step(), k.step) << k.what;
        EXPECT_EQ(seen, k.seen) << k.what;
        EXPECT_EQ(FakeChannel::calls.size(), std::string_view(k.step) == "resynced" ? 1u : 0u) << k.what;
    }

    // A failed apply: reported, and the next step resyncs though nothing is
    // missed.
    seed(10, "ten", "");
    FakeChannel::queue.push_back(notice(10));
    ASSERT_EQ(standin_fail_always("rova_read", STANDIN_ERR_STORE), 0);
    EXPECT_STREQ(step(), "failed");
    standin_fail_clear();
    seen.clear();
    EXPECT_STREQ(step(), "resynced");
    EXPECT_EQ(seen, (std::vector<std::string>{"10+"}));
    EXPECT_STREQ(step(), "idle");
}

} // namespace

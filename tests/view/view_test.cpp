// SPDX-License-Identifier: Apache-2.0
// The live view: open, apply, resync and the lookups, on the in-memory store
// and on the LMDB store.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "view_fixture.h"

namespace {

using namespace view_test;

struct ViewPtr {
    tesk_view *v = nullptr;
    ~ViewPtr() { tesk_view_close(v); }
};

class View : public tesk_test::EitherStoreTest {
  protected:
    // Opens the view; it must agree with the single reads.
    void open(ViewPtr *v) {
        ASSERT_EQ(tesk_view_open(&v->v), 0u);
        expect_exact(*v);
    }
    void expect_exact(const ViewPtr &v) {
        const std::vector<Flat> want = store_flat();
        EXPECT_TRUE(view_flat(v.v) == want) << "view and store differ";
        EXPECT_EQ(tesk_view_count(v.v), want.size());
    }
    std::vector<Seen> apply(const ViewPtr &v, const Msg &m, tesk_rc want = 0) {
        std::vector<Seen> seen;
        EXPECT_EQ(tesk_view_apply(v.v, m.get(), record_change, &seen), want);
        return seen;
    }
};

// The name an entry found by a lookup holds, released.
std::string name_by(tesk_rc rc, const tesk_view_entry *e) {
    if (rc != 0)
        return "<" + std::to_string(rc) + ">";
    std::string n = e->info.name;
    tesk_view_release(e);
    return n;
}
std::string by_id(tesk_view *v, uint32_t id) {
    const tesk_view_entry *e = nullptr;
    const tesk_rc rc = tesk_view_get(v, id, &e);
    return name_by(rc, e);
}
std::string by_name(tesk_view *v, const char *name) {
    const tesk_view_entry *e = nullptr;
    const tesk_rc rc = tesk_view_get_by_name(v, name, &e);
    return name_by(rc, e);
}
std::string by_if(tesk_view *v, uint32_t if_index) {
    const tesk_view_entry *e = nullptr;
    const tesk_rc rc = tesk_view_get_by_if_index(v, if_index, &e);
    return name_by(rc, e);
}
const std::string NONE = "<" + std::to_string(ROVA_ERR_NO_KEY) + ">";

// Every stored type, interfaces, commands of several profiles interleaved
// and a garbled command counted as skipped: the view holds what the single
// reads give, and finds each profile by id, name and interface.
TEST_P(View, OpenHoldsWhatTheReadsGive) {
    seed({1, "one", 1, 8, {101, 102}, {{"a", 1}, {"mtu", 9}}});
    seed({2, "two", 9, 8, {201}, {{"a", 2}, {"b", 3}}});
    seed({3, "hidden12", 12, 8, {}, {{"mtu", 4}}});
    seed({4, "hidden14", 14, 8, {401}, {}});
    const uint8_t shortrec[10] = {};
    uint8_t key[200];
    standin_key_cmd(key, "bad", 2);
    ASSERT_EQ(standin_put(key, sizeof key, shortrec, sizeof shortrec), 0);

    ViewPtr v;
    open(&v);
    ASSERT_EQ(tesk_view_count(v.v), 4u);
    const tesk_view_entry *e = nullptr;
    ASSERT_EQ(tesk_view_get(v.v, 3, &e), 0u);
    EXPECT_EQ(e->info.type, 10u);
    EXPECT_EQ(e->stored_type, 12u);
    tesk_view_release(e);
    ASSERT_EQ(tesk_view_get(v.v, 2, &e), 0u);
    EXPECT_EQ(e->info.type, 1u);
    EXPECT_EQ(e->stored_type, 9u);
    EXPECT_EQ(e->cmds->count, 2u);
    EXPECT_EQ(e->cmds->skipped, 1u);
    tesk_view_release(e);
    EXPECT_EQ(by_name(v.v, "hidden14"), "hidden14");
    EXPECT_EQ(by_if(v.v, 102), "one");
    EXPECT_EQ(by_if(v.v, 401), "hidden14");
    EXPECT_EQ(by_id(v.v, 5), NONE);
    EXPECT_EQ(by_name(v.v, "nine"), NONE);
    EXPECT_EQ(by_if(v.v, 999), NONE);
}

// Each kind of change, applied from the notification the loader publishes:
// reported with the parts it touched, after the view holds it; applying the
// same notification again changes nothing.
TEST_P(View, ApplyReportsEachChangeOnce) {
    seed({1, "one", 1, 8, {101}, {{"a", 1}}});
    seed({2, "two", 1, 8, {201}, {}});
    ViewPtr v;
    open(&v);

    struct Step {
        const char *what;
        Seed after;     // what the store holds after the change
        bool notice;    // announced by an update/delete notice (else a profile notification)
        Seen want;
    } steps[] = {
        {"rename", {1, "uno", 1, 8, {101}, {{"a", 1}}}, false, {TESK_VIEW_CHANGED, TESK_VIEW_PART_NAME, 1}},
        {"attributes", {1, "uno", 1, 9, {101}, {{"a", 1}}, "d"}, false,
         {TESK_VIEW_CHANGED, TESK_VIEW_PART_ATTRIBUTES, 1}},
        {"interfaces", {1, "uno", 1, 9, {101, 102}, {{"a", 1}}, "d"}, false,
         {TESK_VIEW_CHANGED, TESK_VIEW_PART_INTERFACES, 1}},
        {"command value", {1, "uno", 1, 9, {101, 102}, {{"a", 7}}, "d"}, true,
         {TESK_VIEW_CHANGED, TESK_VIEW_PART_COMMANDS, 1}},
        {"command added", {1, "uno", 1, 9, {101, 102}, {{"a", 7}, {"b", 1}}, "d"}, true,
         {TESK_VIEW_CHANGED, TESK_VIEW_PART_COMMANDS, 1}},
        {"new profile", {3, "three", 14, 8, {301}, {{"z", 1}}}, false, {TESK_VIEW_ADDED, TESK_VIEW_PART_ALL, 3}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        seed(s.after);
        const Msg m = s.notice ? notice_msg(s.after.id, "x") : profile_msg(s.after);
        EXPECT_EQ(apply(v, m), std::vector<Seen>{s.want});
        EXPECT_EQ(apply(v, m), std::vector<Seen>{}); // idempotent
        expect_exact(v);
    }
    EXPECT_EQ(by_name(v.v, "one"), NONE);
    EXPECT_EQ(by_name(v.v, "uno"), "uno");
    EXPECT_EQ(by_if(v.v, 102), "uno");

    // A command removed, then the profile: both announced by a notice.
    erase_cmd(1, "b");
    EXPECT_EQ(apply(v, notice_msg(1)), (std::vector<Seen>{{TESK_VIEW_CHANGED, TESK_VIEW_PART_COMMANDS, 1}}));
    erase_profile(1);
    EXPECT_EQ(apply(v, notice_msg(1)), (std::vector<Seen>{{TESK_VIEW_REMOVED, TESK_VIEW_PART_ALL, 1}}));
    EXPECT_EQ(by_name(v.v, "uno"), NONE);
    EXPECT_EQ(by_if(v.v, 101), NONE);
    // A profile notification of a profile no longer stored removes it too,
    // and one of a profile never held changes nothing.
    erase_profile(2);
    EXPECT_EQ(apply(v, profile_msg({2, "two"})), (std::vector<Seen>{{TESK_VIEW_REMOVED, TESK_VIEW_PART_ALL, 2}}));
    EXPECT_EQ(apply(v, notice_msg(77)), std::vector<Seen>{});
    expect_exact(v);
}

// The callback runs after the view holds the change: it finds the new entry
// by id and by name, and the old entry it was handed is still whole.
TEST_P(View, CallbackSeesTheNewView) {
    seed({1, "one", 1, 8, {101}, {}});
    ViewPtr v;
    open(&v);
    seed({1, "uno", 1, 8, {101}, {}});
    struct Ctx {
        tesk_view *v;
        int calls = 0;
        std::string by_id, by_name, old_name;
    } ctx{v.v, 0, "", "", ""};
    auto cb = [](void *p, const tesk_view_change *c) {
        auto *x = static_cast<Ctx *>(p);
        ++x->calls;
        x->by_id = by_id(x->v, c->profile_id);
        x->by_name = by_name(x->v, "uno");
        x->old_name = c->old_entry->info.name;
    };
    ASSERT_EQ(tesk_view_apply(v.v, profile_msg({1, "uno"}).get(), cb, &ctx), 0u);
    EXPECT_EQ(ctx.calls, 1);
    EXPECT_EQ(ctx.by_id, "uno");
    EXPECT_EQ(ctx.by_name, "uno");
    EXPECT_EQ(ctx.old_name, "one");
}

// Two profiles trade names and an interface moves between them; the
// notifications arrive in either order, or one of them twice: the view ends
// as the store is.
TEST_P(View, AnyOrderEndsExact) {
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "B first" : "A first");
        standin_reset();
        if (GetParam()) {
            ASSERT_EQ(standin_store_open(dir_.c_str()), 0);
        }
        seed({1, "x", 1, 8, {11, 12}, {}});
        seed({2, "y", 1, 8, {21}, {}});
        ViewPtr v;
        open(&v);
        // Names are unique in the store at every moment: through a third.
        seed({1, "tmp", 1, 8, {11}, {}});
        seed({2, "x", 1, 8, {21, 12}, {}});
        seed({1, "y", 1, 8, {11}, {}});
        const Msg a = profile_msg({1, "y", 1, 8, {11}, {}});
        const Msg b = profile_msg({2, "x", 1, 8, {21, 12}, {}});
        if (reversed) {
            apply(v, b);
            apply(v, a);
            apply(v, b);
        } else {
            apply(v, a);
            apply(v, b);
            apply(v, a);
        }
        expect_exact(v);
        EXPECT_EQ(by_name(v.v, "x"), "x");
        EXPECT_EQ(by_name(v.v, "y"), "y");
        const tesk_view_entry *e = nullptr;
        ASSERT_EQ(tesk_view_get_by_if_index(v.v, 12, &e), 0u);
        EXPECT_EQ(e->info.profile_id, 2u);
        tesk_view_release(e);
        ASSERT_EQ(tesk_view_get_by_if_index(v.v, 11, &e), 0u);
        EXPECT_EQ(e->info.profile_id, 1u);
        tesk_view_release(e);
    }
}

// A command notification names no profile, nor does a notice without a
// profile id: both resync, and report what the store changed meanwhile.
// What is no notification at all leaves the view as it was.
TEST_P(View, UnnamedNotificationsResync) {
    seed({1, "one", 1, 8, {}, {{"a", 1}}});
    seed({2, "two", 1, 8, {}, {}});
    ViewPtr v;
    open(&v);
    seed({1, "one", 1, 8, {}, {{"a", 2}}});
    erase_profile(2);
    seed({3, "three"});
    EXPECT_EQ(apply(v, command_msg("a")), (std::vector<Seen>{{TESK_VIEW_CHANGED, TESK_VIEW_PART_COMMANDS, 1},
                                                            {TESK_VIEW_REMOVED, TESK_VIEW_PART_ALL, 2},
                                                            {TESK_VIEW_ADDED, TESK_VIEW_PART_ALL, 3}}));
    expect_exact(v);

    seed({4, "four"});
    Bytes cmd_only(256, 0);
    const uint8_t text[] = "x";
    ASSERT_EQ(tlv_array_add(cmd_only.data(), 200, TESK_NOTIF_TLV_CMD, sizeof text, text, 1), 0u);
    cmd_only.resize(tlv_array_size(cmd_only.data(), 1));
    EXPECT_EQ(apply(v, msg_of(cmd_only)), (std::vector<Seen>{{TESK_VIEW_ADDED, TESK_VIEW_PART_ALL, 4}}));

    seed({5, "five"});
    const Bytes junk = {0, 0};
    EXPECT_EQ(apply(v, msg_of(junk), TESK_ERR_BAD_MESSAGE), std::vector<Seen>{});
    EXPECT_EQ(by_id(v.v, 5), NONE);
    std::vector<Seen> seen;
    EXPECT_EQ(tesk_view_resync(v.v, record_change, &seen), 0u);
    EXPECT_EQ(seen, (std::vector<Seen>{{TESK_VIEW_ADDED, TESK_VIEW_PART_ALL, 5}}));
}

// A store that fails under an apply or a resync gives its code and leaves
// the view as it was, whichever store step fails; the next apply catches up.
TEST_P(View, FailedReadLeavesTheViewWhole) {
    const char *const fns[] = {"rova_read", "rova_iterator_init", "rova_getkey", "rova_getnext"};
    int failed = 0;
    for (const bool resync : {false, true})
        for (const char *fn : fns)
            for (uint32_t nth = 1; nth <= 4; ++nth) {
                SCOPED_TRACE(std::string(resync ? "resync " : "apply ") + fn + " " + std::to_string(nth));
                standin_reset();
                if (GetParam()) {
                    ASSERT_EQ(standin_store_open(dir_.c_str()), 0);
                }
                seed({1, "one", 1, 8, {101}, {{"a", 1}, {"c", 1}}});
                seed({2, "two", 1, 8, {201}, {{"a", 2}}});
                ViewPtr v;
                ASSERT_EQ(tesk_view_open(&v.v), 0u);
                const std::vector<Flat> before = view_flat(v.v);
                seed({1, "uno", 1, 8, {102}, {{"a", 2}, {"b", 1}, {"c", 1}}});
                ASSERT_EQ(standin_fail(fn, STANDIN_ERR_STORE, nth), 0);
                const Msg m = profile_msg({1, "uno"});
                const tesk_rc rc = resync ? tesk_view_resync(v.v, nullptr, nullptr)
                                          : tesk_view_apply(v.v, m.get(), nullptr, nullptr);
                standin_fail_clear();
                if (rc == 0) // the call made fewer calls of fn than nth, or was told the end
                    continue;
                ++failed;
                EXPECT_EQ(rc, STANDIN_ERR_STORE);
                EXPECT_TRUE(view_flat(v.v) == before);
                EXPECT_EQ(tesk_view_apply(v.v, m.get(), nullptr, nullptr), 0u);
                expect_exact(v);
            }
    EXPECT_GE(failed, 10);
}

// A held entry outlives its replacement and the view itself.
TEST_P(View, HeldEntryOutlivesTheView) {
    seed({1, "one", 1, 8, {101, 102, 103}, {{"a", 1}}});
    ViewPtr v;
    open(&v);
    const tesk_view_entry *e = nullptr;
    ASSERT_EQ(tesk_view_get(v.v, 1, &e), 0u);
    tesk_view_hold(e);
    erase_profile(1);
    apply(v, notice_msg(1));
    tesk_view_close(v.v);
    v.v = nullptr;
    EXPECT_STREQ(e->info.name, "one");
    EXPECT_EQ(e->if_count, 3u);
    EXPECT_EQ(e->if_indexes[2], 103u);
    EXPECT_EQ(e->cmds->count, 1u);
    tesk_view_release(e);
    tesk_view_release(e);
}

TEST_P(View, NullArguments) {
    ViewPtr v;
    ASSERT_EQ(tesk_view_open(&v.v), 0u);
    const tesk_view_entry *e = nullptr;
    tesk_view_entry_list *l = nullptr;
    EXPECT_EQ(tesk_view_open(nullptr), TESK_ERR_INVALID_ARG);
    EXPECT_EQ(tesk_view_apply(v.v, nullptr, nullptr, nullptr), TESK_ERR_INVALID_ARG);
    EXPECT_EQ(tesk_view_apply(nullptr, notice_msg(1).get(), nullptr, nullptr), TESK_ERR_INVALID_ARG);
    EXPECT_EQ(tesk_view_resync(nullptr, nullptr, nullptr), TESK_ERR_INVALID_ARG);
    EXPECT_EQ(tesk_view_get(nullptr, 1, &e), TESK_ERR_INVALID_ARG);
    EXPECT_EQ(tesk_view_get(v.v, 1, nullptr), TESK_ERR_INVALID_ARG);
    EXPECT_EQ(tesk_view_get_by_name(v.v, nullptr, &e), TESK_ERR_INVALID_ARG);
    EXPECT_EQ(tesk_view_get_by_if_index(v.v, 1, nullptr), TESK_ERR_INVALID_ARG);
    EXPECT_EQ(tesk_view_entries(v.v, nullptr), TESK_ERR_INVALID_ARG);
    EXPECT_EQ(tesk_view_entries(nullptr, &l), TESK_ERR_INVALID_ARG);
    EXPECT_EQ(tesk_view_count(nullptr), 0u);
    tesk_view_hold(nullptr);
    tesk_view_release(nullptr);
    tesk_view_free_entries(nullptr);
    tesk_view_close(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Stores, View, ::testing::Values(false, true), tesk_test::store_name);

} // namespace

// SPDX-License-Identifier: Apache-2.0
// A call made from inside the log callback, on the thread whose call is
// logging: refused with TESK_ERR_BUSY, nothing done and nothing logged, for
// every exported function, through either log channel; the call that is
// logging carries on and answers as it would have.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tesk_fixture.h"

namespace {

using tesk_test::TeskTest;

// Row lambdas use these two constants without capturing them, which works because they are
// constants at namespace scope.
constexpr uint32_t PROFILE = 7;
// Belongs to PROFILE. Its address is also passed as a one-element array wherever a list of
// interfaces is wanted, always with a count of 1.
constexpr uint32_t IF_INDEX = 0x00010005u;

// What the callback does: the row's call, made on its first message only.
struct Inner {
    // Returns the code of the call under test, or for a void function the code busy_if() makes up.
    // It starts empty and must be set before the first message arrives.
    std::function<tesk_rc()> call;
    bool done = false;
    tesk_rc rc = 0;
    size_t messages = 0; // messages delivered while the call ran
    bool running = false;
};
// The legacy callback has no context argument, so both callbacks find the current row's state
// here. It points at a local of the test and is followed without a null check: set it before the
// logging call, and let no message arrive once that local is gone.
Inner *g_inner = nullptr;

// Runs inside the library's own logging call. The first message makes the row's call; later ones
// only count, and only while that call is still running. If the outer call logs three messages and
// the nested call none, the first runs the call, the other two return at the done check, and
// messages stays 0.
void on_message() {
    Inner &in = *g_inner;
    // Tested before done, because a message from the nested call arrives when done is already
    // true. With the two tests swapped, messages would stay 0 whatever the nested call logged.
    if (in.running)
        ++in.messages;
    if (in.done)
        return;
    // Set before the call, not after: a nested call that did log would come back here and start
    // itself again without end.
    in.done = true;
    in.running = true;
    in.rc = in.call();
    in.running = false;
}

int legacy_cb(uint32_t, const char *) {
    on_message();
    return 0;
}

void hook_cb(uint32_t, const char *, void *ctx) {
    // The context must come back as the very pointer given to tesk_set_log(), which is the address
    // of g_inner and not its value.
    EXPECT_EQ(ctx, &g_inner);
    on_message();
}

// A void function did nothing: answered as TESK_ERR_BUSY for the table.
tesk_rc busy_if(bool untouched) {
    // The 0 for a changed state is a failure too, since the table test expects TESK_ERR_BUSY from
    // every row.
    return untouched ? TESK_ERR_BUSY : 0;
}

struct Row {
    const char *name;
    std::function<tesk_rc()> call;
};

// Prepares everything the rows need before any callback is installed: the nested calls are
// refused, so a row could not build a message or open a view for itself.
class Reentry : public TeskTest {
  protected:
    void SetUp() override {
        TeskTest::SetUp();
        const standin_profile p{PROFILE, "uplinks", "to the core", 1, 1, 48, 1, 0};
        ASSERT_EQ(standin_seed_profile(&p), 0);
        ASSERT_EQ(standin_seed_profile_intfs(PROFILE, &IF_INDEX, 1), 0);
        ASSERT_EQ(standin_seed_intf(IF_INDEX, PROFILE), 0);
        ASSERT_EQ(standin_seed_cmd_u32(PROFILE, "config_if_mtu", 9216), 0);
        unsigned char buf[1024];
        // One buffer and one length serve both messages in turn, so each message is made before
        // the next notification is written. The length checks keep an empty one from being used.
        uint32_t n = standin_notif_profile(buf, sizeof buf, &p, 0, &IF_INDEX, 1);
        ASSERT_NE(n, 0u);
        profile_msg_ = standin_msg_new(buf, n);
        n = standin_notif_update_delete(buf, sizeof buf, PROFILE, "mtu 9216");
        ASSERT_NE(n, 0u);
        notice_msg_ = standin_msg_new(buf, n);
        ASSERT_EQ(tesk_view_open(&view_), 0u);
        // A second view only for the tesk_view_close row, so that the other view rows never depend
        // on what the close did.
        ASSERT_EQ(tesk_view_open(&closed_), 0u);
    }
    void TearDown() override {
        standin_msg_free(profile_msg_);
        standin_msg_free(notice_msg_);
        // Both views are still open here, since the close made from the callback was refused. They
        // are closed before the base fixture is taken down.
        tesk_view_close(view_);
        tesk_view_close(closed_);
        TeskTest::TearDown();
    }

    // Call it after SetUp(): the rows copy the message and view pointers as they are now. Several
    // rows pass null or a zeroed iterator and still have to answer TESK_ERR_BUSY, so the refusal
    // must come before any check of the arguments.
    std::vector<Row> rows() {
        const nubo_msg *pm = profile_msg_;
        const nubo_msg *nm = notice_msg_;
        tesk_view *v = view_;
        tesk_view *c = closed_;
        return {
            // set-up and logging
            {"tesk_rova_subscriber_init", [] { return tesk_rova_subscriber_init(1, 0, "portd", legacy_cb); }},
            {"tesk_set_log", [] { return tesk_set_log(nullptr, nullptr); }},
            {"tesk_rova_lib_init",
             [] {
                 // Makes the library look uninitialised, so that an initialisation that did run
                 // would show in the flag or in the call count.
                 tesk_pblr_lib_init_done = 0;
                 // This also drops what the outer call has counted so far, so for this row the
                 // single rova_read the test expects has to come after the first message.
                 standin_calls_reset();
                 tesk_rova_lib_init();
                 const bool untouched = tesk_pblr_lib_init_done == 0;
                 // Restored before returning, because the outer call carries on with the same
                 // flag. The result was taken from it one line earlier.
                 tesk_pblr_lib_init_done = 1;
                 return busy_if(untouched && standin_calls("halm_rova_publisher_lib_init") == 0);
             }},
            // profiles
            {"tesk_get_profile", [] { tesk_profile_info i; return tesk_get_profile(PROFILE, &i); }},
            {"tesk_get_profile_id", [] { uint32_t id; return tesk_get_profile_id("uplinks", &id); }},
            {"tesk_get_profile_by_name", [] { tesk_profile_info i; return tesk_get_profile_by_name("uplinks", &i); }},
            {"tesk_get_profile_state", [] { uint8_t v; return tesk_get_profile_state(PROFILE, &v); }},
            {"tesk_get_profile_max_port", [] { uint32_t v; return tesk_get_profile_max_port(PROFILE, &v); }},
            {"tesk_get_profile_min_port", [] { uint32_t v; return tesk_get_profile_min_port(PROFILE, &v); }},
            {"tesk_get_profile_description",
             [] { char d[TESK_NAME_SIZE]; return tesk_get_profile_description(PROFILE, d); }},
            // interfaces
            {"tesk_get_intf", [] { tesk_intf_info *p; return tesk_get_intf(IF_INDEX, &p); }},
            {"tesk_get_intf_r", [] { tesk_intf_info r; return tesk_get_intf_r(IF_INDEX, &r); }},
            {"tesk_get_if_profile", [] { uint32_t id; return tesk_get_if_profile(IF_INDEX, &id); }},
            {"tesk_get_profile_ifindexlist",
             [] { tesk_ifindex_list *l = nullptr; return tesk_get_profile_ifindexlist(PROFILE, &l); }},
            {"tesk_free_profile_ifindexlist", [] { return tesk_free_profile_ifindexlist(nullptr); }},
            // lists
            {"tesk_get_profilelist",
             [] { tesk_profile_list *l = nullptr; return tesk_get_profilelist(1, 0, &l); }},
            {"tesk_get_all_profiles", [] { tesk_profile_list *l = nullptr; return tesk_get_all_profiles(&l); }},
            {"tesk_free_profilelist", [] { return tesk_free_profilelist(nullptr); }},
            // commands: one query, check and advance of each kind; the
            // families share their entry's refusal
            {"tesk_get_config_if_mtu", [] { void *md = nullptr; return tesk_get_config_if_mtu(PROFILE, &md); }},
            {"tesk_get_switchport_mode", [] { void *md = nullptr; return tesk_get_switchport_mode(PROFILE, &md); }},
            {"tesk_get_trunk_allowed_vlans",
             [] { void *md = nullptr; return tesk_get_trunk_allowed_vlans(PROFILE, &md); }},
            {"tesk_get_pvlan_trunk_allowed_vlans",
             [] { void *md = nullptr; return tesk_get_pvlan_trunk_allowed_vlans(PROFILE, &md); }},
            {"tesk_get_trunk_native_vlans",
             [] { void *md = nullptr; return tesk_get_trunk_native_vlans(PROFILE, &md); }},
            {"tesk_get_switchport_access_vlan",
             [] { void *md = nullptr; return tesk_get_switchport_access_vlan(PROFILE, &md); }},
            {"tesk_get_pvlan_trunk_native_vlan",
             [] { void *md = nullptr; return tesk_get_pvlan_trunk_native_vlan(PROFILE, &md); }},
            {"tesk_get_arbo_config", [] { uint32_t f; return tesk_get_arbo_config(PROFILE, 0, &f); }},
            {"tesk_get_profile_shutdown_cmd", [] { uint32_t s; return tesk_get_profile_shutdown_cmd(PROFILE, &s); }},
            {"tesk_check_config_if_mtu_metadata_cmd",
             [] { return tesk_check_config_if_mtu_metadata_cmd(nullptr, nullptr, PROFILE); }},
            {"tesk_check_swport_vlan_metadata_cmd",
             [] { return tesk_check_swport_vlan_metadata_cmd(nullptr, nullptr, PROFILE, nullptr); }},
            {"tesk_get_next_swport_md_metadata_cmd",
             [] {
                 // The name is both input and output: an advance would replace it with another
                 // name, so an unchanged string shows the refusal.
                 char name[TESK_NAME_SIZE] = "switchport_mode_ethernet";
                 tesk_get_next_swport_md_metadata_cmd(name);
                 return busy_if(std::strcmp(name, "switchport_mode_ethernet") == 0);
             }},
            {"tesk_get_metadata_size_from_tlv_len",
             [] {
                 // Both start at 0, so a non-zero size written to either one fails the row.
                 uint32_t tlv = 0, total = 0;
                 tesk_get_metadata_size_from_tlv_len(4, &tlv, &total);
                 return busy_if(tlv == 0 && total == 0);
             }},
            {"tesk_free_cmd_metadata", [] { return tesk_free_cmd_metadata(nullptr); }},
            {"tesk_cmd_metadata_u32", [] { uint32_t v; return tesk_cmd_metadata_u32(nullptr, &v); }},
            {"tesk_get_profile_cmds", [] { tesk_cmd_list *l = nullptr; return tesk_get_profile_cmds(PROFILE, &l); }},
            {"tesk_get_all_cmds", [] { tesk_cmd_list *l = nullptr; return tesk_get_all_cmds(&l); }},
            {"tesk_get_range_cmds", [] { tesk_cmd_list *l = nullptr; return tesk_get_range_cmds(0, PROFILE, &l); }},
            {"tesk_free_cmd_list", [] { return tesk_free_cmd_list(nullptr); }},
            // notifications
            {"tesk_get_notif_iter", [pm] { tesk_notif_iter it; return tesk_get_notif_iter(pm, &it); }},
            {"tesk_iter_next", [] { tesk_notif_iter it{}; uint16_t t; return tesk_iter_next(&it, &t); }},
            {"tesk_iter_get_next_type",
             [] { tesk_notif_iter it{}; uint16_t t; return tesk_iter_get_next_type(&it, &t); }},
            {"tesk_iter_get_profile_info",
             [] { tesk_notif_iter it{}; tesk_profile_summary s; return tesk_iter_get_profile_info(&it, &s); }},
            {"tesk_iter_get_cmd_info",
             [] { tesk_notif_iter it{}; tesk_cmd_info c; return tesk_iter_get_cmd_info(&it, &c); }},
            {"tesk_iter_parse_profile_max_ports",
             [] { tesk_notif_iter it{}; int32_t v; return tesk_iter_parse_profile_max_ports(&it, &v); }},
            {"tesk_decode_profile_notification",
             [pm] { tesk_profile_notification n; return tesk_decode_profile_notification(pm, &n); }},
            {"tesk_parse_update_delete_rova_notification",
             [nm] { tesk_update_delete_info u; return tesk_parse_update_delete_rova_notification(nm, &u); }},
            {"tesk_decode_update_delete_notification",
             [nm] { tesk_update_delete_notice u; return tesk_decode_update_delete_notification(nm, &u); }},
            {"tesk_get_notif_kind", [pm] { uint32_t k; return tesk_get_notif_kind(pm, &k); }},
            // the live view: a refused close leaves the view usable
            {"tesk_view_open", [] { tesk_view *o = nullptr; return tesk_view_open(&o); }},
            {"tesk_view_apply", [v, pm] { return tesk_view_apply(v, pm, nullptr, nullptr); }},
            {"tesk_view_resync", [v] { return tesk_view_resync(v, nullptr, nullptr); }},
            {"tesk_view_get", [v] { const tesk_view_entry *e = nullptr; return tesk_view_get(v, PROFILE, &e); }},
            {"tesk_view_get_by_name",
             [v] { const tesk_view_entry *e = nullptr; return tesk_view_get_by_name(v, "uplinks", &e); }},
            {"tesk_view_get_by_if_index",
             [v] { const tesk_view_entry *e = nullptr; return tesk_view_get_by_if_index(v, IF_INDEX, &e); }},
            {"tesk_view_entries", [v] { tesk_view_entry_list *l = nullptr; return tesk_view_entries(v, &l); }},
            {"tesk_view_close",
             [c] {
                 tesk_view_close(c);
                 // The view holds the one seeded profile, so a count of 1 means it is still open.
                 // tesk_view_count() is itself called from the callback here and has to answer,
                 // not refuse.
                 return busy_if(tesk_view_count(c) == 1);
             }},
        };
    }

    // Owned by the fixture. The pointers start null so that a SetUp() stopped by a failed
    // assertion does not leave TearDown() with stray values.
    nubo_msg *profile_msg_ = nullptr;
    nubo_msg *notice_msg_ = nullptr;
    tesk_view *view_ = nullptr;
    tesk_view *closed_ = nullptr;
};

// The call that logs is tesk_get_profile_ifindexlist(), which logs in the
// middle of its read (and whose data a nested store call used to overwrite).
TEST_F(Reentry, EveryCallFromTheCallbackIsRefused) {
    for (const bool hook : {false, true}) {
        for (const Row &row : rows()) {
            SCOPED_TRACE(std::string(row.name) + (hook ? " (tesk_set_log)" : " (tesk_rova_log_cb)"));
            // Fresh for each row, since done must be false for the row's call to be made.
            Inner in;
            in.call = row.call;
            g_inner = &in;
            if (hook) {
                // Only one channel is active in each pass, so the message that triggers the call
                // is known to come through the one under test.
                tesk_rova_log_cb = nullptr;
                ASSERT_EQ(tesk_set_log(hook_cb, &g_inner), 0u);
            } else {
                tesk_rova_log_cb = legacy_cb;
            }
            // Comes after the set-up and the channel change, so the counts below belong to the
            // outer call and what is nested in it.
            standin_calls_reset();
            tesk_ifindex_list *list = nullptr;
            ASSERT_EQ(tesk_get_profile_ifindexlist(PROFILE, &list), 0u);
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->count, 1u);
            EXPECT_EQ(list->if_index[0], IF_INDEX);
            tesk_free_profile_ifindexlist(list);

            // Without this a row could go unnoticed when the outer call logs nothing and the
            // nested call is never made.
            EXPECT_TRUE(in.done);
            EXPECT_EQ(in.rc, TESK_ERR_BUSY);
            EXPECT_EQ(in.messages, 0u);
            // The one read of the list: the refused call read nothing.
            EXPECT_EQ(standin_calls("rova_read"), 1u);
            // Nor did it change the channel it was called from.
            EXPECT_EQ(tesk_rova_log_cb, hook ? nullptr : legacy_cb);
            // Removes the hook before this row's Inner goes out of scope. The 0 also shows that
            // the refusal ended with the outer call: the same call made from the callback answers
            // TESK_ERR_BUSY.
            ASSERT_EQ(tesk_set_log(nullptr, nullptr), 0u);
        }
    }
    g_inner = nullptr;
}

// Calls that read only constants answer from the callback as anywhere.
TEST_F(Reentry, ConstantReadersAnswerFromTheCallback) {
    Inner in;
    std::string text;
    // The text is copied out and checked after the outer call has returned. The other answers are
    // folded into one code: 1 if any of them is wrong, else 0.
    in.call = [&text] {
        text = tesk_strerror(TESK_ERR_BUSY);
        char buf[8];
        const bool wrong =
            tesk_version_number() == 0 || tesk_version() == nullptr || tesk_vlan_ranges_format(nullptr, buf, 8) != 0;
        return wrong ? 1u : 0u;
    };
    g_inner = &in;
    tesk_rova_log_cb = legacy_cb;
    uint8_t state = 0;
    // Serves only to produce a log message. It must succeed as usual, whatever was called from its
    // callback.
    EXPECT_EQ(tesk_get_profile_state(PROFILE, &state), 0u);
    g_inner = nullptr;
    EXPECT_TRUE(in.done);
    EXPECT_EQ(in.rc, 0u);
    // A search from the end limited to position 0 matches only at the start, so this tests the
    // prefix and leaves the wording after it free.
    EXPECT_EQ(text.rfind("TESK_ERR_BUSY: ", 0), 0u);
}

} // namespace

// SPDX-License-Identifier: Apache-2.0
// Platform fault sweep: every exported query, run once clean to count its
// calls of each platform function that can fail, then again with the k-th of
// those calls failing, for every k, and with every call failing. Whatever
// fails, the query must answer with a failure code or with its documented
// "not stored" answer, leave its out-parameters as the header says, and
// hand out no block when it fails (what it hands out is released here, so a
// leak or a stray access shows in the sanitizer build).
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tesk_fixture.h"

namespace {

// Wraps each library query in a Query that answers with a result code and a text, so that a
// faulted run can be compared with a clean one as strings. The test takes the list from queries()
// and passes each entry to run(), which resets and seeds the store, zeroes the call counters, sets
// the fault and only then calls the query. The counters left by the clean run decide which faults
// are tried. judge() holds each faulted Result against the clean one and against the answers that
// the Query permits.
constexpr uint32_t PID = 4;
constexpr uint32_t IFX = 0x00030001u;
// Each fault is tried with both codes, because a query may take ROVA_ERR_NO_KEY for an absent
// record and answer 0 where another code makes it fail.
constexpr uint32_t CODES[] = {0x40480077u, ROVA_ERR_NO_KEY};
constexpr const char *FAILABLE[] = {"rova_read",          "rova_iterator_init", "rova_getkey",
                                    "rova_getnext",       "tlv_array_get_next", "tlv_array_find",
                                    "tlv_array_add",      "halm_rova_subscriber_init"};

// What a query answered: its result and its out-parameters as text.
struct Result {
    tesk_rc rc = 0;
    std::string out;
};

// Two lower-case digits per byte in memory order, so the text of an integer follows the host's
// byte order. Texts are compared only within one process, where that does not matter. The three
// bytes of b are two digits and the terminating null.
std::string hex(const void *p, size_t n) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", static_cast<const unsigned char *>(p)[i]);
        s += b;
    }
    return s;
}

// Out-parameters start as this marker; "untouched" when they still hold it.
constexpr unsigned char FILL = 0x5a;
template <class T> void fill(T *v) {
    std::memset(v, FILL, sizeof *v);
}
// Compares whole objects, padding included, with a second object filled the same way. A query that
// wrote 0x5a into every byte would also read as untouched.
template <class T> std::string bytes_or_untouched(const T &v) {
    T m;
    fill(&m);
    return std::memcmp(&v, &m, sizeof v) == 0 ? "untouched" : hex(&v, sizeof v);
}
// The address of a private static: not null and not a block a query could hand out, so a pointer
// left alone can be told from one set to null. It must not be released or read through.
void *marker() {
    static int m;
    return &m;
}

// ---- the queries ----------------------------------------------------------

enum class NotStored {
    None,     // a result of 0 must be the clean answer
    Untouched, // 0 with the out-parameter untouched
    Prefix,   // 0 with a list that is a prefix of the clean one
    Any,      // 0 with whatever was decoded before the failure (documented)
    Skipped,  // 0 with a command list that counts a skipped record
};

struct Query {
    const char *name;
    std::function<Result()> run;
    // Out-parameters allowed with a failure code (empty: any).
    std::vector<std::string> failure_outs;
    // Only consulted for a result of 0 that differs from the clean answer; failure codes are held
    // against failure_outs instead.
    NotStored not_stored;
    std::string not_stored_out; // the out-parameters of the "not stored" answer
    // With the defaults, an answer of 0 has to equal the clean one, so a query needs to name its
    // "not stored" answer to be allowed one.
    Query(const char *n, std::function<Result()> r, std::vector<std::string> f, NotStored ns = NotStored::None,
          std::string nso = "untouched")
        : name(n), run(std::move(r)), failure_outs(std::move(f)), not_stored(ns), not_stored_out(std::move(nso)) {}
};

Result metadata(tesk_rc (*q)(uint32_t, void **), uint32_t pid = PID) {
    void *md = marker();
    Result r;
    r.rc = q(pid, &md);
    // The fault ends here, before the block is measured and released, so that only the query
    // itself runs under it.
    standin_fail_clear();
    if (md == marker())
        r.out = "untouched";
    else if (md == nullptr)
        r.out = "null";
    else {
        // The text covers the whole block as tlv_array_size() measures it, so a single differing
        // byte makes the answer differ from the clean one.
        r.out = "block:" + hex(md, tlv_array_size(md, 1));
        tesk_free_cmd_metadata(md);
    }
    return r;
}

Query md_query(const char *name, tesk_rc (*q)(uint32_t, void **)) {
    return Query{name, [q] { return metadata(q); }, {"untouched", "null"}, NotStored::Untouched, "untouched"};
}

// T is named by the caller and F is deduced. A failure must leave the record wholly untouched, so
// one field written before the error is enough to be reported.
template <class T, class F> Query record_query(const char *name, F call) {
    return Query{name,
                 [call] {
                     T v;
                     fill(&v);
                     Result r;
                     r.rc = call(&v);
                     r.out = bytes_or_untouched(v);
                     return r;
                 },
                 {"untouched"}};
}

// Each member ends in ";", which makes a shortened list a string prefix of the full one:
// "list:4/a/1;" begins "list:4/a/1;5/b/1;". The NotStored::Prefix check in judge() relies on this.
std::string profile_list_text(const tesk_profile_list *l) {
    std::string s = "list:";
    for (uint32_t i = 0; i < l->count; ++i)
        s += std::to_string(l->members[i].profile_id) + "/" + l->members[i].name + "/" +
             std::to_string(l->members[i].type) + ";";
    return s;
}

// A command list as text: each entry and its values, then the skip count.
Result cmd_list(tesk_rc (*get)(tesk_cmd_list **)) {
    tesk_cmd_list *l = static_cast<tesk_cmd_list *>(marker());
    Result r;
    r.rc = get(&l);
    // The marker is not a list, so return before the loop reads it or the release at the end frees
    // it.
    if (l == marker()) {
        r.out = "untouched";
        return r;
    }
    r.out = "list:";
    for (uint32_t i = 0; i < l->count; ++i) {
        const tesk_cmd_entry &e = l->entries[i];
        char head[320];
        std::snprintf(head, sizeof head, "%u/%s/%s/%u", e.profile_id, e.name, e.cmd, e.no_form);
        r.out += head;
        const tesk_cmd_value *v = TESK_CMD_ENTRY_VALUES(l, &e);
        // Values lie outside the entry and are reached through the list's own macros, so l has to
        // stay allocated until the text is complete. A value of type 3 with bytes 0a 0b becomes
        // "/3:0a0b".
        for (uint32_t j = 0; j < e.value_count; ++j) {
            char type[16];
            std::snprintf(type, sizeof type, "/%u:", unsigned{v[j].type});
            r.out += type;
            r.out += hex(TESK_CMD_VALUE_DATA(l, &v[j]), v[j].len);
        }
        r.out += ";";
    }
    // The count follows the last entry's ";" directly, giving ";skipped:1" after entries and
    // "list:skipped:1" without them. judge() searches for these exact forms, so change both
    // together.
    r.out += "skipped:" + std::to_string(l->skipped);
    tesk_free_cmd_list(l);
    return r;
}

using Msg = std::shared_ptr<nubo_msg>;

// A notification: the profile or command header, then attributes, then the
// TLVs the update/delete decoder takes. Built before any fault is set.
Msg notification_msg(bool profile_header) {
    std::vector<unsigned char> buf(512, 0);
    auto add = [&buf](uint16_t type, const void *v, uint16_t len) {
        // A TLV that does not fit is recorded as a test failure, but building goes on with the
        // next one.
        EXPECT_EQ(tlv_array_add(buf.data(), static_cast<uint32_t>(buf.size() - 4), type, len, v, 1), 0u);
    };
    // Numbers go into the message in network byte order; the interface index passes through
    // ifidx_to_wire() before that.
    const uint32_t id = htonl(7), type = htonl(1), port = htonl(48), ifx = htonl(ifidx_to_wire(IFX));
    const uint8_t state = 1;
    if (profile_header) {
        add(TESK_TLV_PROFILE_ID, &id, 4);
        // String lengths count the terminating null: "uplink" has 6 characters and is added with
        // 7. Adjust the length whenever a text changes.
        add(TESK_TLV_PROFILE_NAME, "uplink", 7);
        add(TESK_TLV_PROFILE_TYPE, &type, 4);
    } else {
        add(TESK_TLV_CMD_INFO_NAME, "uplink", 7);
        add(TESK_TLV_CMD, "switchport_access_vlan", 23);
        add(TESK_TLV_CMD_INFO_NUMBER, &id, 4);
    }
    add(30, &port, 4);
    add(31, "a description", 14);
    add(32, &state, 1);
    add(33, &ifx, 4);
    add(TESK_TLV_CMD, "no shutdown", 12);
    // The queries capture copies of this pointer, so the message lives as long as the last of them
    // and standin_msg_free() runs once.
    return Msg(standin_msg_new(buf.data(), tlv_array_size(buf.data(), 1)), &standin_msg_free);
}

// Opens `msg` and lets `decode` work on it.
Result notification(const Msg &msg, const std::function<tesk_rc(tesk_notif_iter &, std::string &)> &decode) {
    Result r;
    tesk_notif_iter it;
    std::memset(&it, 0, sizeof it);
    r.rc = tesk_get_notif_iter(msg.get(), &it);
    // If opening fails, decode does not run and the text stays empty. The two header queries allow
    // only "iter kept" with a failure, so judge() would report such an answer.
    if (r.rc == 0)
        r.rc = decode(it, r.out);
    return r;
}

// Walks the attributes after the header with every parser on every TLV.
tesk_rc walk(tesk_notif_iter &it, std::string &out) {
    tesk_profile_summary s;
    // A failing header does not end the walk. Its code is kept as the result, and the steps below
    // still run on whatever position the iterator has.
    tesk_rc first = tesk_iter_get_profile_info(&it, &s);
    out += "hdr:" + std::to_string(first) + ";";
    // The bound ends the walk even when a step that fails every time does not move the iterator
    // on.
    for (int step = 0; step < 16; ++step) {
        uint16_t type = 0;
        const tesk_rc rc = tesk_iter_get_next_type(&it, &type);
        // TESK_ERR_TLV from a step is taken as the end of the attributes and is not recorded as a
        // failure.
        if (rc == TESK_ERR_TLV)
            break;
        if (rc != 0) {
            out += "step:" + std::to_string(rc) + ";";
            // The first failure is the one returned; later ones appear only in the text.
            if (first == 0)
                first = rc;
            continue;
        }
        char desc[TESK_NAME_SIZE];
        int32_t i32 = 0;
        uint32_t u32 = 0;
        uint8_t u8 = 0;
        out += std::to_string(type) + ":";
        // Each parser is tried whatever the type is, and only those that answer 0 add to the text.
        // A parser that accepts a TLV in one run and refuses it in another therefore changes the
        // answer.
        if (tesk_iter_parse_profile_desc(&it, desc) == 0)
            out += std::string(desc) + ",";
        if (tesk_iter_parse_profile_max_ports(&it, &i32) == 0)
            out += std::to_string(i32) + ",";
        if (tesk_iter_parse_profile_min_ports(&it, &i32) == 0)
            out += std::to_string(i32) + ",";
        if (tesk_iter_parse_profile_super_profile(&it, &u32) == 0)
            out += std::to_string(u32) + ",";
        if (tesk_iter_parse_profile_state(&it, &u8) == 0)
            out += std::to_string(u8) + ",";
        if (tesk_iter_parse_profile_if_index(&it, &u32) == 0)
            out += std::to_string(u32) + ";";
    }
    return first;
}

// The test calls this once, before its first run(), so the two notification messages are built
// with no fault set. The lambdas capture by value because they outlive the locals here.
std::vector<Query> queries() {
    std::vector<Query> q = {
        record_query<tesk_profile_info>("tesk_get_profile", [](tesk_profile_info *v) { return tesk_get_profile(PID, v); }),
        record_query<uint32_t>("tesk_get_profile_id", [](uint32_t *v) { return tesk_get_profile_id("uplink", v); }),
        record_query<tesk_profile_info>("tesk_get_profile_by_name",
                                        [](tesk_profile_info *v) { return tesk_get_profile_by_name("uplink", v); }),
        record_query<uint8_t>("tesk_get_profile_state", [](uint8_t *v) { return tesk_get_profile_state(PID, v); }),
        record_query<uint32_t>("tesk_get_profile_max_port",
                               [](uint32_t *v) { return tesk_get_profile_max_port(PID, v); }),
        record_query<uint32_t>("tesk_get_profile_min_port",
                               [](uint32_t *v) { return tesk_get_profile_min_port(PID, v); }),
        record_query<char[TESK_NAME_SIZE]>("tesk_get_profile_description",
                                           [](char (*v)[TESK_NAME_SIZE]) { return tesk_get_profile_description(PID, *v); }),
        record_query<uint32_t>("tesk_get_if_profile", [](uint32_t *v) { return tesk_get_if_profile(IFX, v); }),
        Query{"tesk_get_intf",
              [] {
                  tesk_intf_info *p = static_cast<tesk_intf_info *>(marker());
                  Result r;
                  r.rc = tesk_get_intf(IFX, &p);
                  r.out = p == marker() ? "untouched" : hex(p, sizeof *p);
                  return r;
              },
              {"untouched"}},
        Query{"tesk_get_profile_ifindexlist",
              [] {
                  tesk_ifindex_list *l = static_cast<tesk_ifindex_list *>(marker());
                  Result r;
                  r.rc = tesk_get_profile_ifindexlist(PID, &l);
                  if (l == marker()) {
                      r.out = "untouched";
                  } else if (l != nullptr) {
                      // The block is a 4-byte count followed by 4 bytes per interface. Two
                      // interfaces give (2 + 1) * 4 = 12 bytes, or 24 digits; an empty list is the
                      // count alone, "00000000".
                      r.out = hex(l, (size_t{l->count} + 1) * 4);
                      tesk_free_profile_ifindexlist(l);
                  } else {
                      r.out = "null";
                  }
                  return r;
              },
              {"untouched"},
              NotStored::Untouched,
              "00000000"}, // the read's "no such key": the empty list
    };
    for (uint32_t type : {0u, 1u, 3u}) {
        // Query keeps the name as a bare pointer, so it is picked from literals; a string built in
        // this loop would be gone by the time the test prints it.
        q.push_back(Query{type == 0 ? "tesk_get_profilelist(all)" : type == 1 ? "tesk_get_profilelist(1)"
                                                                             : "tesk_get_profilelist(none)",
                          [type] {
                              tesk_profile_list *l = static_cast<tesk_profile_list *>(marker());
                              Result r;
                              r.rc = tesk_get_profilelist(1, type, &l);
                              if (l == marker()) {
                                  r.out = "untouched";
                              } else if (l == nullptr) {
                                  r.out = "null";
                              } else {
                                  r.out = profile_list_text(l);
                                  tesk_free_profilelist(l);
                              }
                              return r;
                          },
                          {"untouched", "null"},
                          NotStored::Prefix});
    }
    // A failing TLV step skips that record; a failing store step fails.
    q.push_back(Query{"tesk_get_profile_cmds",
                      [] { return cmd_list([](tesk_cmd_list **l) { return tesk_get_profile_cmds(PID, l); }); },
                      {"untouched"}, NotStored::Skipped});
    q.push_back(Query{"tesk_get_all_cmds", [] { return cmd_list(tesk_get_all_cmds); }, {"untouched"},
                      NotStored::Skipped});
    q.push_back(Query{"tesk_get_range_cmds",
                      [] { return cmd_list([](tesk_cmd_list **l) { return tesk_get_range_cmds(PID, PID + 1, l); }); },
                      {"untouched"}, NotStored::Skipped});
    q.push_back(md_query("tesk_get_switchport_mode", tesk_get_switchport_mode));
    q.push_back(md_query("tesk_get_trunk_allowed_vlans", tesk_get_trunk_allowed_vlans));
    q.push_back(md_query("tesk_get_pvlan_trunk_allowed_vlans", tesk_get_pvlan_trunk_allowed_vlans));
    q.push_back(md_query("tesk_get_trunk_native_vlans", tesk_get_trunk_native_vlans));
    q.push_back(md_query("tesk_get_switchport_access_vlan", tesk_get_switchport_access_vlan));
    q.push_back(md_query("tesk_get_pvlan_trunk_native_vlan", tesk_get_pvlan_trunk_native_vlan));
    q.push_back(md_query("tesk_get_config_if_mtu", tesk_get_config_if_mtu));
    // A profile without any command: every probe is refused.
    q.push_back(Query{"tesk_get_trunk_allowed_vlans(not stored)",
                      [] { return metadata(tesk_get_trunk_allowed_vlans, PID + 1); },
                      {"untouched", "null"},
                      NotStored::Untouched,
                      "untouched"});
    q.push_back(Query{"tesk_get_arbo_config",
                      [] {
                          // A start value that is neither 0 nor 1 shows whether the query wrote
                          // the flag. A failure must give 1, so a flag left alone, "flag:119", is
                          // reported.
                          uint32_t flag = 0x77;
                          Result r;
                          r.rc = tesk_get_arbo_config(PID, 0, &flag);
                          r.out = "flag:" + std::to_string(flag);
                          return r;
                      },
                      {"flag:1"},
                      NotStored::Untouched,
                      "flag:1"});
    q.push_back(Query{"tesk_get_profile_shutdown_cmd",
                      [] {
                          // 0x77 is 119, so "state:119" means untouched and is the one text
                          // allowed with a failure. The "not stored" answer has to write 0
                          // instead.
                          uint32_t state = 0x77;
                          Result r;
                          r.rc = tesk_get_profile_shutdown_cmd(PID, &state);
                          r.out = "state:" + std::to_string(state);
                          return r;
                      },
                      {"state:119"},
                      NotStored::Untouched,
                      "state:0"});
    const Msg prof = notification_msg(true);
    const Msg cmd = notification_msg(false);
    q.push_back(Query{"tesk_iter_get_profile_info",
                      [prof] {
                          return notification(prof,
                              [](tesk_notif_iter &it, std::string &out) {
                                  // The copy lets a failing decode be held to leaving the iterator
                                  // byte for byte where it was, not merely at an equivalent
                                  // position.
                                  const tesk_notif_iter before = it;
                                  tesk_profile_summary s;
                                  const tesk_rc rc = tesk_iter_get_profile_info(&it, &s);
                                  out = std::memcmp(&it, &before, sizeof it) == 0 ? "iter kept" : "iter moved";
                                  // The summary is not initialised here, so its fields may be read
                                  // only after a result of 0.
                                  if (rc == 0)
                                      out += ":" + std::to_string(s.profile_id) + s.name + std::to_string(s.type);
                                  return rc;
                              });
                      },
                      {"iter kept"}});
    q.push_back(Query{"tesk_iter_get_cmd_info",
                      [cmd] {
                          return notification(cmd,
                              [](tesk_notif_iter &it, std::string &out) {
                                  const tesk_notif_iter before = it;
                                  tesk_cmd_info c;
                                  const tesk_rc rc = tesk_iter_get_cmd_info(&it, &c);
                                  out = std::memcmp(&it, &before, sizeof it) == 0 ? "iter kept" : "iter moved";
                                  if (rc == 0)
                                      out += ":" + std::string(c.name) + c.cmd + std::to_string(c.number);
                                  return rc;
                              });
                      },
                      {"iter kept"}});
    // Any text is accepted with a failure code, but a walk that returns 0 must match the clean
    // text exactly, so an attribute lost without an error is reported.
    q.push_back(Query{"tesk_iter_get_next_type and the parsers", [prof] { return notification(prof, walk); }, {}});
    // Fields met before a failing TLV stay written: any out-parameters with
    // a failure.
    q.push_back(Query{"tesk_parse_update_delete_rova_notification",
                      [prof] {
                          tesk_update_delete_info u;
                          // Without the fill, bytes the decoder leaves alone would hold stack
                          // contents, and two equal answers could differ in their text.
                          fill(&u);
                          Result r;
                          r.rc = tesk_parse_update_delete_rova_notification(prof.get(), &u);
                          r.out = hex(&u, sizeof u);
                          return r;
                      },
                      {}});
    q.push_back(Query{"tesk_rova_subscriber_init",
                      [] {
                          Result r;
                          r.rc = tesk_rova_subscriber_init(1, 2, "portd", tesk_rova_log_cb);
                          // The number of registered subscribers stands in for an out-parameter: a
                          // failed call must leave none behind.
                          r.out = std::to_string(standin_subscriber_count());
                          return r;
                      },
                      {"0"}});
    return q;
}

// The store every query reads: profile 4 with its name, interfaces and every
// command, a second profile without commands, and a profile of a later
// identifier so that the walks take several steps.
void seed() {
    // ASSERT_ macros return from the function they are in, so a failing step ends the seeding
    // only; run() still goes on to call the query, with the failure recorded.
    const standin_profile p{PID, "uplink", "trunk ports", 1, 1, 48, 1, 0};
    ASSERT_EQ(standin_seed_profile(&p), 0);
    const standin_profile bare{PID + 1, "bare", "", 9, 0, 8, 1, 0};
    ASSERT_EQ(standin_seed_profile(&bare), 0);
    const standin_profile hidden{PID + 2, "hidden", "", 12, 0, 8, 1, 0};
    ASSERT_EQ(standin_seed_profile(&hidden), 0);
    const uint32_t ifs[] = {IFX, 0x00010002u};
    ASSERT_EQ(standin_seed_profile_intfs(PID, ifs, 2), 0);
    ASSERT_EQ(standin_seed_intf(IFX, PID), 0);
    const tesk_vlan_range r[2] = {{1, 10}, {20, 30}};
    ASSERT_EQ(standin_seed_cmd_u32(PID, "switchport_mode_portchannel", 2), 0);
    ASSERT_EQ(standin_seed_cmd_vlan_ranges(PID, "switchport_trunk_allowed_if_range", 24, r, 2), 0);
    ASSERT_EQ(standin_seed_cmd_vlan_ranges(PID, "switchport_set_pvlan_trunk_allowed_vlan", 24, r, 2), 0);
    ASSERT_EQ(standin_seed_cmd_u32(PID, "switchport_trunk_native_pchn", 7), 0);
    ASSERT_EQ(standin_seed_cmd_u32(PID, "switchport_access_vlan", 10), 0);
    ASSERT_EQ(standin_seed_cmd_u32(PID, "switchport_set_pvlan_trunk_native_vlan", 11), 0);
    ASSERT_EQ(standin_seed_cmd_u32(PID, "config_if_mtu", 9216), 0);
    ASSERT_EQ(standin_seed_cmd(PID, "arbo_service_port_config", "arbo", 0, nullptr, 0), 0);
    ASSERT_EQ(standin_seed_cmd(PID, "config_if_shut", "shutdown", 0, nullptr, 0), 0);
}

// Runs `q` on a freshly seeded store, with the fault set by `arm` (after
// seeding, so that the seeding's own calls do not count).
Result run(const Query &q, const std::function<void()> &arm) {
    standin_reset();
    tesk_test::clear_log();
    seed();
    // Must come after seed(): the k-th call is meant to be the query's own k-th, and the counts
    // read after the clean run have to leave out the seeding.
    standin_calls_reset();
    arm();
    Result r = q.run();
    // Cleared for all queries, so that the reset and seeding of the next run do not meet a fault
    // left over from this one.
    standin_fail_clear();
    return r;
}

bool is_prefix(const std::string &part, const std::string &whole) {
    // A part longer than the whole compares unequal and gives false. An empty part gives true,
    // which is why judge() also asks for "list:" at the front.
    return whole.compare(0, part.size(), part) == 0;
}

// Empty when `r` is an answer the header allows for a failed platform call.
std::string judge(const Query &q, const Result &clean, const Result &r) {
    // Equality comes first, so a query may absorb a fault and still give its clean answer,
    // whatever its Query otherwise permits.
    if (r.rc == clean.rc && r.out == clean.out)
        return "";
    // A code that equals a non-zero clean result is not accepted here; with a different text it
    // falls through to the last return and is reported.
    if (r.rc != 0 && r.rc != clean.rc) {
        if (q.failure_outs.empty())
            return "";
        for (const std::string &o : q.failure_outs)
            if (r.out == o)
                return "";
        return "failure " + std::to_string(r.rc) + " with out-parameters " + r.out;
    }
    if (r.rc == 0) {
        switch (q.not_stored) {
        case NotStored::Untouched:
            if (r.out == q.not_stored_out)
                return "";
            break;
        case NotStored::Prefix:
            // Accepts the list cut off at some point, down to a bare "list:" without members, but
            // not "untouched" or "null" in its place.
            if (is_prefix(r.out, clean.out) && r.out.rfind("list:", 0) == 0)
                return "";
            break;
        case NotStored::Any:
            return "";
        case NotStored::Skipped:
            // An incomplete list must admit to it with a count other than 0. The empty list needs
            // its own comparison, since "list:skipped:0" has no ";" before the count;
            // "list:skipped:1" passes.
            if (r.out.rfind("list:", 0) == 0 && r.out.find(";skipped:0") == std::string::npos &&
                r.out != "list:skipped:0")
                return "";
            break;
        case NotStored::None:
            break;
        }
        return "0 with out-parameters " + r.out + ", clean: " + clean.out;
    }
    return "result " + std::to_string(r.rc) + " with " + r.out + ", clean: " + std::to_string(clean.rc) + " " +
           clean.out;
}

// The parameter says whether a log callback is installed, so each fault also takes the library's
// failure paths without one.
class Sweep : public tesk_test::TeskTest, public ::testing::WithParamInterface<bool> {};

TEST_P(Sweep, EveryFailableCallAtEveryPosition) {
    if (!GetParam())
        tesk_rova_log_cb = nullptr;
    const tesk_rova_log_fn log_cb = tesk_rova_log_cb;
    size_t cases = 0;
    for (const Query &q : queries()) {
        SCOPED_TRACE(q.name);
        // Put back before each run, so that a query which is handed the callback, such as
        // tesk_rova_subscriber_init, cannot change the conditions of the next one.
        tesk_rova_log_cb = log_cb;
        const Result clean = run(q, [] {});
        uint32_t calls[std::size(FAILABLE)];
        // Read at once after the clean run, because the next run() zeroes the counters.
        for (size_t f = 0; f < std::size(FAILABLE); ++f)
            calls[f] = standin_calls(FAILABLE[f]);
        bool any = false;
        for (size_t f = 0; f < std::size(FAILABLE); ++f) {
            const char *fn = FAILABLE[f];
            if (calls[f] == 0)
                continue;
            any = true;
            for (uint32_t code : CODES) {
                // One round more than there are calls: with 3 calls, k = 1 to 3 fails that single
                // call and k = 4 fails them all. That makes 4 runs per code and 8 for both codes.
                for (uint32_t k = 1; k <= calls[f] + 1; ++k) {
                    const bool always = k == calls[f] + 1;
                    tesk_rova_log_cb = log_cb;
                    const Result r = run(q, [&] {
                        // A non-zero answer means the fault was not accepted. The assertion leaves
                        // only this lambda, so the query still runs, but the test is marked as
                        // failed.
                        ASSERT_EQ(always ? standin_fail_always(fn, code) : standin_fail(fn, code, k), 0);
                    });
                    ++cases;
                    // judge() describes what is wrong or returns an empty text, so comparing with
                    // "" puts the description in the failure message.
                    const std::string bad = judge(q, clean, r);
                    EXPECT_EQ(bad, "") << fn << (always ? " always" : " call " + std::to_string(k)) << " failing with 0x"
                                       << std::hex << code;
                }
            }
        }
        // A query that makes none of the listed calls would otherwise pass without a single
        // faulted run.
        EXPECT_TRUE(any) << "no failable platform call";
    }
    RecordProperty("cases", static_cast<int>(cases));
    std::printf("%zu faulted runs\n", cases);
}

// Turns the parameter into the end of the test's name, as in
// Logging/Sweep.EveryFailableCallAtEveryPosition/Off, so that one variant can be picked with a
// filter.
INSTANTIATE_TEST_SUITE_P(Logging, Sweep, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "On" : "Off"; });

} // namespace

// SPDX-License-Identifier: Apache-2.0
// Helpers of the live view's tests: profiles seeded as the publisher stores
// them, notifications as it publishes them, and the view compared with what
// the single reads of the store give.
#ifndef TESK_VIEW_FIXTURE_H
#define TESK_VIEW_FIXTURE_H

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tesk_fixture.h"

namespace view_test {

using Bytes = std::vector<uint8_t>;

// One profile as a test seeds it.
struct Seed {
    using Cmds = std::vector<std::pair<std::string, uint32_t>>; // stored name, one-word value
    // The defaults let a test name only what it cares about: {3, "three"} is type 1 with max_port
    // 8 and no interfaces, commands or description.
    Seed(uint32_t id_, std::string name_, uint32_t type_ = 1, uint32_t max_port_ = 8, std::vector<uint32_t> ifs_ = {},
         Cmds cmds_ = {}, std::string description_ = "")
        : id(id_), name(std::move(name_)), type(type_), max_port(max_port_), ifs(std::move(ifs_)),
          cmds(std::move(cmds_)), description(std::move(description_)) {}
    uint32_t id;
    std::string name;
    uint32_t type;
    uint32_t max_port;
    std::vector<uint32_t> ifs;
    Cmds cmds;
    std::string description;
};

// Makes no delete call for commands missing from `s`, so a test that drops one calls erase_cmd().
// A failed ASSERT returns from here only, skipping the later steps while the calling test goes on.
inline void seed(const Seed &s) {
    // Must stay equal to the initialiser in profile_msg(), or a notification would no longer
    // describe the profile seeded from the same Seed.
    const standin_profile p{s.id, s.name.c_str(), s.description.c_str(), s.type, 1, s.max_port, 1, 0};
    ASSERT_EQ(standin_seed_profile(&p), 0);
    ASSERT_EQ(standin_seed_profile_intfs(s.id, s.ifs.data(), static_cast<uint32_t>(s.ifs.size())), 0);
    for (const auto &[name, value] : s.cmds)
        ASSERT_EQ(standin_seed_cmd_u32(s.id, name.c_str(), value), 0);
}

// Taking the array by reference keeps sizeof at 200; a pointer parameter would give the size of a
// pointer and so a wrong key length.
inline void erase_key(const uint8_t (&key)[200]) {
    (void)standin_delete(key, sizeof key); // gone already is as good
}
inline void erase_profile(uint32_t id) {
    uint8_t key[200];
    standin_key_profile(key, id);
    erase_key(key);
}
inline void erase_cmd(uint32_t id, const std::string &name) {
    uint8_t key[200];
    standin_key_cmd(key, name.c_str(), id);
    erase_key(key);
}

struct MsgFree {
    void operator()(nubo_msg *m) const { standin_msg_free(m); }
};
using Msg = std::unique_ptr<nubo_msg, MsgFree>;

inline Msg msg_of(const Bytes &payload) {
    return Msg(standin_msg_new(payload.data(), static_cast<uint32_t>(payload.size())));
}
// A profile notification of what `s` holds.
inline Msg profile_msg(const Seed &s) {
    const standin_profile p{s.id, s.name.c_str(), s.description.c_str(), s.type, 1, s.max_port, 1, 0};
    Bytes b(8192);
    // The builder is given the full buffer size as its capacity, and the buffer is then cut to the
    // length it returns. The commands of `s` are not passed, so a test's new command values can
    // reach the view only from the store.
    b.resize(standin_notif_profile(b.data(), static_cast<uint32_t>(b.size()), &p, 0, s.ifs.data(),
                                   static_cast<uint32_t>(s.ifs.size())));
    return msg_of(b);
}
// Carries an id and a command name but no values, so one notice can announce a changed command, a
// removed command or a removed profile; only the store tells which.
inline Msg notice_msg(uint32_t id, const char *cmd = "") {
    Bytes b(512);
    b.resize(standin_notif_update_delete(b.data(), static_cast<uint32_t>(b.size()), id, cmd));
    return msg_of(b);
}
inline Msg command_msg(const char *name) {
    Bytes b(512);
    b.resize(standin_notif_command(b.data(), static_cast<uint32_t>(b.size()), name, "x", 1));
    return msg_of(b);
}

// An entry in a form that compares whole: every field, the interfaces and
// the command list's bytes.
struct Flat {
    uint32_t id = 0;
    tesk_profile_info info{};
    uint32_t stored_type = 0;
    std::vector<uint32_t> ifs;
    Bytes cmds;
    bool operator==(const Flat &o) const {
        // memcmp also compares padding and the bytes after a string's end, which is why flat()
        // builds `info` from zeroed memory.
        return id == o.id && std::memcmp(&info, &o.info, sizeof info) == 0 && stored_type == o.stored_type &&
               ifs == o.ifs && cmds == o.cmds;
    }
};

inline Flat flat(uint32_t id, const tesk_view_entry &e) {
    Flat f;
    f.id = id;
    // Clears the padding too; the fields are then copied one by one, since assigning the whole
    // struct could bring padding along. A field added to tesk_profile_info must be copied below,
    // or a difference in it goes unnoticed.
    std::memset(&f.info, 0, sizeof f.info);
    f.info.profile_id = e.info.profile_id;
    f.info.type = e.info.type;
    std::memcpy(f.info.name, e.info.name, sizeof f.info.name);
    std::memcpy(f.info.description, e.info.description, sizeof f.info.description);
    f.info.max_port = e.info.max_port;
    f.info.min_port = e.info.min_port;
    f.info.aux = e.info.aux;
    f.info.state = e.info.state;
    f.stored_type = e.stored_type;
    f.ifs.assign(e.if_indexes, e.if_indexes + e.if_count);
    const auto *c = reinterpret_cast<const uint8_t *>(e.cmds);
    f.cmds.assign(c, c + e.cmds->size);
    return f;
}

// Every entry of the view, through tesk_view_entries().
inline std::vector<Flat> view_flat(const tesk_view *v) {
    // Stays null if the call fails, giving an empty result. EXPECT is used because ASSERT needs a
    // function returning void.
    tesk_view_entry_list *l = nullptr;
    EXPECT_EQ(tesk_view_entries(v, &l), 0u);
    std::vector<Flat> out;
    if (l == nullptr)
        return out;
    for (uint32_t i = 0; i < l->count; ++i)
        out.push_back(flat(l->entries[i]->info.profile_id, *l->entries[i]));
    tesk_view_free_entries(l);
    return out;
}

// Every stored profile as the single reads give it: tesk_get_all_profiles,
// then tesk_get_profile, tesk_get_profile_ifindexlist and
// tesk_get_profile_cmds of each.
inline std::vector<Flat> store_flat() {
    std::vector<Flat> out;
    tesk_profile_list *pl = nullptr;
    EXPECT_EQ(tesk_get_all_profiles(&pl), 0u);
    if (pl == nullptr)
        return out;
    for (uint32_t i = 0; i < pl->count; ++i) {
        const uint32_t id = pl->members[i].profile_id;
        tesk_view_entry e{};
        EXPECT_EQ(tesk_get_profile(static_cast<int32_t>(id), &e.info), 0u);
        // The list gives the type as stored, while tesk_get_profile() may give another: a profile
        // stored as 12 reads back as 10.
        e.stored_type = pl->members[i].type;
        tesk_ifindex_list *il = nullptr;
        EXPECT_EQ(tesk_get_profile_ifindexlist(static_cast<int32_t>(id), &il), 0u);
        tesk_cmd_list *cl = nullptr;
        EXPECT_EQ(tesk_get_profile_cmds(id, &cl), 0u);
        if (il != nullptr && cl != nullptr) {
            e.if_count = il->count;
            // Borrowed, not copied: flat() must run before the two lists are freed below.
            e.if_indexes = il->if_index;
            e.cmds = cl;
            out.push_back(flat(id, e));
        }
        tesk_free_profile_ifindexlist(il);
        tesk_free_cmd_list(cl);
    }
    tesk_free_profilelist(pl);
    return out;
}

// The changes a callback received.
struct Seen {
    uint32_t kind;
    uint32_t parts;
    uint32_t id;
    bool operator==(const Seen &o) const { return kind == o.kind && parts == o.parts && id == o.id; }
};
// `ctx` must point to a std::vector<Seen>. Changes are appended in the order reported, and tests
// compare that order too.
inline void record_change(void *ctx, const tesk_view_change *c) {
    static_cast<std::vector<Seen> *>(ctx)->push_back(Seen{c->kind, c->parts, c->profile_id});
}

} // namespace view_test

#endif // TESK_VIEW_FIXTURE_H

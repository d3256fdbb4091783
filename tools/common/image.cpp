// SPDX-License-Identifier: Apache-2.0
#include "image.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <string_view>

#include "stored_bytes.h"
#include "standin.h"
#include "standin_seed.h"
#include "teskrova_platform.h"
#include "text_forms.h"

namespace teskrova_tools {

namespace {

constexpr size_t KEY_SIZE = TESK_KEY_SIZE;
constexpr size_t CMD_CONTAINER = 140; // profile identifier in a command key

std::string key_bytes(const uint8_t key[KEY_SIZE]) {
    return std::string(reinterpret_cast<const char *>(key), KEY_SIZE);
}

uint32_t be32_at(const std::string &b, size_t at) {
    uint32_t v = 0;
    if (at + 4 <= b.size())
        std::memcpy(&v, b.data() + at, 4);
    return ntohl(v);
}

uint32_t wire_at(const std::string &b, size_t at) {
    uint32_t v = 0;
    if (at + 4 <= b.size())
        std::memcpy(&v, b.data() + at, 4);
    return ifidx_from_wire(v);
}

// A text of a 128-byte field at `at`: up to its NUL, within the bytes.
std::string text_at(const std::string &b, size_t at) {
    if (at >= b.size())
        return {};
    const size_t room = std::min<size_t>(TESK_NAME_SIZE, b.size() - at);
    const char *p = b.data() + at;
    return std::string(p, strnlen(p, room));
}

char kind(std::string_view key) {
    return key.empty() ? '\0' : key[0];
}

standin_profile publisher_view(const Profile &p) {
    return standin_profile{p.id, p.name.c_str(), p.description.c_str(), p.type, p.state, p.max_port, p.min_port, p.aux};
}

template <typename F> std::string built(F f) {
    const uint32_t n = f(nullptr, 0);
    std::string out(n, '\0');
    if (n != 0)
        f(out.data(), n);
    return out;
}

std::string cmd_record(const Command &c) {
    std::string area;
    if (c.kind == ValueKind::Number) {
        area = built([&](void *b, uint32_t n) { return standin_cmd_tlvs_u32(b, n, c.number); });
    } else if (c.kind == ValueKind::Ranges) {
        const auto count = static_cast<uint32_t>(c.ranges.size());
        area = built([&](void *b, uint32_t n) {
            return standin_cmd_tlvs_vlan_ranges(b, n, count * sizeof(tesk_vlan_range), c.ranges.data(), count);
        });
    }
    return built([&](void *b, uint32_t n) {
        return standin_cmd_record(b, n, c.name.c_str(), c.text.c_str(), c.no_form ? 1 : 0,
                                  area.empty() ? nullptr : area.data(), static_cast<uint32_t>(area.size()));
    });
}

} // namespace

bool is_config_key(std::string_view key) {
    const char k = kind(key);
    return key.size() == KEY_SIZE && (k == TESK_KEY_PROFILE || k == TESK_KEY_INTF || k == TESK_KEY_CMD ||
                                      k == TESK_KEY_PROFILE_NAME || k == TESK_KEY_PROFILE_INTFS);
}

namespace {

// The key and the record of a profile's record of `kind`; `item` picks the
// interface or command.
std::string record_key(const Profile &p, RecordKind kind, uint32_t item) {
    uint8_t key[KEY_SIZE];
    switch (kind) {
    case RecordKind::Profile:
        standin_key_profile(key, p.id);
        break;
    case RecordKind::Intf:
        standin_key_intf(key, p.interfaces[item]);
        break;
    case RecordKind::Cmd:
        standin_key_cmd(key, p.commands[item].name.c_str(), p.id);
        break;
    case RecordKind::Name:
        standin_key_profile_name(key, p.name.c_str());
        break;
    case RecordKind::IntfList:
        standin_key_profile_intfs(key, p.id);
        break;
    }
    return key_bytes(key);
}

std::string record_bytes(const Profile &p, RecordKind kind, uint32_t item) {
    switch (kind) {
    case RecordKind::Profile: {
        const standin_profile sp = publisher_view(p);
        tesk_rova_profile rec;
        standin_profile_record(&rec, &sp);
        return std::string(reinterpret_cast<const char *>(&rec), sizeof rec);
    }
    case RecordKind::Intf: {
        uint8_t intf[sizeof(tesk_rova_intf)];
        standin_intf_record(intf, p.interfaces[item], p.id);
        return std::string(reinterpret_cast<const char *>(intf), sizeof intf);
    }
    case RecordKind::Cmd:
        return cmd_record(p.commands[item]);
    case RecordKind::Name: {
        uint8_t name_rec[sizeof(tesk_rova_name_rec)];
        standin_name_record(name_rec, p.id);
        return std::string(reinterpret_cast<const char *>(name_rec), sizeof name_rec);
    }
    case RecordKind::IntfList: {
        const auto count = static_cast<uint32_t>(p.interfaces.size());
        return built([&](void *b, uint32_t n) { return standin_intf_list_record(b, n, p.interfaces.data(), count); });
    }
    }
    return {};
}

} // namespace

Image encode(const Config &config) {
    Image img;
    for (const Profile &p : config.profiles) {
        const auto put = [&](RecordKind k, uint32_t item) { img[record_key(p, k, item)] = record_bytes(p, k, item); };
        put(RecordKind::Profile, 0);
        put(RecordKind::Name, 0);
        if (!p.interfaces.empty())
            put(RecordKind::IntfList, 0);
        for (uint32_t i = 0; i < p.interfaces.size(); ++i)
            put(RecordKind::Intf, i);
        for (uint32_t i = 0; i < p.commands.size(); ++i)
            put(RecordKind::Cmd, i);
    }
    return img;
}

const char *op_name(Change::Op op) {
    static const char *const names[] = {"add", "change", "delete"};
    return names[op];
}

std::string describe(const Change &c) {
    std::string line = op_name(c.op);
    line.resize(8, ' ');
    return line + record_text(c);
}

std::string record_text(const Change &c) {
    const std::string &rec = c.op == Change::Delete ? c.before : c.after;
    std::string what;
    switch (kind(c.key)) {
    case TESK_KEY_PROFILE:
        what = "profile " + std::to_string(be32_at(c.key, 8)) + " " +
               in_quotes(text_at(rec, offsetof(tesk_rova_profile, name)));
        break;
    case TESK_KEY_PROFILE_NAME:
        what = "name " + in_quotes(text_at(c.key, 8)) + " of profile " +
               std::to_string(be32_at(rec, offsetof(tesk_rova_name_rec, profile_id)));
        break;
    case TESK_KEY_INTF:
        what = "interface " + format_interface_name(wire_at(c.key, 8)) + " bound to profile " +
               std::to_string(be32_at(rec, offsetof(tesk_rova_intf, profile_id)));
        break;
    case TESK_KEY_PROFILE_INTFS: {
        what = "interfaces of profile " + std::to_string(be32_at(c.key, 8)) + ":";
        const uint32_t count = be32_at(rec, offsetof(tesk_rova_intf_list, count));
        for (uint32_t i = 0; i < count && sizeof(tesk_rova_intf_list) + (size_t{i} + 1) * 4 <= rec.size(); ++i)
            what.append(" ").append(format_interface_name(wire_at(rec, sizeof(tesk_rova_intf_list) + size_t{i} * 4)));
        break;
    }
    case TESK_KEY_CMD:
        what = "command " + printable(text_at(c.key, 8)) + " of profile " +
               std::to_string(be32_at(c.key, CMD_CONTAINER)) + " " + in_quotes(text_at(rec, offsetof(tesk_rova_cmd, cmd)));
        break;
    default:
        what = "record of kind " + printable(std::string(1, kind(c.key)));
    }
    return what;
}

namespace {

// The profile a record of `rec` names at `at` (an interface or name
// record), or none when the record is too short to say.
std::optional<uint32_t> named_profile(const std::string &rec, size_t at) {
    if (at + 4 > rec.size())
        return std::nullopt;
    return be32_at(rec, at);
}

// Notifications for `count` changes, in publish order, handed to `each`
// one at a time: `key_of(i)` is the key of change i, `change(i)` the whole
// change, made for the changes whose records name a profile.
//
// Every profile a change touches is announced: its own records (profile,
// interface list, commands), and the profiles an interface or name record
// named before or names after the change (the old profile of an interface
// that moved, both sides of a rename). A touched profile that the
// configuration keeps gets a profile notification of its new state; one it
// drops gets an update/delete notice with its id and an empty command text,
// after the notices of its deleted commands. A changed command gets a
// notice with its text, as before.
void each_notification(size_t count, const std::function<std::string(size_t)> &key_of,
                       const std::function<Change(size_t)> &change, const Config &want,
                       const std::function<void(const Notification &)> &each) {
    std::map<uint32_t, const Profile *> wanted;
    for (const Profile &p : want.profiles)
        wanted[p.id] = &p;
    std::set<uint32_t> touched;                     // announced as a whole profile
    std::map<uint32_t, std::vector<size_t>> notices; // profile -> its command changes
    std::set<uint32_t> ids;
    const auto touch = [&](std::optional<uint32_t> id) {
        if (id) {
            touched.insert(*id);
            ids.insert(*id);
        }
    };
    for (size_t i = 0; i < count; ++i) {
        const std::string key = key_of(i);
        const char k = kind(key);
        if (k == TESK_KEY_PROFILE || k == TESK_KEY_PROFILE_INTFS) {
            touch(be32_at(key, 8));
        } else if (k == TESK_KEY_INTF || k == TESK_KEY_PROFILE_NAME) {
            const size_t at = k == TESK_KEY_INTF ? offsetof(tesk_rova_intf, profile_id)
                                                 : offsetof(tesk_rova_name_rec, profile_id);
            const Change c = change(i);
            touch(named_profile(c.before, at));
            touch(named_profile(c.after, at));
        } else if (k == TESK_KEY_CMD) {
            const uint32_t id = be32_at(key, CMD_CONTAINER);
            notices[id].push_back(i);
            ids.insert(id);
        }
    }
    const auto notice = [&](uint32_t id, const std::string &text, bool gone) {
        each({"notice " + std::to_string(id) + " " + (gone ? std::string("(profile deleted)") : in_quotes(text)),
              built([&](void *b, uint32_t n) { return standin_notif_update_delete(b, n, id, text.c_str()); })});
    };
    for (uint32_t id : ids) {
        const auto kept = wanted.find(id);
        if (touched.count(id) != 0 && kept != wanted.end()) {
            const Profile &p = *kept->second;
            const standin_profile sp = publisher_view(p);
            const auto n_ifs = static_cast<uint32_t>(p.interfaces.size());
            each({"profile " + std::to_string(id) + " " + in_quotes(p.name), built([&](void *b, uint32_t n) {
                      return standin_notif_profile(b, n, &sp, 0, p.interfaces.data(), n_ifs);
                  })});
        }
        for (const size_t i : notices[id]) {
            const Change c = change(i);
            notice(id, text_at(c.op == Change::Delete ? c.before : c.after, offsetof(tesk_rova_cmd, cmd)), false);
        }
        if (touched.count(id) != 0 && kept == wanted.end())
            notice(id, "", true);
    }
}

} // namespace

Plan::Plan(const Config &want) : want_(want) {}

std::string Plan::key(const Ref &r) const {
    return record_key(want_.profiles[r.profile], r.kind, r.item);
}

std::string Plan::record(const Ref &r) const {
    return record_bytes(want_.profiles[r.profile], r.kind, r.item);
}

std::string Plan::change_key(size_t i) const {
    const Planned &c = changes_[i];
    return c.op == Change::Delete ? deleted_[c.at].first : key(order_[c.at]);
}

Change Plan::change(size_t i) const {
    const Planned &c = changes_[i];
    if (c.op == Change::Delete)
        return {c.op, deleted_[c.at].first, deleted_[c.at].second, {}};
    const Ref &r = order_[c.at];
    return {c.op, key(r), {}, record(r)};
}

void Plan::notifications(const std::function<void(const Notification &)> &each) const {
    each_notification(
        changes_.size(), [this](size_t i) { return change_key(i); }, [this](size_t i) { return change(i); }, want_,
        each);
}

uint32_t Plan::make() {
    changes_.clear();
    deleted_.clear();
    order_.clear();
    order_wanted();
    return walk_store();
}

// The records of want in key order: the kinds in the order of their letters
// ('e' to 'i'), each sorted as its keys sort (profiles by id, interfaces by
// their wire form, commands by name then profile, names by name). The walk
// checks that the keys made do rise.
void Plan::order_wanted() {
    const auto &ps = want_.profiles; // ordered by id
    const auto n = static_cast<uint32_t>(ps.size());
    for (uint32_t p = 0; p < n; ++p)
        order_.push_back({RecordKind::Profile, p, 0});
    {
        std::vector<std::pair<std::string, Ref>> intfs;
        for (uint32_t p = 0; p < n; ++p)
            for (uint32_t i = 0; i < ps[p].interfaces.size(); ++i) {
                const Ref r{RecordKind::Intf, p, i};
                intfs.emplace_back(key(r).substr(0, 12), r);
            }
        std::sort(intfs.begin(), intfs.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &e : intfs)
            order_.push_back(e.second);
    }
    {
        const size_t from = order_.size();
        for (uint32_t p = 0; p < n; ++p)
            for (uint32_t c = 0; c < ps[p].commands.size(); ++c)
                order_.push_back({RecordKind::Cmd, p, c});
        std::sort(order_.begin() + static_cast<std::ptrdiff_t>(from), order_.end(), [&](const Ref &a, const Ref &b) {
            const std::string &na = ps[a.profile].commands[a.item].name, &nb = ps[b.profile].commands[b.item].name;
            return na != nb ? na < nb : ps[a.profile].id < ps[b.profile].id;
        });
    }
    {
        const size_t from = order_.size();
        for (uint32_t p = 0; p < n; ++p)
            order_.push_back({RecordKind::Name, p, 0});
        std::sort(order_.begin() + static_cast<std::ptrdiff_t>(from), order_.end(),
                  [&](const Ref &a, const Ref &b) { return ps[a.profile].name < ps[b.profile].name; });
    }
    for (uint32_t p = 0; p < n; ++p)
        if (!ps[p].interfaces.empty())
            order_.push_back({RecordKind::IntfList, p, 0});
}

// One walk of the store beside order_, both in key order: a store key that
// want lacks is a Delete, a wanted key the store lacks an Add, a key of both
// with other bytes an Update. Keys of kinds the configuration does not
// describe are passed over.
uint32_t Plan::walk_store() {
    const char *store = halm_rova_get_name(static_cast<uint16_t>(context_id_get() & 0xFFFF), TESK_STORE_NAME);
    uint8_t start[KEY_SIZE] = {};
    rova_datum first{start, KEY_SIZE};
    if (const uint32_t rc = rova_iterator_init(store, &first); rc != 0)
        return rc;
    rova_datum *sk = nullptr, *sr = nullptr;
    uint32_t rc = rova_getkey(store, &sk, &sr);
    size_t w = 0;
    std::string want_key, last_key;
    bool want_key_made = false;
    while (true) {
        const bool have_store = rc == 0 && sk != nullptr && sk->data != nullptr;
        if (!have_store && w == order_.size())
            break;
        if (!have_store && rc != 0 && rc != STANDIN_ERR_END)
            break;
        if (w < order_.size() && !want_key_made) {
            want_key = key(order_[w]);
            // Only a rising sequence can be merged with the store's walk.
            if (!last_key.empty() && !(last_key < want_key))
                return STANDIN_ERR_BAD_ARG;
            want_key_made = true;
        }
        std::string_view store_key;
        if (have_store)
            store_key = std::string_view(static_cast<const char *>(sk->data), sk->len);
        if (have_store && !is_config_key(store_key)) {
            rc = rova_getnext(store, &sk, &sr);
            continue;
        }
        const int cmp = !have_store ? 1 : w == order_.size() ? -1 : store_key.compare(want_key);
        const auto store_record = [&] {
            return sr != nullptr && sr->data != nullptr ? std::string(static_cast<const char *>(sr->data), sr->len)
                                                        : std::string();
        };
        if (cmp < 0) {
            deleted_.emplace_back(std::string(store_key), store_record());
            changes_.push_back({Change::Delete, static_cast<uint32_t>(deleted_.size() - 1)});
            rc = rova_getnext(store, &sk, &sr);
            continue;
        }
        if (cmp > 0) {
            changes_.push_back({Change::Add, static_cast<uint32_t>(w)});
        } else {
            const std::string want_rec = record(order_[w]);
            const bool same = sr != nullptr && sr->data != nullptr && sr->len == want_rec.size() &&
                              std::memcmp(sr->data, want_rec.data(), want_rec.size()) == 0;
            if (!same)
                changes_.push_back({Change::Update, static_cast<uint32_t>(w)});
            rc = rova_getnext(store, &sk, &sr);
        }
        last_key = std::move(want_key);
        want_key_made = false;
        ++w;
    }
    return rc == STANDIN_ERR_END ? 0 : rc;
}

} // namespace teskrova_tools

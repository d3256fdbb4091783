// SPDX-License-Identifier: Apache-2.0
#include "image.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <optional>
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

// Takes the whole fixed length, NULs included, so that keys compare byte by byte as the store's
// do.
std::string key_bytes(const uint8_t key[KEY_SIZE]) {
    return std::string(reinterpret_cast<const char *>(key), KEY_SIZE);
}

// Copies the bytes out because the offset need not be aligned for a uint32_t. A record too short
// for the field reads as 0; named_profile() exists for callers that must tell this from a real 0.
uint32_t be32_at(const std::string &b, size_t at) {
    uint32_t v = 0;
    if (at + 4 <= b.size())
        std::memcpy(&v, b.data() + at, 4);
    return ntohl(v);
}

// Unlike be32_at(), the bytes go unswapped to ifidx_from_wire(), which takes the index in its wire
// form.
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
    // The search for the NUL is bounded by the field and by the bytes really there, so an
    // unterminated or shortened text ends at the nearer limit.
    const size_t room = std::min<size_t>(TESK_NAME_SIZE, b.size() - at);
    const char *p = b.data() + at;
    return std::string(p, strnlen(p, room));
}

char kind(std::string_view key) {
    return key.empty() ? '\0' : key[0];
}

// The initializer goes by position, so its order must match the fields of standin_profile. The
// texts are pointers into the arena of `w`, which has to outlive the result.
standin_profile publisher_view(const Wanted &w, const WantedProfile &p) {
    return standin_profile{p.id,   w.c_str(p.name), w.c_str(p.description), p.type, p.state, p.max_port,
                           p.min_port, p.aux};
}

// Calls `f` twice, first without a buffer to learn the size and then to fill one of that size. `f`
// must therefore ask for the same size both times; a size of 0 gives an empty string.
template <typename F> std::string built(F f) {
    const uint32_t n = f(nullptr, 0);
    std::string out(n, '\0');
    if (n != 0)
        f(out.data(), n);
    return out;
}

// The value area is built first because the record is made from its finished bytes and length. A
// command of kind None passes a null area of length 0.
std::string cmd_record(const Wanted &w, const WantedCommand &c) {
    std::string area;
    if (c.kind == ValueKind::Number) {
        area = built([&](void *b, uint32_t n) { return standin_cmd_tlvs_u32(b, n, c.value); });
    } else if (c.kind == ValueKind::Ranges) {
        const tesk_vlan_range *first = w.ranges.data() + c.value;
        area = built([&](void *b, uint32_t n) {
            return standin_cmd_tlvs_vlan_ranges(b, n, c.ranges * sizeof(tesk_vlan_range), first, c.ranges);
        });
    }
    return built([&](void *b, uint32_t n) {
        return standin_cmd_record(b, n, w.c_str(c.name), w.c_str(c.text), c.no_form ? 1 : 0,
                                  area.empty() ? nullptr : area.data(), static_cast<uint32_t>(area.size()));
    });
}

} // namespace

// The length is checked along with the letter, so a key of another size is not taken for the
// configuration's and walk_store() passes over it instead of planning its deletion.
bool is_config_key(std::string_view key) {
    const char k = kind(key);
    return key.size() == KEY_SIZE && (k == TESK_KEY_PROFILE || k == TESK_KEY_INTF || k == TESK_KEY_CMD ||
                                      k == TESK_KEY_PROFILE_NAME || k == TESK_KEY_PROFILE_INTFS);
}

namespace {

// The key and the record of a profile's record of `kind`; `item` picks the
// interface or command.
std::string record_key(const Wanted &w, const WantedProfile &p, RecordKind kind, uint32_t item) {
    uint8_t key[KEY_SIZE];
    switch (kind) {
    case RecordKind::Profile:
        standin_key_profile(key, p.id);
        break;
    case RecordKind::Intf:
        // The key is made from the interface alone, without the profile. Two profiles listing the
        // same interface therefore yield equal keys, which walk_store() refuses.
        standin_key_intf(key, w.interfaces[p.first_intf + item]);
        break;
    case RecordKind::Cmd:
        standin_key_cmd(key, w.c_str(w.commands[p.first_cmd + item].name), p.id);
        break;
    case RecordKind::Name:
        standin_key_profile_name(key, w.c_str(p.name));
        break;
    case RecordKind::IntfList:
        standin_key_profile_intfs(key, p.id);
        break;
    }
    return key_bytes(key);
}

std::string record_bytes(const Wanted &w, const WantedProfile &p, RecordKind kind, uint32_t item) {
    switch (kind) {
    case RecordKind::Profile: {
        const standin_profile sp = publisher_view(w, p);
        tesk_rova_profile rec;
        standin_profile_record(&rec, &sp);
        return std::string(reinterpret_cast<const char *>(&rec), sizeof rec);
    }
    case RecordKind::Intf: {
        uint8_t intf[sizeof(tesk_rova_intf)];
        standin_intf_record(intf, w.interfaces[p.first_intf + item], p.id);
        return std::string(reinterpret_cast<const char *>(intf), sizeof intf);
    }
    case RecordKind::Cmd:
        return cmd_record(w, w.commands[p.first_cmd + item]);
    case RecordKind::Name: {
        uint8_t name_rec[sizeof(tesk_rova_name_rec)];
        standin_name_record(name_rec, p.id);
        return std::string(reinterpret_cast<const char *>(name_rec), sizeof name_rec);
    }
    case RecordKind::IntfList: {
        const uint32_t *first = w.interfaces.data() + p.first_intf;
        return built([&](void *b, uint32_t n) { return standin_intf_list_record(b, n, first, p.intfs); });
    }
    }
    return {};
}

} // namespace

// A profile with two interfaces and three commands gives eight records: profile, name, interface
// list, two interfaces and three commands. Without interfaces there is no list record, the same
// rule as in order_wanted().
Image encode(const Config &config) {
    const Wanted w = compact(config);
    Image img;
    for (const WantedProfile &p : w.profiles) {
        const auto put = [&](RecordKind k, uint32_t item) {
            img[record_key(w, p, k, item)] = record_bytes(w, p, k, item);
        };
        put(RecordKind::Profile, 0);
        put(RecordKind::Name, 0);
        if (p.intfs != 0)
            put(RecordKind::IntfList, 0);
        for (uint32_t i = 0; i < p.intfs; ++i)
            put(RecordKind::Intf, i);
        for (uint32_t i = 0; i < p.cmds; ++i)
            put(RecordKind::Cmd, i);
    }
    return img;
}

const char *op_name(Change::Op op) {
    // Indexed by the value of `op`, so the order of the texts must follow that of the enumerators.
    static const char *const names[] = {"add", "change", "delete"};
    return names[op];
}

std::string describe(const Change &c) {
    std::string line = op_name(c.op);
    // Pads the word to eight columns so that the descriptions line up: "add" gets five spaces,
    // "change" and "delete" two.
    line.resize(8, ' ');
    return line + record_text(c);
}

std::string record_text(const Change &c) {
    // A deleted record has only its old bytes, and these are the part described_part() kept. A
    // field read here for a deletion must be kept there too.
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
        // The count comes from the record, so the bytes present bound the loop as well: a count of
        // 5 with room for 3 indexes lists 3. The sums are made in size_t so that a huge count
        // cannot wrap them.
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
    // None, rather than the 0 of be32_at(), keeps gather() from announcing a profile 0 that no
    // record names.
    if (at + 4 > rec.size())
        return std::nullopt;
    return be32_at(rec, at);
}

// A key without its trailing NULs, and back: a deleted record's key is
// kept short (most of a key is padding).
std::string short_key(std::string_view key) {
    // A key of nothing but NULs gives npos and becomes empty.
    const size_t end = key.find_last_not_of('\0');
    return std::string(key.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

// Zero bytes that ended an identifier were cut along with the padding and come back here too. This
// is exact because the keys shortened have passed is_config_key() and are KEY_SIZE long.
std::string full_key(const std::string &key) {
    std::string k = key;
    k.resize(KEY_SIZE, '\0');
    return k;
}

// What is kept of a deleted record: the bytes that describe it and its
// notifications (record_text(), named_profile(), the command's text), no
// more.
std::string described_part(std::string_view key, std::string rec) {
    // The end leaves out the NUL. text_at() stops at the end of the bytes as well, so it reads the
    // same text from the shortened record.
    const auto text_end = [&](size_t at) {
        return at >= rec.size() ? rec.size() : at + strnlen(rec.data() + at, std::min<size_t>(TESK_NAME_SIZE, rec.size() - at));
    };
    size_t keep = rec.size();
    switch (kind(key)) {
    case TESK_KEY_PROFILE:
        keep = text_end(offsetof(tesk_rova_profile, name));
        break;
    case TESK_KEY_CMD:
        keep = text_end(offsetof(tesk_rova_cmd, cmd));
        break;
    case TESK_KEY_INTF:
        keep = std::min(rec.size(), offsetof(tesk_rova_intf, profile_id) + 4);
        break;
    case TESK_KEY_PROFILE_NAME:
        keep = std::min(rec.size(), offsetof(tesk_rova_name_rec, profile_id) + 4);
        break;
    // An interface list is kept whole, since record_text() names every interface in it.
    default:
        break;
    }
    rec.resize(keep);
    // resize() alone would keep the old capacity, and with it the memory of the full record.
    rec.shrink_to_fit();
    return rec;
}

std::string notice_payload(uint32_t id, const std::string &text) {
    return built([&](void *b, uint32_t n) { return standin_notif_update_delete(b, n, id, text.c_str()); });
}

} // namespace

// Wanted cannot be copied, as it owns its chunks, so the plan refers to the caller's object, which
// must outlive it.
Plan::Plan(const Wanted &want) : want_(want) {}

// owned_ must be declared before want_ in the class: members are initialized in the order of
// declaration, and want_ is bound to what owned_ points to.
Plan::Plan(const Config &want) : owned_(std::make_unique<Wanted>(compact(want))), want_(*owned_) {}

// kind_end_[k] is the position in order_ just past kind k. With ends 2, 5, 9, 11 and 13, position
// 5 is past the first two and is of the third kind. A kind without records repeats the end before
// it and is stepped over. The values of RecordKind must follow the order in which order_wanted()
// fills the kinds.
RecordKind Plan::kind(size_t w) const {
    size_t k = 0;
    while (k + 1 < std::size(kind_end_) && w >= kind_end_[k])
        ++k;
    return static_cast<RecordKind>(k);
}

// Keys and records are not stored but made anew from the reference in order_ at each call, so
// want_ must not change while the plan is in use.
std::string Plan::key(size_t w) const {
    const Ref &r = order_[w];
    return record_key(want_, want_.profiles[r.profile], kind(w), r.item);
}

std::string Plan::record(size_t w) const {
    const Ref &r = order_[w];
    return record_bytes(want_, want_.profiles[r.profile], kind(w), r.item);
}

std::string Plan::change_key(size_t i) const {
    // `at` has two meanings: for a Delete it is an index into deleted_, otherwise a position in
    // order_.
    const Planned &c = changes_[i];
    return c.op == Change::Delete ? full_key(deleted_[c.at].first) : key(c.at);
}

Change Plan::change(size_t i) const {
    const Planned &c = changes_[i];
    if (c.op == Change::Delete)
        return {c.op, full_key(deleted_[c.at].first), deleted_[c.at].second, {}};
    return {c.op, key(c.at), {}, record(c.at)};
}

// Every profile a change touches is announced: its own records (profile,
// interface list, commands), and the profiles an interface or name record
// named before or names after the change (the old profile of an interface
// that moved, both sides of a rename). A touched profile that the
// configuration keeps gets a profile notification of its new state; one it
// drops gets an update/delete notice with its id and an empty command text,
// after the notices of its deleted commands. A changed command gets a
// notice with its text, as before. Profiles in the order of their ids.
void Plan::gather() {
    touched_.clear();
    notices_.clear();
    const auto touch = [&](std::optional<uint32_t> id) {
        // The same id may be added several times, for instance by a profile's own record and by
        // its interface list; the duplicates are removed after the loop.
        if (id)
            touched_.push_back(*id);
    };
    for (size_t i = 0; i < changes_.size(); ++i) {
        const std::string key = change_key(i);
        const char k = key[0];
        if (k == TESK_KEY_PROFILE || k == TESK_KEY_PROFILE_INTFS) {
            touch(be32_at(key, 8));
        } else if (k == TESK_KEY_INTF || k == TESK_KEY_PROFILE_NAME) {
            const size_t at = k == TESK_KEY_INTF ? offsetof(tesk_rova_intf, profile_id)
                                                 : offsetof(tesk_rova_name_rec, profile_id);
            const Change c = change(i);
            touch(named_profile(c.before, at));
            touch(named_profile(c.after, at));
        } else if (k == TESK_KEY_CMD) {
            notices_.emplace_back(be32_at(key, CMD_CONTAINER), static_cast<uint32_t>(i));
        }
    }
    // unique() removes only neighbouring duplicates, so the sort must come first. Notes::next()
    // also relies on the rising order.
    std::sort(touched_.begin(), touched_.end());
    touched_.erase(std::unique(touched_.begin(), touched_.end()), touched_.end());
    touched_.shrink_to_fit();
    // Pairs sort by profile id, then by index of the change, so the notices of one profile keep
    // the key order of the walk.
    std::sort(notices_.begin(), notices_.end());
}

// Merges touched_ and notices_ by id and returns one notification a call. step_ holds where to go
// on, so it must be right before each return. With touched ids 1 and 3 and notices for 2 and 3,
// the ids are handled as 1, 2, 3, and 2 yields only its notice.
bool Plan::Notes::next(Notification &out) {
    const auto &touched = plan_.touched_;
    const auto &notices = plan_.notices_;
    while (true) {
        switch (step_) {
        case Step::Start: {
            const bool more_touched = touched_ < touched.size(), more_notices = notice_ < notices.size();
            if (!more_touched && !more_notices)
                return false;
            // The smaller of the two heads is next; when one list is used up, the head of the
            // other is.
            id_ = !more_notices ? touched[touched_]
                  : !more_touched ? notices[notice_].first
                                  : std::min(touched[touched_], notices[notice_].first);
            is_touched_ = more_touched && touched[touched_] == id_;
            // Moves on only when this id came from touched_. The position in the notices advances
            // in their own step, one for each notice returned.
            touched_ += is_touched_ ? 1 : 0;
            kept_ = plan_.want_.find(id_);
            step_ = Step::Profile;
            break;
        }
        case Step::Profile:
            step_ = Step::Notices;
            if (is_touched_ && kept_ != nullptr) {
                const Wanted &w = plan_.want_;
                const standin_profile sp = publisher_view(w, *kept_);
                const uint32_t *ifs = w.interfaces.data() + kept_->first_intf;
                out.what = "profile " + std::to_string(id_) + " " + in_quotes(w.text(kept_->name));
                out.payload = built([&](void *b, uint32_t n) {
                    return standin_notif_profile(b, n, &sp, 0, ifs, kept_->intfs);
                });
                return true;
            }
            break;
        case Step::Notices:
            if (notice_ < notices.size() && notices[notice_].first == id_) {
                // step_ stays at Notices, so the next call returns here for a further command of
                // the same profile and leaves only when the id changes.
                const Change c = plan_.change(notices[notice_++].second);
                const std::string text =
                    text_at(c.op == Change::Delete ? c.before : c.after, offsetof(tesk_rova_cmd, cmd));
                out.what = "notice " + std::to_string(id_) + " " + in_quotes(text);
                out.payload = notice_payload(id_, text);
                return true;
            }
            step_ = Step::Gone;
            break;
        case Step::Gone:
            // Set before the return below, so that the next call begins with a new id whether or
            // not this one yields a notice.
            step_ = Step::Start;
            if (is_touched_ && kept_ == nullptr) {
                out.what = "notice " + std::to_string(id_) + " (profile deleted)";
                out.payload = notice_payload(id_, "");
                return true;
            }
            break;
        }
    }
}

// One Notification is reused for all calls, so `each` must copy whatever it wants to keep beyond
// its own return.
void Plan::notifications(const std::function<void(const Notification &)> &each) const {
    Notes notes(*this);
    Notification n;
    while (notes.next(n))
        each(n);
}

// The steps depend on each other: the walk needs order_ sorted, and gather() needs the complete
// list of changes. After a failed walk changes_ may hold only part of them, so the plan is usable
// only when 0 is returned.
uint32_t Plan::make() {
    changes_.clear();
    deleted_.clear();
    order_.clear();
    order_wanted();
    const uint32_t rc = walk_store();
    if (rc == 0)
        gather();
    return rc;
}

// The records of want in key order: the kinds in the order of their letters
// ('e' to 'i'), each sorted as its keys sort (profiles by id, interfaces by
// their wire form, commands by name then profile, names by name). The walk
// checks that the keys made do rise.
void Plan::order_wanted() {
    const Wanted &w = want_;
    const auto &ps = w.profiles;
    // An upper bound: each profile has two records, each interface one, and there are no more
    // interface lists than interfaces. Three profiles, four interfaces and five commands reserve 6
    // + 8 + 5 = 19 for at most 18 records.
    order_.reserve(ps.size() * 2 + w.interfaces.size() * 2 + w.commands.size());
    size_t k = 0;
    for (const uint32_t p : w.by_id)
        order_.push_back({p, 0});
    kind_end_[k++] = order_.size();
    {
        // An interface key is its kind, then the index's wire form.
        std::vector<std::pair<uint32_t, Ref>> intfs;
        intfs.reserve(w.interfaces.size());
        for (const uint32_t p : w.by_id)
            for (uint32_t i = 0; i < ps[p].intfs; ++i) {
                uint8_t key[KEY_SIZE];
                standin_key_intf(key, w.interfaces[ps[p].first_intf + i]);
                uint32_t wire;
                std::memcpy(&wire, key + 8, sizeof wire);
                // ntohl() makes the number sort as the key bytes do. Bytes 00 00 00 02 and 00 00
                // 01 00 become 2 and 256; read directly on a little-endian host they would sort
                // the other way round.
                intfs.emplace_back(ntohl(wire), Ref{p, i});
            }
        std::sort(intfs.begin(), intfs.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &e : intfs)
            order_.push_back(e.second);
    }
    kind_end_[k++] = order_.size();
    const auto cmd_name = [&](const Ref &r) { return w.text(w.commands[ps[r.profile].first_cmd + r.item].name); };
    const size_t cmds = order_.size();
    for (const uint32_t p : w.by_id)
        for (uint32_t c = 0; c < ps[p].cmds; ++c)
            order_.push_back({p, c});
    // Sorts only the part appended for the commands. The name comes before the id because it
    // stands first in the key, so one name in profiles 1 and 2 gives neighbouring records.
    std::sort(order_.begin() + static_cast<std::ptrdiff_t>(cmds), order_.end(), [&](const Ref &a, const Ref &b) {
        const std::string_view na = cmd_name(a), nb = cmd_name(b);
        return na != nb ? na < nb : ps[a.profile].id < ps[b.profile].id;
    });
    kind_end_[k++] = order_.size();
    const size_t names = order_.size();
    for (const uint32_t p : w.by_id)
        order_.push_back({p, 0});
    // Equal names may end up in either order here; their keys are equal, and the walk then refuses
    // them.
    std::sort(order_.begin() + static_cast<std::ptrdiff_t>(names), order_.end(),
                     [&](const Ref &a, const Ref &b) { return w.text(ps[a.profile].name) < w.text(ps[b.profile].name); });
    kind_end_[k++] = order_.size();
    for (const uint32_t p : w.by_id)
        if (ps[p].intfs != 0)
            order_.push_back({p, 0});
    kind_end_[k++] = order_.size();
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
        // The end of the store is no failure: the wanted keys left over still have to become Adds.
        // Any other code ends the walk and is returned.
        if (!have_store && rc != 0 && rc != STANDIN_ERR_END)
            break;
        if (w < order_.size() && !want_key_made) {
            // Made once for each position and kept while store keys before it are handled. Equal
            // keys fail the test below too, so a name or an interface used by two profiles ends in
            // STANDIN_ERR_BAD_ARG.
            want_key = key(w);
            // Only a rising sequence can be merged with the store's walk.
            if (!last_key.empty() && !(last_key < want_key))
                return STANDIN_ERR_BAD_ARG;
            want_key_made = true;
        }
        std::string_view store_key;
        if (have_store)
            store_key = std::string_view(static_cast<const char *>(sk->data), sk->len);
        // This must come before the comparison, where a foreign key would otherwise count as one
        // that want lacks and be deleted.
        if (have_store && !is_config_key(store_key)) {
            rc = rova_getnext(store, &sk, &sr);
            continue;
        }
        // A side that has run out counts as the greater one, so the rest of the other side becomes
        // all Adds or all Deletes. With store keys A and C and wanted keys B and C, the walk gives
        // Delete A, Add B, then compares the records of C.
        const int cmp = !have_store ? 1 : w == order_.size() ? -1 : store_key.compare(want_key);
        const auto store_record = [&] {
            return sr != nullptr && sr->data != nullptr ? std::string(static_cast<const char *>(sr->data), sr->len)
                                                        : std::string();
        };
        if (cmp < 0) {
            // The key and the record are copied before rova_getnext() replaces what sk and sr
            // point to; store_key is only a view of the current key.
            deleted_.emplace_back(short_key(store_key), described_part(store_key, store_record()));
            changes_.push_back({Change::Delete, static_cast<uint32_t>(deleted_.size() - 1)});
            rc = rova_getnext(store, &sk, &sr);
            continue;
        }
        if (cmp > 0) {
            // The walk of the store does not advance here: its current key lies further on and is
            // compared with the next wanted key.
            changes_.push_back({Change::Add, static_cast<uint32_t>(w)});
        } else {
            // Only a key found on both sides needs its record built during the walk. The lengths
            // are compared before memcmp(), which would otherwise read past the shorter one.
            const std::string want_rec = record(w);
            const bool same = sr != nullptr && sr->data != nullptr && sr->len == want_rec.size() &&
                              std::memcmp(sr->data, want_rec.data(), want_rec.size()) == 0;
            if (!same)
                changes_.push_back({Change::Update, static_cast<uint32_t>(w)});
            rc = rova_getnext(store, &sk, &sr);
        }
        // Keeps the key for the rising test of the next one. want_key is left without a usable
        // value, so want_key_made must be cleared with it.
        last_key = std::move(want_key);
        want_key_made = false;
        ++w;
    }
    return rc == STANDIN_ERR_END ? 0 : rc;
}

} // namespace teskrova_tools

// SPDX-License-Identifier: Apache-2.0
// The configuration's two forms (the model and the loader's compact one),
// the model written out as JSON, and the list of a file's faults.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "stored_bytes.h"
#include "text_forms.h"
#include "typed_keys.h"

namespace teskrova_tools {

// ranks_ and kept_ run in parallel: the rank at an index belongs to the fault at that index, so
// every insert and removal is done on both.
void Problems::add(Problem p, uint64_t seq) {
    // In file order: a profile's faults before the next profile's.
    constexpr std::string_view head = "profiles[";
    const size_t profile =
        p.place.compare(0, head.size(), head) != 0 ? 0 : std::strtoul(p.place.c_str() + head.size(), nullptr, 10) + 1;
    const Rank rank{profile, seq};
    ++added_;
    // A full list takes a fault only if it ranks before the last one held; any other is just
    // counted. keep_ == 0 is tested first because ranks_ is then empty and has no back().
    if (kept_.size() == keep_ && (keep_ == 0 || !(rank < ranks_.back())))
        return;
    // With keep_ 2 and held profile ranks 1 and 3, a fault of rank 2 goes in at index 1, and the
    // fault of rank 3 is then dropped from the end.
    const auto at = std::upper_bound(ranks_.begin(), ranks_.end(), rank) - ranks_.begin();
    ranks_.insert(ranks_.begin() + at, rank);
    kept_.insert(kept_.begin() + at, std::move(p));
    if (kept_.size() > keep_) {
        ranks_.pop_back();
        kept_.pop_back();
    }
}

// Both counts restart and add() counts the new fault, so total() is 1 afterwards even when keep_
// is 0 and nothing is held. seq_ runs on.
void Problems::only(Problem p) {
    kept_.clear();
    ranks_.clear();
    added_ = uncounted_ = 0;
    add(std::move(p));
}

// The length must fit TextRef::size, so bytes past 255 are cut off. An empty text takes no room in
// the arena: its size 0 makes c_str() return a literal.
TextRef Wanted::keep(std::string_view s) {
    const size_t n = std::min<size_t>(s.size(), UINT8_MAX);
    if (n == 0)
        return {};
    // used_ starts at CHUNK, so the first text allocates the first chunk. A text and its NUL never
    // straddle two chunks, since c_str() hands out one plain pointer; the rest of the old chunk
    // stays unused.
    if (used_ + n + 1 > CHUNK) {
        chunks_.push_back(std::make_unique<char[]>(CHUNK));
        used_ = 0;
    }
    char *at = chunks_.back().get() + used_;
    std::memcpy(at, s.data(), n);
    at[n] = '\0';
    // The offset counts through all chunks: byte 10 of the second chunk is 1048576 + 10 = 1048586,
    // which c_str() splits again by division and remainder.
    const TextRef t{static_cast<uint32_t>((chunks_.size() - 1) * CHUNK + used_), static_cast<uint8_t>(n)};
    used_ += n + 1;
    return t;
}

// The binary search needs by_id sorted by id, which add() alone does not ensure. Among equal ids
// it finds the first in by_id.
const WantedProfile *Wanted::find(uint32_t id) const {
    const auto it = std::lower_bound(by_id.begin(), by_id.end(), id,
                                     [this](uint32_t i, uint32_t v) { return profiles[i].id < v; });
    return it != by_id.end() && profiles[*it].id == id ? &profiles[*it] : nullptr;
}

// For Ranges, value is an index into Wanted::ranges: value 5 with ranges 3 copies entries 5, 6 and
// 7. For None, the number stays 0 and the list empty.
Command Wanted::command(const WantedCommand &w) const {
    Command c;
    c.name = text(w.name);
    c.text = text(w.text);
    c.no_form = w.no_form;
    c.kind = w.kind;
    if (w.kind == ValueKind::Number)
        c.number = w.value;
    else if (w.kind == ValueKind::Ranges)
        c.ranges.assign(ranges.begin() + w.value, ranges.begin() + w.value + w.ranges);
    return c;
}

namespace {

// The attributes both forms hold alike.
template <typename To, typename From> void copy_numbers(To &to, const From &from) {
    to.id = from.id;
    to.type = from.type;
    to.state = from.state;
    to.min_port = from.min_port;
    to.max_port = from.max_port;
    to.aux = from.aux;
}

} // namespace

Profile Wanted::profile(const WantedProfile &w) const {
    Profile p;
    copy_numbers(p, w);
    p.name = text(w.name);
    p.description = text(w.description);
    p.interfaces.assign(interfaces.begin() + w.first_intf, interfaces.begin() + w.first_intf + w.intfs);
    for (uint32_t i = 0; i < w.cmds; ++i)
        p.commands.push_back(command(commands[w.first_cmd + i]));
    return p;
}

void Wanted::add(const Profile &p) {
    WantedProfile w;
    copy_numbers(w, p);
    w.name = keep(p.name);
    w.description = keep(p.description);
    w.first_intf = static_cast<uint32_t>(interfaces.size());
    w.intfs = static_cast<uint32_t>(p.interfaces.size());
    interfaces.insert(interfaces.end(), p.interfaces.begin(), p.interfaces.end());
    // The start of the run is noted before the loop below appends to commands. Nothing else may
    // append there until the loop ends, or the run would take in foreign commands.
    w.first_cmd = static_cast<uint32_t>(commands.size());
    w.cmds = static_cast<uint32_t>(p.commands.size());
    for (const Command &c : p.commands)
        add(c);
    // The size before push_back is the index the new profile gets, so this line must come before
    // the next one.
    by_id.push_back(static_cast<uint32_t>(profiles.size()));
    profiles.push_back(w);
}

void Wanted::add(const Command &c) {
    WantedCommand w;
    w.name = keep(c.name);
    w.text = keep(c.text);
    w.kind = c.kind;
    w.no_form = c.no_form;
    if (c.kind == ValueKind::Number) {
        w.value = c.number;
    } else if (c.kind == ValueKind::Ranges) {
        w.value = static_cast<uint32_t>(ranges.size());
        w.ranges = static_cast<uint32_t>(c.ranges.size());
        ranges.insert(ranges.end(), c.ranges.begin(), c.ranges.end());
    }
    commands.push_back(w);
}

// Only the index by_id is sorted. The profiles stay where they were added, and their runs of
// interfaces and commands stay valid.
Wanted compact(const Config &config) {
    Wanted w;
    for (const Profile &p : config.profiles)
        w.add(p);
    std::stable_sort(w.by_id.begin(), w.by_id.end(),
                     [&](uint32_t a, uint32_t b) { return w.profiles[a].id < w.profiles[b].id; });
    w.warnings = config.warnings;
    return w;
}

// Json keeps the order of insertion, so the order of the assignments here is the order of the keys
// in the output. Typed keys follow the order of typed_keys(), not that of the commands.
Json profile_json(const Profile &p) {
    Json j;
    j["id"] = p.id;
    j["name"] = text_json(p.name);
    j["description"] = text_json(p.description);
    j["type"] = p.type;
    j["state"] = p.state;
    j["min_port"] = p.min_port;
    j["max_port"] = p.max_port;
    j["aux"] = p.aux;
    // Marks the commands already written as typed keys. A typed key takes the first unmarked
    // command that fits it; a second one that fits is left for "commands", as writing the same
    // JSON key again would replace the first value.
    std::vector<bool> typed_done(p.commands.size(), false);
    for (const TypedKey &k : typed_keys()) {
        for (size_t i = 0; i < p.commands.size(); ++i) {
            if (typed_done[i])
                continue;
            if (auto v = typed_value(k, p.commands[i])) {
                j[std::string(k.key())] = *v;
                typed_done[i] = true;
                break;
            }
        }
    }
    Json ifs = Json::array();
    for (uint32_t idx : p.interfaces)
        ifs.push_back(format_interface_name(idx));
    j["interfaces"] = ifs;
    Json raw = Json::array();
    for (size_t i = 0; i < p.commands.size(); ++i)
        if (!typed_done[i])
            raw.push_back(command_json(p.commands[i]));
    // An empty "commands" is left out, whereas "interfaces" is written even when empty.
    if (!raw.empty())
        j["commands"] = raw;
    return j;
}

Json command_json(const Command &c) {
    Json r;
    r["name"] = text_json(c.name);
    r["command"] = text_json(c.text);
    r["no_form"] = c.no_form;
    if (c.kind == ValueKind::Number)
        r["value"] = c.number;
    else if (c.kind == ValueKind::Ranges)
        r["value"] = format_vlan_list(c.ranges);
    return r;
}

Json to_json(const Config &config) {
    Json profiles = Json::array();
    for (const Profile &p : config.profiles)
        profiles.push_back(profile_json(p));
    Json root;
    root["profiles"] = profiles;
    return root;
}

} // namespace teskrova_tools

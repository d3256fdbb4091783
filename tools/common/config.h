// SPDX-License-Identifier: Apache-2.0
// The configuration file of teskrova-load and `teskrova dump`: the whole
// desired state of the store as JSON (docs/config-format.md), and its model.
//
// Every command of a profile, typed key or raw entry, becomes one stored
// command: stored name, command text, NO form and value. A typed key is a
// fixed way of writing one such command (typed_keys.h).
#ifndef TESKROVA_TOOLS_CONFIG_H
#define TESKROVA_TOOLS_CONFIG_H

#include <cstdint>
#include <deque>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "teskrova.h"

namespace teskrova_tools {

// Files are read and written keeping the order of their keys.
using Json = nlohmann::ordered_json;

constexpr size_t TEXT_MAX = 127; // bytes a stored text holds
// Ranges one VLAN range value holds: a TLV's 16-bit length, 8 bytes of
// size and count, 8 bytes a range.
constexpr size_t MAX_RANGES = (UINT16_MAX - 8) / 8;

enum class ValueKind { None, Number, Ranges };

struct Command {
    std::string name; // stored name
    std::string text; // command text
    bool no_form = false;
    ValueKind kind = ValueKind::None;
    uint32_t number = 0;                 // kind Number
    std::vector<tesk_vlan_range> ranges; // kind Ranges

    bool operator==(const Command &o) const;
};

struct Profile {
    uint32_t id = 0;
    std::string name;
    std::string description;
    uint32_t type = 1; // stored type
    uint8_t state = 0;
    uint32_t min_port = 0;
    uint32_t max_port = 0;
    uint32_t aux = 0;
    std::vector<uint32_t> interfaces; // bound interfaces, in order
    std::vector<Command> commands;    // ordered by stored name
};

// One fault of an input file: where (a JSON path such as
// "profiles[2].trunk_allowed_vlans", or "line 3, column 14") and what.
struct Problem {
    std::string place;
    std::string message;
};

struct Config {
    std::vector<Profile> profiles; // ordered by id
    std::vector<Problem> warnings; // what is stored as written but may be a slip
};

// The faults of a file in file order (a profile's before the next
// profile's), of which only the first `keep` are held: a file of a million
// faults is counted exactly, but only what is shown is kept.
class Problems {
  public:
    explicit Problems(size_t keep = SIZE_MAX) : keep_(keep) {}

    // A fault found now; its place decides its rank, then the order found.
    void add(Problem p) { add(std::move(p), next_seq()); }
    // A fault ranked as if found when `seq` was handed out.
    void add(Problem p, uint64_t seq);
    // Faults that are counted and never shown.
    void count_only(size_t n) { uncounted_ += n; }
    // A rank to hand to add() later: the order of finding.
    uint64_t next_seq() { return seq_++; }
    // Drops every fault for this one.
    void only(Problem p);

    size_t total() const { return added_ + uncounted_; }
    bool empty() const { return total() == 0; }
    // The first `keep` faults, in file order.
    const std::vector<Problem> &kept() const { return kept_; }

  private:
    struct Rank {
        size_t profile; // 0: the file itself, else the profile's index + 1
        uint64_t seq;
        bool operator<(const Rank &o) const { return profile != o.profile ? profile < o.profile : seq < o.seq; }
    };
    size_t keep_;
    size_t added_ = 0, uncounted_ = 0;
    uint64_t seq_ = 0;
    std::vector<Problem> kept_;
    std::vector<Rank> ranks_; // of kept_
};

// A text of the configuration in the arena of its Wanted: where it starts
// and how long it is (a stored text holds at most 127 bytes).
struct TextRef {
    uint32_t at = 0;
    uint8_t size = 0;
};

// The compact form of a Command: texts in the arena, a VLAN list in
// Wanted::ranges.
struct WantedCommand {
    TextRef name, text;
    uint32_t value = 0;  // kind Number: the number; kind Ranges: the first range
    uint32_t ranges = 0; // kind Ranges: how many
    ValueKind kind = ValueKind::None;
    bool no_form = false;
};

// The compact form of a Profile: its interfaces and commands are runs of
// Wanted::interfaces and Wanted::commands (commands by stored name).
struct WantedProfile {
    uint32_t id = 0, type = 1, min_port = 0, max_port = 0, aux = 0;
    uint8_t state = 0;
    TextRef name, description;
    uint32_t first_intf = 0, intfs = 0;
    uint32_t first_cmd = 0, cmds = 0;
};

// A configuration as the loader holds it: fixed records and one arena of
// texts, a few dozen bytes a profile beside its texts. Chunked containers
// grow without copying what they hold.
class Wanted {
  public:
    std::deque<WantedProfile> profiles; // in file order
    std::vector<uint32_t> by_id;        // indexes of profiles, ordered by id (stable)
    std::vector<uint32_t> interfaces;
    std::deque<WantedCommand> commands;
    std::vector<tesk_vlan_range> ranges;
    std::vector<Problem> warnings; // what is stored as written but may be a slip

    // Keeps `s` (at most 255 bytes) with a NUL after it.
    TextRef keep(std::string_view s);
    const char *c_str(TextRef t) const { return t.size == 0 ? "" : chunks_[t.at / CHUNK].get() + t.at % CHUNK; }
    std::string_view text(TextRef t) const { return {c_str(t), t.size}; }

    const WantedProfile &by_rank(size_t i) const { return profiles[by_id[i]]; }
    // The profile of id `id`, or null.
    const WantedProfile *find(uint32_t id) const;
    // A profile or a command of it, in the model's own form.
    Profile profile(const WantedProfile &p) const;
    Command command(const WantedCommand &c) const;
    // Adds `p` in the compact form (as the last in id order).
    void add(const Profile &p);
    // Adds `c` to the commands, as the next of the profile being added.
    void add(const Command &c);

  private:
    static constexpr size_t CHUNK = size_t{1} << 20;
    std::vector<std::unique_ptr<char[]>> chunks_;
    size_t used_ = CHUNK; // bytes of the last chunk in use
};

// Reads and checks a whole file into `out`, which is complete only when
// `problems` stays empty. Keys written twice beyond the first 50 are only
// counted.
void parse_config(std::string_view text, Wanted &out, Problems &problems);

// The same into the model: returns every problem, in file order; `out` is
// complete only when none is returned. Keys written twice beyond the first
// 50 are only counted, in `*not_kept` when given.
std::vector<Problem> parse_config(std::string_view text, Config &out, size_t *not_kept = nullptr);
// The configuration in its compact form.
Wanted compact(const Config &config);

// The configuration in its canonical form: profiles by id, every attribute
// written out, typed keys wherever a command is exactly a typed key's
// command, the others under "commands", interfaces by name.
Json to_json(const Config &config);
// One profile of it, and one raw command, as to_json() writes them.
Json profile_json(const Profile &profile);
Json command_json(const Command &command);

} // namespace teskrova_tools

#endif

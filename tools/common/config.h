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

// Reads and checks a whole file. Returns the problems found, in file order;
// `out` is complete only when none is returned. Keys written twice beyond
// the first 50 are only counted, in `*not_kept` when given.
std::vector<Problem> parse_config(std::string_view text, Config &out, size_t *not_kept = nullptr);

// The configuration in its canonical form: profiles by id, every attribute
// written out, typed keys wherever a command is exactly a typed key's
// command, the others under "commands", interfaces by name.
Json to_json(const Config &config);
// One profile of it, and one raw command, as to_json() writes them.
Json profile_json(const Profile &profile);
Json command_json(const Command &command);

} // namespace teskrova_tools

#endif

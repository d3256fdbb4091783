// SPDX-License-Identifier: Apache-2.0
// The typed command keys of a profile in the configuration file: one per
// command family libteskrova reads, each a fixed way of writing one stored
// command (stored name, command text, NO form, value).
#ifndef TESKROVA_TOOLS_TYPED_KEYS_H
#define TESKROVA_TOOLS_TYPED_KEYS_H

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "teskrova.hpp"

#include "config.h"

namespace teskrova_tools {

// One family's stored command. The key in the file is the family's name and
// the value is written as its value form says (the library's table): a mode
// ("access", "trunk" or a number), a VLAN 1-4094 or a number as a type-25
// value, a VLAN list "1-10,100" as a type-26 value, the shutdown and arbo
// states as true or false with no value, told by the text (and NO form).
struct TypedKey {
    teskrova::family family; // the library's family
    const char *stored_name; // the stored name it is written under
    const char *text;        // command text: prefix before the value (true or false: the text of true)
    const char *off_text;    // true or false: the text of false
    bool off_no_form;        // true or false: false is stored in the NO form

    // The key in the file, and the form of its value.
    std::string_view key() const { return teskrova::describe(family).name; }
    teskrova::value_form form() const { return teskrova::describe(family).form; }
};

// The typed keys, in the order of teskrova::families.
std::span<const TypedKey> typed_keys();

// The stored command for `value` of `key`, or nothing with `error` set
// ("5000 is outside the VLANs 1-4094").
std::optional<Command> typed_command(const TypedKey &key, const Json &value, std::string &error);
// A switchport mode as the configuration writes it: "access", "trunk", or
// the number when it is neither.
Json mode_json(uint32_t mode);
// The same for people.
std::string mode_text(uint32_t mode);

// The value of `key` that gives exactly `cmd`, if there is one.
std::optional<Json> typed_value(const TypedKey &key, const Command &cmd);

} // namespace teskrova_tools

#endif

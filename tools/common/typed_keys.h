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

enum class Form {
    Mode,   // "access", "trunk" or a number; a type-25 value
    Vlan,   // one VLAN 1-4094; a type-25 value
    Ranges, // a VLAN list "1-10,100"; a type-26 value
    Number, // a 32-bit number; a type-25 value
    Flag,   // true or false; no value, told by the text (and NO form)
};

struct TypedKey {
    teskrova::family family; // the library's family, whose name is the key
    std::string_view key;    // the key in the file: the family's one name
    const char *stored_name; // the stored name it is written under
    Form form;
    const char *text;     // command text: prefix before the value (Flag: the text of true)
    const char *off_text; // Flag: the text of false
    bool off_no_form;     // Flag: false is stored in the NO form
};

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

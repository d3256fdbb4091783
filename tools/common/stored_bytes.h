// SPDX-License-Identifier: Apache-2.0
// Stored texts are bytes: any publisher may store a name that is not UTF-8
// (or one cut inside a character). These are the forms the tools show them
// in, for people and in JSON, and read them back from.
#ifndef TESKROVA_TOOLS_STORED_BYTES_H
#define TESKROVA_TOOLS_STORED_BYTES_H

#include <optional>
#include <string>
#include <string_view>

#include "config.h"

namespace teskrova_tools {

// Whether `s` is well-formed UTF-8 (no overlong forms, no surrogates).
bool is_utf8(std::string_view s);

// The most of one quoted text (a key, a path, a stored text, a reason) a
// message shows: the rest is cut, with a marker saying how long it was, so
// that what the tools print grows with the number of problems, not with the
// size of the input.
constexpr size_t QUOTE_MAX = 256;

// `s` for a terminal: printable UTF-8 as it is, a backslash as "\\", and
// every other byte (controls, bytes of no well-formed character) as "\xff";
// past QUOTE_MAX bytes of `s`, cut: "abc...[cut, 20000000 bytes]".
std::string printable(std::string_view s);
// printable(s) in double quotes: "\"uplink\"".
std::string in_quotes(std::string_view s);

// `s` as a JSON value of the configuration format: a JSON string when it is
// UTF-8, else {"hex": "62616466"} (two lowercase digits a byte).
Json text_json(std::string_view s);

// Two lowercase hexadecimal digits a byte.
std::string hex_of(std::string_view s);

// The bytes of a text value written either way; nothing with `error` set
// when `v` is neither a string nor a well-formed {"hex": ...} object.
std::optional<std::string> text_bytes(const Json &v, std::string &error);

} // namespace teskrova_tools

#endif

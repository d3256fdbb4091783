// SPDX-License-Identifier: Apache-2.0
// Checks of single JSON values against what a stored field can hold; each
// gives a message about the value on a fault.
#ifndef TESKROVA_TOOLS_JSON_VALUES_H
#define TESKROVA_TOOLS_JSON_VALUES_H

#include <cstdint>
#include <optional>
#include <string>

#include "config.h"
#include "stored_bytes.h"
#include "text_forms.h"

namespace teskrova_tools {

// How a value is shown in a message: as it was written, cut when long.
inline std::string shown(const Json &v) {
    std::string s = v.dump();
    if (s.size() > 40)
        s = s.substr(0, 37) + "...";
    return s;
}

inline const char *kind_name(const Json &v) {
    switch (v.type()) {
    case Json::value_t::string:
        return "a text";
    case Json::value_t::boolean:
        return "true or false";
    case Json::value_t::array:
        return "a list";
    case Json::value_t::object:
        return "an object";
    case Json::value_t::null:
        return "null";
    default:
        return "a number";
    }
}

// A whole number from `min` to `max`.
inline std::optional<uint32_t> whole_number(const Json &v, uint64_t min, uint64_t max, std::string &error) {
    if (!v.is_number()) {
        error = "expected a number, got " + std::string(kind_name(v));
        return std::nullopt;
    }
    if (v.is_number_float()) {
        error = shown(v) + " is not a whole number";
        return std::nullopt;
    }
    if (v.is_number_integer() && !v.is_number_unsigned() && v.get<int64_t>() < 0) {
        error = shown(v) + " is below " + std::to_string(min);
        return std::nullopt;
    }
    const uint64_t n = v.get<uint64_t>();
    if (n < min || n > max) {
        error = shown(v) + " is outside " + std::to_string(min) + "-" + std::to_string(max);
        return std::nullopt;
    }
    return static_cast<uint32_t>(n);
}

// A text that fits a stored 128-byte field: at most 127 bytes, no NUL;
// a JSON string or its bytes as {"hex": "..."}.
inline std::optional<std::string> stored_text(const Json &v, bool non_empty, std::string &error) {
    const std::optional<std::string> bytes = text_bytes(v, error);
    if (!bytes)
        return std::nullopt;
    const std::string &s = *bytes;
    if (s.size() > 127) {
        error = "text of " + std::to_string(s.size()) + " bytes, at most 127 fit";
        return std::nullopt;
    }
    if (s.find('\0') != std::string::npos) {
        error = "text holds a NUL character";
        return std::nullopt;
    }
    if (non_empty && s.empty()) {
        error = "empty text";
        return std::nullopt;
    }
    return s;
}

// A VLAN list that fits one stored value: parse_vlan_list(), at most
// MAX_RANGES ranges.
inline std::optional<std::vector<tesk_vlan_range>> vlan_value(std::string_view text, std::string &error) {
    auto ranges = parse_vlan_list(text, error);
    if (ranges && ranges->size() > MAX_RANGES) {
        error = std::to_string(ranges->size()) + " ranges, at most " + std::to_string(MAX_RANGES) + " fit in one value";
        return std::nullopt;
    }
    return ranges;
}

inline std::optional<bool> flag(const Json &v, std::string &error) {
    if (!v.is_boolean()) {
        error = "expected true or false, got " + std::string(kind_name(v));
        return std::nullopt;
    }
    return v.get<bool>();
}

} // namespace teskrova_tools

#endif

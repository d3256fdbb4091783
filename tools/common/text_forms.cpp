// SPDX-License-Identifier: Apache-2.0
#include "text_forms.h"

#include <charconv>

namespace teskrova_tools {

namespace {

// Moves the ends of the view and copies nothing, so the result is usable only as long as the text
// behind `s`. Text of blanks alone gives an empty view.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// A whole decimal number of at most 9 digits (no sign, no blanks).
std::optional<uint32_t> decimal(std::string_view s) {
    // Nine digits reach at most 999999999, which fits uint32_t, so the conversion below cannot
    // overflow.
    if (s.empty() || s.size() > 9)
        return std::nullopt;
    uint32_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // An early stop means a foreign character: "12a" stops at the "a" and is refused instead of
    // being read as 12.
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return v;
}

std::string quoted(std::string_view s) {
    std::string q;
    q.reserve(s.size() + 2);
    q += '"';
    q.append(s);
    q += '"';
    return q;
}

} // namespace

std::optional<std::vector<tesk_vlan_range>> parse_vlan_list(std::string_view text, std::string &error) {
    std::vector<tesk_vlan_range> out;
    // Must come before the loop, which would report blank text as an empty element.
    if (trim(text).empty())
        return out;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        const std::string_view element =
            trim(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        // Without a dash `lower` is the whole element and `upper` repeats it, so "7" gives {7, 7}.
        // In "1-2-3" the upper part is "2-3", which decimal() refuses.
        const size_t dash = element.find('-');
        const std::optional<uint32_t> lower = decimal(trim(element.substr(0, dash)));
        const std::optional<uint32_t> upper =
            dash == std::string_view::npos ? lower : decimal(trim(element.substr(dash + 1)));
        if (!lower || !upper) {
            error = element.empty() ? quoted(text) + " has an empty element"
                                    : quoted(element) + " is not a VLAN or a range of VLANs";
            return std::nullopt;
        }
        if (*lower < VLAN_MIN || *lower > VLAN_MAX || *upper < VLAN_MIN || *upper > VLAN_MAX) {
            error = quoted(element) + " is outside the VLANs 1-4094";
            return std::nullopt;
        }
        if (*lower > *upper) {
            error = quoted(element) + " is not a range";
            return std::nullopt;
        }
        out.push_back(tesk_vlan_range{*lower, *upper});
        if (comma == std::string_view::npos)
            return out;
        // After a trailing comma `start` equals the size of the text, so the next element is empty
        // and the list is refused.
        start = comma + 1;
    }
}

// parse_vlan_list does not ask for this order. Neighbours pass (1-5, 6-10), a shared VLAN fails
// (1-5, 5-7), and a list of none or one passes.
bool ranges_in_order(const std::vector<tesk_vlan_range> &ranges) {
    for (size_t i = 1; i < ranges.size(); ++i)
        if (ranges[i].lower <= ranges[i - 1].upper)
            return false;
    return true;
}

std::string format_vlan_list(const std::vector<tesk_vlan_range> &ranges) {
    std::string out;
    for (const tesk_vlan_range &r : ranges) {
        if (!out.empty())
            out += ',';
        out += std::to_string(r.lower);
        if (r.upper != r.lower)
            out += '-' + std::to_string(r.upper);
    }
    return out;
}

std::optional<uint32_t> parse_interface_name(std::string_view name) {
    if (name.substr(0, 3) != "eth")
        return std::nullopt;
    name.remove_prefix(3);
    const size_t slash = name.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    const std::optional<uint32_t> slot = decimal(name.substr(0, slash));
    const std::optional<uint32_t> port = decimal(name.substr(slash + 1));
    // decimal() admits nine digits, so each half needs its own 16-bit limit before the two are
    // packed. "eth1/2" gives 1 << 16 | 2 = 65538.
    if (!slot || !port || *slot > 0xFFFF || *port > 0xFFFF)
        return std::nullopt;
    return *slot << 16 | *port;
}

std::string format_interface_name(uint32_t if_index) {
    return "eth" + std::to_string(if_index >> 16) + "/" + std::to_string(if_index & 0xFFFF);
}

} // namespace teskrova_tools

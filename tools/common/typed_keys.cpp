// SPDX-License-Identifier: Apache-2.0
#include "typed_keys.h"

#include "json_values.h"
#include "text_forms.h"

namespace teskrova_tools {

namespace {

// The stored names are the first each family's query probes.
using F = teskrova::family;
// Turns typed configuration values into stored commands and back, driven by a table with one row
// per command family. typed_command switches on the row's value form, checks the value, and builds
// the number or ranges together with the command text. typed_value goes the other way: it derives
// a candidate value from a stored command, runs it through typed_command again and keeps it only
// when the result equals the command. So a change to the texts typed_command builds also changes
// which stored commands typed_value recognises.
constexpr TypedKey KEYS[] = {
    {F::switchport_mode, TESK_CMD_NAME_SWITCHPORT_MODE_ETHERNET, "switchport mode ", nullptr, false},
    {F::trunk_allowed_vlans, TESK_CMD_NAME_TRUNK_ALLOWED, "switchport trunk allowed vlan ", nullptr, false},
    {F::trunk_native_vlan, TESK_CMD_NAME_TRUNK_NATIVE, "switchport trunk native vlan ", nullptr, false},
    {F::access_vlan, TESK_CMD_NAME_ACCESS_VLAN, "switchport access vlan ", nullptr, false},
    {F::pvlan_trunk_allowed_vlans, TESK_CMD_NAME_PVLAN_TRUNK_ALLOWED, "switchport private-vlan trunk allowed vlan ",
     nullptr, false},
    {F::pvlan_trunk_native_vlan, TESK_CMD_NAME_PVLAN_TRUNK_NATIVE, "switchport private-vlan trunk native vlan ",
     nullptr, false},
    {F::mtu, TESK_CMD_NAME_MTU, "mtu ", nullptr, false},
    {F::shutdown, TESK_CMD_NAME_SHUTDOWN, "shutdown", "no shutdown", false},
    {F::arbo_service_port, TESK_CMD_NAME_ARBO, "arbo service-port", "no arbo service-port", true},
};
// Compares each row's family number with its position, so a swapped, skipped or repeated row stops
// the build.
constexpr bool keys_in_family_order() {
    for (size_t i = 0; i < std::size(KEYS); ++i)
        if (static_cast<size_t>(KEYS[i].family) != i)
            return false;
    return true;
}
static_assert(keys_in_family_order(), "the typed keys in the order of teskrova::families");
// The order check sees only the rows present and would pass a table that ends early; comparing the
// sizes catches that.
static_assert(std::size(KEYS) == std::size(teskrova::families), "one typed key per family");

// Switchport modes by name, as the configuration daemon numbers them.
struct ModeName {
    const char *name;
    uint32_t value;
};
// Read in both directions: typed_command finds the number for a name, mode_name the name for a
// number. A new entry also changes the command text built for its number, and the error text in
// typed_command lists the names by hand.
constexpr ModeName MODES[] = {{"access", 1}, {"trunk", 2}};

// The name of mode `v`, or null when it has none.
const char *mode_name(uint32_t v) {
    for (const ModeName &m : MODES)
        if (m.value == v)
            return m.name;
    return nullptr;
}

// A command text too long for its field, cut after the last whole range
// that leaves room for "..." within 127 bytes: "... vlan 1,3,5,...". The
// value keeps every range.
std::string shortened_list_text(const std::string &text, const char *prefix) {
    constexpr std::string_view MORE = "...";
    const size_t start = std::string_view(prefix).size();
    size_t cut = start; // just after a comma, or the list's start
    // The search starts after the prefix and stops at the first comma that leaves no room for the
    // marker. With a limit of 127, the last usable comma is at index 123: 123 + 1 + 3 = 127. If
    // none fits, the result is the prefix and "...".
    for (size_t comma = text.find(',', start); comma != std::string::npos && comma + 1 + MORE.size() <= TEXT_MAX;
         comma = text.find(',', comma + 1))
        cut = comma + 1;
    return text.substr(0, cut) + std::string(MORE);
}

} // namespace

std::string mode_text(uint32_t v) {
    const char *name = mode_name(v);
    return name != nullptr ? name : std::to_string(v);
}

// An unnamed mode stays a JSON number, because typed_command refuses a string that is not a mode
// name: 7 can be read back, "7" cannot.
Json mode_json(uint32_t v) {
    const char *name = mode_name(v);
    return name != nullptr ? Json(name) : Json(v);
}

std::span<const TypedKey> typed_keys() {
    return KEYS;
}

std::optional<Command> typed_command(const TypedKey &key, const Json &value, std::string &error) {
    Command c;
    c.name = key.stored_name;
    switch (key.form()) {
    case teskrova::value_form::mode: {
        std::optional<uint32_t> v;
        // A name and its number give the same command: "access" and 1 both store number 1 with the
        // text "switchport mode access".
        if (value.is_string()) {
            for (const ModeName &m : MODES)
                if (value.get<std::string>() == m.name)
                    v = m.value;
            if (!v) {
                error = shown(value) + " is not a switchport mode (access, trunk or a number)";
                return std::nullopt;
            }
        } else if (!(v = whole_number(value, 0, UINT32_MAX, error))) {
            return std::nullopt;
        }
        c.kind = ValueKind::Number;
        c.number = *v;
        c.text = key.text + mode_text(*v);
        return c;
    }
    case teskrova::value_form::vlan:
    case teskrova::value_form::number: {
        const bool vlan = key.form() == teskrova::value_form::vlan;
        const auto v = whole_number(value, vlan ? VLAN_MIN : 0, vlan ? VLAN_MAX : UINT32_MAX, error);
        if (!v) {
            // Replaces the message for integers only, such as 5000; a value of another type keeps
            // the reason whole_number gave.
            if (vlan && value.is_number_integer())
                error = shown(value) + " is outside the VLANs 1-4094";
            return std::nullopt;
        }
        c.kind = ValueKind::Number;
        c.number = *v;
        c.text = key.text + std::to_string(*v);
        return c;
    }
    case teskrova::value_form::vlan_ranges: {
        if (!value.is_string()) {
            error = "expected a VLAN list such as \"1-10,100\", got " + std::string(kind_name(value));
            return std::nullopt;
        }
        auto ranges = vlan_value(value.get<std::string>(), error);
        if (!ranges)
            return std::nullopt;
        c.kind = ValueKind::Ranges;
        c.ranges = std::move(*ranges);
        // Written from the parsed ranges, not the input, so the text doesn't depend on how the
        // list was spelled.
        c.text = key.text + format_vlan_list(c.ranges);
        if (c.text.size() > TEXT_MAX)
            c.text = shortened_list_text(c.text, key.text);
        return c;
    }
    case teskrova::value_form::shutdown:
    case teskrova::value_form::arbo: {
        const auto v = flag(value, error);
        if (!v)
            return std::nullopt;
        c.text = *v ? key.text : key.off_text;
        // False differs by family: shutdown stores "no shutdown" with no_form unset, arbo stores
        // "no arbo service-port" with it set.
        c.no_form = !*v && key.off_no_form;
        return c;
    }
    }
    return std::nullopt;
}

std::optional<Json> typed_value(const TypedKey &key, const Command &cmd) {
    if (cmd.name != key.stored_name)
        return std::nullopt;
    Json v;
    switch (key.form()) {
    case teskrova::value_form::mode:
        if (cmd.kind != ValueKind::Number)
            return std::nullopt;
        v = mode_json(cmd.number);
        break;
    case teskrova::value_form::vlan:
    case teskrova::value_form::number:
        if (cmd.kind != ValueKind::Number)
            return std::nullopt;
        v = cmd.number;
        break;
    case teskrova::value_form::vlan_ranges:
        if (cmd.kind != ValueKind::Ranges)
            return std::nullopt;
        v = format_vlan_list(cmd.ranges);
        break;
    case teskrova::value_form::shutdown:
    case teskrova::value_form::arbo:
        if (cmd.kind != ValueKind::None)
            return std::nullopt;
        // Any text other than the one for true counts as false for now; the rebuild below then
        // rejects it unless it is exactly the text for false.
        v = cmd.text == key.text;
        break;
    }
    // Only a value that gives back exactly this command is the typed form.
    std::string error;
    // Going through JSON text gives typed_command the value as a file would hold it. A failure
    // here only means the command has no typed form, so the error text is dropped.
    const auto again = typed_command(key, Json::parse(v.dump()), error);
    if (!again || !(*again == cmd))
        return std::nullopt;
    return v;
}

} // namespace teskrova_tools

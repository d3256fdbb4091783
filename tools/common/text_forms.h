// SPDX-License-Identifier: Apache-2.0
// Texts as people write them in a configuration file: VLAN lists
// ("1-10,100-200") and interface names ("eth1/2").
#ifndef TESKROVA_TOOLS_TEXT_FORMS_H
#define TESKROVA_TOOLS_TEXT_FORMS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "teskrova.h"

namespace teskrova_tools {

constexpr uint32_t VLAN_MIN = 1;
constexpr uint32_t VLAN_MAX = 4094;

// Parses a VLAN list: elements "N" or "N-M" (1 <= N <= M <= 4094) separated
// by commas, blanks allowed around each element; "" is the empty list. On a
// fault returns nothing and sets `error` to a message about the element,
// such as "\"10-5\" is not a range".
std::optional<std::vector<tesk_vlan_range>> parse_vlan_list(std::string_view text, std::string &error);
// Whether every range begins above the end of the one before it (a list in
// order, no VLAN twice).
bool ranges_in_order(const std::vector<tesk_vlan_range> &ranges);
// The list as parse_vlan_list reads it: "1-10,100", single VLANs alone.
std::string format_vlan_list(const std::vector<tesk_vlan_range> &ranges);

// Interface names of the host platform: "eth<slot>/<port>", slot and port
// 0-65535, for the index slot << 16 | port.
std::optional<uint32_t> parse_interface_name(std::string_view name);
std::string format_interface_name(uint32_t if_index);

} // namespace teskrova_tools

#endif

// SPDX-License-Identifier: Apache-2.0
// VLAN range commands: the trunk allowed VLANs (a fixed family of three
// stored names) and the private-VLAN trunk allowed VLANs (the command-list
// query tesk_get_vlan_range over an exported list). The value is a VLAN range list
// (type 26), every number converted.
#include "cmd/scan.h"
#include "frame/log.h"

extern "C" {
TESK_API const char *tesk_rova_pvlan_trunk_allowed_vlan_cmdlist[3] = {
    TESK_CMD_LABEL_PVLAN_TRUNK_ALLOWED, // label
    TESK_CMD_NAME_PVLAN_TRUNK_ALLOWED,
    nullptr,
};
}

namespace {

using tesk::cmd::CheckTexts;
using tesk::cmd::Family;
using tesk::cmd::fixed;
using tesk::cmd::Value;

constexpr const char *TRUNK_ALLOWED_NAMES[] = {TESK_CMD_NAME_TRUNK_ALLOWED, TESK_CMD_NAME_TRUNK_ALLOWED_IF_RANGE,
                                               TESK_CMD_NAME_TRUNK_ALLOWED_PCHN, nullptr};

constexpr CheckTexts TRUNK_ALLOWED_CHECK{
    .check = "tesk_check_swport_trunk_alwd_vlan_metadata_cmd",
    .advance = "tesk_get_next_swport_trunk_alwd_vlan_metadata_cmd",
    .no_match = "Could not find tlv for switchport trunk allowed vlan\n",
};

constexpr Family TRUNK_ALLOWED{
    .query = "tesk_get_trunk_allowed_vlans",
    .names = TRUNK_ALLOWED_NAMES,
    .check = &TRUNK_ALLOWED_CHECK,
    .subject = "switchport trunk allowed vlan",
    .retrieving = "vlans",
    .value = Value::VlanRanges,
};

// The private-VLAN trunk allowed VLANs: the command-list query
// tesk_get_vlan_range over the exported list, with the command-list check
// and advance (cmdlist.cpp).
constexpr Family PVLAN_TRUNK_ALLOWED{
    .query = "tesk_get_vlan_range",
    .entry = "tesk_get_pvlan_trunk_allowed_vlans",
    .entry_list = "tesk_rova_pvlan_trunk_allowed_vlan_cmdlist",
    .check = &tesk::cmd::CMDLIST_CHECK,
    .retrieving = "vlans",
    .value = Value::VlanRanges,
};

} // namespace

extern "C" TESK_API tesk_rc tesk_get_trunk_allowed_vlans(uint32_t profile_id, void **metadata_p) noexcept {
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    return tesk::cmd::query(TRUNK_ALLOWED, profile_id, metadata_p, nullptr);
}

extern "C" TESK_API tesk_rc tesk_check_swport_trunk_alwd_vlan_metadata_cmd(rova_datum *key_p, rova_datum *rec_p,
                                                                           uint32_t profile_id) noexcept {
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    return tesk::cmd::check(TRUNK_ALLOWED_CHECK, fixed(TRUNK_ALLOWED_NAMES), key_p, rec_p, profile_id);
}

extern "C" TESK_API void tesk_get_next_swport_trunk_alwd_vlan_metadata_cmd(char *cmd_name) noexcept {
    TESK_REFUSE_REENTRY();
    tesk::cmd::advance(TRUNK_ALLOWED_CHECK, fixed(TRUNK_ALLOWED_NAMES), cmd_name);
}

extern "C" TESK_API tesk_rc tesk_get_pvlan_trunk_allowed_vlans(uint32_t profile_id, void **metadata_p) noexcept {
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    return tesk::cmd::query(PVLAN_TRUNK_ALLOWED, profile_id, metadata_p, tesk_rova_pvlan_trunk_allowed_vlan_cmdlist);
}

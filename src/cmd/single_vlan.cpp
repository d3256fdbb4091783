// SPDX-License-Identifier: Apache-2.0
// Single-VLAN commands: the trunk native VLAN and the access VLAN (fixed
// families of three stored names each) and the private-VLAN trunk native
// VLAN (the command-list query tesk_get_single_vlan over an exported list).
// The value is one word (type 25), the VLAN identifier, traced as a signed
// decimal.
#include "cmd/scan.h"
#include "frame/log.h"

extern "C" {
TESK_API const char *tesk_rova_pvlan_trunk_native_vlan_cmdlist[3] = {
    TESK_CMD_LABEL_PVLAN_TRUNK_NATIVE, // label
    TESK_CMD_NAME_PVLAN_TRUNK_NATIVE,
    nullptr,
};
}

namespace {

using tesk::cmd::CheckTexts;
using tesk::cmd::Family;
using tesk::cmd::fixed;
using tesk::cmd::Value;
using tesk::cmd::WordTrace;

constexpr const char *TRUNK_NATIVE_NAMES[] = {TESK_CMD_NAME_TRUNK_NATIVE, TESK_CMD_NAME_TRUNK_NATIVE_IF_RANGE,
                                              TESK_CMD_NAME_TRUNK_NATIVE_PCHN, nullptr};
constexpr const char *ACCESS_NAMES[] = {TESK_CMD_NAME_ACCESS_VLAN, TESK_CMD_NAME_ACCESS_VLAN_IF_RANGE,
                                        TESK_CMD_NAME_ACCESS_VLAN_PCHN, nullptr};

constexpr CheckTexts TRUNK_NATIVE_CHECK{
    .check = "tesk_check_swport_trunk_nat_vlan_metadata_cmd",
    .advance = "tesk_get_next_swport_trunk_nat_vlan_metadata_cmd",
    .no_match = "Could not find tlv for switchport trunk native vlan\n",
};

constexpr Family TRUNK_NATIVE{
    .query = "tesk_get_trunk_native_vlans",
    .names = TRUNK_NATIVE_NAMES,
    .check = &TRUNK_NATIVE_CHECK,
    .subject = "switchport trunk native vlan",
    .retrieving = "vlan",
    .value = Value::Word,
    .word_trace = WordTrace::Signed,
    // Only a failed find is a missing TLV; a TLV found without a value is
    // answered with a zeroed buffer.
    .zeroed_buffer_without_value = true,
};

constexpr CheckTexts ACCESS_CHECK{
    .check = "tesk_check_swport_access_vlan_metadata_cmd",
    .advance = "tesk_get_next_swport_access_vlan_metadata_cmd",
    .no_match = "Could not find tlv for switchport access vlan\n",
};

constexpr Family ACCESS{
    .query = "tesk_get_switchport_access_vlan",
    .names = ACCESS_NAMES,
    .check = &ACCESS_CHECK,
    .subject = "switchport access vlan",
    .retrieving = "vlan",
    .value = Value::Word,
    .word_trace = WordTrace::Signed,
};

// The private-VLAN trunk native VLAN: the command-list query
// tesk_get_single_vlan over the exported list, with the command-list check
// and advance (cmdlist.cpp).
constexpr Family PVLAN_TRUNK_NATIVE{
    .query = "tesk_get_single_vlan",
    .entry = "tesk_get_pvlan_trunk_native_vlan",
    .entry_list = "tesk_rova_pvlan_trunk_native_vlan_cmdlist",
    .check = &tesk::cmd::CMDLIST_CHECK,
    .retrieving = "vlan",
    .value = Value::Word,
    .word_trace = WordTrace::Signed,
};

} // namespace

extern "C" TESK_API tesk_rc tesk_get_trunk_native_vlans(uint32_t profile_id, void **metadata_p) noexcept {
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    return tesk::cmd::query(TRUNK_NATIVE, profile_id, metadata_p, nullptr);
}

extern "C" TESK_API tesk_rc tesk_check_swport_trunk_nat_vlan_metadata_cmd(rova_datum *key_p, rova_datum *rec_p,
                                                                          uint32_t profile_id) noexcept {
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    return tesk::cmd::check(TRUNK_NATIVE_CHECK, fixed(TRUNK_NATIVE_NAMES), key_p, rec_p, profile_id);
}

extern "C" TESK_API void tesk_get_next_swport_trunk_nat_vlan_metadata_cmd(char *cmd_name) noexcept {
    TESK_REFUSE_REENTRY();
    tesk::cmd::advance(TRUNK_NATIVE_CHECK, fixed(TRUNK_NATIVE_NAMES), cmd_name);
}

extern "C" TESK_API tesk_rc tesk_get_switchport_access_vlan(uint32_t profile_id, void **metadata_p) noexcept {
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    return tesk::cmd::query(ACCESS, profile_id, metadata_p, nullptr);
}

extern "C" TESK_API tesk_rc tesk_check_swport_access_vlan_metadata_cmd(rova_datum *key_p, rova_datum *rec_p,
                                                                       uint32_t profile_id) noexcept {
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    return tesk::cmd::check(ACCESS_CHECK, fixed(ACCESS_NAMES), key_p, rec_p, profile_id);
}

extern "C" TESK_API void tesk_get_next_swport_access_vlan_metadata_cmd(char *cmd_name) noexcept {
    TESK_REFUSE_REENTRY();
    tesk::cmd::advance(ACCESS_CHECK, fixed(ACCESS_NAMES), cmd_name);
}

extern "C" TESK_API tesk_rc tesk_get_pvlan_trunk_native_vlan(uint32_t profile_id, void **metadata_p) noexcept {
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    return tesk::cmd::query(PVLAN_TRUNK_NATIVE, profile_id, metadata_p, tesk_rova_pvlan_trunk_native_vlan_cmdlist);
}

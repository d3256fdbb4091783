// SPDX-License-Identifier: Apache-2.0
// The seven metadata queries as the tests see them: what each probes, how
// its messages read, and which value it carries.
#ifndef TESK_CMD_FAMILIES_H
#define TESK_CMD_FAMILIES_H

#include <ostream>
#include <string>
#include <vector>

#include "cmd_fixture.h"

namespace cmd_test {

struct QueryFamily {
    const char *id;                        // for test names
    tesk_rc (*query)(uint32_t, void **);   // the exported query
    std::string entry;                     // its name (the wrappers trace under it)
    std::string fn;                        // the name the scan's messages carry
    std::string check;                     // the check's name in its messages
    std::vector<std::string> names;        // stored names in probe order
    uint16_t type;                         // value TLV type
    std::string subject;                   // the command as the messages show it
    std::string refused_early;             // check's level-3 body for a refusal at the key
    std::string refused_after_search;      // ... after the names were searched
    std::string all_ones_trace;            // trace of a stored word of all ones
    bool single_probe = false;             // MTU
    bool zeroed_without_value = false;     // trunk native
    std::string missing_tlv_suffix = "\n"; // after the subject in the missing-TLV message
};

inline const std::vector<QueryFamily> &query_families() {
    static const std::string PV_A = "switchport private-vlan trunk allowed vlan";
    static const std::string PV_N = "switchport private-vlan trunk native vlan";
    static const std::string LIST_REFUSAL = "Error in tesk_check_swport_vlan_metadata_cmd for command ";
    static const std::vector<QueryFamily> families = {
        {"SwitchportMode",
         tesk_get_switchport_mode,
         "tesk_get_switchport_mode",
         "tesk_get_switchport_mode",
         "tesk_check_swport_md_metadata_cmd",
         {"switchport_mode_ethernet", "switchport_mode_portchannel"},
         TESK_TLV_CMD_U32,
         "switchport mode",
         "Error in tesk_check_swport_md_metadata_cmd\n",
         "Error in tesk_check_swport_md_metadata_cmd\n",
         "Value: 0xffffffff\n"},
        {"TrunkAllowed",
         tesk_get_trunk_allowed_vlans,
         "tesk_get_trunk_allowed_vlans",
         "tesk_get_trunk_allowed_vlans",
         "tesk_check_swport_trunk_alwd_vlan_metadata_cmd",
         {"switchport_trunk_allowed", "switchport_trunk_allowed_if_range", "switchport_trunk_allowed_pchn"},
         TESK_TLV_CMD_VLAN_RANGES,
         "switchport trunk allowed vlan",
         "Error in tesk_check_swport_trunk_alwd_vlan_metadata_cmd\n",
         "Error in tesk_check_swport_trunk_alwd_vlan_metadata_cmd\n",
         ""},
        {"PvlanTrunkAllowed",
         tesk_get_pvlan_trunk_allowed_vlans,
         "tesk_get_pvlan_trunk_allowed_vlans",
         "tesk_get_vlan_range",
         "tesk_check_swport_vlan_metadata_cmd",
         {"switchport_set_pvlan_trunk_allowed_vlan"},
         TESK_TLV_CMD_VLAN_RANGES,
         "[" + PV_A + "]",
         LIST_REFUSAL + "[" + PV_A + "]/[" + PV_A + "]\n",
         LIST_REFUSAL + "[" + PV_A + "]/[]\n",
         ""},
        {"TrunkNative",
         tesk_get_trunk_native_vlans,
         "tesk_get_trunk_native_vlans",
         "tesk_get_trunk_native_vlans",
         "tesk_check_swport_trunk_nat_vlan_metadata_cmd",
         {"switchport_trunk_native", "switchport_trunk_native_if_range", "switchport_trunk_native_pchn"},
         TESK_TLV_CMD_U32,
         "switchport trunk native vlan",
         "Error in tesk_check_swport_trunk_nat_vlan_metadata_cmd\n",
         "Error in tesk_check_swport_trunk_nat_vlan_metadata_cmd\n",
         "Value: -1\n",
         false,
         true},
        {"AccessVlan",
         tesk_get_switchport_access_vlan,
         "tesk_get_switchport_access_vlan",
         "tesk_get_switchport_access_vlan",
         "tesk_check_swport_access_vlan_metadata_cmd",
         {"switchport_access_vlan", "switchport_access_vlan_if_range", "switchport_access_vlan_pchn"},
         TESK_TLV_CMD_U32,
         "switchport access vlan",
         "Error in tesk_check_swport_access_vlan_metadata_cmd\n",
         "Error in tesk_check_swport_access_vlan_metadata_cmd\n",
         "Value: -1\n"},
        {"PvlanTrunkNative",
         tesk_get_pvlan_trunk_native_vlan,
         "tesk_get_pvlan_trunk_native_vlan",
         "tesk_get_single_vlan",
         "tesk_check_swport_vlan_metadata_cmd",
         {"switchport_set_pvlan_trunk_native_vlan"},
         TESK_TLV_CMD_U32,
         "[" + PV_N + "]",
         LIST_REFUSAL + "[" + PV_N + "]/[" + PV_N + "]\n",
         LIST_REFUSAL + "[" + PV_N + "]/[]\n",
         "Value: -1\n"},
        {"Mtu",
         tesk_get_config_if_mtu,
         "tesk_get_config_if_mtu",
         "tesk_get_config_if_mtu",
         "tesk_check_config_if_mtu_metadata_cmd",
         {"config_if_mtu"},
         TESK_TLV_CMD_U32,
         "mtu",
         "Error in tesk_check_mtu_metadata_cmd\n",
         "Error in tesk_check_mtu_metadata_cmd\n",
         "Value: -1\n",
         true,
         false,
         ".\n"},
    };
    return families;
}

inline void PrintTo(const QueryFamily &f, std::ostream *os) {
    *os << f.id;
}

// The families whose value is one word.
inline const std::vector<QueryFamily> &word_families() {
    static const std::vector<QueryFamily> words = [] {
        std::vector<QueryFamily> w;
        for (const QueryFamily &f : query_families())
            if (f.type == TESK_TLV_CMD_U32)
                w.push_back(f);
        return w;
    }();
    return words;
}

// A value that identifies the record it came from: the word `tag`, or the
// ranges tag..tag+9 and 200..300 with size 16.
inline Bytes tagged_value(const QueryFamily &f, uint32_t tag) {
    if (f.type == TESK_TLV_CMD_U32)
        return be32({tag});
    return be32({16, 2, tag, tag + 9, 200, 300});
}
inline std::vector<uint32_t> tagged_words(const QueryFamily &f, uint32_t tag) {
    if (f.type == TESK_TLV_CMD_U32)
        return {tag};
    return {16, 2, tag, tag + 9, 200, 300};
}

} // namespace cmd_test

#endif // TESK_CMD_FAMILIES_H

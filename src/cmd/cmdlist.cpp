// SPDX-License-Identifier: Apache-2.0
// The command-list check and advance: the stored names come from a list
// whose entry 0 is a label that names the command in messages. Shared by
// tesk_get_vlan_range and tesk_get_single_vlan.
#include "cmd/scan.h"
#include "frame/log.h"

namespace tesk::cmd {

// The label of the list stands in for the refusal's and the no-match texts.
constexpr CheckTexts CMDLIST_CHECK{
    .check = "tesk_check_swport_vlan_metadata_cmd",
    .advance = "tesk_get_next_swport_vlan_metadata_cmd",
};

} // namespace tesk::cmd

extern "C" TESK_API tesk_rc tesk_check_swport_vlan_metadata_cmd(rova_datum *key_p, rova_datum *rec_p,
                                                                uint32_t profile_id, const char **cmdlist) noexcept {
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    return tesk::cmd::check(tesk::cmd::CMDLIST_CHECK, tesk::cmd::from_list(cmdlist), key_p, rec_p, profile_id);
}

extern "C" TESK_API void tesk_get_next_swport_vlan_metadata_cmd(char *cmd_name, const char **cmdlist) noexcept {
    TESK_REFUSE_REENTRY();
    tesk::cmd::advance(tesk::cmd::CMDLIST_CHECK, tesk::cmd::from_list(cmdlist), cmd_name);
}

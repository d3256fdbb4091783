// SPDX-License-Identifier: Apache-2.0
// Switchport mode: stored as an Ethernet or as a port-channel command; its
// value is one word (type 25), traced in hexadecimal.
#include "cmd/scan.h"
#include "frame/log.h"

namespace {

using tesk::cmd::CheckTexts;
using tesk::cmd::Family;

constexpr const char *NAMES[] = {TESK_CMD_NAME_SWITCHPORT_MODE_ETHERNET, TESK_CMD_NAME_SWITCHPORT_MODE_PORTCHANNEL,
                                 nullptr};

constexpr CheckTexts SWITCHPORT_MODE_CHECK{
    .check = "tesk_check_swport_md_metadata_cmd",
    .advance = "tesk_get_next_swport_md_metadata_cmd",
    .no_match = "Could not find tlv for switchport mode\n",
};

constexpr Family SWITCHPORT_MODE{
    .query = "tesk_get_switchport_mode",
    .names = NAMES,
    .check = &SWITCHPORT_MODE_CHECK,
    .subject = "switchport mode",
    .retrieving = "mode",
    .value = tesk::cmd::Value::Word,
    .word_trace = tesk::cmd::WordTrace::Hex,
};

} // namespace

extern "C" TESK_API tesk_rc tesk_get_switchport_mode(uint32_t profile_id, void **metadata_p) noexcept {
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    return tesk::cmd::query(SWITCHPORT_MODE, profile_id, metadata_p, nullptr);
}

extern "C" TESK_API tesk_rc tesk_check_swport_md_metadata_cmd(rova_datum *key_p, rova_datum *rec_p,
                                                              uint32_t profile_id) noexcept {
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    return tesk::cmd::check(SWITCHPORT_MODE_CHECK, tesk::cmd::fixed(NAMES), key_p, rec_p, profile_id);
}

extern "C" TESK_API void tesk_get_next_swport_md_metadata_cmd(char *cmd_name) noexcept {
    TESK_REFUSE_REENTRY();
    tesk::cmd::advance(SWITCHPORT_MODE_CHECK, tesk::cmd::fixed(NAMES), cmd_name);
}

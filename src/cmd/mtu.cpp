// SPDX-License-Identifier: Apache-2.0
// MTU: one stored name, one probe (no advance). Unlike the scans of the
// other families the probe looks at rova_getkey's result, a refused check
// ends the query, and the message for a missing value TLV ends with a full
// stop. The value is one word (type 25), traced as a signed decimal.
#include "cmd/scan.h"
#include "frame/log.h"

namespace {

using tesk::cmd::CheckTexts;
using tesk::cmd::Family;

constexpr const char *NAMES[] = {TESK_CMD_NAME_MTU, nullptr};

constexpr CheckTexts MTU_CHECK{
    .check = "tesk_check_config_if_mtu_metadata_cmd",
    .no_match = "Could not find tlv for port-profile mtu\n",
    .refused = "tesk_check_mtu_metadata_cmd",
};

constexpr Family MTU{
    .shape = tesk::cmd::Shape::SingleProbe,
    .query = "tesk_get_config_if_mtu",
    .names = NAMES,
    .check = &MTU_CHECK,
    .subject = "mtu",
    .retrieving = "mtu",
    .value = tesk::cmd::Value::Word,
    .word_trace = tesk::cmd::WordTrace::Signed,
    .missing_tlv_full_stop = true,
};

} // namespace

extern "C" TESK_API tesk_rc tesk_get_config_if_mtu(uint32_t profile_id, void **metadata_p) noexcept {
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    return tesk::cmd::query(MTU, profile_id, metadata_p, nullptr);
}

extern "C" TESK_API tesk_rc tesk_check_config_if_mtu_metadata_cmd(rova_datum *key_p, rova_datum *rec_p,
                                                                  uint32_t profile_id) noexcept {
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    return tesk::cmd::check(MTU_CHECK, tesk::cmd::fixed(NAMES), key_p, rec_p, profile_id);
}

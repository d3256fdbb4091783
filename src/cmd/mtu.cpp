// SPDX-License-Identifier: Apache-2.0
// MTU: one stored name, one probe (no advance). Unlike the scans of the
// other families the probe looks at rova_getkey's result, a refused check
// ends the query, and the message for a missing value TLV ends with a full
// stop. The value is one word (type 25), traced as a signed decimal.
#include "cmd/scan.h"

namespace {

using tesk::cmd::Family;

constexpr const char *NAMES[] = {"config_if_mtu", nullptr};

tesk_rova_cmd g_scratch;

constexpr Family MTU{
    .shape = tesk::cmd::Shape::SingleProbe,
    .query = "tesk_get_config_if_mtu",
    .check = "tesk_check_config_if_mtu_metadata_cmd",
    .names = NAMES,
    .no_match = "Could not find tlv for port-profile mtu\n",
    .refused = "tesk_check_mtu_metadata_cmd",
    .subject = "mtu",
    .retrieving = "mtu",
    .value = tesk::cmd::Value::Word,
    .word_trace = tesk::cmd::WordTrace::Signed,
    .missing_tlv_full_stop = true,
    .scratch = &g_scratch,
};

} // namespace

extern "C" TESK_API tesk_rc tesk_get_config_if_mtu(uint32_t profile_id, void **metadata_p) noexcept {
    return tesk::cmd::query(MTU, profile_id, metadata_p, nullptr);
}

extern "C" TESK_API tesk_rc tesk_check_config_if_mtu_metadata_cmd(rova_datum *key_p, rova_datum *rec_p,
                                                                  uint32_t profile_id) noexcept {
    return tesk::cmd::check(MTU, fixed(MTU), key_p, rec_p, profile_id);
}

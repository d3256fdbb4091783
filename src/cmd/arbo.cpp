// SPDX-License-Identifier: Apache-2.0
// Arbo service port configuration: one stored name, one probe, no value
// TLV. The answer is a flag and the result code; the NO form is read from
// the stored record's no_form field.
#include "cmd/scan.h"
#include "frame/bytes.h"
#include "frame/log.h"

namespace {

constexpr const char *NAMES[] = {TESK_CMD_NAME_ARBO, nullptr};

constexpr tesk::cmd::CheckTexts ARBO_CHECK{
    .check = "tesk_check_arbo_metadata_cmd",
    .no_match = "Could not find arbo service port config\n",
};

} // namespace

extern "C" TESK_API tesk_rc tesk_check_arbo_metadata_cmd(rova_datum *key_p, rova_datum *rec_p,
                                                         uint32_t profile_id) noexcept {
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    return tesk::cmd::check(ARBO_CHECK, tesk::cmd::fixed(NAMES), key_p, rec_p, profile_id);
}

// Outcomes: not stored -> flag 1, result 0; stored in its NO form -> 0, 0;
// stored positively -> 1, TESK_ERR_ARBO_SET; a failure -> 1, its code.
extern "C" TESK_API tesk_rc tesk_get_arbo_config(uint32_t profile_id, uint32_t unused, uint32_t *flag_p) noexcept {
    static constexpr const char *FN = "tesk_get_arbo_config";
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    (void)unused;
    if (flag_p == nullptr) {
        TESK_ERROR(FN, "NULL pointer passed for flag_p");
        return TESK_ERR_INVALID_ARG;
    }
    *flag_p = 1;
    TESK_TRACE(FN, "In tesk_get_arbo_config .\n");
    TESK_TRACE(FN, "Profile id: %u\n", profile_id);
    tesk::cmd::Position pos;
    const tesk_rc rc = tesk::cmd::probe_profile(FN, NAMES[0], profile_id, &pos);
    if (rc != 0)
        return rc;
    if (pos.rc != 0 || pos.key == nullptr || pos.rec == nullptr) {
        TESK_TRACE(FN, "Could not find tlv for arbo\n");
        return pos.rc;
    }
    // One probe only: a refused check means the command is not stored.
    // The check's copy of the record's fixed part is as stored: of no_form
    // only zero or not matters.
    tesk_rova_cmd rec;
    if (tesk::cmd::check(ARBO_CHECK, tesk::cmd::fixed(NAMES), pos.key, pos.rec, profile_id, &rec) != 0)
        return 0;
    TESK_ERROR(FN, " Found ARBO key\n");
    if (rec.no_form != 0) {
        TESK_ERROR(FN, " Found ARBO key but in NO form\n");
        *flag_p = 0;
        return 0;
    }
    TESK_ERROR(FN, " Found ARBO key returning SYSERR\n");
    *flag_p = 1;
    return TESK_ERR_ARBO_SET;
}

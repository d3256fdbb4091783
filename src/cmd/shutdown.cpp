// SPDX-License-Identifier: Apache-2.0
// Shutdown state: one stored name, one probe, no value TLV. The stored
// command's text `cmd` tells the state. The probe's position is judged by
// the shared check with the shutdown query's own texts.
#include "cmd/scan.h"
#include "frame/log.h"
#include "frame/text.h"

namespace {

constexpr const char *NAMES[] = {TESK_CMD_NAME_SHUTDOWN, nullptr};

constexpr tesk::cmd::CheckTexts SHUTDOWN{
    .check = "tesk_get_profile_shutdown_cmd",
    .other_kind = "Could not find the shutdown command\n",
    .no_match = "Could not find tlv for shutdown cmd\n",
    .refused = "tesk_get_profile_shutdown",
};

} // namespace

extern "C" TESK_API tesk_rc tesk_get_profile_shutdown_cmd(uint32_t profile_id, uint32_t *shutdown_p) noexcept {
    static constexpr const char *FN = "tesk_get_profile_shutdown_cmd";
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    if (shutdown_p == nullptr) {
        TESK_ERROR(FN, "NULL pointer passed for shutdown_p");
        return TESK_ERR_INVALID_ARG;
    }
    TESK_TRACE(FN, "In tesk_get_profile_shutdown.\n");
    TESK_TRACE(FN, "Profile id: %u\n", profile_id);
    tesk::cmd::Position pos;
    const tesk_rc rc = tesk::cmd::probe_profile(FN, NAMES[0], profile_id, &pos);
    if (rc != 0)
        return rc;
    if (pos.rc != 0) {
        TESK_ERROR(FN, "Could not get rova key\n");
        return pos.rc;
    }

    // Any refusal leaves the state TESK_SHUT_NONE; the check has logged it.
    tesk_rova_cmd rec;
    *shutdown_p = TESK_SHUT_NONE;
    if (tesk::cmd::check(SHUTDOWN, tesk::cmd::fixed(NAMES), pos.key, pos.rec, profile_id, &rec) != 0)
        return 0;
    if (tesk::text_equal(rec.cmd, "shutdown", TESK_NAME_SIZE))
        *shutdown_p = TESK_SHUT_SHUTDOWN;
    else if (tesk::text_equal(rec.cmd, "no shutdown", TESK_NAME_SIZE))
        *shutdown_p = TESK_SHUT_NO_SHUTDOWN;
    else
        TESK_ERROR(FN, "Error in %s\n", SHUTDOWN.refused);
    return 0;
}

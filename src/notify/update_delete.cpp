// SPDX-License-Identifier: Apache-2.0
// Update/delete notices: any number of TLVs in any order; a type-5 TLV names
// the profile, a type-15 TLV the command, every other TLV is passed over.
// Decoded in one call, without an iterator. Fields are written in TLV order
// as they are met (a later TLV of the same type overwrites an earlier one);
// a message of more TLVs than an iterator can count is refused untouched;
// a field whose TLV is absent keeps what the caller had there, and a failing
// TLV leaves the fields met before it written.
#include "frame/bytes.h"
#include "frame/log.h"
#include "frame/text.h"
#include "frame/tlv.h"
#include "notify/payload.h"
#include "teskrova_platform.h"
#include "teskrova.h"

namespace {
constexpr uint16_t PROFILE_ID_WIDTH = 4;
} // namespace

extern "C" TESK_API tesk_rc tesk_parse_update_delete_rova_notification(const nubo_msg *msg,
                                                                       tesk_update_delete_info *update_p) noexcept {
    static constexpr const char *FN = "tesk_parse_update_delete_rova_notification";
    if (msg == nullptr) {
        TESK_ERROR(FN, "NULL pointer passed for msg");
        return TESK_ERR_INVALID_ARG;
    }
    if (update_p == nullptr) {
        TESK_ERROR(FN, "NULL pointer passed for update_p");
        return TESK_ERR_INVALID_ARG;
    }
    // Counted once: the decode is linear in the message, however many TLVs
    // a publisher puts into it.
    void *payload = nullptr;
    uint32_t count = 0;
    const tesk_rc rc = tesk::notify::take_payload(FN, msg, tesk::notify::Decoder::Notice, &payload, &count);
    if (rc != 0)
        return rc;
    uint32_t cursor = 0;
    for (uint32_t step = 0; step < count; ++step) {
        uint16_t type = 0;
        uint16_t len = 0;
        void *value = nullptr;
        // A step that answers without a value has failed as well.
        if (tlv_array_get_next(payload, &type, &len, &value, tesk::TLV_MODE, &cursor) != 0 || value == nullptr) {
            TESK_ERROR(FN, "TLV error ! \n");
            return TESK_ERR_TLV;
        }
        if (type == TESK_NOTIF_TLV_PROFILE_ID) {
            TESK_TRACE(FN, "found profile id ! \n");
            if (len < PROFILE_ID_WIDTH) {
                TESK_ERROR(FN, "profile id TLV of %u bytes is shorter than the %u bytes expected", len,
                           PROFILE_ID_WIDTH);
                return TESK_ERR_BAD_MESSAGE;
            }
            update_p->profile_id = tesk::load_be32(value);
        } else if (type == TESK_NOTIF_TLV_CMD) {
            TESK_TRACE(FN, "found cmd! \n");
            tesk::bounded_copy_n(update_p->cmd, static_cast<const char *>(value), len, TESK_NAME_SIZE);
        }
    }
    return 0;
}

// SPDX-License-Identifier: Apache-2.0
// Update/delete notices: any number of TLVs in any order; a type-5 TLV names
// the profile, a type-15 TLV the command, every other TLV is passed over.
// Decoded in one call, without an iterator. Fields are written in TLV order
// as they are met (a later TLV of the same type overwrites an earlier one);
// a message of more TLVs than an iterator can count is refused untouched;
// a field whose TLV is absent keeps what the caller had there, and a failing
// TLV leaves the fields met before it written.
#include <cstring>

#include "frame/bytes.h"
#include "frame/log.h"
#include "frame/text.h"
#include "frame/tlv.h"
#include "notify/payload.h"
#include "teskrova_platform.h"
#include "teskrova.h"

namespace {

constexpr uint16_t PROFILE_ID_WIDTH = 4;

// Where a notice's fields go: the caller's fields, and the presence bits of
// tesk_update_delete_notice (null for the record without them).
struct Fields {
    uint32_t *profile_id;
    char *cmd;
    uint32_t *present;
};

// The one walk of both notice decoders, logged under `fn`.
tesk_rc decode_notice(const char *fn, const nubo_msg *msg, const Fields &out) noexcept {
    // Counted once: the decode is linear in the message, however many TLVs
    // a publisher puts into it.
    void *payload = nullptr;
    uint32_t count = 0;
    const tesk_rc rc = tesk::notify::take_payload(fn, msg, tesk::notify::Decoder::Notice, &payload, &count);
    if (rc != 0)
        return rc;
    uint32_t cursor = 0;
    for (uint32_t step = 0; step < count; ++step) {
        uint16_t type = 0;
        uint16_t len = 0;
        void *value = nullptr;
        // A step that answers without a value has failed as well.
        if (tlv_array_get_next(payload, &type, &len, &value, tesk::TLV_MODE, &cursor) != 0 || value == nullptr) {
            TESK_ERROR(fn, "TLV error ! \n");
            return TESK_ERR_TLV;
        }
        if (type == TESK_NOTIF_TLV_PROFILE_ID) {
            TESK_TRACE(fn, "found profile id ! \n");
            if (len < PROFILE_ID_WIDTH) {
                TESK_ERROR(fn, "profile id TLV of %u bytes is shorter than the %u bytes expected", len,
                           PROFILE_ID_WIDTH);
                return TESK_ERR_BAD_MESSAGE;
            }
            *out.profile_id = tesk::load_be32(value);
            if (out.present != nullptr)
                *out.present |= TESK_NOTICE_HAS_PROFILE_ID;
        } else if (type == TESK_NOTIF_TLV_CMD) {
            TESK_TRACE(fn, "found cmd! \n");
            tesk::bounded_copy_n(out.cmd, static_cast<const char *>(value), len, TESK_NAME_SIZE);
            if (out.present != nullptr)
                *out.present |= TESK_NOTICE_HAS_CMD;
        }
    }
    return 0;
}

} // namespace

extern "C" TESK_API tesk_rc tesk_parse_update_delete_rova_notification(const nubo_msg *msg,
                                                                       tesk_update_delete_info *update_p) noexcept {
    static constexpr const char *FN = "tesk_parse_update_delete_rova_notification";
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    if (msg == nullptr) {
        TESK_ERROR(FN, "NULL pointer passed for msg");
        return TESK_ERR_INVALID_ARG;
    }
    if (update_p == nullptr) {
        TESK_ERROR(FN, "NULL pointer passed for update_p");
        return TESK_ERR_INVALID_ARG;
    }
    return decode_notice(FN, msg, Fields{&update_p->profile_id, update_p->cmd, nullptr});
}

extern "C" TESK_API tesk_rc tesk_decode_update_delete_notification(const nubo_msg *msg,
                                                                   tesk_update_delete_notice *out) noexcept {
    static constexpr const char *FN = "tesk_decode_update_delete_notification";
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    if (msg == nullptr || out == nullptr) {
        TESK_ERROR(FN, "NULL pointer passed for msg or out");
        return TESK_ERR_INVALID_ARG;
    }
    std::memset(out, 0, sizeof *out);
    return decode_notice(FN, msg, Fields{&out->profile_id, out->cmd, &out->present});
}

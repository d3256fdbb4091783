// SPDX-License-Identifier: Apache-2.0
// Header decoders: the three leading TLVs of profile and command
// notifications.
//
//   profile notification            command notification
//   TLV 1  type 5  profile id (32)  TLV 1  type 14  name text
//   TLV 2  type 4  name text        TLV 2  type 15  command text
//   TLV 3  type 6  type (32)        TLV 3  type 16  number (32)
//   then attribute TLVs             then further TLVs
//
// Both decoders start their own walk at the array's start, whatever the
// iterator has walked already, and on success leave the iterator after
// TLV 3 (index 3). The record is zeroed first, so after a failure it holds
// only the fields decoded before the failing TLV. Every value is read
// within its TLV's length: numbers need 4 bytes, texts are cut at the
// value's end when they hold no NUL.
#include <cstring>

#include "frame/bytes.h"
#include "frame/log.h"
#include "frame/text.h"
#include "frame/tlv.h"
#include "notify/header.h"
#include "notify/payload.h"
#include "teskrova_platform.h"
#include "teskrova.h"

namespace tesk::notify {

void log_step_failure(const char *fn, NextFailure wording, uint32_t rc) noexcept {
    if (wording == NextFailure::Plain)
        TESK_ERROR(fn, "tlv_array_get_next failed %x %s", rc, err_to_str(rc));
    else
        TESK_ERROR(fn, "tlv_array_get_next failed 0x%x %s", rc, err_to_str(rc));
}

void log_header_refusal(const char *fn, const char *what) noexcept {
    TESK_ERROR(fn, "tlv size of %s is less then expected", what);
}

namespace {

// True when the array carries the three header TLVs, by the count the
// iterator took when it was opened; traces the count and the array's size
// first (only when logging is on). A count that overstates the array does
// no harm: each step is the TLV library's, which ends at the array's end.
bool has_header(const char *fn, const tesk_notif_iter *iter_p) noexcept {
    TESK_TRACE(fn, "Number of TLVS: %d, Total size: %d\n", static_cast<int>(iter_p->count),
               static_cast<int>(tlv_array_size(iter_p->payload, TLV_MODE)));
    if (iter_p->count < PROFILE_HEADER_TLVS) {
        TESK_ERROR(fn, "message contains less number of TLVs the expected");
        return false;
    }
    return true;
}

void copy_text(char *dst, const HeaderTlv &t) noexcept {
    bounded_copy_n(dst, t.value, t.len, TESK_NAME_SIZE);
}

void finish(tesk_notif_iter *iter_p, uint32_t cursor) noexcept {
    iter_p->cursor = cursor;
    iter_p->index = PROFILE_HEADER_TLVS;
}

// Takes command header TLV `i` (0 to 2) into `*t` and checks it by its
// type; a TLV of another type is a bad message.
tesk_rc next_cmd_header_tlv(const char *fn, const void *payload, uint32_t *cursor, unsigned i, HeaderTlv *t) noexcept {
    const tesk_rc rc = next_header_tlv(fn, NextFailure::HexPrefix, HeaderTrace::EachTlv, payload, cursor, t);
    if (rc != 0)
        return rc;
    if (!cmd_header_tlv_ok(i, t->type, t->len)) {
        TESK_ERROR(fn, "Unexpected tlv\n");
        return TESK_ERR_BAD_MESSAGE;
    }
    return 0;
}

} // namespace

} // namespace tesk::notify

using namespace tesk::notify;

extern "C" TESK_API tesk_rc tesk_iter_get_profile_info(tesk_notif_iter *iter_p,
                                                       tesk_profile_summary *profile_info_p) noexcept {
    static constexpr const char *FN = "tesk_iter_get_profile_info";
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    // Tested once: the per-TLV traces are asked for only while logging is on.
    const bool logging = tesk::log_on();
    TESK_TRACE_IF(logging, FN, "Entered");
    if (iter_p == nullptr || profile_info_p == nullptr) {
        TESK_ERROR(FN, "NULL pointer passed for either iter_p or profile_info_p");
        return TESK_ERR_INVALID_ARG;
    }
    std::memset(profile_info_p, 0, sizeof *profile_info_p);
    const void *payload = iter_p->payload;
    if (!has_header(FN, iter_p))
        return TESK_ERR_BAD_MESSAGE;

    uint32_t cursor = 0;
    const tesk_rc rc =
        read_profile_header(FN, logging ? HeaderTrace::EachTlv : HeaderTrace::None, payload, &cursor, profile_info_p);
    if (rc != 0)
        return rc;

    finish(iter_p, cursor);
    TESK_TRACE_IF(logging, FN, "Successfully parsed profile_info(%d, %s, %d)", static_cast<int>(profile_info_p->profile_id),
               profile_info_p->name, static_cast<int>(profile_info_p->type));
    return 0;
}

extern "C" TESK_API tesk_rc tesk_iter_get_cmd_info(tesk_notif_iter *iter_p, tesk_cmd_info *cmd_info_p) noexcept {
    static constexpr const char *FN = "tesk_iter_get_cmd_info";
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    TESK_TRACE(FN, "Entered tesk_iter_get_cmd_info\n");
    if (iter_p == nullptr || cmd_info_p == nullptr) {
        TESK_ERROR(FN, "NULL pointer passed for either iter_p or cmd_info_p");
        return TESK_ERR_INVALID_ARG;
    }
    std::memset(cmd_info_p, 0, sizeof *cmd_info_p);
    const void *payload = iter_p->payload;
    if (!has_header(FN, iter_p))
        return TESK_ERR_BAD_MESSAGE;

    // Command header TLVs are taken by their type only; each field is
    // written as soon as its TLV is accepted.
    uint32_t cursor = 0;
    for (unsigned i = 0; i < PROFILE_HEADER_TLVS; ++i) {
        HeaderTlv t{};
        const tesk_rc rc = next_cmd_header_tlv(FN, payload, &cursor, i, &t);
        if (rc != 0)
            return rc;
        if (i == 0)
            copy_text(cmd_info_p->name, t);
        else if (i == 1)
            copy_text(cmd_info_p->cmd, t);
        else
            cmd_info_p->number = tesk::load_be32(t.value);
    }

    finish(iter_p, cursor);
    TESK_TRACE(FN, "Successfully parsed cmd_info(%s, %s, %u)\n", cmd_info_p->name, cmd_info_p->cmd, cmd_info_p->number);
    return 0;
}

// SPDX-License-Identifier: Apache-2.0
// The kind of a received notification: which decoder takes it. Told by the
// rules the decoders themselves apply, in the order in which one message
// could satisfy more than one:
//
//   profile notification  three leading TLVs accepted as
//                         tesk_iter_get_profile_info() accepts them (by type
//                         5, 4, 6 or by the lengths 5, 129, 5)
//   command notification  three leading TLVs of types 14, 15, 16, the last
//                         holding its 4-byte number
//   update/delete notice  every TLV readable, every type-5 value 4 bytes or
//                         more, and at least one TLV of type 5 or 15
//   unknown               anything else, a payload the decoders refuse
//                         included
//
// A profile notification carries a type-5 TLV too, so the update/delete
// decoder would take it: the profile rule is asked first.
#include "frame/log.h"
#include "frame/tlv.h"
#include "notify/header.h"
#include "notify/payload.h"
#include "teskrova_platform.h"
#include "teskrova.h"

namespace {

constexpr const char *FN = "tesk_get_notif_kind";
constexpr uint32_t HEADER_TLVS = tesk::notify::PROFILE_HEADER_TLVS;
constexpr uint16_t NUMBER_WIDTH = tesk::notify::HEADER_NUMBER_WIDTH;

struct Tlv {
    uint16_t type = 0;
    uint16_t len = 0;
};

// The next TLV at `*cursor`; false when the step fails or has no value.
bool next_tlv(const void *payload, uint32_t *cursor, Tlv *t) noexcept {
    void *value = nullptr;
    return tlv_array_get_next(payload, &t->type, &t->len, &value, tesk::TLV_MODE, cursor) == 0 && value != nullptr;
}

// True when every header TLV of `h` passes the decoder's rule `ok`.
bool header_is(const Tlv (&h)[HEADER_TLVS], bool (*ok)(uint32_t, uint16_t, uint16_t) noexcept) noexcept {
    for (uint32_t i = 0; i < HEADER_TLVS; ++i)
        if (!ok(i, h[i].type, h[i].len))
            return false;
    return true;
}

uint32_t kind_of(const void *payload, uint32_t count) noexcept {
    Tlv header[HEADER_TLVS];
    uint32_t cursor = 0;
    uint32_t read = 0;
    bool notice = false; // a TLV of type 5 or 15 met
    for (; read < count; ++read) {
        Tlv t;
        if (!next_tlv(payload, &cursor, &t))
            return TESK_NOTIF_KIND_UNKNOWN;
        if (read < HEADER_TLVS) {
            header[read] = t;
            if (read + 1 == HEADER_TLVS) {
                if (header_is(header, tesk::notify::profile_header_tlv_ok))
                    return TESK_NOTIF_KIND_PROFILE;
                if (header_is(header, tesk::notify::cmd_header_tlv_ok))
                    return TESK_NOTIF_KIND_COMMAND;
            }
        }
        if (t.type == TESK_NOTIF_TLV_PROFILE_ID && t.len < NUMBER_WIDTH)
            return TESK_NOTIF_KIND_UNKNOWN; // the update/delete decoder refuses it
        notice = notice || t.type == TESK_NOTIF_TLV_PROFILE_ID || t.type == TESK_NOTIF_TLV_CMD;
    }
    return notice ? TESK_NOTIF_KIND_UPDATE_DELETE : TESK_NOTIF_KIND_UNKNOWN;
}

} // namespace

extern "C" TESK_API tesk_rc tesk_get_notif_kind(const nubo_msg *msg, uint32_t *kind_p) noexcept {
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    if (msg == nullptr || kind_p == nullptr) {
        TESK_ERROR(FN, "NULL pointer passed for either msg or kind_p");
        return TESK_ERR_INVALID_ARG;
    }
    void *payload = nullptr;
    uint32_t count = 0;
    *kind_p = tesk::notify::take_payload(FN, msg, tesk::notify::Decoder::Kind, &payload, &count) == 0
                  ? kind_of(payload, count)
                  : TESK_NOTIF_KIND_UNKNOWN;
    TESK_TRACE(FN, "Notification kind %u\n", *kind_p);
    return 0;
}

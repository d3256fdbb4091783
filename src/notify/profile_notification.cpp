// SPDX-License-Identifier: Apache-2.0
// A profile notification decoded in one walk over its TLVs.
//
// The walk takes what the iterator and its parsers would take, in one pass:
// the three header TLVs through the reader tesk_iter_get_profile_info() uses
// (by type, or of another type by length, each value holding its number),
// then every further TLV by its type, each value held to the width its
// parser needs.
// The walk makes at most the array's count of steps, asked once.
#include <cstring>

#include "frame/bytes.h"
#include "frame/log.h"
#include "frame/text.h"
#include "frame/tlv.h"
#include "notify/header.h"
#include "notify/payload.h"
#include "teskrova_platform.h"
#include "teskrova.h"

namespace {

constexpr const char *FN = "tesk_decode_profile_notification";
constexpr uint16_t WORD = 4;

struct Tlv {
    uint16_t type = 0;
    uint16_t len = 0; // 0 when the TLV has no value
    const char *value = nullptr;
};

tesk_rc next_tlv(const void *payload, uint32_t *cursor, Tlv *t) noexcept {
    void *value = nullptr;
    uint16_t len = 0;
    const uint32_t rc = tlv_array_get_next(payload, &t->type, &len, &value, tesk::TLV_MODE, cursor);
    if (rc != 0) {
        TESK_ERROR(FN, "tlv_array_get_next failed %x %s", rc, err_to_str(rc));
        return rc;
    }
    t->value = static_cast<const char *>(value);
    t->len = value != nullptr ? len : 0;
    return 0;
}

tesk_rc refuse_short(uint16_t type, uint16_t len, uint16_t width) noexcept {
    TESK_ERROR(FN, "TLV of type %u with %u bytes is shorter than the %u bytes expected", type, len, width);
    return TESK_ERR_BAD_MESSAGE;
}

// One attribute TLV into the record.
tesk_rc decode_attribute(const Tlv &t, tesk_profile_notification *out) noexcept {
    switch (t.type) {
    case TESK_NOTIF_TLV_DESCRIPTION:
        if (t.len == 0)
            out->description[0] = '\0';
        else
            tesk::bounded_copy_n(out->description, t.value, t.len, TESK_NAME_SIZE);
        out->present |= TESK_NOTIF_HAS_DESCRIPTION;
        return 0;
    case TESK_NOTIF_TLV_MAX_PORTS:
    case TESK_NOTIF_TLV_MIN_PORTS:
    case TESK_NOTIF_TLV_SUPER_PROFILE:
    case TESK_NOTIF_TLV_IF_INDEX:
        if (t.len < WORD)
            return refuse_short(t.type, t.len, WORD);
        break;
    case TESK_NOTIF_TLV_STATE:
        if (t.len < 1)
            return refuse_short(t.type, t.len, 1);
        out->state = static_cast<uint8_t>(t.value[0]);
        out->present |= TESK_NOTIF_HAS_STATE;
        return 0;
    default:
        ++out->passed_over;
        return 0;
    }
    switch (t.type) {
    case TESK_NOTIF_TLV_MAX_PORTS:
        tesk::store_u32(&out->max_ports, tesk::load_be32(t.value));
        out->present |= TESK_NOTIF_HAS_MAX_PORTS;
        break;
    case TESK_NOTIF_TLV_MIN_PORTS:
        tesk::store_u32(&out->min_ports, tesk::load_be32(t.value));
        out->present |= TESK_NOTIF_HAS_MIN_PORTS;
        break;
    case TESK_NOTIF_TLV_SUPER_PROFILE:
        out->super_profile = tesk::load_be32(t.value);
        out->present |= TESK_NOTIF_HAS_SUPER_PROFILE;
        break;
    default: // TESK_NOTIF_TLV_IF_INDEX
        if (out->if_index_count < TESK_NOTIF_MAX_IF_INDEXES)
            out->if_index[out->if_index_count++] = ifidx_from_wire(tesk::load_u32(t.value));
        else
            ++out->if_index_cut;
        break;
    }
    return 0;
}

} // namespace

extern "C" TESK_API tesk_rc tesk_decode_profile_notification(const nubo_msg *msg,
                                                             tesk_profile_notification *out) noexcept {
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    if (msg == nullptr || out == nullptr) {
        TESK_ERROR(FN, "NULL pointer passed for msg or out");
        return TESK_ERR_INVALID_ARG;
    }
    std::memset(out, 0, sizeof *out);
    void *payload = nullptr;
    uint32_t count = 0;
    tesk_rc rc = tesk::notify::take_payload(FN, msg, tesk::notify::Decoder::ProfileNotification, &payload, &count);
    if (rc != 0)
        return rc;

    uint32_t cursor = 0;
    rc = tesk::notify::read_profile_header(FN, tesk::notify::HeaderTrace::None, payload, &cursor, &out->header);
    if (rc != 0)
        return rc;
    for (uint32_t step = tesk::notify::PROFILE_HEADER_TLVS; step < count; ++step) {
        Tlv t;
        rc = next_tlv(payload, &cursor, &t);
        if (rc == 0)
            rc = decode_attribute(t, out);
        if (rc != 0)
            return rc;
    }
    TESK_TRACE(FN, "profile %u: %u interfaces (%u cut), %u TLVs passed over", out->header.profile_id,
               out->if_index_count, out->if_index_cut, out->passed_over);
    return 0;
}

// SPDX-License-Identifier: Apache-2.0
// The reader of a profile notification's three header TLVs, shared by
// tesk_iter_get_profile_info() and the one-call decoder, and the step both
// header decoders take. Inline, so that each decoder keeps its walk in one
// piece; the messages of a failure are logged out of line.
//
//   TLV 1  type 5  profile id (32, network order)   or any type of length 5
//   TLV 2  type 4  name text                        or any type of length 129
//   TLV 3  type 6  type (32, network order)         or any type of length 5
#ifndef TESK_NOTIFY_HEADER_H
#define TESK_NOTIFY_HEADER_H

#include <cstdint>

#include "frame/bytes.h"
#include "frame/log.h"
#include "frame/text.h"
#include "frame/tlv.h"
#include "notify/payload.h"
#include "teskrova_platform.h"
#include "teskrova.h"

namespace tesk::notify {

// The width of a header number.
constexpr uint16_t HEADER_NUMBER_WIDTH = 4;

// A profile header TLV (seen with `seen_type` and `seen_len`) is taken by
// its `type` or, of another type, by the length `len` a publisher gives it;
// either way its value must hold the `width` bytes read from it.
inline bool header_tlv_ok(uint16_t seen_type, uint16_t seen_len, uint16_t type, uint16_t len, uint16_t width) noexcept {
    return (seen_type == type || seen_len == len) && seen_len >= width;
}

// The rules of the header TLVs, in order: the type, the length a publisher
// gives a profile header TLV of another type, and the bytes read from the
// value.
struct HeaderRule {
    uint16_t type;
    uint16_t len;
    uint16_t width;
};
inline constexpr HeaderRule PROFILE_HEADER[PROFILE_HEADER_TLVS] = {
    {TESK_NOTIF_TLV_PROFILE_ID, TESK_NOTIF_LEN_PROFILE_ID, HEADER_NUMBER_WIDTH},
    {TESK_NOTIF_TLV_PROFILE_NAME, TESK_NOTIF_LEN_PROFILE_NAME, 0},
    {TESK_NOTIF_TLV_PROFILE_TYPE, TESK_NOTIF_LEN_PROFILE_TYPE, HEADER_NUMBER_WIDTH},
};
inline constexpr HeaderRule CMD_HEADER[PROFILE_HEADER_TLVS] = {
    {TESK_NOTIF_TLV_CMD_INFO_NAME, 0, 0},
    {TESK_NOTIF_TLV_CMD, 0, 0},
    {TESK_NOTIF_TLV_CMD_INFO_NUMBER, 0, HEADER_NUMBER_WIDTH},
};

// Profile header TLV `i` (0-2) is taken by its type or its length
// (header_tlv_ok); command header TLV `i` by its type only.
inline bool profile_header_tlv_ok(uint32_t i, uint16_t seen_type, uint16_t seen_len) noexcept {
    const HeaderRule &r = PROFILE_HEADER[i];
    return header_tlv_ok(seen_type, seen_len, r.type, r.len, r.width);
}
inline bool cmd_header_tlv_ok(uint32_t i, uint16_t seen_type, uint16_t seen_len) noexcept {
    return seen_type == CMD_HEADER[i].type && seen_len >= CMD_HEADER[i].width;
}

struct HeaderTlv {
    uint16_t type;
    uint16_t len;
    const char *value;
};

// How a decoder words a failed tlv_array_get_next.
enum class NextFailure : uint8_t { Plain, HexPrefix };

// Whether a header step traces the TLV it takes ("TLV type %d, length
// %d\n"): the iterator's decoders do, the one-call decoder traces once per
// message.
enum class HeaderTrace : uint8_t { EachTlv, None };

// The level-3 messages of a failed step and of a refused profile header
// TLV ("tlv size of <what> is less then expected").
[[gnu::cold]] void log_step_failure(const char *fn, NextFailure wording, uint32_t rc) noexcept;
[[gnu::cold]] void log_header_refusal(const char *fn, const char *what) noexcept;

// Reads the next header TLV at `*cursor`. A step the TLV array library
// answers without a value has failed (TESK_ERR_TLV).
inline tesk_rc next_header_tlv(const char *fn, NextFailure wording, HeaderTrace trace, const void *payload,
                               uint32_t *cursor, HeaderTlv *t) noexcept {
    void *value = nullptr;
    uint32_t rc = tlv_array_get_next(payload, &t->type, &t->len, &value, TLV_MODE, cursor);
    if (rc == 0 && value == nullptr)
        rc = TESK_ERR_TLV;
    if (rc != 0) {
        log_step_failure(fn, wording, rc);
        return rc;
    }
    t->value = static_cast<const char *>(value);
    if (trace == HeaderTrace::EachTlv)
        TESK_TRACE(fn, "TLV type %d, length %d\n", t->type, t->len);
    return 0;
}

// Profile header TLV `i`: the step, then its acceptance rule; a refusal
// names the field as `what`.
inline tesk_rc read_header_field(const char *fn, HeaderTrace trace, const void *payload, uint32_t *cursor, uint32_t i,
                                 const char *what, HeaderTlv *t) noexcept {
    const tesk_rc rc = next_header_tlv(fn, NextFailure::Plain, trace, payload, cursor, t);
    if (rc != 0)
        return rc;
    if (!profile_header_tlv_ok(i, t->type, t->len)) {
        log_header_refusal(fn, what);
        return TESK_ERR_BAD_MESSAGE;
    }
    return 0;
}

// Reads the three header TLVs from the array `payload`, from `*cursor` on,
// into `h` (which the caller cleared), each by its type or length
// (header_tlv_ok), the identifier and type holding 4 bytes. Returns 0 with
// `*cursor` after TLV 3; TESK_ERR_BAD_MESSAGE for a TLV refused;
// TESK_ERR_TLV or the TLV array library's code for a failed step. Every
// failure is logged under `fn`; `h` holds the fields read before it.
inline tesk_rc read_profile_header(const char *fn, HeaderTrace trace, const void *payload, uint32_t *cursor,
                                   tesk_profile_summary *h) noexcept {
    HeaderTlv t{};
    tesk_rc rc = read_header_field(fn, trace, payload, cursor, 0, "profile_id", &t);
    if (rc != 0)
        return rc;
    h->profile_id = load_be32(t.value);
    rc = read_header_field(fn, trace, payload, cursor, 1, "profile name", &t);
    if (rc != 0)
        return rc;
    bounded_copy_n(h->name, t.value, t.len, TESK_NAME_SIZE);
    rc = read_header_field(fn, trace, payload, cursor, 2, "profile type", &t);
    if (rc == 0)
        h->type = load_be32(t.value);
    return rc;
}

} // namespace tesk::notify

#endif // TESK_NOTIFY_HEADER_H

// SPDX-License-Identifier: Apache-2.0
// The payload of a received notification, checked before anything reads it.
#ifndef TESK_NOTIFY_PAYLOAD_H
#define TESK_NOTIFY_PAYLOAD_H

#include <cstdint>

#include "teskrova_platform.h"
#include "teskrova.h"

namespace tesk::notify {

// The most TLVs a notification may hold: what the iterator's 16-bit count
// and index can walk.
constexpr uint32_t MAX_TLVS = 0xffffu;

// The decoder a payload is taken for: it sets the TLV counts accepted and
// the words of the refusal.
enum class Decoder : uint8_t {
    Iterator,            // tesk_get_notif_iter: up to MAX_TLVS
    Notice,              // the update/delete notice: up to MAX_TLVS
    ProfileNotification, // the one-call decoder: the 3 header TLVs to MAX_TLVS
};

// Takes the TLV array of `msg` (not null) for the decoder `fn`, which names
// every message. Refuses, with a level-3 message and TESK_ERR_BAD_MESSAGE:
//   - a payload shorter than 4 bytes;
//   - a message without a payload address;
//   - a TLV array whose total size (tlv_array_size) exceeds the payload: the
//     TLV functions take no length, so every later call on the array relies
//     on the whole array lying inside the payload;
//   - a TLV count outside what `decoder` accepts (traced first).
// The count is asked once: a trace of the array's TLV count and size (only
// when logging is on), then the check. Sets *payload_pp and *count_p.
tesk_rc take_payload(const char *fn, const nubo_msg *msg, Decoder decoder, void **payload_pp,
                     uint32_t *count_p) noexcept;

// The header TLVs a profile notification starts with.
constexpr uint32_t PROFILE_HEADER_TLVS = 3;

// A profile header TLV (seen with `seen_type` and `seen_len`) is taken by
// its `type` or, of another type, by the length `len` a publisher gives it;
// either way its value must hold the `width` bytes read from it.
inline bool header_tlv_ok(uint16_t seen_type, uint16_t seen_len, uint16_t type, uint16_t len, uint16_t width) noexcept {
    return (seen_type == type || seen_len == len) && seen_len >= width;
}

// Whether the header reader traces each TLV it takes ("TLV type %d, length
// %d\n"): the iterator's decoder does, the one-call decoder traces once per
// message.
enum class HeaderTrace : uint8_t { EachTlv, None };

// Reads the three header TLVs of a profile notification from the array
// `payload`, from `*cursor` on, into `h` (which the caller cleared), for
// both the iterator's decoder and the one-call decoder: each by its type or
// length (header_tlv_ok), the identifier and type holding 4 bytes. A step
// the TLV array library answers without a value has failed (TESK_ERR_TLV).
// Returns 0 with `*cursor` after TLV 3; TESK_ERR_BAD_MESSAGE for a TLV
// refused; TESK_ERR_TLV or the TLV array library's code for a failed step.
// Every refusal is logged under `fn`; `h` holds the fields read before it.
tesk_rc read_profile_header(const char *fn, HeaderTrace trace, const void *payload, uint32_t *cursor,
                            tesk_profile_summary *h) noexcept;

} // namespace tesk::notify

#endif // TESK_NOTIFY_PAYLOAD_H

// SPDX-License-Identifier: Apache-2.0
// The payload of a received notification, checked before anything reads it.
#ifndef TESK_NOTIFY_PAYLOAD_H
#define TESK_NOTIFY_PAYLOAD_H

#include "teskrova_platform.h"
#include "teskrova.h"

namespace tesk::notify {

// Takes the TLV array of `msg` (not null) for the decoder `fn`, which names
// every message. Refuses, with a level-3 message and TESK_ERR_BAD_MESSAGE:
//   - a payload shorter than 4 bytes;
//   - a message without a payload address;
//   - a TLV array whose total size (tlv_array_size) exceeds the payload: the
//     TLV functions take no length, so every later call on the array relies
//     on the whole array lying inside the payload.
// Then traces the array's TLV count and size (only when logging is on) and
// sets *payload_pp.
tesk_rc take_payload(const char *fn, const nubo_msg *msg, void **payload_pp) noexcept;

// The most TLVs a notification may hold: what the iterator's 16-bit count
// and index can walk.
constexpr uint32_t MAX_TLVS = 0xffffu;

// A profile header TLV (seen with `seen_type` and `seen_len`) is taken by
// its `type` or, of another type, by the length `len` a publisher gives it;
// either way its value must hold the `width` bytes read from it.
inline bool header_tlv_ok(uint16_t seen_type, uint16_t seen_len, uint16_t type, uint16_t len, uint16_t width) noexcept {
    return (seen_type == type || seen_len == len) && seen_len >= width;
}

} // namespace tesk::notify

#endif // TESK_NOTIFY_PAYLOAD_H

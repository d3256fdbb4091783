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
    Kind,                // tesk_get_notif_kind: up to MAX_TLVS, refused unlogged
                         // (the kind call reports its answer)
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

} // namespace tesk::notify

#endif // TESK_NOTIFY_PAYLOAD_H

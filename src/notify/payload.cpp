// SPDX-License-Identifier: Apache-2.0
#include "notify/payload.h"

#include "frame/log.h"
#include "frame/tlv.h"

namespace tesk::notify {

namespace {
// A payload of 3 bytes is refused by size alone; one of 4 goes on to the array checks.
constexpr uint32_t MIN_PAYLOAD = 4;

// Refuses a count the decoder cannot take; each decoder words it its way.
// Reached only for a count outside the decoder's bounds.
[[gnu::cold]] void refuse_count(const char *fn, Decoder decoder, uint32_t count) noexcept {
    switch (decoder) {
    case Decoder::Iterator:
        // A count the iterator cannot hold is refused rather than cut to 16 bits.
        TESK_ERROR(fn, "message of %u TLVs is more than the 65535 TLVs an iterator can walk", count);
        return;
    case Decoder::Notice:
        TESK_ERROR(fn, "message of %u TLVs is more than the 65535 TLVs a notification may hold", count);
        return;
    case Decoder::ProfileNotification:
        TESK_ERROR(fn, "message holds %u TLVs, outside the %u to %u of a profile notification", count,
                   PROFILE_HEADER_TLVS, MAX_TLVS);
        return;
    // Only the count refusal is silent for this decoder; the earlier refusals in take_payload are
    // logged for it too.
    case Decoder::Kind:
        return;
    }
}

} // namespace

// The outputs are written only after every check has passed, so a refusal leaves the caller's
// pointer and count as they were.
tesk_rc take_payload(const char *fn, const nubo_msg *msg, Decoder decoder, void **payload_pp,
                     uint32_t *count_p) noexcept {
    const uint32_t size = nubo_payload_size(msg);
    if (size < MIN_PAYLOAD) {
        TESK_ERROR(fn, "NUBO message is less then expected minimum payload size");
        return TESK_ERR_BAD_MESSAGE;
    }
    void *payload = halm_rova_msg_payload_get(msg);
    if (payload == nullptr) {
        TESK_ERROR(fn, "NUBO message of %u bytes has no payload", size);
        return TESK_ERR_BAD_MESSAGE;
    }
    // This is the size the array gives for itself, so it is held against the message's own size
    // before the count is asked. A smaller array passes, leaving the payload's remaining bytes
    // unused.
    const uint32_t array_size = tlv_array_size(payload, TLV_MODE);
    if (array_size > size) {
        TESK_ERROR(fn, "TLV array of %u bytes does not fit the payload of %u bytes", array_size, size);
        return TESK_ERR_BAD_MESSAGE;
    }
    const uint32_t count = tlv_array_count(payload, TLV_MODE);
    TESK_TRACE(fn, "Number of TLVS: %d, Total size: %d\n", static_cast<int>(count), static_cast<int>(array_size));
    // The one-call decoder reads three header TLVs before its counted loop, so 2 is refused there.
    // The others accept 0: an iterator then opens, and its first step returns TESK_ERR_TLV.
    const uint32_t least = decoder == Decoder::ProfileNotification ? PROFILE_HEADER_TLVS : 0;
    // Without the upper bound, 65536 would become 0 in the iterator's 16-bit count.
    if (count > MAX_TLVS || count < least) {
        refuse_count(fn, decoder, count);
        return TESK_ERR_BAD_MESSAGE;
    }
    *payload_pp = payload;
    *count_p = count;
    return 0;
}

} // namespace tesk::notify

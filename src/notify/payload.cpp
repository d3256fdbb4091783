// SPDX-License-Identifier: Apache-2.0
#include "notify/payload.h"

#include "frame/log.h"

namespace tesk::notify {

namespace {
constexpr uint32_t MIN_PAYLOAD = 4;
constexpr int MODE = 1;
} // namespace

tesk_rc take_payload(const char *fn, const nubo_msg *msg, void **payload_pp) noexcept {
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
    const uint32_t array_size = tlv_array_size(payload, MODE);
    if (array_size > size) {
        TESK_ERROR(fn, "TLV array of %u bytes does not fit the payload of %u bytes", array_size, size);
        return TESK_ERR_BAD_MESSAGE;
    }
    TESK_TRACE(fn, "Number of TLVS: %d, Total size: %d\n", static_cast<int>(tlv_array_count(payload, MODE)),
               static_cast<int>(array_size));
    *payload_pp = payload;
    return 0;
}

} // namespace tesk::notify

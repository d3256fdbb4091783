// SPDX-License-Identifier: Apache-2.0
// The metadata buffer: its size rule and its release.
#include <cstdlib>

#include "cmd/scan.h"
#include "frame/log.h"
#include "teskrova_platform.h"
#include "teskrova.h"

namespace tesk::cmd {

// The sizes are kept to 16 bits as the buffer's consumers compute them: for
// `len` 65535 the 16-bit `len` + 1 is 0, and for lengths just below it the
// 16-bit result of tlv_data_size wraps too. The queries compare these sizes
// with the same sizes taken in 32 bits before they allocate.
void metadata_size(uint16_t len, uint32_t *tlv_size_p, uint32_t *total_p) noexcept {
    *total_p = 4;
    *tlv_size_p = 4;
    const auto value_len = static_cast<uint16_t>(len + 1);
    *tlv_size_p += static_cast<uint16_t>(tlv_data_size(value_len));
    *total_p += *tlv_size_p;
}

void metadata_size_trace(uint32_t total) noexcept {
    TESK_TRACE("tesk_get_metadata_size_from_tlv_len", "Total metadata size: %u\n", total);
}

} // namespace tesk::cmd

extern "C" TESK_API void tesk_get_metadata_size_from_tlv_len(uint16_t len, uint32_t *tlv_size_p,
                                                             uint32_t *total_p) noexcept {
    static constexpr const char *FN = "tesk_get_metadata_size_from_tlv_len";
    TESK_REFUSE_REENTRY();
    if (tlv_size_p == nullptr || total_p == nullptr) {
        TESK_ERROR(FN, "NULL pointer passed for %s", tlv_size_p == nullptr ? "tlv_size_p" : "total_p");
        return;
    }
    tesk::cmd::metadata_size(len, tlv_size_p, total_p);
    tesk::cmd::metadata_size_trace(*total_p);
}

extern "C" TESK_API tesk_rc tesk_free_cmd_metadata(void *metadata) noexcept {
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    TESK_TRACE("tesk_free_cmd_metadata", "In tesk_free_cmd_metadata\n");
    std::free(metadata);
    return 0;
}

// SPDX-License-Identifier: Apache-2.0
// Reading a metadata buffer: its one value TLV, checked for its type and for
// the length its numbers need, read with the TLV array library so that a
// caller never calls it itself.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/bytes.h"
#include "frame/log.h"
#include "frame/tlv.h"
#include "teskrova_platform.h"
#include "teskrova.h"

namespace {

constexpr uint16_t WORD = 4;
constexpr uint32_t RANGES_HEADER = 8; // size, range_count
constexpr uint32_t RANGE = 8;         // lower, upper

// The buffer's first TLV: TESK_ERR_TLV when it holds none (the zeroed
// buffer of a TLV found without a value), else the TLV library's code.
tesk_rc first_tlv(const char *fn, const void *md, uint16_t *type, uint16_t *len, void **value) noexcept {
    if (tlv_array_count(md, tesk::TLV_MODE) == 0) {
        TESK_ERROR(fn, "Metadata buffer holds no tlv\n");
        return TESK_ERR_TLV;
    }
    uint32_t cursor = 0;
    const tesk_rc rc = tlv_array_get_next(md, type, len, value, tesk::TLV_MODE, &cursor);
    if (rc != 0) {
        TESK_ERROR(fn, "tlv_array_get_next failed 0x%x %s\n", rc, err_to_str(rc));
        return rc;
    }
    if (*value == nullptr) {
        TESK_ERROR(fn, "Metadata buffer holds no tlv\n");
        return TESK_ERR_TLV;
    }
    return 0;
}

// The buffer's value TLV, of type `wanted` and at least `min_len` bytes
// long: its length and value, or the code of the first check it fails.
tesk_rc typed_value(const char *fn, const void *md, uint16_t wanted, uint16_t min_len, uint16_t *len,
                    void **value) noexcept {
    uint16_t type = 0;
    const tesk_rc rc = first_tlv(fn, md, &type, len, value);
    if (rc != 0)
        return rc;
    if (type != wanted) {
        TESK_ERROR(fn, "Metadata tlv of type %u, expected %u\n", unsigned{type}, unsigned{wanted});
        return TESK_ERR_BAD_MESSAGE;
    }
    if (*len < min_len) {
        TESK_ERROR(fn, "Metadata tlv length %u is shorter than %u\n", unsigned{*len}, unsigned{min_len});
        return TESK_ERR_BAD_MESSAGE;
    }
    return 0;
}

} // namespace

extern "C" TESK_API tesk_rc tesk_cmd_metadata_u32(const void *md, uint32_t *value_p) noexcept {
    static constexpr const char *FN = "tesk_cmd_metadata_u32";
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    if (md == nullptr || value_p == nullptr) {
        TESK_ERROR(FN, "NULL pointer passed for %s", md == nullptr ? "md" : "value_p");
        return TESK_ERR_INVALID_ARG;
    }
    uint16_t len = 0;
    void *value = nullptr;
    const tesk_rc rc = typed_value(FN, md, TESK_TLV_CMD_U32, WORD, &len, &value);
    if (rc != 0)
        return rc;
    *value_p = tesk::load_u32(value);
    return 0;
}

extern "C" TESK_API tesk_rc tesk_cmd_metadata_vlan_ranges(const void *md, const tesk_vlan_range_value **ranges_p,
                                                          size_t *len_p) noexcept {
    static constexpr const char *FN = "tesk_cmd_metadata_vlan_ranges";
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    if (md == nullptr || ranges_p == nullptr || len_p == nullptr) {
        TESK_ERROR(FN, "NULL pointer passed for %s",
                   md == nullptr ? "md" : (ranges_p == nullptr ? "ranges_p" : "len_p"));
        return TESK_ERR_INVALID_ARG;
    }
    // The value is handed out as the record it is: it must hold the header
    // and every range its count names, and lie where the record may.
    uint16_t len = 0;
    void *value = nullptr;
    const tesk_rc rc = typed_value(FN, md, TESK_TLV_CMD_VLAN_RANGES, RANGES_HEADER, &len, &value);
    if (rc != 0)
        return rc;
    const uint64_t count = tesk::load_u32(static_cast<const unsigned char *>(value) + 4);
    if (RANGES_HEADER + RANGE * count > len) {
        TESK_ERROR(FN, "Metadata tlv length %u too short for %u ranges\n", unsigned{len}, static_cast<unsigned>(count));
        return TESK_ERR_BAD_MESSAGE;
    }
    if (reinterpret_cast<uintptr_t>(value) % alignof(tesk_vlan_range_value) != 0) {
        TESK_ERROR(FN, "Metadata tlv value is not aligned\n");
        return TESK_ERR_BAD_MESSAGE;
    }
    *ranges_p = static_cast<const tesk_vlan_range_value *>(value);
    *len_p = len;
    return 0;
}

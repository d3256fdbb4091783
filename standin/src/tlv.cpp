// SPDX-License-Identifier: Apache-2.0
// TLV arrays: a 4-byte `used` header, then entries of type (16), len (16)
// and the value padded to a multiple of 4.
//
// Every read is checked against `used` first: an entry whose header or
// padded value does not lie wholly within the first 4 + used bytes ends the
// array, whatever its fields say. Fields are read with memcpy; the array may
// sit at any address. Sums are taken in 64 bits so that no field can wrap
// them.
#include "internal.h"

namespace standin {

namespace {

constexpr uint32_t HEADER = 4;     // the `used` field
constexpr uint32_t TLV_HEADER = 4; // type and len of an entry

// The entry at byte `offset` after the header, if it lies wholly within
// `used`.
struct Entry {
    uint16_t type;
    uint16_t len;
    const unsigned char *value;
    uint32_t next; // offset of the entry after it
};

bool entry_at(const unsigned char *array, uint32_t used, uint32_t offset, Entry *e) noexcept {
    if (uint64_t{offset} + TLV_HEADER > used)
        return false;
    const unsigned char *p = array + HEADER + offset;
    const uint16_t len = load_u16(p + 2);
    const uint64_t end = uint64_t{offset} + TLV_HEADER + data_size(len);
    if (end > used)
        return false;
    e->type = load_u16(p);
    e->len = len;
    e->value = p + TLV_HEADER;
    e->next = static_cast<uint32_t>(end);
    return true;
}

} // namespace

// Rounds up to a multiple of 4. Lengths above 0xFFFFFFFC have no such
// multiple in 32 bits and give 0xFFFFFFFF, which no room or array holds.
uint32_t data_size(uint32_t len) noexcept {
    return len <= 0xFFFFFFFCu ? (len + 3u) & ~3u : 0xFFFFFFFFu;
}

uint32_t tlv_add(void *array, uint32_t room, uint16_t type, uint16_t len, const void *value) noexcept {
    if (array == nullptr || (value == nullptr && len != 0))
        return STANDIN_ERR_BAD_ARG;
    unsigned char *a = static_cast<unsigned char *>(array);
    const uint32_t used = load_u32(a);
    const uint32_t padded = data_size(len);
    if (uint64_t{used} + TLV_HEADER + padded > room)
        return STANDIN_ERR_TLV_NO_ROOM;
    unsigned char *p = a + HEADER + used;
    if (len != 0)
        std::memmove(p + TLV_HEADER, value, len);
    std::memset(p + TLV_HEADER + len, 0, padded - len);
    store_u16(p, type);
    store_u16(p + 2, len);
    store_u32(a, used + TLV_HEADER + padded);
    return 0;
}

} // namespace standin

using namespace standin;

extern "C" {

uint32_t tlv_array_count(const void *array, int mode) {
    (void)mode;
    count(FN_TLV_ARRAY_COUNT);
    if (array == nullptr)
        return STANDIN_ERR_BAD_ARG;
    const unsigned char *a = static_cast<const unsigned char *>(array);
    const uint32_t used = load_u32(a);
    uint32_t n = 0;
    Entry e;
    for (uint32_t off = 0; entry_at(a, used, off, &e); off = e.next)
        ++n;
    return n;
}

uint32_t tlv_array_size(const void *array, int mode) {
    (void)mode;
    count(FN_TLV_ARRAY_SIZE);
    if (array == nullptr)
        return STANDIN_ERR_BAD_ARG;
    const uint32_t used = load_u32(array);
    // 4 + used, held at 0xFFFFFFFF rather than wrapping to a small size.
    return used <= 0xFFFFFFFFu - HEADER ? used + HEADER : 0xFFFFFFFFu;
}

uint32_t tlv_array_get_next(const void *array, uint16_t *type_p, uint16_t *len_p, void **value_pp, int mode,
                            uint32_t *cursor_p) {
    (void)mode;
    uint32_t code = 0;
    if (enter(FN_TLV_ARRAY_GET_NEXT, &code))
        return code;
    if (array == nullptr || type_p == nullptr || len_p == nullptr || value_pp == nullptr || cursor_p == nullptr)
        return STANDIN_ERR_BAD_ARG;
    const unsigned char *a = static_cast<const unsigned char *>(array);
    Entry e;
    if (!entry_at(a, load_u32(a), *cursor_p, &e))
        return STANDIN_ERR_TLV_END;
    *type_p = e.type;
    *len_p = e.len;
    State &s = state();
    bool no_value = s.tlv_get_next_no_value;
    if (s.tlv_get_next_no_value_at != 0 && --s.tlv_get_next_no_value_at == 0)
        no_value = true;
    *value_pp = no_value ? nullptr : const_cast<unsigned char *>(e.value);
    *cursor_p = e.next;
    return 0;
}

uint32_t tlv_array_find(const void *array, uint16_t type, uint16_t *len_p, void **value_pp, int mode) {
    (void)mode;
    uint32_t code = 0;
    if (enter(FN_TLV_ARRAY_FIND, &code))
        return code;
    if (array == nullptr || len_p == nullptr || value_pp == nullptr)
        return STANDIN_ERR_BAD_ARG;
    const unsigned char *a = static_cast<const unsigned char *>(array);
    const uint32_t used = load_u32(a);
    Entry e;
    for (uint32_t off = 0; entry_at(a, used, off, &e); off = e.next) {
        if (e.type != type)
            continue;
        *len_p = e.len;
        *value_pp = state().tlv_find_no_value ? nullptr : const_cast<unsigned char *>(e.value);
        return 0;
    }
    return STANDIN_ERR_TLV_NOT_FOUND;
}

uint32_t tlv_array_add(void *array, uint32_t room, uint16_t type, uint16_t len, const void *value, int mode) {
    (void)mode;
    uint32_t code = 0;
    if (enter(FN_TLV_ARRAY_ADD, &code))
        return code;
    return tlv_add(array, room, type, len, value);
}

uint32_t tlv_data_size(uint32_t len) {
    count(FN_TLV_DATA_SIZE);
    return data_size(len);
}

void standin_tlv_find_no_value(int on) {
    state().tlv_find_no_value = on != 0;
}

void standin_tlv_get_next_no_value(int on) {
    state().tlv_get_next_no_value = on != 0;
}

void standin_tlv_get_next_no_value_at(uint32_t nth) {
    state().tlv_get_next_no_value_at = nth;
}

} // extern "C"

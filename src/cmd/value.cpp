// SPDX-License-Identifier: Apache-2.0
#include "cmd/value.h"

#include <cstddef>

#include "frame/bytes.h"
#include "frame/log.h"
#include "teskrova.h"

namespace tesk::cmd {

namespace {

constexpr size_t WORD = 4;
constexpr size_t RANGES_HEADER = 8; // size, range_count
constexpr size_t RANGE = 8;         // lower, upper

const unsigned char *bytes(const void *p) noexcept {
    return static_cast<const unsigned char *>(p);
}
unsigned char *bytes(void *p) noexcept {
    return static_cast<unsigned char *>(p);
}

} // namespace

uint16_t value_type(Value v) noexcept {
    return v == Value::Word ? uint16_t{TESK_TLV_CMD_U32} : uint16_t{TESK_TLV_CMD_VLAN_RANGES};
}

// On false `*v` keeps its old content, so the result must be tested before `*v` is used.
bool value_of(uint16_t type, Value *v) noexcept {
    if (type == TESK_TLV_CMD_U32)
        *v = Value::Word;
    else if (type == TESK_TLV_CMD_VLAN_RANGES)
        *v = Value::VlanRanges;
    else
        return false;
    return true;
}

bool value_fits(Value v, const void *value, uint16_t len) noexcept {
    if (v == Value::Word)
        return len >= WORD;
    // The count sits in bytes 4 to 7, so a shorter value has to be refused before the load below.
    if (len < RANGES_HEADER)
        return false;
    // 8 * range_count is taken in 64 bits: no count can wrap it.
    const uint64_t count = load_be32(bytes(value) + 4);
    // A count of 2 needs 8 + 8 * 2 = 24 bytes: a length of 24 fits, 23 does not. A count of 0 fits
    // with the header alone.
    return RANGES_HEADER + RANGE * count <= len;
}

// Loads the numbers as big-endian, so it must run before value_to_host rewrites the same bytes.
// The loop is bounded only by the stored range_count, hence the need for value_fits first.
void value_trace(const char *fn, Value v, WordTrace t, const void *value) noexcept {
    if (!log_on())
        return;
    const unsigned char *p = bytes(value);
    if (v == Value::Word) {
        const uint32_t word = load_be32(p);
        if (t == WordTrace::Signed)
            TESK_TRACE(fn, "Value: %d\n", static_cast<int32_t>(word));
        else
            TESK_TRACE(fn, "Value: 0x%x\n", word);
        return;
    }
    const uint32_t count = load_be32(p + 4);
    TESK_TRACE(fn, "Size: %u; Range-count: %u\n", load_be32(p), count);
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned char *r = p + RANGES_HEADER + size_t{i} * RANGE;
        TESK_TRACE(fn, "Lower int: %u; Upper int: %u\n", load_be32(r), load_be32(r + 4));
    }
}

void value_to_host(Value v, void *value) noexcept {
    unsigned char *p = bytes(value);
    if (v == Value::Word) {
        ntoh_in_place(p);
        return;
    }
    ntoh_in_place(p);
    ntoh_in_place(p + 4);
    // Loaded in host order because the line above has just converted it; the stored form would
    // give a wrong loop bound on a little-endian host. There a second call on the same buffer
    // would also swap the numbers back.
    const uint32_t count = load_u32(p + 4);
    for (uint32_t i = 0; i < count; ++i) {
        unsigned char *r = p + RANGES_HEADER + size_t{i} * RANGE;
        ntoh_in_place(r);
        ntoh_in_place(r + 4);
    }
}

} // namespace tesk::cmd

// SPDX-License-Identifier: Apache-2.0
// Helpers of the command-query tests: seeding profiles and command records
// as the publisher stores them, and reading a metadata buffer back with the
// TLV array functions.
#ifndef TESK_CMD_FIXTURE_H
#define TESK_CMD_FIXTURE_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tesk_fixture.h"

namespace cmd_test {

using Bytes = std::vector<uint8_t>;

// Puts profile `id`; a named profile also gets its 'h' name record, which
// is the first key after every command key.
inline void seed_profile(uint32_t id, bool named) {
    const standin_profile p{id, named ? "p" : nullptr, nullptr, 1, 1, 8, 1, 0};
    ASSERT_EQ(standin_seed_profile(&p), 0);
}

// A TLV array holding one TLV of `type`, `len` and `value`, built with the
// platform's own tlv_array_add (the header included).
inline Bytes tlv_area(uint16_t type, const Bytes &value) {
    Bytes area(value.size() + 64, 0);
    EXPECT_EQ(tlv_array_add(area.data(), static_cast<uint32_t>(area.size() - 4), type,
                            static_cast<uint16_t>(value.size()), value.data(), 1),
              0u);
    area.resize(tlv_array_size(area.data(), 1));
    return area;
}

inline Bytes be32(std::initializer_list<uint32_t> words) {
    Bytes b;
    for (uint32_t w : words)
        for (int shift = 24; shift >= 0; shift -= 8)
            b.push_back(static_cast<uint8_t>(w >> shift));
    return b;
}

// A command of `name` whose TLV area holds one TLV of `type` and `value`.
inline void seed_cmd_tlv(uint32_t profile_id, const std::string &name, uint16_t type, const Bytes &value) {
    const Bytes area = tlv_area(type, value);
    ASSERT_EQ(standin_seed_cmd(profile_id, name.c_str(), "", 0, area.data(), static_cast<uint32_t>(area.size())), 0);
}

// A raw command record of exactly `rec.size()` bytes under the command key.
inline void put_cmd_record(uint32_t profile_id, const std::string &name, const Bytes &rec) {
    uint8_t key[200];
    standin_key_cmd(key, name.c_str(), profile_id);
    ASSERT_EQ(standin_put(key, sizeof key, rec.data(), static_cast<uint32_t>(rec.size())), 0);
}

// A record of `size` bytes whose name field holds `name`.
inline Bytes named_record(const std::string &name, size_t size) {
    Bytes rec(size, 0);
    std::memcpy(rec.data(), name.c_str(), std::min(name.size(), size_t{127}));
    return rec;
}

// The TLVs of a metadata buffer.
struct Tlv {
    uint32_t count = 0;
    uint16_t type = 0;
    uint16_t len = 0;
    Bytes value;
    // The value's 32-bit words as they lie in the buffer (host order).
    std::vector<uint32_t> words() const {
        std::vector<uint32_t> w(value.size() / 4);
        std::memcpy(w.data(), value.data(), w.size() * 4);
        return w;
    }
};

inline Tlv read_buffer(const void *buffer) {
    Tlv t;
    t.count = tlv_array_count(buffer, 1);
    if (t.count == 0)
        return t;
    uint32_t cursor = 0;
    void *value = nullptr;
    EXPECT_EQ(tlv_array_get_next(buffer, &t.type, &t.len, &value, 1, &cursor), 0u);
    if (value != nullptr)
        t.value.assign(static_cast<uint8_t *>(value), static_cast<uint8_t *>(value) + t.len);
    return t;
}

// An address no query may write, to tell "not written" from null.
inline void *untouched() {
    return reinterpret_cast<void *>(uintptr_t{0x5a5a5a5a});
}

// Releases what a query handed out, unless it is the untouched marker.
struct Buffer {
    void *p = untouched();
    ~Buffer() {
        if (p != untouched())
            tesk_free_cmd_metadata(p);
    }
};

} // namespace cmd_test

#endif // TESK_CMD_FIXTURE_H

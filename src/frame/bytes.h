// SPDX-License-Identifier: Apache-2.0
// Reading and writing numbers in byte buffers: copy, then convert. Never
// dereference a cast pointer into a record or a message.
#ifndef TESK_FRAME_BYTES_H
#define TESK_FRAME_BYTES_H

#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tesk {

inline uint32_t load_u32(const void *p) noexcept {
    uint32_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store_u32(void *p, uint32_t v) noexcept {
    std::memcpy(p, &v, sizeof v);
}

// Network-order 32-bit number at `p`, in host order.
inline uint32_t load_be32(const void *p) noexcept {
    return ntohl(load_u32(p));
}
inline void store_be32(void *p, uint32_t v) noexcept {
    store_u32(p, htonl(v));
}
inline void store_be16(void *p, uint16_t v) noexcept {
    const uint16_t n = htons(v);
    std::memcpy(p, &n, sizeof n);
}
// Converts a network-order 32-bit field in place.
inline void ntoh_in_place(void *p) noexcept {
    store_u32(p, load_be32(p));
}

// True when the `len` bytes at `p` lie inside the `size` bytes at `block`.
inline bool within(const void *p, size_t len, const void *block, size_t size) noexcept {
    const auto a = reinterpret_cast<uintptr_t>(p);
    const auto b = reinterpret_cast<uintptr_t>(block);
    return a >= b && a - b <= size && len <= size - (a - b);
}

} // namespace tesk

#endif // TESK_FRAME_BYTES_H

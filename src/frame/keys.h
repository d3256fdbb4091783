// SPDX-License-Identifier: Apache-2.0
// Store keys: 200 bytes, the kind letter at byte 0, bytes 1-7 zero, the
// kind's payload from byte 8 and zero after its last field.
//
//   'e' profile        8: profile id (32, network order)
//   'f' interface      8: interface index (ifidx_to_wire)
//   'g' command        8: name[128] | 136: number | 140: container_id |
//                      144: number | 148: number | 152: number (16)
//   'h' profile name   8: name[128]
//   'i' profile intfs  8: profile id
//
// Of a command key the library builds only the probe key of a profile's
// setting: the number at 136 is 1, the container is the profile, the
// numbers after it are zero.
#ifndef TESK_FRAME_KEYS_H
#define TESK_FRAME_KEYS_H

#include <cstddef>
#include <cstdint>

#include "teskrova_platform.h"
#include "teskrova.h"

namespace tesk {

// A store key as the library builds it.
struct Key {
    uint8_t bytes[TESK_KEY_SIZE];
};

// Offsets inside a key.
inline constexpr size_t KEY_PAYLOAD = 8;
inline constexpr size_t KEY_CMD_CONTAINER = 140;

void key_profile(uint32_t profile_id, Key *key) noexcept;
void key_intf(uint32_t if_index, Key *key) noexcept;
void key_profile_name(const char *name, Key *key) noexcept;
void key_profile_intfs(uint32_t profile_id, Key *key) noexcept;
// The command key of a profile's setting as the publisher stores it: the
// stored name (at most 127 characters), 1 at 136, the container (the
// profile) at 140, zero after; numbers in network order.
void key_command(const char *name, uint32_t container_id, Key *key) noexcept;

// The smallest key of a kind: the kind letter, zeros after it. A walk over
// the keys of a kind starts at it.
void key_first(char kind, Key *key) noexcept;

// The key as the store takes it: {key, 200}.
inline rova_datum key_datum(Key *key) noexcept {
    return rova_datum{key->bytes, TESK_KEY_SIZE};
}

} // namespace tesk

#endif // TESK_FRAME_KEYS_H

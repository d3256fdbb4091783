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
#ifndef TESK_FRAME_KEYS_H
#define TESK_FRAME_KEYS_H

#include <cstddef>
#include <cstdint>

#include "teskrova_platform.h"
#include "teskrova.h"

struct rova_key {
    uint8_t bytes[TESK_KEY_SIZE];
};

// Offsets inside a command key.
inline constexpr size_t TESK_KEY_PAYLOAD = 8;
inline constexpr size_t TESK_KEY_CMD_CONTAINER = 140;

void tesk_key_profile(uint32_t profile_id, rova_key *key) noexcept;
void tesk_key_intf(uint32_t if_index, rova_key *key) noexcept;
void tesk_key_profile_name(const char *name, rova_key *key) noexcept;
void tesk_key_profile_intfs(uint32_t profile_id, rova_key *key) noexcept;
// Numbers land at the bytes their parameters name: value_136 at 136,
// container_id at 140, value_148 at 148, value_144 at 144, the 16-bit
// value_152 at 152; all in network order.
void tesk_key_cmd(const char *name, uint16_t value_152, uint32_t value_136, uint32_t container_id, uint32_t value_148,
                  uint32_t value_144, rova_key *key) noexcept;

// The command key of a profile's setting as the publisher stores it: the
// stored name, 1 at 136, the container (the profile) at 140, zero after.
inline void tesk_key_command(const char *name, uint32_t container_id, rova_key *key) noexcept {
    tesk_key_cmd(name, 0, 1, container_id, 0, 0, key);
}

// The key as the store takes it: {key, 200}.
inline rova_datum tesk_key_datum(rova_key *key) noexcept {
    return rova_datum{key->bytes, TESK_KEY_SIZE};
}

#endif // TESK_FRAME_KEYS_H

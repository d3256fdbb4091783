// SPDX-License-Identifier: Apache-2.0
#include "frame/keys.h"

#include <cstring>

#include "frame/bytes.h"

// Every byte of a key is written once: the kind letter, the zeros of bytes
// 1-7, the payload, and zeros after its last field.
namespace {

constexpr size_t NUMBER = 4;
constexpr size_t NAME_END = TESK_KEY_PAYLOAD + TESK_NAME_SIZE; // 136
constexpr size_t CMD_END = 154;                                // after the 16-bit number at 152

void key_start(rova_key *key, char kind) noexcept {
    std::memset(key->bytes, 0, TESK_KEY_PAYLOAD);
    key->bytes[0] = static_cast<uint8_t>(kind);
}

// Zeros from byte `from` up to `to`.
void key_zero(rova_key *key, size_t from, size_t to = TESK_KEY_SIZE) noexcept {
    std::memset(key->bytes + from, 0, to - from);
}

// At most 127 characters of `name` (null: none) and zeros up to byte 136.
void key_name(rova_key *key, const char *name) noexcept {
    const size_t n = name != nullptr ? strnlen(name, TESK_NAME_SIZE - 1) : 0;
    if (n != 0)
        std::memcpy(key->bytes + TESK_KEY_PAYLOAD, name, n);
    key_zero(key, TESK_KEY_PAYLOAD + n, NAME_END);
}

} // namespace

void tesk_key_profile(uint32_t profile_id, rova_key *key) noexcept {
    key_start(key, TESK_KEY_PROFILE);
    tesk::store_be32(key->bytes + TESK_KEY_PAYLOAD, profile_id);
    key_zero(key, TESK_KEY_PAYLOAD + NUMBER);
}

void tesk_key_intf(uint32_t if_index, rova_key *key) noexcept {
    key_start(key, TESK_KEY_INTF);
    tesk::store_u32(key->bytes + TESK_KEY_PAYLOAD, ifidx_to_wire(if_index));
    key_zero(key, TESK_KEY_PAYLOAD + NUMBER);
}

void tesk_key_profile_name(const char *name, rova_key *key) noexcept {
    key_start(key, TESK_KEY_PROFILE_NAME);
    key_name(key, name);
    key_zero(key, NAME_END);
}

void tesk_key_profile_intfs(uint32_t profile_id, rova_key *key) noexcept {
    key_start(key, TESK_KEY_PROFILE_INTFS);
    tesk::store_be32(key->bytes + TESK_KEY_PAYLOAD, profile_id);
    key_zero(key, TESK_KEY_PAYLOAD + NUMBER);
}

void tesk_key_cmd(const char *name, uint16_t value_152, uint32_t value_136, uint32_t container_id, uint32_t value_148,
                  uint32_t value_144, rova_key *key) noexcept {
    key_start(key, TESK_KEY_CMD);
    key_name(key, name);
    tesk::store_be32(key->bytes + 136, value_136);
    tesk::store_be32(key->bytes + TESK_KEY_CMD_CONTAINER, container_id);
    tesk::store_be32(key->bytes + 144, value_144);
    tesk::store_be32(key->bytes + 148, value_148);
    tesk::store_be16(key->bytes + 152, value_152);
    key_zero(key, CMD_END);
}

// SPDX-License-Identifier: Apache-2.0
#include "frame/keys.h"

#include <cstring>

#include "frame/bytes.h"

namespace tesk {

// Every byte of a key is written once: the kind letter, the zeros of bytes
// 1-7, the payload, and zeros after its last field.
namespace {

constexpr size_t NUMBER = 4;
constexpr size_t NAME_END = KEY_PAYLOAD + TESK_NAME_SIZE; // 136
constexpr uint32_t CMD_NUMBER = 1;                        // the number at 136 of a setting's command key

void key_start(Key *key, char kind) noexcept {
    std::memset(key->bytes, 0, KEY_PAYLOAD);
    key->bytes[0] = static_cast<uint8_t>(kind);
}

// Zeros from byte `from` up to `to`.
void key_zero(Key *key, size_t from, size_t to = TESK_KEY_SIZE) noexcept {
    std::memset(key->bytes + from, 0, to - from);
}

// At most 127 characters of `name` (null: none) and zeros up to byte 136.
void key_name(Key *key, const char *name) noexcept {
    const size_t n = name != nullptr ? strnlen(name, TESK_NAME_SIZE - 1) : 0;
    if (n != 0)
        std::memcpy(key->bytes + KEY_PAYLOAD, name, n);
    key_zero(key, KEY_PAYLOAD + n, NAME_END);
}

} // namespace

void key_profile(uint32_t profile_id, Key *key) noexcept {
    key_start(key, TESK_KEY_PROFILE);
    store_be32(key->bytes + KEY_PAYLOAD, profile_id);
    key_zero(key, KEY_PAYLOAD + NUMBER);
}

void key_intf(uint32_t if_index, Key *key) noexcept {
    key_start(key, TESK_KEY_INTF);
    store_u32(key->bytes + KEY_PAYLOAD, ifidx_to_wire(if_index));
    key_zero(key, KEY_PAYLOAD + NUMBER);
}

void key_profile_name(const char *name, Key *key) noexcept {
    key_start(key, TESK_KEY_PROFILE_NAME);
    key_name(key, name);
    key_zero(key, NAME_END);
}

void key_profile_intfs(uint32_t profile_id, Key *key) noexcept {
    key_start(key, TESK_KEY_PROFILE_INTFS);
    store_be32(key->bytes + KEY_PAYLOAD, profile_id);
    key_zero(key, KEY_PAYLOAD + NUMBER);
}

void key_first(char kind, Key *key) noexcept {
    key_start(key, kind);
    key_zero(key, KEY_PAYLOAD);
}

void key_command(const char *name, uint32_t container_id, Key *key) noexcept {
    key_start(key, TESK_KEY_CMD);
    key_name(key, name);
    store_be32(key->bytes + NAME_END, CMD_NUMBER);
    store_be32(key->bytes + KEY_CMD_CONTAINER, container_id);
    key_zero(key, KEY_CMD_CONTAINER + NUMBER);
}

} // namespace tesk

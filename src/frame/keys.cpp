#include "frame/keys.h"

#include <cstring>

#include "frame/bytes.h"
#include "frame/text.h"

namespace {

void key_start(rova_key *key, char kind) noexcept {
    std::memset(key->bytes, 0, sizeof key->bytes);
    key->bytes[0] = static_cast<uint8_t>(kind);
}

char *key_text(rova_key *key) noexcept {
    return reinterpret_cast<char *>(key->bytes + TESK_KEY_PAYLOAD);
}

} // namespace

void tesk_key_profile(uint32_t profile_id, rova_key *key) noexcept {
    key_start(key, TESK_KEY_PROFILE);
    tesk::store_be32(key->bytes + TESK_KEY_PAYLOAD, profile_id);
}

void tesk_key_intf(uint32_t if_index, rova_key *key) noexcept {
    key_start(key, TESK_KEY_INTF);
    tesk::store_u32(key->bytes + TESK_KEY_PAYLOAD, ifidx_to_wire(if_index));
}

void tesk_key_profile_name(const char *name, rova_key *key) noexcept {
    key_start(key, TESK_KEY_PROFILE_NAME);
    tesk_bounded_copy(key_text(key), name, TESK_NAME_SIZE);
}

void tesk_key_profile_intfs(uint32_t profile_id, rova_key *key) noexcept {
    key_start(key, TESK_KEY_PROFILE_INTFS);
    tesk::store_be32(key->bytes + TESK_KEY_PAYLOAD, profile_id);
}

void tesk_key_cmd(const char *name, uint16_t value_152, uint32_t value_136, uint32_t container_id, uint32_t value_148,
                  uint32_t value_144, rova_key *key) noexcept {
    key_start(key, TESK_KEY_CMD);
    tesk_bounded_copy(key_text(key), name, TESK_NAME_SIZE);
    tesk::store_be32(key->bytes + 136, value_136);
    tesk::store_be32(key->bytes + TESK_KEY_CMD_CONTAINER, container_id);
    tesk::store_be32(key->bytes + 144, value_144);
    tesk::store_be32(key->bytes + 148, value_148);
    tesk::store_be16(key->bytes + 152, value_152);
}

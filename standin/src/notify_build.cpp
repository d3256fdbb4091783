// SPDX-License-Identifier: Apache-2.0
// The publisher's notification payloads: one TLV array each, built here
// from the payload layouts alone (TLVs in the stand-in's format, numbers in
// network order), apart from libteskrova's decoders, so that each checks
// the other.
//
//   profile:        5 id | 4 name | 6 type | 7 description | 8 max ports |
//                   9 min ports | [10 super profile] | 11 state | 12 if ...
//   command:        14 name | 15 command text | 16 number
//   update/delete:  5 id | 15 command text
#include <arpa/inet.h>

#include "internal.h"
#include "standin_seed.h"

using namespace standin;

namespace {

constexpr uint32_t TEXT_MAX = 127; // characters a text field holds

// Collects the TLVs of one payload; sizes in 64 bits so that no count of
// entries can wrap them.
class Builder {
  public:
    void bytes(uint16_t type, const void *value, size_t len) {
        if (len > UINT16_MAX) {
            bad_ = true;
            return;
        }
        Entry e{type,
                std::vector<uint8_t>(static_cast<const uint8_t *>(value), static_cast<const uint8_t *>(value) + len)};
        total_ += 4 + data_size(static_cast<uint32_t>(len));
        entries_.push_back(std::move(e));
    }
    void be32(uint16_t type, uint32_t host) {
        const uint32_t net = htonl(host);
        bytes(type, &net, sizeof net);
    }
    void wire(uint16_t type, uint32_t if_index) {
        const uint32_t w = to_wire(if_index);
        bytes(type, &w, sizeof w);
    }
    // At most 127 characters of `text` (null: empty) and a NUL.
    void text(uint16_t type, const char *text) {
        uint8_t v[TEXT_MAX + 1] = {};
        const size_t n = text != nullptr ? strnlen(text, TEXT_MAX) : 0;
        std::memcpy(v, text != nullptr ? text : "", n);
        bytes(type, v, n + 1);
    }

    // The payload's size, written into `buf` when it fits (snprintf-style);
    // 0 when it cannot exist.
    uint32_t finish(void *buf, uint32_t size) const {
        const uint64_t whole = 4 + total_;
        if (bad_ || whole > UINT32_MAX)
            return 0;
        if (buf == nullptr || size < whole)
            return static_cast<uint32_t>(whole);
        std::memset(buf, 0, static_cast<size_t>(whole));
        for (const Entry &e : entries_)
            if (tlv_add(buf, static_cast<uint32_t>(total_), e.type, static_cast<uint16_t>(e.value.size()),
                        e.value.data()) != 0)
                return 0;
        return static_cast<uint32_t>(whole);
    }

  private:
    struct Entry {
        uint16_t type;
        std::vector<uint8_t> value;
    };
    std::vector<Entry> entries_;
    uint64_t total_ = 0;
    bool bad_ = false;
};

} // namespace

extern "C" {

uint32_t standin_notif_profile(void *buf, uint32_t size, const standin_profile *p, uint32_t super_profile,
                               const uint32_t *if_index, uint32_t if_count) {
    if (p == nullptr || (if_index == nullptr && if_count != 0))
        return 0;
    return guarded(0u, [&] {
        Builder b;
        b.be32(TESK_NOTIF_TLV_PROFILE_ID, p->profile_id);
        b.text(TESK_NOTIF_TLV_PROFILE_NAME, p->name);
        b.be32(TESK_NOTIF_TLV_PROFILE_TYPE, p->type);
        b.text(STANDIN_NOTIF_DESCRIPTION, p->description);
        b.be32(STANDIN_NOTIF_MAX_PORTS, p->max_port);
        b.be32(STANDIN_NOTIF_MIN_PORTS, p->min_port);
        if (super_profile != 0)
            b.be32(STANDIN_NOTIF_SUPER_PROFILE, super_profile);
        b.bytes(STANDIN_NOTIF_STATE, &p->state, 1);
        for (uint32_t i = 0; i < if_count; ++i)
            b.wire(STANDIN_NOTIF_IF_INDEX, if_index[i]);
        return b.finish(buf, size);
    });
}

uint32_t standin_notif_command(void *buf, uint32_t size, const char *name, const char *cmd, uint32_t number) {
    return guarded(0u, [&] {
        Builder b;
        b.text(TESK_NOTIF_TLV_CMD_INFO_NAME, name);
        b.text(TESK_NOTIF_TLV_CMD, cmd);
        b.be32(TESK_NOTIF_TLV_CMD_INFO_NUMBER, number);
        return b.finish(buf, size);
    });
}

uint32_t standin_notif_update_delete(void *buf, uint32_t size, uint32_t profile_id, const char *cmd) {
    return guarded(0u, [&] {
        Builder b;
        b.be32(TESK_NOTIF_TLV_PROFILE_ID, profile_id);
        b.text(TESK_NOTIF_TLV_CMD, cmd);
        return b.finish(buf, size);
    });
}

} // extern "C"

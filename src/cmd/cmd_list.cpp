// SPDX-License-Identifier: Apache-2.0
// Command lists: every command of one profile, or of all, in one walk over
// the command keys, handed out as one block.
//
// The block is built while the walk goes, in two regions: entries from the
// front, value descriptors and value bytes ("data") in a region of its own
// after the room left for entries. Data offsets are kept relative to the
// data region until the walk ends; then the data region is moved down to
// follow the last entry and every offset is made one from the block's
// start. When a region is full the block is replaced by one of twice the
// room (malloc, copy, free): the library allocates nothing but that block.
//
// Each record is copied into the block before the next store call, which
// ends the life of what the store handed out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cmd/scan.h"
#include "cmd/value.h"
#include "frame/bytes.h"
#include "frame/keys.h"
#include "frame/log.h"
#include "frame/store.h"
#include "frame/text.h"
#include "frame/tlv.h"
#include "frame/walk.h"

namespace {

using tesk::cmd::Value;

constexpr size_t HEADER = sizeof(tesk_cmd_list);
constexpr size_t ENTRY = sizeof(tesk_cmd_entry);
constexpr size_t DESC = sizeof(tesk_cmd_value);
constexpr size_t TLV_AREA = tesk::cmd::CMD_TLV_AREA;
constexpr size_t TLV_HEAD = 4; // the least a TLV takes in an array: type and length
constexpr size_t FIRST_ENTRIES = 8;
constexpr size_t FIRST_DATA = 512;
constexpr uint64_t MAX_BLOCK = UINT32_MAX; // offsets are 32 bits

size_t pad4(size_t n) noexcept {
    return (n + 3) & ~size_t{3};
}

// The list under construction.
class Builder {
  public:
    Builder() noexcept = default;
    Builder(const Builder &) = delete;
    Builder &operator=(const Builder &) = delete;
    ~Builder() { std::free(block_); }

    // Room for one more entry and `data` more data bytes.
    bool reserve(size_t data) noexcept {
        size_t entries = entry_cap_;
        size_t room = data_cap_;
        if (block_ != nullptr && count_ < entries && data <= room - data_used_)
            return true;
        if (entries == 0)
            entries = FIRST_ENTRIES;
        if (room == 0)
            room = FIRST_DATA;
        while (count_ >= entries)
            entries *= 2;
        while (data > room - data_used_)
            room *= 2;
        const uint64_t size = uint64_t{HEADER} + uint64_t{ENTRY} * entries + room;
        if (size > MAX_BLOCK)
            return false;
        auto *grown = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(size)));
        if (grown == nullptr)
            return false;
        std::memset(grown, 0, HEADER);
        if (block_ != nullptr) {
            std::memcpy(grown + HEADER, block_ + HEADER, ENTRY * count_);
            std::memcpy(grown + HEADER + ENTRY * entries, data_region(), data_used_);
            std::free(block_);
        }
        block_ = grown;
        entry_cap_ = entries;
        data_cap_ = room;
        return true;
    }

    // The next entry, cleared; reserve() made room for it.
    tesk_cmd_entry *next_entry() noexcept {
        auto *e = reinterpret_cast<tesk_cmd_entry *>(block_ + HEADER + ENTRY * count_);
        std::memset(e, 0, sizeof *e);
        return e;
    }
    // The data byte at `offset` of the data region, and the bytes in use.
    unsigned char *data_at(size_t offset) noexcept { return data_region() + offset; }
    size_t data_used() const noexcept { return data_used_; }
    void commit(size_t data_end) noexcept {
        ++count_;
        data_used_ = data_end;
    }
    void skip() noexcept { ++skipped_; }

    // Closes the block and hands it out.
    tesk_cmd_list *finish() noexcept {
        if (block_ == nullptr) { // nothing listed: the header alone
            block_ = static_cast<unsigned char *>(std::malloc(HEADER));
            if (block_ == nullptr)
                return nullptr;
        }
        unsigned char *data = block_ + HEADER + ENTRY * count_;
        std::memmove(data, data_region(), data_used_);
        const auto base = static_cast<uint32_t>(HEADER + ENTRY * count_);
        for (size_t i = 0; i < count_; ++i) {
            auto *e = reinterpret_cast<tesk_cmd_entry *>(block_ + HEADER + ENTRY * i);
            e->values += base;
            for (uint32_t v = 0; v < e->value_count; ++v) {
                unsigned char *desc = block_ + e->values + DESC * v;
                tesk::store_u32(desc + offsetof(tesk_cmd_value, offset),
                                tesk::load_u32(desc + offsetof(tesk_cmd_value, offset)) + base);
            }
        }
        tesk::store_u32(block_ + offsetof(tesk_cmd_list, count), static_cast<uint32_t>(count_));
        tesk::store_u32(block_ + offsetof(tesk_cmd_list, skipped), skipped_);
        tesk::store_u32(block_ + offsetof(tesk_cmd_list, size), static_cast<uint32_t>(base + data_used_));
        tesk::store_u32(block_ + offsetof(tesk_cmd_list, reserved), 0);
        auto *list = reinterpret_cast<tesk_cmd_list *>(block_);
        block_ = nullptr;
        return list;
    }

  private:
    unsigned char *data_region() noexcept { return block_ + HEADER + ENTRY * entry_cap_; }

    unsigned char *block_ = nullptr;
    size_t entry_cap_ = 0;
    size_t data_cap_ = 0;
    size_t count_ = 0;
    size_t data_used_ = 0;
    uint32_t skipped_ = 0;
};

// Adds the command record `rec` of profile `container` to the list, or
// counts it as skipped. False only when the block cannot grow.
bool add_record(Builder &b, uint32_t container, const rova_datum *rec) noexcept {
    if (rec == nullptr || rec->data == nullptr || rec->len < sizeof(tesk_rova_cmd)) {
        b.skip();
        return true;
    }
    const auto *bytes = static_cast<const unsigned char *>(rec->data);
    // The TLV area lies within the record before anything is read from it;
    // each TLV takes at least its head, which bounds a count that overstates.
    const unsigned char *tlvs = tesk::cmd::record_tlvs(rec);
    if (tlvs == nullptr) {
        b.skip();
        return true;
    }
    const uint32_t count = tlv_array_count(tlvs, tesk::TLV_MODE);
    if (uint64_t{count} * TLV_HEAD > rec->len - TLV_AREA) {
        b.skip();
        return true;
    }
    // The most data the values can take: descriptors, and value bytes that
    // lie inside the TLV area, each padded by at most 3 bytes.
    if (!b.reserve(DESC * count + (rec->len - TLV_AREA) + 3 * size_t{count}))
        return false;

    tesk_cmd_entry *e = b.next_entry();
    e->profile_id = container;
    e->no_form = tesk::load_u32(bytes + offsetof(tesk_rova_cmd, no_form)) != 0 ? 1 : 0;
    tesk::bounded_copy_n(e->name, reinterpret_cast<const char *>(bytes), TESK_NAME_SIZE, TESK_NAME_SIZE);
    tesk::bounded_copy_n(e->cmd, reinterpret_cast<const char *>(bytes + offsetof(tesk_rova_cmd, cmd)), TESK_NAME_SIZE,
                         TESK_NAME_SIZE);
    e->value_count = count;
    e->values = static_cast<uint32_t>(b.data_used());

    size_t end = b.data_used() + DESC * count;
    uint32_t cursor = 0;
    for (uint32_t i = 0; i < count; ++i) {
        tesk_cmd_value d{};
        void *value = nullptr;
        if (tlv_array_get_next(tlvs, &d.type, &d.len, &value, tesk::TLV_MODE, &cursor) != 0 || value == nullptr ||
            !tesk::within(value, d.len, rec->data, rec->len)) {
            b.skip(); // nothing of the entry is committed
            return true;
        }
        // The value kinds the library converts; others are carried as stored.
        Value kind{};
        const bool known = tesk::cmd::value_of(d.type, &kind);
        if (known && !tesk::cmd::value_fits(kind, value, d.len)) {
            b.skip();
            return true;
        }
        d.offset = static_cast<uint32_t>(end);
        unsigned char *dst = b.data_at(end);
        std::memcpy(dst, value, d.len);
        std::memset(dst + d.len, 0, pad4(d.len) - d.len);
        if (known)
            tesk::cmd::value_to_host(kind, dst);
        std::memcpy(b.data_at(e->values + DESC * i), &d, sizeof d);
        end += pad4(d.len);
    }
    b.commit(end);
    return true;
}

struct Walk {
    const char *fn;
    bool all;            // every profile
    uint32_t profile_id; // otherwise this one
};

tesk_rc walk(const Walk &w, tesk_cmd_list **list_pp) noexcept {
    Builder b;
    uint32_t walked = 0;
    const tesk_rc rc =
        tesk::walk_kind(w.fn, TESK_KEY_CMD, "command keys", &walked, [&](const rova_datum *key, const rova_datum *rec) {
            const auto *k = static_cast<const unsigned char *>(key->data);
            if (key->len >= TESK_KEY_SIZE) {
                const uint32_t container = tesk::load_be32(k + tesk::KEY_CMD_CONTAINER);
                if ((w.all || container == w.profile_id) && !add_record(b, container, rec)) {
                    TESK_ERROR(w.fn, "%s\n", err_to_str(TESK_ERR_NO_MEMORY_LIST));
                    return tesk_rc{TESK_ERR_NO_MEMORY_LIST};
                }
            }
            return tesk_rc{0};
        });
    if (rc != 0)
        return rc;
    tesk_cmd_list *list = b.finish();
    if (list == nullptr) {
        TESK_ERROR(w.fn, "%s\n", err_to_str(TESK_ERR_NO_MEMORY_LIST));
        return TESK_ERR_NO_MEMORY_LIST;
    }
    TESK_TRACE(w.fn, "Listed %u commands of %u command keys, %u skipped\n", list->count, walked, list->skipped);
    *list_pp = list;
    return 0;
}

} // namespace

extern "C" TESK_API tesk_rc tesk_get_profile_cmds(uint32_t profile_id, tesk_cmd_list **list_pp) noexcept {
    static constexpr const char *FN = "tesk_get_profile_cmds";
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    if (list_pp == nullptr) {
        TESK_ERROR(FN, "NULL pointer passed for list_pp");
        return TESK_ERR_INVALID_ARG;
    }
    TESK_TRACE(FN, "Profile id: %u\n", profile_id);
    const tesk_rc rc = tesk::cmd::require_profile(FN, profile_id);
    if (rc != 0)
        return rc;
    return walk(Walk{FN, false, profile_id}, list_pp);
}

extern "C" TESK_API tesk_rc tesk_get_all_cmds(tesk_cmd_list **list_pp) noexcept {
    static constexpr const char *FN = "tesk_get_all_cmds";
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    if (list_pp == nullptr) {
        TESK_ERROR(FN, "NULL pointer passed for list_pp");
        return TESK_ERR_INVALID_ARG;
    }
    return walk(Walk{FN, true, 0}, list_pp);
}

extern "C" TESK_API tesk_rc tesk_free_cmd_list(tesk_cmd_list *list) noexcept {
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    std::free(list);
    return 0;
}

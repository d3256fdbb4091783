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

#include "cmd/cmd_list.h"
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

enum class Added { Listed, Skipped, NoMemory };

// Adds the command record `rec` of profile `container` to the list, or
// counts it as skipped.
Added add_record(Builder &b, uint32_t container, const rova_datum *rec) noexcept {
    if (rec == nullptr || rec->data == nullptr || rec->len < sizeof(tesk_rova_cmd)) {
        b.skip();
        return Added::Skipped;
    }
    const auto *bytes = static_cast<const unsigned char *>(rec->data);
    // The TLV area lies within the record before anything is read from it;
    // each TLV takes at least its head, which bounds a count that overstates.
    const unsigned char *tlvs = tesk::cmd::record_tlvs(rec);
    if (tlvs == nullptr) {
        b.skip();
        return Added::Skipped;
    }
    const uint32_t count = tlv_array_count(tlvs, tesk::TLV_MODE);
    if (uint64_t{count} * TLV_HEAD > rec->len - TLV_AREA) {
        b.skip();
        return Added::Skipped;
    }
    // The most data the values can take: descriptors, and value bytes that
    // lie inside the TLV area, each padded by at most 3 bytes.
    if (!b.reserve(DESC * count + (rec->len - TLV_AREA) + 3 * size_t{count}))
        return Added::NoMemory;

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
            return Added::Skipped;
        }
        // The value kinds the library converts; others are carried as stored.
        Value kind{};
        const bool known = tesk::cmd::value_of(d.type, &kind);
        if (known && !tesk::cmd::value_fits(kind, value, d.len)) {
            b.skip();
            return Added::Skipped;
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
    return Added::Listed;
}

// Where the keys of one profile lie among the command keys. The keys sort
// by their first 140 bytes (kind, name and the number at 136: a "group"),
// then by the container at 140. Within each group the profile's keys are
// one run: the walk seeks to (group, profile), takes the run, and seeks past
// the group to find the next one.
constexpr size_t GROUP = tesk::KEY_CMD_CONTAINER;

// The first 144 bytes of the current key, zero-padded.
struct KeyHead {
    unsigned char bytes[GROUP + 4] = {};
    explicit KeyHead(const tesk::Cursor &c) noexcept {
        const size_t n = c.key_len() < sizeof bytes ? c.key_len() : sizeof bytes;
        std::memcpy(bytes, c.key_bytes(), n);
    }
    uint32_t container() const noexcept { return tesk::load_be32(bytes + GROUP); }
};

// The key (group of `head`, `profile_id`, zeros).
void group_key(const KeyHead &head, uint32_t profile_id, tesk::Key *key) noexcept {
    std::memset(key->bytes, 0, sizeof key->bytes);
    std::memcpy(key->bytes, head.bytes, GROUP);
    tesk::store_be32(key->bytes + GROUP, profile_id);
}

// The first key after every key of the group of `head`; false after the
// last possible group.
bool past_group(const KeyHead &head, tesk::Key *key) noexcept {
    std::memset(key->bytes, 0, sizeof key->bytes);
    std::memcpy(key->bytes, head.bytes, GROUP);
    for (size_t i = GROUP; i-- > 0;)
        if (++key->bytes[i] != 0)
            return true;
    return false;
}

// Adds the record at the cursor's position (a key of `container`) to the
// list; a key shorter than 200 bytes is passed over.
tesk_rc take(const char *fn, const tesk::Cursor &c, uint32_t container, Builder &b) noexcept {
    if (c.key_len() < TESK_KEY_SIZE || add_record(b, container, c.rec()) != Added::NoMemory)
        return 0;
    TESK_ERROR(fn, "%s\n", err_to_str(TESK_ERR_NO_MEMORY_LIST));
    return TESK_ERR_NO_MEMORY_LIST;
}

// The keys of the profiles `first` to `last`, group by group: in each group
// a seek to (group, first), the run of keys up to `last`, and a seek past
// the group. Returns 0 at the end of the command keys, else the store's
// code.
tesk_rc walk_range(const char *fn, uint32_t first, uint32_t last, Builder &b, uint32_t *listed_keys) noexcept {
    tesk::Key from;
    tesk::key_first(TESK_KEY_CMD, &from);
    tesk::Cursor c(fn, "command keys");
    *listed_keys = 0;
    tesk::WalkAt at = c.seek(&from);
    while (at == tesk::WalkAt::Key && tesk::at_kind(c, TESK_KEY_CMD)) {
        const KeyHead head(c);
        const uint32_t container = head.container();
        if (container >= first && container <= last) {
            if (const tesk_rc rc = take(fn, c, container, b); rc != 0)
                return rc;
            ++*listed_keys;
            at = c.next();
            continue;
        }
        tesk::Key to;
        if (container < first)
            group_key(head, first, &to);
        else if (!past_group(head, &to))
            return 0;
        at = c.seek(&to);
    }
    return at == tesk::WalkAt::Failed ? c.rc() : 0;
}

// Every command key, in one walk.
tesk_rc walk_all(const char *fn, Builder &b, tesk::cmd::SkipFn on_skip, void *ctx, uint32_t *walked) noexcept {
    return tesk::walk_kind(fn, TESK_KEY_CMD, "command keys", walked,
                           [&](const rova_datum *key, const rova_datum *rec) {
                               if (key->len < TESK_KEY_SIZE)
                                   return tesk_rc{0};
                               const uint32_t container =
                                   tesk::load_be32(static_cast<const unsigned char *>(key->data) + GROUP);
                               const Added a = add_record(b, container, rec);
                               if (a == Added::NoMemory) {
                                   TESK_ERROR(fn, "%s\n", err_to_str(TESK_ERR_NO_MEMORY_LIST));
                                   return tesk_rc{TESK_ERR_NO_MEMORY_LIST};
                               }
                               if (a == Added::Skipped && on_skip != nullptr)
                                   on_skip(ctx, container);
                               return tesk_rc{0};
                           });
}

// Hands the finished block out.
tesk_rc finish(const char *fn, Builder &b, uint32_t walked, tesk_cmd_list **list_pp) noexcept {
    tesk_cmd_list *list = b.finish();
    if (list == nullptr) {
        TESK_ERROR(fn, "%s\n", err_to_str(TESK_ERR_NO_MEMORY_LIST));
        return TESK_ERR_NO_MEMORY_LIST;
    }
    TESK_TRACE(fn, "Listed %u commands of %u command keys, %u skipped\n", list->count, walked, list->skipped);
    *list_pp = list;
    return 0;
}

} // namespace

namespace tesk::cmd {

tesk_rc profile_cmd_list(const char *fn, uint32_t profile_id, tesk_cmd_list **list_pp) noexcept {
    Builder b;
    uint32_t walked = 0;
    const tesk_rc rc = walk_range(fn, profile_id, profile_id, b, &walked);
    return rc != 0 ? rc : finish(fn, b, walked, list_pp);
}

tesk_rc range_cmd_list(const char *fn, uint32_t first, uint32_t last, tesk_cmd_list **list_pp) noexcept {
    Builder b;
    uint32_t walked = 0;
    const tesk_rc rc = walk_range(fn, first, last, b, &walked);
    return rc != 0 ? rc : finish(fn, b, walked, list_pp);
}

tesk_rc all_cmd_list(const char *fn, tesk_cmd_list **list_pp, SkipFn on_skip, void *ctx) noexcept {
    Builder b;
    uint32_t walked = 0;
    const tesk_rc rc = walk_all(fn, b, on_skip, ctx, &walked);
    return rc != 0 ? rc : finish(fn, b, walked, list_pp);
}

} // namespace tesk::cmd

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
    return tesk::cmd::profile_cmd_list(FN, profile_id, list_pp);
}

extern "C" TESK_API tesk_rc tesk_get_all_cmds(tesk_cmd_list **list_pp) noexcept {
    static constexpr const char *FN = "tesk_get_all_cmds";
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    if (list_pp == nullptr) {
        TESK_ERROR(FN, "NULL pointer passed for list_pp");
        return TESK_ERR_INVALID_ARG;
    }
    return tesk::cmd::all_cmd_list(FN, list_pp, nullptr, nullptr);
}

extern "C" TESK_API tesk_rc tesk_get_range_cmds(uint32_t first_id, uint32_t last_id, tesk_cmd_list **list_pp) noexcept {
    static constexpr const char *FN = "tesk_get_range_cmds";
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    if (list_pp == nullptr) {
        TESK_ERROR(FN, "NULL pointer passed for list_pp");
        return TESK_ERR_INVALID_ARG;
    }
    if (first_id > last_id) {
        TESK_ERROR(FN, "Profile range %u to %u is empty\n", first_id, last_id);
        return TESK_ERR_INVALID_ARG;
    }
    TESK_TRACE(FN, "Profiles %u to %u\n", first_id, last_id);
    return tesk::cmd::range_cmd_list(FN, first_id, last_id, list_pp);
}

extern "C" TESK_API tesk_rc tesk_free_cmd_list(tesk_cmd_list *list) noexcept {
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    std::free(list);
    return 0;
}

// SPDX-License-Identifier: Apache-2.0
// Reading profiles into view blocks.
//
// One profile: the profile read of every query, the interface list as
// tesk_get_profile_ifindexlist() reads it and the command list as
// tesk_get_profile_cmds() walks it (a seek per group of command keys).
//
// Every profile: a walk over the command keys into one list, a walk over the
// interface lists, then a walk over the profile keys that makes each block
// from the record, its interfaces and its run of the command list. Only the
// keys the single reads would read count: a profile key or interface list
// key that is not the one the library builds for its identifier is passed
// over, so that an open and a later re-read of one profile agree.
#include "view/read.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "cmd/cmd_list.h"
#include "frame/bytes.h"
#include "frame/keys.h"
#include "frame/log.h"
#include "frame/profile.h"
#include "frame/store.h"
#include "frame/walk.h"
#include "query/intf_list.h"

namespace tesk::view {

namespace {

constexpr size_t ENTRY = sizeof(tesk_cmd_entry);
constexpr size_t HEADER = sizeof(tesk_cmd_list);

// The malloc() blocks of one read, released together.
struct Owned {
    tesk_cmd_list *cmds = nullptr;
    ~Owned() { std::free(cmds); }
};

// The identifier of a key of `kind` when the key is the one key_profile()
// or key_profile_intfs() builds for it.
bool own_key(const rova_datum *key, void (*build)(uint32_t, Key *), uint32_t *id) noexcept {
    if (key->len != TESK_KEY_SIZE)
        return false;
    const auto *k = static_cast<const unsigned char *>(key->data);
    *id = load_be32(k + KEY_PAYLOAD);
    Key own;
    build(*id, &own);
    return std::memcmp(own.bytes, k, TESK_KEY_SIZE) == 0;
}

void read_info(const ProfileRec &rec, tesk_profile_info *info, uint32_t *stored_type) noexcept {
    std::memset(info, 0, sizeof *info);
    fill_profile_info(rec, info);
    *stored_type = rec.u32(offsetof(tesk_rova_profile, type));
}

// The interface list of one profile, copied out of the store's record.
tesk_rc read_intfs(uint32_t profile_id, Vec<uint32_t> *out) noexcept {
    Key key;
    key_profile_intfs(profile_id, &key);
    uint32_t err = 0;
    const rova_datum *rec = store_read(&key, &err);
    if (err == ROVA_ERR_NO_KEY || (err == 0 && !has_data(rec)))
        return 0;
    if (err != 0)
        return err;
    const uint32_t n = query::intf_list_entries(rec);
    if (!out->resize(n))
        return TESK_ERR_NO_MEMORY_VIEW;
    for (uint32_t i = 0; i < n; ++i)
        (*out)[i] = query::intf_list_at(rec, i);
    return 0;
}

// The interface lists of every profile, in key order.
struct IntfRun {
    uint32_t profile_id;
    uint32_t first; // in the flat list of indexes
    uint32_t count;
};
struct AllIntfs {
    Vec<IntfRun> runs;
    Vec<uint32_t> indexes;
};

tesk_rc read_all_intfs(const char *fn, AllIntfs *all) noexcept {
    uint32_t walked = 0;
    return walk_kind(fn, TESK_KEY_PROFILE_INTFS, "interface lists", &walked,
                     [all](const rova_datum *key, const rova_datum *rec) noexcept {
                         uint32_t id = 0;
                         if (!own_key(key, key_profile_intfs, &id) || !has_data(rec))
                             return tesk_rc{0};
                         const uint32_t n = query::intf_list_entries(rec);
                         const size_t first = all->indexes.size();
                         if (!all->runs.push(IntfRun{id, static_cast<uint32_t>(first), n}) ||
                             !all->indexes.resize(first + n))
                             return tesk_rc{TESK_ERR_NO_MEMORY_VIEW};
                         for (uint32_t i = 0; i < n; ++i)
                             all->indexes[first + i] = query::intf_list_at(rec, i);
                         return tesk_rc{0};
                     });
}

// Every command, and for each profile its entries of the list in key order.
struct AllCmds {
    Owned list;
    Vec<uint64_t> order;   // (profile id << 32) | entry index, sorted
    Vec<uint32_t> skipped; // the profiles of records not listed, sorted
    bool out_of_memory = false;
};

void note_skip(void *ctx, uint32_t container) noexcept {
    auto *all = static_cast<AllCmds *>(ctx);
    if (!all->skipped.push(container))
        all->out_of_memory = true;
}

tesk_rc read_all_cmds(const char *fn, AllCmds *all) noexcept {
    const tesk_rc rc = cmd::all_cmd_list(fn, &all->list.cmds, note_skip, all);
    if (rc == TESK_ERR_NO_MEMORY_LIST || all->out_of_memory)
        return TESK_ERR_NO_MEMORY_VIEW;
    if (rc != 0)
        return rc;
    const tesk_cmd_list *l = all->list.cmds;
    if (!all->order.resize(l->count))
        return TESK_ERR_NO_MEMORY_VIEW;
    for (uint32_t i = 0; i < l->count; ++i)
        all->order[i] = (uint64_t{l->entries[i].profile_id} << 32) | i;
    std::sort(all->order.begin(), all->order.end());
    std::sort(all->skipped.begin(), all->skipped.end());
    return 0;
}

// The bytes of entry `i`'s descriptors and values in `l`: up to the next
// entry's, or to the end of the list.
uint32_t data_end(const tesk_cmd_list *l, uint32_t i) noexcept {
    return i + 1 < l->count ? l->entries[i + 1].values : l->size;
}

// Copies the entries `idx[0..n)` of `l` into `out` as a list of their own,
// laid out as the list of one profile is: header, entries, then each entry's
// descriptors and values in entry order, offsets from the new list's start.
bool sub_list(const tesk_cmd_list *l, const uint64_t *idx, uint32_t n, uint32_t skipped,
              Vec<unsigned char> *out) noexcept {
    size_t size = HEADER + ENTRY * size_t{n};
    for (uint32_t k = 0; k < n; ++k) {
        const auto i = static_cast<uint32_t>(idx[k]);
        size += data_end(l, i) - l->entries[i].values;
    }
    out->clear();
    if (!out->resize(size))
        return false;
    auto *dst = reinterpret_cast<tesk_cmd_list *>(out->data());
    const auto *src = reinterpret_cast<const unsigned char *>(l);
    dst->count = n;
    dst->skipped = skipped;
    dst->size = static_cast<uint32_t>(size);
    auto at = static_cast<uint32_t>(HEADER + ENTRY * size_t{n});
    for (uint32_t k = 0; k < n; ++k) {
        const auto i = static_cast<uint32_t>(idx[k]);
        tesk_cmd_entry e = l->entries[i];
        const uint32_t from = e.values;
        const uint32_t len = data_end(l, i) - from;
        std::memcpy(out->data() + at, src + from, len);
        e.values = at;
        for (uint32_t v = 0; v < e.value_count; ++v) {
            unsigned char *off = out->data() + at + sizeof(tesk_cmd_value) * v + offsetof(tesk_cmd_value, offset);
            store_u32(off, load_u32(off) - from + at);
        }
        std::memcpy(out->data() + HEADER + ENTRY * size_t{k}, &e, sizeof e);
        at += len;
    }
    return true;
}

// Makes the blocks of every profile key from what the other walks read.
class Assembler {
  public:
    Assembler(const AllIntfs &intfs, const AllCmds &cmds, Blocks *out) noexcept
        : intfs_(intfs), cmds_(cmds), out_(out) {}

    tesk_rc add(uint32_t id, const ProfileRec &rec) noexcept {
        tesk_profile_info info;
        Parts p;
        p.key_id = id;
        p.info = &info;
        read_info(rec, &info, &p.stored_type);
        while (run_ < intfs_.runs.size() && intfs_.runs[run_].profile_id < id)
            ++run_;
        if (run_ < intfs_.runs.size() && intfs_.runs[run_].profile_id == id) {
            p.if_count = intfs_.runs[run_].count;
            p.if_indexes = intfs_.indexes.data() + intfs_.runs[run_].first;
        }
        const Vec<uint64_t> &order = cmds_.order;
        while (cmd_ < order.size() && (order[cmd_] >> 32) < id)
            ++cmd_;
        size_t end = cmd_;
        while (end < order.size() && (order[end] >> 32) == id)
            ++end;
        const auto skipped = static_cast<uint32_t>(std::upper_bound(cmds_.skipped.begin(), cmds_.skipped.end(), id) -
                                                   std::lower_bound(cmds_.skipped.begin(), cmds_.skipped.end(), id));
        if (!sub_list(cmds_.list.cmds, order.data() + cmd_, static_cast<uint32_t>(end - cmd_), skipped, &scratch_) ||
            !out_->reserve(out_->size() + 1))
            return TESK_ERR_NO_MEMORY_VIEW;
        p.cmds = reinterpret_cast<const tesk_cmd_list *>(scratch_.data());
        Block *b = make_block(p);
        if (b == nullptr)
            return TESK_ERR_NO_MEMORY_VIEW;
        (void)out_->push(b); // within the room reserved
        return 0;
    }

  private:
    const AllIntfs &intfs_;
    const AllCmds &cmds_;
    Blocks *out_;
    size_t run_ = 0;
    size_t cmd_ = 0;
    Vec<unsigned char> scratch_;
};

tesk_rc read_all_blocks(const char *fn, Blocks *out) noexcept {
    AllCmds cmds;
    tesk_rc rc = read_all_cmds(fn, &cmds);
    if (rc != 0)
        return rc;
    AllIntfs intfs;
    rc = read_all_intfs(fn, &intfs);
    if (rc != 0)
        return rc;
    Assembler as(intfs, cmds, out);
    uint32_t walked = 0;
    return walk_kind(fn, TESK_KEY_PROFILE, "profile keys", &walked,
                     [&as](const rova_datum *key, const rova_datum *rec) noexcept {
                         uint32_t id = 0;
                         if (!own_key(key, key_profile, &id) || !profile_record_usable(rec))
                             return tesk_rc{0};
                         return as.add(id, ProfileRec{static_cast<const unsigned char *>(rec->data), rec->len});
                     });
}

} // namespace

tesk_rc read_one(const char *fn, uint32_t profile_id, Block **out) noexcept {
    *out = nullptr;
    ProfileRec rec{};
    tesk_rc rc = read_profile(profile_id, &rec);
    if (rc == ROVA_ERR_NO_KEY)
        return 0;
    if (rc != 0) {
        TESK_ERROR(fn, "rova profile read failed for profile id %u, error 0x%x %s", profile_id, rc, err_to_str(rc));
        return rc;
    }
    tesk_profile_info info;
    Parts p;
    p.key_id = profile_id;
    p.info = &info;
    read_info(rec, &info, &p.stored_type); // copied before the next store call
    Vec<uint32_t> ifs;
    rc = read_intfs(profile_id, &ifs);
    if (rc != 0)
        return rc;
    Owned cmds;
    rc = cmd::profile_cmd_list(fn, profile_id, &cmds.cmds);
    if (rc != 0)
        return rc == TESK_ERR_NO_MEMORY_LIST ? TESK_ERR_NO_MEMORY_VIEW : rc;
    p.if_indexes = ifs.data();
    p.if_count = static_cast<uint32_t>(ifs.size());
    p.cmds = cmds.cmds;
    *out = make_block(p);
    return *out != nullptr ? 0 : TESK_ERR_NO_MEMORY_VIEW;
}

tesk_rc read_all(const char *fn, Blocks *out) noexcept {
    const tesk_rc rc = read_all_blocks(fn, out);
    if (rc != 0)
        release_all(out);
    return rc;
}

void release_all(Blocks *blocks) noexcept {
    for (Block *b : *blocks)
        release(b);
    blocks->clear();
}

} // namespace tesk::view

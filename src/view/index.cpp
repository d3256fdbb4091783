// SPDX-License-Identifier: Apache-2.0
// The view's indexes: made, changed and taken apart by the writer.
//
// A change is put in place in two steps. First room is made in every shard
// table the change may grow (under the shard's lock: a table that grows
// moves its slots, no entry). Then the indexes are changed shard by shard,
// each under its lock held exclusively for that one swap. No step of the
// second part allocates, so a failed change leaves every index as it was.
#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>

#include "view/view.h"

namespace tesk::view {

namespace {

// Entries each shard may gain from `changes`.
struct Growth {
    size_t ids[SHARDS] = {};
    size_t names[SHARDS] = {};
    size_t intfs[SHARDS] = {};
};

void count_growth(const Changes &changes, Growth *g) noexcept {
    for (const Change &c : changes) {
        if (c.new_b == nullptr)
            continue;
        const tesk_view_entry &e = c.new_b->entry;
        ++g->ids[shard_of(c.id)];
        ++g->names[shard_of(name_tag(name_of(c.new_b)))];
        for (uint32_t i = 0; i < e.if_count; ++i)
            ++g->intfs[shard_of(e.if_indexes[i])];
    }
}

bool reserve_shards(Shard *s, const size_t (&grow)[SHARDS]) noexcept {
    for (size_t i = 0; i < SHARDS; ++i) {
        if (grow[i] == 0)
            continue;
        std::unique_lock<RwLock> l(s[i].lock);
        if (!s[i].table.reserve(grow[i]))
            return false;
    }
    return true;
}

void put(Shard &s, uint32_t key, Block *b) noexcept {
    std::unique_lock<RwLock> l(s.lock);
    (void)s.table.put(key, key, ByTag{}, b);
}

// Takes `key` out when it points to `b` (any entry when `b` is null).
void drop(Shard &s, uint32_t key, const Block *b) noexcept {
    std::unique_lock<RwLock> l(s.lock);
    s.table.erase(key, key, ByTag{}, b);
}

void put_name(Shard *names, Block *b) noexcept {
    const std::string_view n = name_of(b);
    const uint64_t tag = name_tag(n);
    Shard &s = names[shard_of(tag)];
    std::unique_lock<RwLock> l(s.lock);
    (void)s.table.put(tag, n, ByName{}, b);
}

void drop_name(Shard *names, const Block *b) noexcept {
    const std::string_view n = name_of(b);
    const uint64_t tag = name_tag(n);
    Shard &s = names[shard_of(tag)];
    std::unique_lock<RwLock> l(s.lock);
    s.table.erase(tag, n, ByName{}, b);
}

// One change, on indexes that have room for it. The new entry goes in
// first, then the old one's keys that still point to it come out: a name or
// an interface that stays is never missing in between, and one that moved
// to another profile already put in place is left to that profile.
void swap_in(tesk_view *v, const Change &c) noexcept {
    Block *n = c.new_b;
    Block *o = c.old_b;
    if (n != nullptr) {
        put(v->ids[shard_of(c.id)], c.id, n);
        put_name(v->names, n);
        for (uint32_t i = 0; i < n->entry.if_count; ++i)
            put(v->intfs[shard_of(n->entry.if_indexes[i])], n->entry.if_indexes[i], n);
    } else {
        drop(v->ids[shard_of(c.id)], c.id, nullptr);
    }
    if (o != nullptr) {
        drop_name(v->names, o);
        for (uint32_t i = 0; i < o->entry.if_count; ++i)
            drop(v->intfs[shard_of(o->entry.if_indexes[i])], o->entry.if_indexes[i], o);
    }
    const uint32_t added = n != nullptr ? 1 : 0;
    const uint32_t removed = o != nullptr ? 1 : 0;
    v->count.fetch_add(added - removed, std::memory_order_relaxed); // modulo 2^32: -1 when removed
}

} // namespace

tesk_view *new_view() noexcept {
    void *raw = std::malloc(sizeof(tesk_view));
    return raw != nullptr ? new (raw) tesk_view{} : nullptr; // empty tables allocate nothing
}

void delete_view(tesk_view *v) noexcept {
    if (v == nullptr)
        return;
    for (Shard &s : v->ids)
        s.table.each([](Block *b) { release(b); });
    v->~tesk_view();
    std::free(v);
}

tesk_rc commit(tesk_view *v, const Changes &changes) noexcept {
    Growth g;
    count_growth(changes, &g);
    if (!reserve_shards(v->ids, g.ids) || !reserve_shards(v->names, g.names) ||
        !reserve_shards(v->intfs, g.intfs))
        return TESK_ERR_NO_MEMORY_VIEW;
    for (const Change &c : changes)
        swap_in(v, c);
    return 0;
}

tesk_rc held_blocks(const tesk_view *v, Blocks *out) noexcept {
    out->clear();
    if (!out->reserve(v->count.load(std::memory_order_relaxed)))
        return TESK_ERR_NO_MEMORY_VIEW;
    for (const Shard &s : v->ids)
        s.table.each([out](Block *b) { (void)out->push(b); }); // within the room reserved
    std::sort(out->begin(), out->end(), [](const Block *a, const Block *b) { return a->key_id < b->key_id; });
    return 0;
}

} // namespace tesk::view
